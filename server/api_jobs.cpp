// The API's long operations (search, apply, doctor) as jobs that answer 202
// at once, and the jobs' state and cancel.
#include <cmath>

#include "base/parse.h"
#include "config/json_form.h"
#include "config/search_csv.h"
#include "doctor/report_json.h"
#include "fleet/apply.h"
#include "fleet/apply_json.h"
#include "fleet/plan.h"
#include "net/adapter_choice.h"
#include "protocol/mac.h"
#include "server/api.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

namespace {

// The bound is tested before each multiplication, so id ends at 10,000,000,009 at most and a long
// run of digits cannot overflow a JobId that holds this. Empty text is refused first, as the loop
// would otherwise let it through as job 0.
std::optional<client::JobId> JobIdOf(const std::string& text) {
    client::JobId id = 0;
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9' || id > 1'000'000'000) return std::nullopt;
        id = id * 10 + client::JobId(c - '0');
    }
    return id;
}

}  // namespace

// The whole body is checked before StartJob is called, so a bad request gets its 400 at once and
// leaves the rows of the last search as they were.
ApiReply Api::StartSearch(const ApiRequest& request) {
    ApiReply refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    // As `orbtallix search` takes them: -a (among serve's adapters), --wait, --expect N, --mac MAC...;
    // a key not known is refused, not ignored.
    std::vector<net::Adapter> adapters = runner_.Adapters();
    std::vector<std::string> targets;
    client::SearchOptions options;
    for (const auto& [key, value] : body->items()) {
        if (key == "adapter") {
            if (!value.is_string()) return OptionRefused(key, config::WordsOf(config::UiText::OptionText));
            auto chosen = net::ChooseAdapters(adapters, value.get<std::string>());
            if (!chosen) return Fail({400, "invalid", key, "", chosen.error().message});
            adapters = std::move(*chosen);
        } else if (key == "expect") {
            if (!value.is_number() || !config::WithinBound(value.get<double>(), client::kSearchExpect))
                return OptionRefused(key, config::BoundWords(client::kSearchExpect));
            // The cast comes after the bound check because converting a double that does not fit
            // std::size_t is undefined.
            options.expect = static_cast<std::size_t>(value.get<double>());
        } else if (key == "wait") {
            // Seconds of silence that end it, as --wait takes them.
            if (!value.is_number() || !config::WithinBound(value.get<double>(), client::kSearchWait))
                return OptionRefused(key, config::BoundWords(client::kSearchWait));
            // 1.5 becomes 1500 ms. Rounding keeps a product that lands just under a whole
            // millisecond from losing one.
            options.quiet = std::chrono::milliseconds(std::lround(value.get<double>() * 1000));
        } else if (key == "targets") {
            // As --target, repeated: each an address, a range or a host name.
            for (const config::Json& t : value.is_array() ? value : config::Json::array({value})) {
                // A lone value was wrapped into a list of one, so "targets": "x" and "targets":
                // ["x"] take the same path. The refusal quotes the element at fault, not the whole
                // list.
                if (!t.is_string())
                    return OptionRefused(key, config::WordsOf(config::UiText::OptionText), t.dump() + ": ");
                targets.push_back(t.get<std::string>());
            }
        } else if (key == "mac") {
            for (const config::Json& m : value.is_array() ? value : config::Json::array({value})) {
                // An element that is no string becomes nullopt too, and so gets the same refusal
                // as text that is no MAC.
                const auto mac = m.is_string() ? proto::ParseMacText(m.get<std::string>()) : std::nullopt;
                if (!mac) return OptionRefused(key, config::MacWords(), m.dump() + ": ");
                options.wanted.push_back(*mac);
            }
        } else {
            return OptionRefused(key, config::WordsOf(config::UiText::OptionUnknownKey));
        }
    }
    // Tested after the loop, when both keys have been read in whatever order they came. An empty
    // "mac" list leaves wanted empty and does not clash with "expect".
    if (options.expect > 0 && !options.wanted.empty())
        return OptionRefused("expect", config::ChooseOneWords("expect", "mac"));
    // Among the adapters chosen, as --target among those -a allows.
    auto parsed = net::ParseTargets(targets);
    // A parse error is carried over into the second result, so that the one check below answers
    // for both steps.
    auto chosen =
        parsed ? net::ChooseTargets(std::move(*parsed), adapters) : orb::Result<net::TargetChoice>(parsed.error());
    if (!chosen) return Fail({400, "invalid", "targets", "", chosen.error().message});
    // Without targets the adapters picked above stand; with them, the target choice decides which
    // adapters the search uses and which ones rowsAdapters_ records.
    if (!chosen->targets.empty()) adapters = chosen->adapters;
    // Captures adapters and options by value, because the job may still run after this request's
    // locals are gone.
    const auto work = [this, adapters, options](client::JobContext& context, client::JobId id,
                                                std::optional<orb::Error>& failed) {
        {
            // Cleared when the job runs, not when the request comes in, so the old rows stay
            // readable until then. Rows and adapters change under one lock, so Modules cannot pair
            // old rows with new adapters.
            std::lock_guard lock(mutex_);
            rows_.clear();
            rowsAdapters_ = adapters;
        }
        const auto result = context.session().Search(
            [this, id](const proto::SearchRow& row) {
                // The lock is held across Publish, so the "row" events go out in the order of
                // rows_. Publish must not take mutex_ itself, since std::mutex is not recursive.
                std::lock_guard lock(mutex_);
                rows_.push_back(row);
                Publish("row", {{"job", id}, {"row", config::SearchRowJson(row)}});
            },
            {}, options);
        // A search that ends with an error still returns its count of modules, so the job can show
        // both its error and its end.
        failed = result.error;
        return config::Json{{"modules", result.rows.size()}};
    };
    return StartJob("search", true, work, adapters, std::move(*chosen));
}

