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
#include "protocol/search_answer.h"
#include "server/events.h"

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
                                      std::function<void(client::JobContext&)> work);
    // A job that answers 202 at once: its progress and end kept under its id.
    // `work` gets the id (for Progress) and returns its end; an error it
    // sets makes the job's state "failed".
    using JobWork = std::function<config::Json(client::JobContext&, client::JobId, std::optional<orb::Error>&)>;
    ApiReply StartJob(const std::string& name, bool needsPort, JobWork work,
                      std::optional<std::vector<net::Adapter>> adapters = std::nullopt);
    bool JobEnded(client::JobId id) const;
    // Every piece of a job's progress passes here.
    void Progress(client::JobId id, config::Json progress);

    ApiReply Adapters() const;
    ApiReply StartSearch(const ApiRequest& request);
    ApiReply Modules() const;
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
    // The rows of the last search (or of the one running), in answer order.
    std::vector<proto::SearchRow> rows_;
    std::vector<net::Adapter> rowsAdapters_;  // the adapters the last search went out on
    std::map<client::JobId, JobState> jobs_;
    EventRing events_;
};

}  // namespace orb::server
