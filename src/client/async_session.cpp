/*
 * Turns each operation into a Job whose body runs on the runner's worker with the Session and
 * whose outcome goes out through the AsyncEvents callbacks. The Start functions for the four
 * operations hand such a body to Start, which submits it; inside the body RunSearch or Finish
 * reports results, and the job's ended handler then reports the end. Close, LinkOpen, BoundPort
 * and SetTap reach the Session through WhileIdle instead, which gives no value while the runner is
 * busy.
 */
#include "client/async_session.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace orb::client {

namespace {

const char* NameOf(Operation operation) {
    switch (operation) {
        case Operation::Search: return "search";
        case Operation::Read: return "read";
        case Operation::Write: return "write";
        case Operation::Reset: return "reset";
    }
    return "operation";
}

}  // namespace

AsyncSession::AsyncSession(net::LinkOptions options, AsyncEvents events, JobOptions jobs)
    : events_(std::move(events)),
      rows_([this] {
          if (events_.rowsReady) events_.rowsReady();
      }),
      runner_(std::move(options), jobs) {
    // The trace is handed over before any job can be submitted; events_ is declared ahead of
    // runner_, so it is already filled here.
    runner_.WhileIdle([this](Session& s) {
        s.SetTrace(events_.trace);
        return true;
    });
}

// Stop has to come first, because Close is refused while a job runs or waits. Callbacks of the
// stopped jobs still run in here, so whatever they capture must live until the destructor returns.
AsyncSession::~AsyncSession() {
    Stop();
    Close();
}

void AsyncSession::SetAdapter(const net::Adapter& adapter) { SetAdapters({adapter}); }
void AsyncSession::SetAdapters(std::vector<net::Adapter> adapters) { runner_.SetAdapters(std::move(adapters)); }
void AsyncSession::ClearAdapter() { SetAdapters({}); }

std::string AsyncSession::HostIp() const { return net::HostIpOf(runner_.Adapters().front()); }
proto::Mac AsyncSession::HostMac() const { return net::HostMacOf(runner_.Adapters().front()); }

std::optional<Error> AsyncSession::Open() { return runner_.Open(); }

bool AsyncSession::Close() {
    // The lambda's true only marks that it ran; has_value() is false when the runner was busy and
    // the link was left as it is.
    return runner_
        .WhileIdle([](Session& s) {
            s.Close();
            return true;
        })
        .has_value();
}

bool AsyncSession::LinkOpen() const {
    // Busy also gives false, so a false answer does not prove that the link is closed.
    return runner_.WhileIdle([](const Session& s) { return s.LinkOpen(); }).value_or(false);
}

std::uint16_t AsyncSession::BoundPort() const {
    return runner_.WhileIdle([](const Session& s) { return s.BoundPort(); }).value_or(std::uint16_t{0});
}

void AsyncSession::SetTap(net::Tap tap) {
    // The result is dropped: called while busy, this leaves the earlier tap in place.
    runner_.WhileIdle([&tap](Session& s) {
        s.SetTap(std::move(tap));
        return true;
    });
}

void AsyncSession::Stop() { runner_.StopAll(); }

bool AsyncSession::Start(Operation operation, std::function<OperationEnd(Session&)> body) {
    // From a callback, on the worker itself: the owner starts the next one.
    if (runner_.OnWorker()) return false;
    // Held by both lambdas: work fills it and ended reads it, after this function's own locals are
    // gone.
    auto end = std::make_shared<OperationEnd>();
    Job job;
    job.name = NameOf(operation);
    job.work = [end, body = std::move(body)](JobContext& context) { *end = body(context.session()); };
    job.ended = [this, end, operation](const JobEnd& jobEnd) {
        if (!jobEnd.ran) {  // stopped in line, or the port was not had within the bound
            // Only a job that never ran has its error reported here; one that ran leaves that to
            // its body, so no error is told twice.
            if (jobEnd.error && events_.failed) events_.failed(*jobEnd.error);
            *end = OperationEnd{};
            end->stopped = jobEnd.stopped;
        }
        end->operation = operation;
        if (events_.ended) events_.ended(*end);
    };
    return runner_.Submit(std::move(job)).ok();
}

OperationEnd AsyncSession::RunSearch(Session& session) {
    bool secondPass = false;
    SearchHooks hooks;
    // These hooks refer to locals of this function, which works because Search returns its result
    // before they go out of scope.
    hooks.passStarted = [&](proto::Generation pass) {
        if (pass != proto::Generation::Legacy) return;
        secondPass = true;
        if (events_.legacyPassStarted) events_.legacyPassStarted();
    };
    hooks.failed = [&](const Error& error) {
        if (events_.failed) events_.failed(error);
    };
    // The window's two passes, one after the other, as its status line tells them.
    SearchOptions options;
    options.passes = SearchPasses::Chained;
    const SearchResult result = session.Search([&](const proto::SearchRow& row) { rows_.Offer(row); }, hooks, options);
    OperationEnd end;
    end.stopped = result.error && result.error->kind == ErrorKind::Stopped;
    // A socket error alone does not clear this: it stays true if the Legacy pass started and
    // nothing was stopped. A search that ends before that pass is incomplete even without a stop.
    end.complete = secondPass && !end.stopped;
    return end;
}

template <class T>
OperationEnd AsyncSession::Finish(Operation operation, const Result<T>& outcome, std::uint8_t code) {
    OperationEnd end;
    end.operation = operation;
    if (outcome) {
        // Decided at compile time, since an acknowledgement's byte could not be passed to
        // configRead.
        if constexpr (std::is_same_v<T, proto::ModuleConfig>) {
            (void)code;
            if (events_.configRead) events_.configRead(*outcome);
        } else {
            if (events_.acknowledged) events_.acknowledged(code);
        }
    } else {
        end.stopped = outcome.error().kind == ErrorKind::Stopped;
        if (events_.failed) events_.failed(outcome.error());
    }
    // A failure such as NoAnswer still counts as complete; only Stopped means the operation was
    // cut short.
    end.complete = !end.stopped;
    return end;
}

bool AsyncSession::StartSearch() {
    // Tested before Reset, so that a refused search does not discard rows of the running one that
    // nobody has taken yet.
    if (Busy()) return false;
    rows_.Reset();
    return Start(Operation::Search, [this](Session& s) { return RunSearch(s); });
}

bool AsyncSession::StartRead(proto::Generation generation, const proto::Mac& module) {
    // The arguments are captured by value, as the caller's references may be gone by the time the
    // worker runs the body.
    return Start(Operation::Read, [this, generation, module](Session& s) {
        return Finish(Operation::Read, s.Read(generation, module), 0);
    });
}

bool AsyncSession::StartWrite(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& module) {
    return Start(Operation::Write, [this, config, command, module](Session& s) {
        const Result<std::uint8_t> ack = s.Write(config, command, module);
        // The 0 is never reported: Finish passes the code on only when ack holds a value.
        return Finish(Operation::Write, ack, ack ? *ack : 0);
    });
}

bool AsyncSession::StartReset(const proto::Mac& module) {
    return Start(Operation::Reset, [this, module](Session& s) {
        const Result<std::uint8_t> ack = s.Reset(module);
        return Finish(Operation::Reset, ack, ack ? *ack : 0);
    });
}

}  // namespace orb::client
