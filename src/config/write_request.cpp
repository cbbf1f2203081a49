/*
 * Lays a requested change, given as partial JSON or as a whole configuration, over what a module
 * holds and gathers the reasons to refuse it. CheckJsonAlone and PartialProblems need no module
 * and can run before one is read. ApplyCfg and ApplyJsonOnto need its configuration and yield the
 * one to write, which WriteRefusals then judges together with the list of changes. Nothing is sent
 * or kept here: results and refusals are returned, and notes are appended to the caller's list.
 */
#include "config/write_request.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "config/files.h"
#include "config/json_form.h"
#include "protocol/mac.h"

namespace orb::config {

namespace {

constexpr std::string_view kOtherModule =
    "the file comes from another module; the module keeps its own identity and MAC";

// {"port1": {"baudRate": 1}} and {"port1.baudRate": 1} alike, in order.
void Flatten(const Json& object, const std::string& prefix, std::vector<std::pair<std::string, const Json*>>& out) {
    // The pointers put in `out` lead into `object`, so the JSON must outlive the list. An empty
    // object adds nothing, and a field given in both spellings is listed twice.
    for (const auto& [key, value] : object.items()) {
        const std::string name = prefix.empty() ? key : prefix + "." + key;
        if (value.is_object())
            Flatten(value, name, out);
        else
            out.emplace_back(name, &value);
    }
}

// True when either generation has the field as read-only, since the module's generation may still
// be unknown here.
bool ReadOnlyField(std::string_view name) {
    for (proto::Generation g : {proto::Generation::Current, proto::Generation::Legacy}) {
        const Field* f = FindField(g, name);
        if (f != nullptr && f->readOnly) return true;
    }
    return false;
}

}  // namespace

Result<std::optional<proto::Generation>> CheckJsonAlone(const Json& json) {
    if (!json.is_object()) return InvalidError("expected a JSON object");
    // A generation or raw bytes settle which layout applies, so a single trial import decides and
    // its own error is returned.
    if (json.contains("generation") || json.contains("raw")) {
        auto alone = FromJson(json);
        if (!alone) return alone.error();
        return std::optional<proto::Generation>(alone->generation());
    }
    // Without a generation the form is tried as each in turn, and one success is enough; the
    // answer is then nullopt, not the generation that fitted. If both refuse, the current
    // generation's message is reported, as it is tried first.
    std::optional<std::string> firstRefusal;
    for (proto::Generation g : {proto::Generation::Current, proto::Generation::Legacy}) {
        Json typed = json;
        typed["generation"] = std::string(proto::GenerationName(g));
        auto alone = FromJson(typed);
        if (alone) return std::optional<proto::Generation>();
        if (!firstRefusal) firstRefusal = alone.error().message;
    }
    return InvalidError(*firstRefusal);
}

std::vector<Problem> PartialProblems(const Json& json, std::optional<proto::Generation> g, const WriteScope& scope) {
    std::vector<std::pair<std::string, const Json*>> fields;
    if (json.is_object()) Flatten(json, "", fields);
    std::vector<Problem> out;
    for (const auto& [name, value] : fields) {
        if (name == "generation" || name == "raw" || value->is_null() || ReadOnlyField(name)) continue;
        // A legacy module takes its whole record with any write: the scope is
        // judged once the module has told its generation.
        const WriteScope* judged = g == proto::Generation::Legacy ? &WriteAllScope() : &scope;
        auto problem = ChangeProblem(name, *value, {g, judged});
        if (!problem) continue;
        if (problem->reason != RefusalReason::UnknownField && !problem->text.starts_with(name + ": "))
            problem->text = name + ": " + problem->text;
        out.push_back(std::move(*problem));
    }
    return out;
}

proto::ModuleConfig ApplyCfg(const proto::ModuleConfig& module, const proto::ModuleConfig& file,
                             std::vector<std::string>& notes) {
    // Starts from the file and copies back what must stay the module's. Both must be of one
    // generation, as offsets from the module's field table are applied to the file's bytes.
    proto::ModuleConfig out = file;
    bool identityDiffers = false;
    for (const Field& f : Fields(module.generation())) {
        const bool keep = f.readOnly || (f.secret && !HoldsSecrets(file));
        if (!keep) continue;
        auto from = module.bytes().subspan(f.offset, f.width);
        auto to = out.bytes().subspan(f.offset, f.width);
        // Compared before the copy below, which would make both sides equal. A password kept from
        // the module raises no note.
        if (f.readOnly && !std::equal(from.begin(), from.end(), to.begin())) identityDiffers = true;
        std::copy(from.begin(), from.end(), to.begin());
    }
    if (identityDiffers) notes.emplace_back(kOtherModule);
    return out;
}

Result<proto::ModuleConfig> ApplyJsonOnto(const proto::ModuleConfig& module, Json json, std::string_view place,
                                          std::vector<std::string>& notes) {
    if (!json.is_object()) return InvalidError(std::string(place) + "expected a JSON object");
    bool identityDiffers = false;
    for (const Field& f : Fields(module.generation())) {
        if (!f.readOnly) continue;
        // `json` is this function's own copy, so read-only entries can be erased from it before
        // the import. A null is erased too but raises no note.
        Json* holder = &json;
        if (!f.group.empty()) {
            const auto g = json.find(std::string(f.group));
            if (g == json.end() || !g->is_object()) continue;
            holder = &*g;
        }
        const auto it = holder->find(std::string(f.key));
        if (it == holder->end()) continue;
        if (!it->is_null() && *it != GetValue(module, f)) identityDiffers = true;
        holder->erase(it);
    }
    if (identityDiffers) notes.emplace_back(kOtherModule);
    ImportOptions options;
    options.base = &module;
    auto applied = FromJson(json, options);
    if (!applied) {
        // The importer's message may hold several lines, and each gets the place in front: with
        // "a.json: ", the lines x and y become "a.json: x" and "a.json: y".
        std::string message;
        std::string_view rest = applied.error().message;
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            if (!message.empty()) message += '\n';
            message += std::string(place) + std::string(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        }
        return InvalidError(message);
    }
    return applied;
}

std::vector<Problem> WriteRefusals(const std::vector<Change>& changes, const proto::ModuleConfig& module,
                                   const proto::ModuleConfig& wanted, const WriteScope& scope, std::string_view named) {
    std::vector<Problem> out = OutsideScope(changes, module.generation(), scope, named);
    for (Problem& p : WriteProblems(wanted, scope, &module)) out.push_back(std::move(p));
    return out;
}

std::string OtherGenerationMessage(proto::Generation given, const proto::Mac& mac, proto::Generation module) {
    return "holds a " + std::string(proto::GenerationName(given)) + " module's configuration; " +
           proto::FormatMac(mac) + " is a " + std::string(proto::GenerationName(module)) + " module";
}

std::string LegacyScopeMessage(const WriteScope& scope, const proto::Mac& mac, std::string_view named) {
    return std::string(named) + " " + std::string(scope.name) + ": " + proto::FormatMac(mac) +
           " is a legacy module, which takes only " + std::string(named) + " all";
}

std::string Fingerprint(const proto::ModuleConfig& config) {
    // FNV-1a over the generation and every byte: a tag, not a secret.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // The product wraps modulo 2^64. For a given byte both steps can be undone, so two
    // configurations that differ in a single byte get different tags; larger differences could in
    // principle collide.
    const auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    // Mixed in first, so that equal bytes under different generations give different tags.
    mix(static_cast<std::uint8_t>(config.generation()));
    for (std::uint8_t b : config.bytes()) mix(b);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace orb::config
