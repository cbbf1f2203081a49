#include "server/api.h"

#include <condition_variable>

#include "client/adapter_json.h"
#include "config/json_form.h"
#include "config/search_csv.h"
#include "protocol/mac.h"
#include "server/door.h"

namespace orb::server {

namespace {

ApiReply Json(int status, const config::Json& value) { return {status, config::DumpJson(value)}; }
ApiReply Error(const ApiError& error) { return {error.status, ErrorBody(error)}; }

// The API's word for each kind of error.
std::string KindWord(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NoAnswer: return "no_answer";
        case ErrorKind::WrongLength: return "wrong_length";
        case ErrorKind::OtherGeneration: return "other_generation";
        case ErrorKind::TwoGenerations: return "two_generations";
        case ErrorKind::Inconsistent: return "inconsistent";
        case ErrorKind::EchoMismatch: return "echo_mismatch";
        case ErrorKind::NotAcknowledged: return "not_acknowledged";
        case ErrorKind::Socket: return "socket";
        case ErrorKind::Stopped: return "stopped";
        case ErrorKind::Invalid: return "invalid";
        case ErrorKind::File: return "file";
        case ErrorKind::Busy: return "busy";
    }
    return "error";
}

int StatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Busy: return 409;
        case ErrorKind::Invalid: return 400;
        case ErrorKind::NoAnswer: return 504;
        case ErrorKind::Socket:
        case ErrorKind::File: return 500;
        default: return 502;  // the module answered, and the answer was not believed
    }
}

ApiError FromError(const orb::Error& error, std::string module = {}) {
    return {StatusOf(error.kind), KindWord(error.kind), "", std::move(module), error.message};
}

std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto slash = path.find('/', i);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > i) out.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

}  // namespace

Api::Api(client::JobRunner& runner, std::size_t eventRing, std::size_t eventClients)
    : runner_(runner), events_(eventRing, eventClients) {}

void Api::Publish(std::string type, const config::Json& data) {
    events_.Publish(std::move(type), data.dump(-1, ' ', false, config::Json::error_handler_t::replace));
}

Api::~Api() {
    std::vector<client::JobId> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, state] : jobs_)
            if (!state.ended) ids.push_back(id);
    }
    for (client::JobId id : ids) runner_.Stop(id);
}

ApiReply Api::Handle(const ApiRequest& request) {
    const auto s = Segments(request.path);
    const ApiError notFound{404, "not_found", "", "", "no such resource: " + request.method + " " + request.path};
    if (s.size() < 3 || s[0] != "api" || s[1] != "v1") return Error(notFound);
    const auto is = [&](std::string_view method, std::size_t size) {
        return request.method == method && s.size() == size;
    };
    if (s[2] == "adapters" && is("GET", 3)) return Adapters();
    if (s[2] == "search" && is("POST", 3)) return StartSearch(request);
    if (s[2] == "modules" && is("GET", 3)) return Modules();
    if (s[2] == "modules" && is("GET", 5) && s[4] == "config") return ReadConfig(s[3], request);
    if (s[2] == "jobs" && is("GET", 4)) return JobOf(s[3]);
    return Error(notFound);
}

ApiReply Api::Adapters() const {
    config::Json list = config::Json::array();
    for (const net::Adapter& a : net::EnumerateAdapters()) list.push_back(client::AdapterJson(a));
    return Json(200, list);
}

