// One module's configuration and reset: read, write (PATCH a part, PUT a
// .cfg whole), each a job of the runner that answers when done. Every
// refusal that needs no module comes before anything is sent.
#include "client/judges.h"
#include "config/diff.h"
#include "config/files.h"
#include "config/json_form.h"
#include "config/write_request.h"
#include "protocol/mac.h"
#include "server/api.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

namespace {

// Answers the requests that read, change or reset one module. Each handler checks the MAC address
// and any parameters on the request's thread, then gives RunWaited a job that leaves its outcome
// in an object both sides share. A reply that RunWaited itself returns goes out first, and the
// shared object is looked at only without one. A read sends the quoted fingerprint of the
// configuration as ETag; a write reads the module again inside its own job and compares If-Match
// with that fresh fingerprint.
std::string Tag(const proto::ModuleConfig& c) { return "\"" + config::Fingerprint(c) + "\""; }

// Both the 200 and the 412 answer use this form. The list starts as an array, so no changes give
// [] and not null.
config::Json ChangesJson(const std::vector<config::Change>& changes) {
    config::Json list = config::Json::array();
    for (const config::Change& c : changes)
        list.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
    return list;
}

// What a write job found and did, read on the request's thread once it ended.
struct WriteRun {
    std::optional<orb::Error> error;
    // module is what the job read, wanted the same after the request was applied; wanted stays
    // empty when the job ended before the two could be compared.
    std::optional<proto::ModuleConfig> module, wanted;
    std::string refusal;                   // one no rule typed
    std::vector<config::Problem> refused;  // the write rules'
    bool stale = false;
    std::vector<config::Change> changes;
    std::vector<std::string> notes;
    // Empty when no write was tried, an error when the write failed, a value when the module
    // acknowledged it.
    std::optional<orb::Result<std::uint8_t>> ack;
};

}  // namespace

ApiReply Api::ReadConfig(const std::string& macText, const ApiRequest& request) {
    ApiReply refusal;
    const auto mac = MacOf(macText, refusal);
    if (!mac) return refusal;
    const std::string module = proto::FormatMac(*mac);
    const bool withSecrets = Flag(request, "with_secrets");
    const std::string* format = Param(request, "format");
    if (format && *format != "json" && *format != "cfg")
        return Fail({400, "invalid", "format", "", "\"" + *format + "\": expected json or cfg"});
    // Starts as a NoAnswer error, so a job that never assigns it still leaves something to report.
    // The job holds its own share of the pointer and can write to it even after this handler has
    // returned.
    auto read = std::make_shared<Result<proto::ModuleConfig>>(MakeError(ErrorKind::NoAnswer));
    const auto listed = ListedModule(*mac);
    if (auto never = RunWaited(
            "read", module,
            [read, listed, target = *mac](client::JobContext& c) { *read = ReadModule(c, listed, target); },
            AdaptersOf(listed)))
        return *never;
    if (!*read) return Fail(FromError(read->error(), module));
    const proto::ModuleConfig& cfg = read->value();
    ApiReply reply;
    if (format && *format == "cfg") {
        // The bytes `read -o FILE.cfg` saves: the password zeros unless asked for.
        const proto::ModuleConfig saved = withSecrets ? cfg : config::WithoutSecrets(cfg);
        const auto bytes = saved.bytes();
        reply = {200, std::string(bytes.begin(), bytes.end()), "application/octet-stream", {}};
    } else {
        reply = Json(200, config::ToJson(cfg, {withSecrets}));
    }
    // Taken from cfg and not from the copy that was sent, so the tag is the same with and without
    // with_secrets, and it is the one WriteConfig computes from its own read.
    reply.headers["ETag"] = Tag(cfg);
    return reply;
}

