// The routes of /api/v1/: a request as a value in, an answer as a value out,
// each operation a job of the client's one runner. No HTTP library in here,
// so that the routes can be driven without sockets.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/job_runner.h"
#include "config/json_form.h"
#include "protocol/search_answer.h"
#include "server/events.h"

namespace orb::server {

struct ApiRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // without the query
    std::map<std::string, std::string> params;
    std::string body;
};

struct ApiReply {
    int status = 200;
    std::string body;  // JSON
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
        std::optional<Error> error;
    };
    ApiReply Adapters() const;
    ApiReply StartSearch(const ApiRequest& request);
    ApiReply Modules() const;
    ApiReply JobOf(const std::string& id) const;
    config::Json JobJson(client::JobId id) const;  // under mutex_
    ApiReply ReadConfig(const std::string& macText, const ApiRequest& request);

    client::JobRunner& runner_;
    mutable std::mutex mutex_;
    // The rows of the last search (or of the one running), in answer order.
    std::vector<proto::SearchRow> rows_;
    std::map<client::JobId, JobState> jobs_;
    EventRing events_;
};

}  // namespace orb::server
