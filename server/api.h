// The routes of /api/v1/: a request as a value in, an answer as a value out,
// each operation a job of the client's one runner. No HTTP library in here,
// so that the routes can be driven without sockets.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/job_runner.h"
#include "config/fields.h"
#include "config/json_form.h"
#include "net/adapter_choice.h"
#include "protocol/search_answer.h"
#include "server/events.h"
#include "server/watch.h"

namespace orb::server {

struct ApiRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // without the query
    std::map<std::string, std::string> params;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case: "if-match"
};

struct ApiReply {
    int status = 200;
    std::string body;  // JSON, or the .cfg bytes
    std::string contentType = "application/json";
    std::map<std::string, std::string> headers;  // "ETag"
    // The body when the API keeps it for many answers (the modules' list):
    // sent from there, never copied per request; `body` is then empty.
    std::shared_ptr<const std::string> shared = nullptr;
};

// The rows of the last search (or of the one running), in answer order,
// with a generation that every change raises: the modules' list is
// serialised once per generation, not once per poll.
class SearchRows {
public:
    void clear() {
        rows_.clear();
        ++generation_;
    }
    void push_back(const proto::SearchRow& row) {
        rows_.push_back(row);
        ++generation_;
    }
    void assign(std::vector<proto::SearchRow> rows) {
        rows_ = std::move(rows);
        ++generation_;
    }
    std::size_t size() const { return rows_.size(); }
    const std::vector<proto::SearchRow>& all() const { return rows_; }
    std::uint64_t generation() const { return generation_; }

private:
    std::vector<proto::SearchRow> rows_;
    std::uint64_t generation_ = 0;
};

// A read, write or reset that finds the port held by another job waits in
// line this long, then answers 409.
inline constexpr std::chrono::seconds kQueueWait{10};

class Api {
public:
    explicit Api(client::JobRunner& runner, std::size_t eventRing = kEventRing,
                 std::size_t eventClients = kEventClients);
    ~Api();  // the jobs it started stopped and ended
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    ApiReply Handle(const ApiRequest& request);

    // The event stream's ring: what GET /api/v1/events reads.
    EventRing& Events() { return events_; }
    // Puts an event on the stream ("row", "progress", "end"); any thread,
    // never waits for a client.
    void Publish(std::string type, const config::Json& data);
    // serve --watch: its rows in place of the last search's (every module
    // seen since the start, each row with "up", "last_seen" and, under a
    // plan, "drift"), and a "watch" event that says a round ended.
    void SetWatched(const WatchSnapshot& snapshot, std::vector<net::Adapter> adapters);

private:
    struct JobState {
        std::string name;
        bool ended = false;
        bool stopped = false;
        bool cancelAsked = false;
        std::optional<Error> error;
        config::Json progress = config::Json::array();  // what it told as it went, in order
        config::Json result;                            // its end: what was and was not done
    };
    // The work of a job that answers when done (read, write, reset): run
    // on the runner, waited for in line up to kQueueWait. nullopt when it
    // ran; otherwise the answer (409 busy, or why it never ran).
    std::optional<ApiReply> RunWaited(const std::string& name, const std::string& module,
                                      std::function<void(client::JobContext&)> work,
                                      std::optional<std::vector<net::Adapter>> adapters = std::nullopt);
    // A module as the last search listed it: its generation and the adapter it
    // answered on, so that a read asks it there alone and ends at its answer,
    // as the window's does. nullopt when it is not listed, or listed twice
    // unlike itself: then both generations are asked on every adapter.
    struct Listed {
        proto::Generation generation;
        net::Adapter adapter;
    };
    std::optional<Listed> ListedModule(const proto::Mac& mac) const;
    static Result<proto::ModuleConfig> ReadModule(client::JobContext& c, const std::optional<Listed>& listed,
                                                  const proto::Mac& target);
    static std::optional<std::vector<net::Adapter>> AdaptersOf(const std::optional<Listed>& listed);
    // A job that answers 202 at once: its progress and end kept under its id.
    // `work` gets the id (for Progress) and returns its end; an error it
    // sets makes the job's state "failed".
    using JobWork = std::function<config::Json(client::JobContext&, client::JobId, std::optional<orb::Error>&)>;
    // `targets` (a request's own, net::ChooseTargets): its adapters and
    // unicast destinations for this job instead of serve's.
    ApiReply StartJob(const std::string& name, bool needsPort, JobWork work,
                      std::optional<std::vector<net::Adapter>> adapters = std::nullopt,
                      std::optional<net::TargetChoice> targets = std::nullopt);
    bool JobEnded(client::JobId id) const;
    // Every piece of a job's progress passes here.
    void Progress(client::JobId id, config::Json progress);

    ApiReply Adapters() const;
    ApiReply StartSearch(const ApiRequest& request);
    ApiReply Modules(const ApiRequest& request) const;
    ApiReply JobOf(const std::string& id) const;
    config::Json JobJson(client::JobId id) const;  // under mutex_
    ApiReply CancelJob(const std::string& id);
    ApiReply ReadConfig(const std::string& macText, const ApiRequest& request);
    ApiReply WriteConfig(const std::string& macText, const ApiRequest& request);
    ApiReply ResetModule(const std::string& macText);
    ApiReply StartApply(const ApiRequest& request);
    ApiReply StartDoctor(const ApiRequest& request);
    ApiReply FieldTable() const;
    // The browser page's: the window's texts by key, the list as CSV.
    ApiReply TextTable() const;
    ApiReply ModulesCsv(const ApiRequest& request) const;
    ApiReply Convert(const ApiRequest& request) const;
    ApiReply CopyPlanOf(const ApiRequest& request) const;

    client::JobRunner& runner_;
    mutable std::mutex mutex_;
    SearchRows rows_;
    std::vector<net::Adapter> rowsAdapters_;  // the adapters the last search went out on (set with rows_.clear())
    // GET /api/v1/modules as last serialised: its body, ETag and the rows'
    // generation it was made of. Made under listMutex_ (one poller makes
    // it, the others wait and take it), outside mutex_ (no search waits).
    struct ListAnswer {
        std::uint64_t generation = 0;
        std::shared_ptr<const std::string> body;
        std::string tag;
    };
    mutable std::mutex listMutex_;
    mutable ListAnswer list_;
    std::map<client::JobId, JobState> jobs_;
    struct Presence {
        bool up = true;
        double lastSeen = 0;
        std::optional<std::vector<std::string>> drift;
    };
    std::map<std::string, Presence> watched_;  // by the row's MAC text
    static void WatchedJson(const Presence& p, config::Json& row);
    EventRing events_;
};

}  // namespace orb::server
