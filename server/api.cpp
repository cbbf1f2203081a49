/*
 * Routes API requests to their handlers and runs module work as jobs on a JobRunner. Handle()
 * splits the path and picks the handler; RunWaited() returns when its job has ended, while
 * StartJob() answers with a job number once the work has begun or the job has ended. The worker's
 * callbacks write progress and results into jobs_ and publish them as events. mutex_ guards jobs_
 * and the watched lists, and it is released before Stop() or a wait, because the callbacks take it
 * too.
 */
#include "server/api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>

#include "client/adapter_json.h"
#include "config/json_form.h"
#include "protocol/mac.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

namespace {

// Empty parts are dropped, so "/api/v1/jobs/7/" and "api/v1//jobs/7" both give api, v1, jobs, 7.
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

void Api::WatchedJson(const Presence& p, config::Json& row) {
    row["up"] = p.up;
    row["last_seen"] = std::llround(p.lastSeen);
    // The key is left out when there is no drift value, not sent as null.
    if (p.drift) row["drift"] = *p.drift;
}

void Api::SetWatched(const WatchSnapshot& snapshot, std::vector<net::Adapter> adapters) {
    std::vector<proto::SearchRow> rows;
    std::map<std::string, Presence> watched;
    std::size_t up = 0;
    // Built before the lock is taken, so that requests wait just for the moves below. Two modules
    // with the same MAC share one entry in watched, the later one winning, while both count in the
    // event.
    for (const WatchedModule& m : snapshot.modules) {
        rows.push_back(m.row);
        watched[m.row.mac] = {m.up, m.lastSeen, m.drift};
        up += m.up ? 1 : 0;
    }
    std::lock_guard lock(mutex_);
    rows_.assign(std::move(rows));
    rowsAdapters_ = std::move(adapters);
    watched_ = std::move(watched);
    // Published under the lock, so the order of the events matches the order in which snapshots
    // are stored.
    Publish("watch", {{"round", snapshot.rounds}, {"modules", snapshot.modules.size()}, {"up", up}});
}

Api::Api(client::JobRunner& runner, std::size_t eventRing, std::size_t eventClients)
    : runner_(runner), events_(eventRing, eventClients) {}

void Api::Publish(std::string type, const config::Json& data) {
    // Text that is not valid UTF-8 gets replacement characters; with the default handler dump()
    // would throw.
    events_.Publish(std::move(type), data.dump(-1, ' ', false, config::Json::error_handler_t::replace));
}

Api::~Api() {
    std::vector<client::JobId> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, state] : jobs_)
            if (!state.ended) ids.push_back(id);
    }
    // Stopped outside the lock, because a job's ended callback takes mutex_ as well.
    for (client::JobId id : ids) runner_.Stop(id);
}

ApiReply Api::Handle(const ApiRequest& request) {
    const auto s = Segments(request.path);
    const ApiError notFound{404, "not_found", "", "", "no such resource: " + request.method + " " + request.path};
    if (s.size() < 3 || s[0] != "api" || s[1] != "v1") return Fail(notFound);
    // Method and exact segment count must both match, so a known path with another method also
    // ends in the 404 below.
    const auto is = [&](std::string_view method, std::size_t size) {
        return request.method == method && s.size() == size;
    };
    const std::string& what = s[2];
    if (what == "adapters" && is("GET", 3)) return Adapters();
    if (what == "search" && is("POST", 3)) return StartSearch(request);
    // Must stand before the plain GET, which would otherwise take requests with a format too.
    if (what == "modules" && is("GET", 3) && Param(request, "format")) return ModulesCsv(request);
    if (what == "modules" && is("GET", 3)) return Modules(request);
    if (what == "modules" && is("POST", 4) && s[3] == "csv") return ModulesCsv(request);
    if (what == "modules" && s.size() == 5 && s[4] == "config") {
        if (is("GET", 5)) return ReadConfig(s[3], request);
        if (is("PATCH", 5) || is("PUT", 5)) return WriteConfig(s[3], request);
    }
    if (what == "modules" && is("POST", 5) && s[4] == "reset") return ResetModule(s[3]);
    if (what == "apply" && is("POST", 3)) return StartApply(request);
    if (what == "apply" && is("POST", 4) && s[3] == "copy-plan") return CopyPlanOf(request);
    if (what == "doctor" && is("GET", 3)) return StartDoctor(request);
    if (what == "jobs" && is("GET", 4)) return JobOf(s[3]);
    if (what == "jobs" && is("DELETE", 4)) return CancelJob(s[3]);
    if (what == "fields" && is("GET", 3)) return FieldTable();
    if (what == "texts" && is("GET", 3)) return TextTable();
    if (what == "convert" && is("POST", 3)) return Convert(request);
    return Fail(notFound);
}

