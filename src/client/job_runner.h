// The one asynchronous face of the operations: a runner that owns a Session
// (and so the modules' port) and one worker thread, and runs any job on it,
// one at a time. A job is a callable given the session and a context for its
// progress lines and the stop; search, read, write, reset, apply, doctor and
// probe are all jobs. A second job submitted while one runs waits in line or
// is refused, as its submitter chooses; a refusal names the job that holds
// the port. When another program holds the port, a job that needs it waits
// for it within a bound, says so through its progress, and fails with the
// bind error only after the bound. Plain C++: no Qt here.
//
// Threads. Any thread may submit and stop. A job's work, its progress and
// its end run on the worker, in that order; `ended` comes exactly once for
// every job accepted (also one stopped while it waited behind another, or
// one that never had the port). The session is the worker's while a job runs
// or waits; the owner reaches it between jobs only through WhileIdle and Open.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "client/session.h"
#include "net/adapters.h"
#include "net/link.h"

namespace orb::client {

using JobId = std::uint64_t;

enum class WhenBusy { Wait, Refuse };

struct JobOptions {
    // How long a job that needs the port waits while another program holds
    // it. Zero: it is not waited for, nor opened ahead; the job's operations
    // open their links themselves and report a bind failure as they always do.
    std::chrono::milliseconds portWait{0};
    // How often the port is tried again while it is held.
    std::chrono::milliseconds portRetry{100};
};

class JobRunner;
struct Job;

// What a job is given on the worker.
class JobContext {
public:
    Session& session();
    void Progress(const std::string& line) const;
    // A stop was asked for this job: end at the next step. Its session's
    // operations already end with ErrorKind::Stopped.
    bool Stopped() const;

private:
    friend class JobRunner;
    JobContext(JobRunner& runner, const Job& job) : runner_(runner), job_(job) {}
    JobRunner& runner_;
    const Job& job_;
};

struct JobEnd {
    JobId id = 0;
    std::string name;
    bool stopped = false;  // a stop was asked for it (it ended at its next step, or never ran)
    bool ran = false;      // its work ran
    // Why it did not run: the port not had within the bound (the bind
    // error, as the session words it), or Stopped while it waited.
    std::optional<Error> error;
};

struct Job {
    std::string name;  // what holds the port while it runs: "search", "apply", ...
    WhenBusy whenBusy = WhenBusy::Refuse;
    // The job binds the modules' port (a doctor's checks look at the port
    // themselves and do not).
    bool needsPort = true;
    // The adapters its links go out on; none given: the runner's. Taken when
    // the job starts, unless a link the owner opened is waiting for it.
    std::optional<std::vector<net::Adapter>> adapters;
    // Where its requests go by unicast (Session::SetTargets) for this job
    // alone; none given: wherever the owner set the session's. A link the
    // owner opened with other destinations is closed for it.
    std::optional<std::map<std::string, std::vector<std::uint32_t>>> targets;
    std::function<void(JobContext&)> work;
    std::function<void(const std::string&)> progress;
    std::function<void(const JobEnd&)> ended;
};

class JobRunner {
public:
    explicit JobRunner(net::LinkOptions link, JobOptions options = {});
    ~JobRunner();  // every job stopped and ended, the worker joined
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // The job's id, or Busy ("the modules' port is held by search") when it
    // must not wait and another job runs or waits. Nothing is reported for
    // a refused job.
    Result<JobId> Submit(Job job);

    // The job (running or waiting) ends at its next step; returns at once.
    void RequestStop(JobId id);
    // ... and waits for its end (not from the worker). A job already ended:
    // nothing happens.
    void Stop(JobId id);
    // Every job running or waiting, waited for (not from the worker). Later
    // jobs run as usual.
    void StopAll();
    // From any thread or a signal handler (it takes no lock): the program is
    // being stopped. The job that holds the port ends at its next step (a
    // wait for the port within a retry), and every later job is stopped from
    // its start: one that waits for the port never runs, the session's
    // operations of any other end with Stopped. Does not wait; no way back.
    void Interrupt();

    // A job runs or waits.
    bool Busy() const;
    bool OnWorker() const { return std::this_thread::get_id() == worker_.get_id(); }

    // Runs f(session) on the caller's thread when no job runs or waits (and
    // none starts meanwhile); nullopt otherwise.
    template <class F>
    auto WhileIdle(F&& f) -> std::optional<decltype(f(std::declval<Session&>()))> {
        std::lock_guard lock(mutex_);
        if (holder_ || !waiting_.empty()) return std::nullopt;
        return f(session_);
    }
    template <class F>
    auto WhileIdle(F&& f) const -> std::optional<decltype(f(std::declval<const Session&>()))> {
        std::lock_guard lock(mutex_);
        if (holder_ || !waiting_.empty()) return std::nullopt;
        return f(session_);
    }

    // Opens the link for the next job now, on the runner's adapters, so that
    // a front end knows before it starts anything that the port can be
    // bound; the next job that binds the port takes it. Busy while a job
    // runs or waits.
    std::optional<Error> Open();

    // The adapters of the jobs that name none. Any thread; a link already
    // opened keeps its binding until it is closed.
    void SetAdapters(std::vector<net::Adapter> adapters);
    std::vector<net::Adapter> Adapters() const;
    const net::LinkOptions& linkOptions() const { return link_; }

private:
    friend class JobContext;
    struct Entry {
        JobId id = 0;
        Job job;
        bool stopped = false;  // asked while it waited
    };
    void Loop();
    void RunOne(Entry& entry);
    std::optional<Error> AwaitPort(const Entry& entry);
    bool StopAsked() const;
    bool Settled(JobId id) const;
    Error BusyError() const;  // under mutex_, while busy  // neither waiting nor on the worker; under mutex_

    const net::LinkOptions link_;
    const JobOptions options_;
    Session session_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // the worker: a job, a stop, the end
    std::condition_variable settled_;  // Stop: a job ended
    std::deque<Entry> waiting_;
    std::vector<net::Adapter> adapters_{net::Adapter{}};  // at least one
    JobId nextId_ = 1;
    std::optional<JobId>
        holder_;  // the job that holds the port: accepted first or picked from the line, until just before its end
    std::string holderName_;
    std::optional<JobId> active_;  // the job on the worker, until its end has been reported
    bool stopHolder_ = false;
    std::atomic<bool> interrupted_{false};  // Interrupt: read without the lock
    static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");
    bool quit_ = false;
    std::thread worker_;  // last: started when the rest is ready
};

}  // namespace orb::client
