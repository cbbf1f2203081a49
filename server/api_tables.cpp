// What a page needs to draw and check without a rule of its own: the field
// table in both languages, and the .cfg bytes to JSON and back. Neither
// touches a module.
#include <optional>
#include <string_view>

#include "config/field_words.h"
#include "config/files.h"
#include "config/json_form.h"
#include "config/write_rules.h"
#include "fleet/copy_plan.h"
#include "protocol/mac.h"
#include "server/api.h"
#include "server/api_detail.h"

namespace orb::server {

using namespace detail;

namespace {

// Turns the field tables and request bodies into JSON or .cfg answers. FieldTable runs FieldJson
// over the fields of both generations and adds the write scopes; Convert goes between the two file
// forms; CopyPlanOf checks a request and leaves the plan itself to fleet::CopyPlanJson. Convert
// and CopyPlanOf stop at the first thing they refuse and reply with that alone. The methods are
// const and keep nothing from one request to the next.
const char* KindName(config::FieldKind kind) {
    switch (kind) {
        case config::FieldKind::Bool: return "bool";
        case config::FieldKind::UInt: return "uint";
        case config::FieldKind::Ipv4: return "ipv4";
        case config::FieldKind::Mac: return "mac";
        case config::FieldKind::Text: return "text";
        case config::FieldKind::Choice: return "choice";
        case config::FieldKind::Baud: return "baud";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, a compiler
    // that checks switches can point out a kind added later and not named here.
    return "?";
}

const char* PageName(config::UiPage page) {
    switch (page) {
        case config::UiPage::Window: return "window";
        case config::UiPage::Basic: return "basic";
        case config::UiPage::Port1: return "port1";
        case config::UiPage::Port2: return "port2";
    }
    return "?";
}

// The first seven keys are in every field's object; those below appear only where they apply, so a
// reader has to take a missing key as not applicable.
config::Json FieldJson(const config::Field& f) {
    config::Json o{{"name", f.name()},
                   {"kind", KindName(f.kind)},
                   {"offset", f.offset},
                   {"width", f.width},
                   {"readOnly", f.readOnly},
                   {"secret", f.secret},
                   {"values", config::DescribeValues(f)}};
    if (f.kind == config::FieldKind::UInt) {
        o["min"] = f.minValue;
        o["max"] = f.maxValue;
    }
    // Sent beside width, so that a page need not know how TypedTextRoom gets one from the other.
    if (f.kind == config::FieldKind::Text) o["room"] = config::TypedTextRoom(f.width);
    config::Json choices = config::Json::array();
    for (std::string_view c : f.choices) choices.push_back(std::string(c));
    if (!choices.empty()) o["choices"] = choices;
    if (const auto page = config::PageOf(f)) {
        o["page"] = PageName(*page);
        o["pageTitle"] = Words(config::PageTitle(*page));
    }
    // Null for a field without words; its object then has no label, and name is what is left to
    // show.
    if (const config::FieldWords* w = config::WordsOf(f)) {
        o["label"] = Words(w->label);
        if (w->help) o["help"] = Words(*w->help);
        if (w->check) o["check"] = Words(*w->check);
        if (w->unit) o["unit"] = Words(*w->unit);
        config::Json words = config::Json::array();
        for (config::UiText t : w->choices) words.push_back(Words(t));
        // choices and choiceWords are left out separately, each when it is empty, so one can come
        // without the other.
        if (!words.empty()) o["choiceWords"] = std::move(words);
    }
    return o;
}

}  // namespace

ApiReply Api::FieldTable() const {
    config::Json out = config::Json::object();
    for (proto::Generation g : {proto::Generation::Current, proto::Generation::Legacy}) {
        config::Json list = config::Json::array();
        for (const config::Field& f : config::Fields(g)) list.push_back(FieldJson(f));
        out[std::string(proto::GenerationName(g))] = std::move(list);
    }
    config::Json scopes = config::Json::array();
    for (const config::WriteScope& s : config::kWriteScopes)
        scopes.push_back({{"name", std::string(s.name)}, {"command", s.command}, {"first", s.first}, {"last", s.last}});
    out["scopes"] = std::move(scopes);
    return Json(200, out);
}

ApiReply Api::Convert(const ApiRequest& request) const {
    // ?to=json: .cfg bytes in, the JSON form out (as `convert IN.cfg OUT.json`);
    // ?to=cfg: the JSON form in, the .cfg bytes out.
    const std::string* to = Param(request, "to");
    const bool withSecrets = Flag(request, "with_secrets");
    // Unlike format in ReadConfig, to has no default: a missing one is refused.
    if (!to || (*to != "json" && *to != "cfg"))
        return Fail({400, "invalid", "to", "", "expected to=json (a .cfg body) or to=cfg (a JSON body)"});
    // &generation=current|legacy: the file must be of that generation (a load
    // into a module's pages), refused with the core's words otherwise.
    const std::string* generation = Param(request, "generation");
    if (generation && *generation != "current" && *generation != "legacy")
        return Fail({400, "invalid", "generation", "", "expected generation=current or generation=legacy"});
    // Gives the reply to send when the generation is wrong, nothing when it fits or none was asked
    // for. what goes into OfGeneration, which words the refusal.
    const auto notWanted = [&](const proto::ModuleConfig& cfg, std::string_view what) -> std::optional<ApiReply> {
        if (!generation) return std::nullopt;
        const auto wanted = *generation == "legacy" ? proto::Generation::Legacy : proto::Generation::Current;
        if (auto same = config::OfGeneration(cfg, wanted, what); !same)
            return Fail({400, "invalid", "body", "", same.error().message});
        return std::nullopt;
    };
    if (*to == "json") {
        auto cfg = config::CfgFromBytes(request.body);
        if (!cfg) return Fail({400, "invalid", "body", "", cfg.error().message});
        if (auto refusal = notWanted(*cfg, "the file")) return *refusal;
        return Json(200, config::ToJson(*cfg, {withSecrets}));
    }
    auto json = config::ParseJson(request.body);
    if (!json) return Fail({400, "invalid", "body", "", "not valid JSON: " + json.error().message});
    auto cfg = config::FromJson(*json);
    // A body that is no JSON gets a 400 above; JSON that makes no configuration goes through
    // Refused, as a PATCH does in WriteConfig.
    if (!cfg) return Refused(cfg.error().message);
    if (auto refusal = notWanted(*cfg, "the configuration")) return *refusal;
    // Applies to what the caller sent as well: a password in the JSON body comes out as zeros
    // unless with_secrets is set.
    const proto::ModuleConfig saved = withSecrets ? *cfg : config::WithoutSecrets(*cfg);
    const auto bytes = saved.bytes();
    // Built from begin to end and not from a C string, so zero bytes are kept.
    return {200, std::string(bytes.begin(), bytes.end()), "application/octet-stream", {}};
}

ApiReply Api::CopyPlanOf(const ApiRequest& request) const {
    // {"source": a configuration's JSON form, "parts": ["basic", "port1", "port2"],
    // "select": [MAC, ...]}: the plan that copies those parts of the source to
    // the modules, as the window's apply dialog makes it; touches no module.
    ApiReply refusal;
    const auto body = BodyObject(request, refusal);
    if (!body) return refusal;
    // A misspelt key is refused rather than passed over; {"part": ["basic"]} would otherwise count
    // as a request with no parts.
    for (const auto& [key, value] : body->items())
        if (key != "source" && key != "parts" && key != "select") return Fail({400, "invalid", key, "", "unknown key"});
    if (!body->contains("source") || !(*body)["source"].is_object())
        return Fail({400, "invalid", "source", "", "expected a configuration's JSON form"});
    auto source = config::FromJson((*body)["source"]);
    if (!source) return Refused(source.error().message);
    std::uint8_t parts = 0;
    const config::Json names = body->value("parts", config::Json::array());
    // A bare value counts as a list of one, so "basic" means ["basic"]. A missing key gives an
    // empty list and parts stays 0, which CopyPlanJson gets as it is.
    for (const config::Json& n : names.is_array() ? names : config::Json::array({names})) {
        // 0 stands for no such part, so a number or null in the list gets the same refusal as an
        // unknown name.
        const std::uint8_t part = n.is_string() ? fleet::CopyPartNamed(n.get<std::string>()) : 0;
        if (part == 0) return Fail({400, "invalid", "parts", "", n.dump() + ": expected basic, port1 or port2"});
        // Naming a part twice changes nothing.
        parts |= part;
    }
    std::vector<proto::Mac> macs;
    const config::Json select = body->value("select", config::Json::array());
    for (const config::Json& m : select.is_array() ? select : config::Json::array({select})) {
        const auto mac = m.is_string() ? proto::ParseMacText(m.get<std::string>()) : std::nullopt;
        if (!mac) return Fail({400, "invalid", "select", "", m.dump() + " is not a MAC address (02:0C:00:00:00:01)"});
        // Kept in the order given, duplicates included.
        macs.push_back(*mac);
    }
    auto plan = fleet::CopyPlanJson(*source, parts, macs);
    if (!plan) return Refused(plan.error().message);
    return Json(200, *plan);
}

}  // namespace orb::server