ApiReply Api::StartApply(const ApiRequest& request) {
    ApiReply refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    auto plan = fleet::ParsePlan(*body);
    if (!plan) return Refused(plan.error().message);
    // A plan's targets take the place of serve's --target for this apply.
    auto chosen = net::ChooseTargets(plan->targets, runner_.Adapters());
    if (!chosen) return Fail({400, "invalid", "targets", "", chosen.error().message});
    fleet::ApplyOptions options;
    options.dryRun = Flag(request, "dry_run");
    if (const std::string* wait = Param(request, "reboot_wait")) {
        const auto s = config::ParseBounded(*wait, fleet::kRebootWait);
        if (!s) return OptionRefused("reboot_wait", config::BoundWords(fleet::kRebootWait), "\"" + *wait + "\": ");
        options.rebootWait = std::chrono::milliseconds(std::lround(*s * 1000));
    }
    return StartJob(
        "apply", true,
        [this, plan = std::move(*plan), options](client::JobContext& context, client::JobId id,
                                                 std::optional<orb::Error>& failed) mutable {
            // The hooks are set here and not in StartApply because context and id exist only once
            // the job runs; the lambda is mutable for this. They refer to context and to the local
            // refused, so they must not be called after this run returns.
            options.stopRequested = [&context] { return context.Stopped(); };
            options.progress = [this, id](const std::string& line) { Progress(id, config::Json{{"line", line}}); };
            // Each module's step as values, for a live result per module.
            // The write rules' refusals as they typed them, each naming its module.
            std::vector<config::Problem> refused;
            options.onModule = [this, id, &refused](const fleet::ModuleProgress& p) {
                for (const config::Problem& r : p.module.refusals)
                    refused.push_back({r.field, r.reason, "module " + proto::FormatMac(p.module.mac) + ": " + r.text});
                Progress(id, fleet::ModuleProgressJson(p));
            };
            const auto report = fleet::Apply(context.session(), plan, options);
            // Without a report, the end is the body of a 400 answer, {"error": ...}, and failed
            // stays empty. Refusals collected by onModule are preferred, since they keep field and
            // reason; otherwise the bare message is used.
            if (!report)
                return config::ParseJson((refused.empty() ? Refused(report.error().message) : Refused(refused)).body)
                    .value();
            // A fatal error does not discard the report: the end still tells what was done before
            // it.
            failed = report->fatal;
            config::Json end = fleet::ReportJson(*report);
            end["dry_run"] = options.dryRun;
            return end;
        },
        std::nullopt, std::move(*chosen));
}