// Finds a module's generation and adapter in the stored rows, comparing the MAC in parsed form,
// not as text. Several rows may name it as long as generation and adapter agree; when they differ,
// or a matching row's adapter is not in the stored list, the result is empty. ReadModule() then
// falls back to ReadAny(), and AdaptersOf() names no adapters.
std::optional<Api::Listed> Api::ListedModule(const proto::Mac& mac) const {
    std::lock_guard lock(mutex_);
    std::optional<Listed> found;
    for (const proto::SearchRow& row : rows_.all()) {
        if (proto::ParseMacText(row.mac) != mac) continue;
        const auto adapter = std::find_if(rowsAdapters_.begin(), rowsAdapters_.end(),
                                          [&](const net::Adapter& a) { return a.name == row.adapter; });
        if (adapter == rowsAdapters_.end()) return std::nullopt;
        if (found && (found->generation != row.generation() || found->adapter.name != adapter->name))
            return std::nullopt;
        found = Listed{row.generation(), *adapter};
    }
    return found;
}

Result<proto::ModuleConfig> Api::ReadModule(client::JobContext& c, const std::optional<Listed>& listed,
                                            const proto::Mac& target) {
    return listed ? c.session().Read(listed->generation, target) : c.session().ReadAny(target);
}

std::optional<std::vector<net::Adapter>> Api::AdaptersOf(const std::optional<Listed>& listed) {
    if (!listed) return std::nullopt;
    return std::vector<net::Adapter>{listed->adapter};
}

std::optional<ApiReply> Api::RunWaited(const std::string& name, const std::string& module,
                                       std::function<void(client::JobContext&)> work,
                                       std::optional<std::vector<net::Adapter>> adapters) {
    // The end is waited for here: these answer when they are done.
    auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    // Shared with the callback, so the mutex, the condition and the result last as long as either
    // side needs them.
    auto end = std::make_shared<std::optional<client::JobEnd>>();
    client::Job job;
    job.name = name;
    job.whenBusy = client::WhenBusy::Wait;
    job.work = std::move(work);
    job.adapters = std::move(adapters);
    job.ended = [done, end](const client::JobEnd& e) {
        std::lock_guard lock(done->first);
        *end = e;
        done->second.notify_all();
    };
    auto id = runner_.Submit(std::move(job));
    if (!id) return Fail(FromError(id.error(), module));
    {
        std::unique_lock lock(done->first);
        if (!done->second.wait_for(lock, kQueueWait, [&] { return end->has_value(); })) {
            // The ended callback locks this mutex, so it must be free while the job is being
            // stopped.
            lock.unlock();
            runner_.Stop(*id);
            lock.lock();
            if (!(*end)->ran)
                return Fail(
                    {409, "busy", "", module,
                     "the modules' port stayed held by another job for " + std::to_string(kQueueWait.count()) + " s"});
        }
    }
    // An empty return says that the work ran, not that it succeeded.
    if (!(*end)->ran) return Fail(FromError((*end)->error.value_or(MakeError(ErrorKind::Stopped)), module));
    return std::nullopt;
}