ApiReply Api::WriteConfig(const std::string& macText, const ApiRequest& request) {
    ApiReply refusal;
    const auto mac = MacOf(macText, refusal);
    if (!mac) return refusal;
    const std::string module = proto::FormatMac(*mac);
    const config::WriteScope* scope = &config::WriteAllScope();
    if (const std::string* name = Param(request, "scope")) {
        scope = config::FindWriteScope(*name);
        if (!scope)
            return Fail({400, "invalid", "scope", module,
                         "scope \"" + *name + "\": expected one of " + config::WriteScopeNames()});
    }
    const bool dryRun = Flag(request, "dry_run");
    const std::string* ifMatchHeader = Header(request, "if-match");
    const std::optional<std::string> ifMatch =
        ifMatchHeader ? std::optional<std::string>(*ifMatchHeader) : std::nullopt;

    // Everything that needs no module, before anything is sent.
    std::optional<config::Json> json;
    // PUT fills cfg, any other method json; the job applies whichever is set. given may stay empty
    // for JSON, and the generation is then known only once the module is read.
    std::optional<proto::ModuleConfig> cfg;
    std::optional<proto::Generation> given;
    if (request.method == "PUT") {
        auto whole = config::CfgFromBytes(request.body);
        if (!whole) return Fail({400, "invalid", "body", module, whole.error().message});
        given = whole->generation();
        cfg = std::move(*whole);
    } else {
        auto parsed = config::ParseJson(request.body);
        if (!parsed) return Fail({400, "invalid", "body", module, "not valid JSON: " + parsed.error().message});
        // Holds an error or an optional generation. The problems are collected even after an
        // error, and they win over it: the client gets the list of problems rather than the single
        // message.
        auto alone = config::CheckJsonAlone(*parsed);
        // What no module could take is told as the rules type it, whichever generation it names.
        auto problems = config::PartialProblems(*parsed, alone ? *alone : std::nullopt, *scope);
        if (!problems.empty()) return Refused(problems, module);
        if (!alone) return Refused(alone.error().message, module);
        given = *alone;
        json = std::move(*parsed);
    }
    // An empty given never equals Legacy, so such a request passes here; the job repeats the check
    // with the generation it reads.
    if (given == proto::Generation::Legacy && scope != &config::WriteAllScope())
        return Refused(config::LegacyScopeMessage(*scope, *mac), module);

    auto run = std::make_shared<WriteRun>();
    const auto listed = ListedModule(*mac);
    auto work = [run, json, cfg, given, scope, dryRun, ifMatch, listed, target = *mac](client::JobContext& c) {
        auto read = ReadModule(c, listed, target);
        if (!read) return void(run->error = read.error());
        const proto::ModuleConfig& now = run->module.emplace(*read);
        const proto::Generation g = now.generation();
        if (given && *given != g) return void(run->refusal = config::OtherGenerationMessage(*given, target, g));
        if (g == proto::Generation::Legacy && scope != &config::WriteAllScope())
            return void(run->refusal = config::LegacyScopeMessage(*scope, target));
        proto::ModuleConfig wanted = now;
        if (cfg) wanted = config::ApplyCfg(now, *cfg, run->notes);
        if (json) {
            auto applied = config::ApplyJsonOnto(now, *json, "", run->notes);
            if (!applied) return void(run->refusal = applied.error().message);
            wanted = std::move(*applied);
        }
        auto changes = config::Diff(now, wanted);
        if (!changes) return void(run->refusal = changes.error().message);
        // Stored before the checks below, so that a stale answer and a dry run can list the
        // differences too.
        run->changes = std::move(*changes);
        run->wanted = wanted;
        // Changed since the client read it: nothing is written, the differences go back.
        if (ifMatch && !TagMatches(*ifMatch, Tag(now))) return void(run->stale = true);
        // Comes after the stale check: an outdated tag gets 412 even if the rules would refuse the
        // values as well.
        run->refused = config::WriteRefusals(run->changes, now, wanted, *scope);
        if (!run->refused.empty()) return;
        // ack stays empty here, which the reply shows as written: false. A PATCH that sets a field
        // to the value it already has ends this way, with changes [].
        if (run->changes.empty() || dryRun || c.Stopped()) return;
        run->ack = c.session().Write(wanted, scope->command, target);
    };
    if (auto never = RunWaited("write", module, std::move(work), AdaptersOf(listed))) return *never;
    if (run->error) return Fail(FromError(*run->error, module));
    if (!run->refusal.empty()) return Refused(run->refusal, module);
    if (!run->refused.empty()) return Refused(run->refused, module);
    const std::string current = Tag(*run->module);
    if (run->stale) {
        ApiError error{412, "stale", "", module,
                       "the module's configuration changed since it was read; nothing written"};
        config::Json body{{"error", ErrorJson(error)},
                          {"etag", current},
                          {"changes", ChangesJson(run->changes)},
                          {"current", config::ToJson(*run->module)}};
        ApiReply reply = Json(412, body);
        reply.headers["ETag"] = current;
        return reply;
    }
    if (run->ack && !*run->ack) return Fail(FromError(run->ack->error(), module));
    config::Json o{{"module", module},
                   {"scope", std::string(scope->name)},
                   {"dry_run", dryRun},
                   {"changes", ChangesJson(run->changes)},
                   {"written", run->ack.has_value()},
                   {"notes", run->notes}};
    if (run->ack) o["reboots"] = client::AckReboots(run->ack->value());
    ApiReply reply = Json(200, o);
    // After a write the tag comes from wanted, without reading the module back. Sent as the next
    // If-Match, it holds as long as the module then reads as exactly that configuration.
    reply.headers["ETag"] = run->ack ? Tag(*run->wanted) : current;
    return reply;
}

ApiReply Api::ResetModule(const std::string& macText) {
    ApiReply refusal;
    const auto mac = MacOf(macText, refusal);
    if (!mac) return refusal;
    const std::string module = proto::FormatMac(*mac);
    auto ack = std::make_shared<Result<std::uint8_t>>(MakeError(ErrorKind::NoAnswer));
    if (auto never = RunWaited("reset", module,
                               [ack, target = *mac](client::JobContext& c) { *ack = c.session().Reset(target); }))
        return *never;
    // Any value in ack counts as done; the number itself is not looked at, unlike in WriteConfig,
    // where AckReboots reads it.
    if (!*ack) return Fail(FromError(ack->error(), module));
    return Json(200, config::Json{{"module", module}, {"reset", true}});
}

}  // namespace orb::server
