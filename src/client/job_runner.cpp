#include "client/job_runner.h"

#include <algorithm>
#include <utility>

namespace orb::client {

using Clock = std::chrono::steady_clock;

Session& JobContext::session() { return runner_.session_; }

void JobContext::Progress(const std::string& line) const {
    if (job_.progress) job_.progress(line);
}

bool JobContext::Stopped() const { return runner_.StopAsked(); }

JobRunner::JobRunner(net::LinkOptions link, JobOptions options)
    : link_(std::move(link)), options_(options), session_(net::Adapter{}, link_) {
    // Held while the thread object is assigned: the worker's first step takes
    // the lock, so it sees worker_ whole (OnWorker).
    std::lock_guard lock(mutex_);
    worker_ = std::thread([this] { Loop(); });
}

JobRunner::~JobRunner() {
    StopAll();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void JobRunner::SetAdapters(std::vector<net::Adapter> adapters) {
    if (adapters.empty()) adapters.emplace_back();
    std::lock_guard lock(mutex_);
    adapters_ = std::move(adapters);
}

std::vector<net::Adapter> JobRunner::Adapters() const {
    std::lock_guard lock(mutex_);
    return adapters_;
}

std::optional<Error> JobRunner::Open() {
    std::lock_guard lock(mutex_);
    if (holder_ || !waiting_.empty()) return BusyError();
    if (!session_.LinkOpen()) session_.SetAdapters(adapters_);
    return session_.Open();
}

Error JobRunner::BusyError() const {
    const std::string& by = holder_ ? holderName_ : waiting_.front().job.name;
    return Error{ErrorKind::Busy, 0, "the modules' port is held by " + (by.empty() ? std::string("a job") : by)};
}

Result<JobId> JobRunner::Submit(Job job) {
    std::lock_guard lock(mutex_);
    if (job.whenBusy == WhenBusy::Refuse && (holder_ || !waiting_.empty())) return BusyError();
    const JobId id = nextId_++;
    if (!holder_ && waiting_.empty()) {
        // Nothing before it: it holds the port from now on, so a stop that
        // comes before the worker picks it up cuts its work, not its turn.
        holder_ = id;
        holderName_ = job.name;
    }
    waiting_.push_back(Entry{id, std::move(job), false});
    wake_.notify_all();
    return id;
}

void JobRunner::RequestStop(JobId id) {
    std::lock_guard lock(mutex_);
    if (holder_ == id) {
        if (!stopHolder_) session_.Stop();  // cuts the exchange it is in
        stopHolder_ = true;
        wake_.notify_all();  // and a wait for the port
        return;
    }
    for (Entry& e : waiting_)
        if (e.id == id) e.stopped = true;
}

bool JobRunner::Settled(JobId id) const {
    return active_ != id && std::none_of(waiting_.begin(), waiting_.end(), [id](const Entry& e) { return e.id == id; });
}

void JobRunner::Stop(JobId id) {
    RequestStop(id);
    if (OnWorker()) return;  // from a job's own callback: it ends when that returns
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [&] { return Settled(id); });
}

void JobRunner::StopAll() {
    std::unique_lock lock(mutex_);
    for (Entry& e : waiting_)
        if (e.id != holder_) e.stopped = true;  // the holder's work runs and is cut short instead
    if (holder_) {
        if (!stopHolder_) session_.Stop();
        stopHolder_ = true;
        wake_.notify_all();
    }
    if (OnWorker()) return;
    settled_.wait(lock, [&] { return waiting_.empty() && !active_; });
}

void JobRunner::Interrupt() {
    interrupted_.store(true);
    session_.Stop();  // async-signal-safe: cuts the exchange the holder is in
}

bool JobRunner::Busy() const {
    std::lock_guard lock(mutex_);
    return holder_ || !waiting_.empty();
}

bool JobRunner::StopAsked() const {
    if (interrupted_.load()) return true;
    std::lock_guard lock(mutex_);
    return stopHolder_;
}

void JobRunner::Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // quitting, and every job has ended
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        active_ = entry.id;
        if (!entry.stopped) {
            holder_ = entry.id;
            holderName_ = entry.job.name;
        }
        lock.unlock();
        RunOne(entry);
        lock.lock();
        active_.reset();
        settled_.notify_all();
    }
}

void JobRunner::RunOne(Entry& entry) {
    const Job& job = entry.job;
    JobEnd end;
    end.id = entry.id;
    end.name = job.name;
    if (entry.stopped) {
        end.stopped = true;
        end.error = MakeError(ErrorKind::Stopped);
        end.error->unsent = true;
    } else {
        // The session is this job's now: holder_ keeps the owner out.
        std::optional<std::map<std::string, std::vector<std::uint32_t>>> ownerTargets;
        if (job.targets) {
            session_.Close();
            ownerTargets = session_.targets();
            session_.SetTargets(*job.targets);
        }
        if (!session_.LinkOpen()) session_.SetAdapters(job.adapters ? *job.adapters : Adapters());
        if (job.needsPort && options_.portWait.count() > 0) end.error = AwaitPort(entry);
        if (!end.error) {
            JobContext context(*this, job);
            if (job.work) job.work(context);
            end.ran = true;
        }
        if (ownerTargets) {
            session_.Close();
            session_.SetTargets(std::move(*ownerTargets));
        }
        std::lock_guard lock(mutex_);
        end.stopped = stopHolder_ || interrupted_.load();
        if (stopHolder_ && !interrupted_.load()) session_.Rearm();  // the next job runs again
        stopHolder_ = false;
        holder_.reset();
        holderName_.clear();
    }
    if (job.ended) job.ended(end);
}

std::optional<Error> JobRunner::AwaitPort(const Entry& entry) {
    const Clock::time_point until = Clock::now() + options_.portWait;
    bool said = false;
    for (;;) {
        if (StopAsked()) {
            Error stopped = MakeError(ErrorKind::Stopped);
            stopped.unsent = true;  // nothing went out
            return stopped;
        }
        // Opened now, the link waits in the session for the job's first operation.
        std::optional<Error> error = session_.Open();
        if (!error || error->kind != ErrorKind::Socket || !net::PortHeld(error->sysError)) return error;
        if (Clock::now() >= until) return error;
        if (!said) {
            said = true;
            if (entry.job.progress)
                entry.job.progress("waiting for the modules' port (UDP " + std::to_string(link_.localPort) +
                                   "), held by another program");
        }
        std::unique_lock lock(mutex_);
        // An Interrupt cannot notify (no lock in a signal handler): seen at the next retry.
        wake_.wait_until(lock, std::min(Clock::now() + options_.portRetry, until),
                         [&] { return stopHolder_ || interrupted_.load(); });
    }
}

}  // namespace orb::client
