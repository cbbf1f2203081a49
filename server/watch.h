// `serve --watch`: a search of the modules every few seconds, as one job of
// the client's runner like any other (a user's job waits at most one round),
// and with a plan a dry run of it against the modules it names: reads only,
// never a write. What the rounds found is kept as an immutable snapshot that
// the API's module list and GET /metrics read without holding up the next
// round.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/job_runner.h"
#include "fleet/plan.h"
#include "net/adapters.h"
#include "protocol/search_answer.h"

namespace orb::server {

struct WatchOptions {
    std::chrono::milliseconds interval{5000};  // the pause between the end of a round and the next
    std::optional<fleet::Plan> plan;           // drift is measured against it; none: presence only
};

struct WatchedModule {
    proto::SearchRow row;      // its last answer
    bool up = true;            // it answered the last round's search
    double lastSeen = 0;       // when it last answered: Unix time, seconds
    bool duplicateIp = false;  // another module that is up answers with its address (the doctor's rule)
    // The plan's fields it holds otherwise (dotted names), when the plan
    // names it and it was read in the last round; nullopt otherwise.
    std::optional<std::vector<std::string>> drift;
};

// The error kinds counted, each present from the start.
inline constexpr const char* kWatchErrorKinds[] = {"port", "search", "read", "plan"};

struct WatchSnapshot {
    bool planned = false;
    std::uint64_t rounds = 0;
    std::vector<WatchedModule> modules;   // every module seen since the start, in the order first heard
    std::optional<double> searchSeconds;  // the last round's search
    std::size_t searchModules = 0;        // modules it heard
    // "port": a round never ran (the modules' port held by another program);
    // "search": the search failed (a socket error); "read": a module the
    // plan names answered the search but not its read; "plan": the plan
    // cannot be laid on a module (a field its generation lacks).
    std::map<std::string, std::uint64_t> errors;
    WatchSnapshot();
};

// What one round brought, gathered on the runner's worker.
struct WatchRound {
    bool ran = false;  // the job ran (false: it never had the port)
    std::vector<proto::SearchRow> rows;
    bool searchFailed = false;  // presence unknown: nobody is marked down
    double searchSeconds = 0;
    std::map<proto::Mac, std::vector<std::string>> drift;  // each planned module read
    std::uint64_t readErrors = 0, planErrors = 0;
};

// The state after a round, at Unix time `now`; `adapters` judge the
// duplicate addresses as the module list marks them. Pure.
void MergeRound(WatchSnapshot& state, const WatchRound& round, double now, const std::vector<net::Adapter>& adapters);

class Watch {
public:
    // `seen` is called on the watch's thread after each round, with the
    // snapshot just published.
    Watch(client::JobRunner& runner, WatchOptions options, std::function<void(const WatchSnapshot&)> seen = {});
    ~Watch();  // stops
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void Start();
    // The round running ends at its next step; returns once the watch's
    // thread has ended. Any thread but the runner's worker.
    void Stop();
    // The last round's state; any thread, never waits for a round.
    std::shared_ptr<const WatchSnapshot> Snapshot() const;

private:
    void Loop();
    WatchRound RunRound(client::JobContext& context) const;  // on the runner's worker

    client::JobRunner& runner_;
    const WatchOptions options_;
    const std::function<void(const WatchSnapshot&)> seen_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::optional<client::JobId> job_;  // the round on the runner
    std::shared_ptr<const WatchSnapshot> snapshot_;
    std::thread thread_;
};

}  // namespace orb::server
