#include "client/async_session.h"

#include <system_error>
#include <utility>

namespace orb::client {

AsyncSession::AsyncSession(net::LinkOptions options, AsyncEvents events)
    : events_(std::move(events)), session_(net::Adapter{}, std::move(options)), rows_([this] {
          if (events_.rowsReady) events_.rowsReady();
      }) {
    session_.SetTrace(events_.trace);
}

AsyncSession::~AsyncSession() {
    Stop();
    Close();
}

void AsyncSession::SetAdapter(const net::Adapter& adapter) { SetAdapters({adapter}); }

void AsyncSession::SetAdapters(std::vector<net::Adapter> adapters) {
    if (adapters.empty()) adapters.emplace_back();
    std::lock_guard lock(adapterMutex_);
    adapters_ = std::move(adapters);
}

void AsyncSession::ClearAdapter() { SetAdapters({}); }

net::Adapter AsyncSession::AdapterSnapshot() const {
    std::lock_guard lock(adapterMutex_);
    return adapters_.front();
}

std::vector<net::Adapter> AsyncSession::AdaptersSnapshot() const {
    std::lock_guard lock(adapterMutex_);
    return adapters_;
}

std::string AsyncSession::HostIp() const { return net::HostIpOf(AdapterSnapshot()); }
proto::Mac AsyncSession::HostMac() const { return net::HostMacOf(AdapterSnapshot()); }

std::optional<Error> AsyncSession::Open() {
    if (Busy()) return MakeError(ErrorKind::Socket);
    if (!session_.LinkOpen()) session_.SetAdapters(AdaptersSnapshot());
    return session_.Open();
}

bool AsyncSession::Close() {
    if (Busy()) return false;
    session_.Close();
    return true;
}

bool AsyncSession::LinkOpen() const { return !Busy() && session_.LinkOpen(); }
std::uint16_t AsyncSession::BoundPort() const { return Busy() ? 0 : session_.BoundPort(); }

void AsyncSession::SetTap(net::Tap tap) {
    if (!Busy()) session_.SetTap(std::move(tap));
}

bool AsyncSession::Start(Operation operation, std::function<OperationEnd()> body) {
    // From a callback, on the worker itself: the owner starts the next one.
    if (workerId_.load(std::memory_order_acquire) == std::this_thread::get_id()) return false;
    bool idle = false;
    if (!busy_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return false;
    if (worker_.joinable()) {
        // The previous worker has cleared busy; at most it is returning from
        // `ended`, so this join is short.
        worker_.join();
    }
    if (!session_.LinkOpen()) session_.SetAdapters(AdaptersSnapshot());
    try {
        worker_ = std::thread([this, operation, body = std::move(body)] {
            workerId_.store(std::this_thread::get_id(), std::memory_order_release);
            OperationEnd end = body();
            end.operation = operation;
            busy_.store(false, std::memory_order_release);
            if (events_.ended) events_.ended(end);
        });
    } catch (const std::system_error&) {
        busy_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void AsyncSession::Stop() {
    session_.Stop();
    if (workerId_.load(std::memory_order_acquire) == std::this_thread::get_id()) return;  // joined by the owner
    if (worker_.joinable()) worker_.join();
    session_.Rearm();
}

OperationEnd AsyncSession::RunSearch() {
    bool secondPass = false;
    SearchHooks hooks;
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
    const SearchResult result = session_.Search([&](const proto::SearchRow& row) { rows_.Offer(row); }, hooks, options);
    OperationEnd end;
    end.stopped = result.error && result.error->kind == ErrorKind::Stopped;
    end.complete = secondPass && !end.stopped;
    return end;
}

template <class T>
OperationEnd AsyncSession::Finish(Operation operation, const Result<T>& outcome, std::uint8_t code) {
    OperationEnd end;
    end.operation = operation;
    if (outcome) {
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
    end.complete = !end.stopped;
    return end;
}

bool AsyncSession::StartSearch() {
    if (Busy()) return false;
    rows_.Reset();
    return Start(Operation::Search, [this] { return RunSearch(); });
}

bool AsyncSession::StartRead(proto::Generation generation, const proto::Mac& module) {
    return Start(Operation::Read,
                 [this, generation, module] { return Finish(Operation::Read, session_.Read(generation, module), 0); });
}

bool AsyncSession::StartWrite(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& module) {
    return Start(Operation::Write, [this, config, command, module] {
        const Result<std::uint8_t> ack = session_.Write(config, command, module);
        return Finish(Operation::Write, ack, ack ? *ack : 0);
    });
}

bool AsyncSession::StartReset(const proto::Mac& module) {
    return Start(Operation::Reset, [this, module] {
        const Result<std::uint8_t> ack = session_.Reset(module);
        return Finish(Operation::Reset, ack, ack ? *ack : 0);
    });
}

}  // namespace orb::client