ApiReply Api::StartDoctor(const ApiRequest&) {
    // The number of rows is taken when the request arrives and later passed to FindingToShow, so a
    // search that changes rows_ meanwhile does not affect it.
    std::size_t shown = 0;
    {
        std::lock_guard lock(mutex_);
        shown = rows_.size();
    }
    const std::vector<net::Adapter> adapters = runner_.Adapters();
    // The checks bind the modules' port themselves, as the window's diagnosis does.
    return StartJob("doctor", false,
                    [this, adapters, shown](client::JobContext& context, client::JobId id, std::optional<orb::Error>&) {
                        const auto probe = doctor::MakeSystemProbe();
                        std::vector<doctor::AdapterReport> reports;
                        for (const net::Adapter& adapter : adapters) {
                            // A stop is looked for between adapters; the reports finished so far
                            // are still merged and returned.
                            if (context.Stopped()) break;
                            Progress(id, config::Json{{"adapter", adapter.name}, {"line", "checking " + adapter.name}});
                            context.session().SetAdapter(adapter);
                            doctor::AdapterReport one{adapter, {}, {}};
                            // Diagnose searches through this callback, which uses the adapter set
                            // on the session just above. The rows heard are added to this
                            // adapter's report, across repeated calls too, and do not enter rows_,
                            // so the modules' list stays as it was.
                            one.report = doctor::Diagnose(adapter, std::nullopt, *probe, runner_.linkOptions(), [&] {
                                client::SearchResult result = context.session().Search();
                                one.heard.insert(one.heard.end(), result.rows.begin(), result.rows.end());
                                return result;
                            });
                            reports.push_back(std::move(one));
                        }
                        // One report for all adapters, merged as the command line and the window merge them.
                        const doctor::Report merged = doctor::MergeReports(std::move(reports));
                        const auto show = doctor::FindingToShow(merged, shown);
                        return config::Json{{"report", doctor::ReportJson(merged, adapters)},
                                            {"show", show ? doctor::FindingJson(*show) : config::Json(nullptr)}};
                    });
}

// Text that is no number and a number without a job give the same 404. The lock is held through
// JobJson, which reads jobs_ without locking.
ApiReply Api::JobOf(const std::string& text) const {
    const auto id = JobIdOf(text);
    const ApiError unknown{404, "not_found", "id", "", "no job " + text};
    if (!id) return Fail(unknown);
    std::lock_guard lock(mutex_);
    if (!jobs_.contains(*id)) return Fail(unknown);
    return Json(200, JobJson(*id));
}

// The id must be in jobs_, as at() throws otherwise.
config::Json Api::JobJson(client::JobId id) const {
    const JobState& state = jobs_.at(id);
    config::Json o{{"id", id}, {"name", state.name}};
    // The order decides: a job that has ended no longer shows "stopping", and one both stopped and
    // with an error reads "stopped", though the error is still added below.
    o["state"] = !state.ended    ? (state.cancelAsked ? "stopping" : "running")
                 : state.stopped ? "stopped"
                 : state.error   ? "failed"
                                 : "done";
    o["progress"] = state.progress;
    if (state.ended) o["end"] = state.result;
    if (state.error) o["error"] = ErrorJson(FromError(*state.error));
    return o;
}

ApiReply Api::CancelJob(const std::string& text) {
    const auto id = JobIdOf(text);
    const ApiError unknown{404, "not_found", "id", "", "no job " + text};
    if (!id) return Fail(unknown);
    {
        std::lock_guard lock(mutex_);
        const auto found = jobs_.find(*id);
        if (found == jobs_.end()) return Fail(unknown);
        // Marked before the runner is asked, so that a JobOf in between already says "stopping".
        if (!found->second.ended) found->second.cancelAsked = true;
    }
    // Outside the block above because JobOf locks mutex_ itself and would deadlock under it. A job
    // already ended is answered with 200 and its final state, not 202.
    if (JobEnded(*id)) return JobOf(text);
    // As Ctrl-C: the job ends at its next step; its end says what was done.
    runner_.RequestStop(*id);
    return Json(202, config::Json{{"job", *id}, {"state", "stopping"}});
}

}  // namespace orb::server