ApiReply Api::StartJob(const std::string& name, bool needsPort, JobWork work,
                       std::optional<std::vector<net::Adapter>> adapters, std::optional<net::TargetChoice> targets) {
    // Held over Submit: the worker's first Progress or end waits for the
    // job's entry, so nothing of it is lost.
    std::unique_lock lock(mutex_);
    auto id = std::make_shared<client::JobId>(0);
    // Set when the job begins or ends without running: until then the
    // request waits in line for the port, as a read does, up to kQueueWait.
    auto begun = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto hasBegun = std::make_shared<bool>(false);
    auto ran = std::make_shared<std::atomic<bool>>(false);
    const auto begin = [begun, hasBegun] {
        std::lock_guard b(begun->first);
        *hasBegun = true;
        begun->second.notify_all();
    };
    client::Job job;
    job.name = name;
    job.whenBusy = client::WhenBusy::Wait;
    job.needsPort = needsPort;
    job.adapters = std::move(adapters);
    // A non-empty target choice replaces the adapters passed in.
    if (targets && !targets->targets.empty()) {
        job.adapters = std::move(targets->adapters);
        job.targets = std::move(targets->byAdapter);
    }
    auto result = std::make_shared<config::Json>();
    auto failed = std::make_shared<std::optional<orb::Error>>();  // the work's, read at its end on the worker
    job.work = [this, id, result, failed, begin, ran, work = std::move(work)](client::JobContext& context) {
        *ran = true;
        begin();
        client::JobId mine = 0;
        {
            // StartJob() holds mutex_ until the number is set, so this waits for the real one
            // instead of reading 0.
            std::lock_guard lock(mutex_);
            mine = *id;
        }
        *result = work(context, mine, *failed);
    };
    job.ended = [this, result, failed, begin](const client::JobEnd& end) {
        {
            std::lock_guard lock(mutex_);
            JobState& state = jobs_[end.id];
            state.ended = true;
            state.stopped = end.stopped;
            // The runner's own error comes first; the one the work reported fills in when there is
            // none.
            state.error = end.error ? end.error : *failed;
            state.result = std::move(*result);
            Publish("end", JobJson(end.id));
        }
        // Comes after the state is stored and the lock released, so a request woken by it finds
        // the finished entry.
        begin();
    };
    auto submitted = runner_.Submit(std::move(job));
    if (!submitted) return Fail(FromError(submitted.error()));
    *id = *submitted;
    jobs_[*submitted].name = name;
    // A job that ends without running needs mutex_ before it reaches begin(), so keeping it here
    // would hold up the very signal waited for.
    lock.unlock();
    std::unique_lock b(begun->first);
    if (!begun->second.wait_for(b, kQueueWait, [&] { return *hasBegun; })) {
        // Freed for begin(), which the ended callback calls.
        b.unlock();
        // Still in line: taken out of it, and not kept as a job.
        runner_.Stop(*submitted);
        std::lock_guard again(mutex_);
        // The work may have begun between the timeout and Stop(). Then the entry stays and the
        // caller gets its number as usual.
        if (!*ran) {
            jobs_.erase(*submitted);
            return Fail(
                {409, "busy", "", "",
                 "the modules' port stayed held by another job for " + std::to_string(kQueueWait.count()) + " s"});
        }
    }
    return Json(202, config::Json{{"job", *submitted}});
}

bool Api::JobEnded(client::JobId id) const {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    // An unknown number gives false, just as a job still running does.
    return it != jobs_.end() && it->second.ended;
}

void Api::Progress(client::JobId id, config::Json progress) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    // Published before the move below empties progress.
    Publish("progress", {{"job", id}, {"progress", progress}});
    it->second.progress.push_back(std::move(progress));
}

// Adapters are enumerated anew for each request, not taken from rowsAdapters_.
ApiReply Api::Adapters() const {
    config::Json list = config::Json::array();
    for (const net::Adapter& a : net::EnumerateAdapters()) list.push_back(client::AdapterJson(a));
    return Json(200, list);
}

}  // namespace orb::server