ApiReply Api::StartSearch(const ApiRequest& request) {
    // The body, when there is one, is an object; options come with the
    // routes that need them, and a key not known yet is refused, not ignored.
    if (!request.body.empty()) {
        const auto body = config::ParseJson(request.body);
        if (!body || !body->is_object())
            return Error({400, "invalid", "body", "", body ? "the body must be a JSON object" : body.error().message});
        if (!body->empty()) return Error({400, "invalid", body->begin().key(), "", "unknown key"});
    }
    std::lock_guard lock(mutex_);
    client::Job job;
    job.name = "search";
    job.whenBusy = client::WhenBusy::Refuse;
    auto failed = std::make_shared<std::optional<orb::Error>>();  // the work's, read at its end on the worker
    auto jobId = std::make_shared<client::JobId>(0);              // set under mutex_ once submitted
    job.work = [this, failed, jobId](client::JobContext& context) {
        *failed = context.session()
                      .Search([this, jobId](const proto::SearchRow& row) {
                          std::lock_guard lock(mutex_);
                          rows_.push_back(row);
                          Publish("row", {{"job", *jobId}, {"row", config::SearchRowJson(row)}});
                      })
                      .error;
    };
    job.ended = [this, failed](const client::JobEnd& end) {
        std::lock_guard lock(mutex_);
        JobState& state = jobs_[end.id];
        state.ended = true;
        state.stopped = end.stopped;
        state.error = end.error ? end.error : *failed;
        Publish("end", JobJson(end.id));
    };
    auto id = runner_.Submit(std::move(job));
    if (!id) return Error(FromError(id.error()));
    rows_.clear();
    jobs_[*id].name = "search";
    *jobId = *id;
    return Json(202, config::Json{{"job", *id}});
}

ApiReply Api::Modules() const {
    config::Json list = config::Json::array();
    std::lock_guard lock(mutex_);
    for (const proto::SearchRow& row : rows_) list.push_back(config::SearchRowJson(row));
    return Json(200, list);
}

ApiReply Api::JobOf(const std::string& text) const {
    const ApiError unknown{404, "not_found", "id", "", "no job " + text};
    client::JobId id = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || id > 1'000'000'000) return Error(unknown);
        id = id * 10 + client::JobId(c - '0');
    }
    std::lock_guard lock(mutex_);
    if (!jobs_.contains(id)) return Error(unknown);
    return Json(200, JobJson(id));
}

config::Json Api::JobJson(client::JobId id) const {
    const JobState& state = jobs_.at(id);
    config::Json o{{"id", id}, {"name", state.name}};
    o["state"] = !state.ended ? "running" : state.stopped ? "stopped" : state.error ? "failed" : "done";
    if (state.error) o["error"] = config::ParseJson(ErrorBody(FromError(*state.error))).value()["error"];
    return o;
}

ApiReply Api::ReadConfig(const std::string& macText, const ApiRequest& request) {
    const auto mac = proto::ParseMacText(macText);
    if (!mac) return Error({400, "invalid", "mac", "", "\"" + macText + "\" is not a MAC address (02:0C:00:00:00:01)"});
    const auto secrets = request.params.find("with_secrets");
    const bool withSecrets = secrets != request.params.end() && secrets->second != "0" && secrets->second != "false";

    // The end is waited for here: a read answers when it is done.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto end = std::make_shared<std::optional<client::JobEnd>>();
    auto read = std::make_shared<Result<proto::ModuleConfig>>(MakeError(ErrorKind::NoAnswer));
    client::Job job;
    job.name = "read";
    job.whenBusy = client::WhenBusy::Wait;
    job.work = [read, target = *mac](client::JobContext& context) { *read = context.session().ReadAny(target); };
    job.ended = [done, end](const client::JobEnd& e) {
        std::lock_guard lock(done->first);
        *end = e;
        done->second.notify_all();
    };
    auto id = runner_.Submit(std::move(job));
    if (!id) return Error(FromError(id.error(), proto::FormatMac(*mac)));
    {
        std::unique_lock lock(done->first);
        if (!done->second.wait_for(lock, kQueueWait, [&] { return end->has_value(); })) {
            lock.unlock();
            runner_.Stop(*id);
            lock.lock();
            if (!(*end)->ran)
                return Error(
                    {409, "busy", "", proto::FormatMac(*mac),
                     "the modules' port stayed held by another job for " + std::to_string(kQueueWait.count()) + " s"});
        }
    }
    if (!(*end)->ran)
        return Error(FromError((*end)->error.value_or(MakeError(ErrorKind::Stopped)), proto::FormatMac(*mac)));
    if (!*read) return Error(FromError(read->error(), proto::FormatMac(*mac)));
    return Json(200, config::ToJson(read->value(), {withSecrets}));
}

}  // namespace orb::server
