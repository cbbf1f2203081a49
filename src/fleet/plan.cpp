/*
 * Turns the JSON of a plan into a Plan, checks it, and lays it over a module's present
 * configuration. The checking is split by what is known at the time: ParsePlan judges the plan
 * alone, while CheckAgainstSearch needs the generations and IPs a search reported. Both gather
 * their problems and join them into one error, and both rest on CheckSetting and SharedIps, so a
 * refusal reads alike at either step. PlannedConfig then applies the defaults first and the
 * module's own fields second; the IP check resolves repeated settings by the same rule, the later
 * one winning.
 */
#include "fleet/plan.h"

#include <algorithm>

#include "config/files.h"
#include "config/json_form.h"
#include "config/write_rules.h"
#include "protocol/mac.h"

namespace orb::fleet {

using config::Field;
using config::Json;
using proto::Generation;

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// {"port1": {"baudRate": 1}} and {"port1.baudRate": 1} alike, in order.
void Flatten(const Json& object, const std::string& prefix, std::vector<Setting>& out) {
    // Recurses into objects with the key path so far as prefix: {"port1": {"baudRate": 9600}}
    // first gives the name "port1", then the setting "port1.baudRate" with 9600. An empty object
    // adds nothing, and an array is kept whole as a value. The same field written both nested and
    // dotted gives two settings, which are not merged here.
    for (const auto& [key, value] : object.items()) {
        const std::string name = prefix.empty() ? key : prefix + "." + key;
        if (value.is_object())
            Flatten(value, name, out);
        else
            out.push_back({name, value});
    }
}

// A setting that some module could take on its own (config::ChangeProblem),
// with its place in the plan before the refusal. Empty when fine.
std::string CheckSetting(const std::string& place, const Setting& s, std::optional<Generation> only,
                         const config::WriteScope& scope) {
    // With no generation in `only`, the setting is judged without tying it to one generation;
    // CheckOverrides passes the real one once it is known.
    const auto problem = config::ChangeProblem(s.field, s.value, {only, &scope});
    return problem ? place + ": " + problem->text : std::string();
}

// Only the field is quoted, so a dotted name stays one piece: defaults."port1.baudRate".
std::string Place(const std::string& group, const std::string& field) { return group + "." + Quoted(field); }

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += (all.empty() ? "" : "\n") + l;
    return all;
}

// The IP a setting gives, in the dotted form a search shows, or nullopt when
// the setting is no IP (or no valid one: that is refused elsewhere).
std::optional<std::string> IpOf(const Setting& s) {
    // The value goes through a blank block and back so that it comes out in the form GetValue
    // gives. SharedIps compares IPs as text, so a planned IP and a reported one must be spelled
    // alike to be seen as the same.
    const Field* f = config::FindField(Generation::Current, s.field);
    if (f == nullptr || s.field != "ip") return std::nullopt;
    proto::ModuleConfig blank = proto::ModuleConfig::Blank(Generation::Current);
    if (!config::SetValue(blank, *f, s.value).ok()) return std::nullopt;
    return config::GetValue(blank, *f).get<std::string>();
}

// Searches from the back because PlannedConfig applies settings in order and a later one
// overwrites an earlier one. The pointer is into the given vector and holds only while that is
// unchanged.
const Setting* FindSetting(const std::vector<Setting>& settings, std::string_view field) {
    for (auto it = settings.rbegin(); it != settings.rend(); ++it)
        if (it->field == field) return &*it;
    return nullptr;
}

// Modules that would share an IP: each is a MAC, whether it is selected, and
// the IP it reports (empty when not known). Problems name the plan's place
// that gives the IP.
std::vector<std::string> SharedIps(const Plan& plan, const std::vector<std::pair<FoundModule, bool>>& modules) {
    const Setting* byDefault = FindSetting(plan.defaults, "ip");
    struct Holder {
        proto::Mac mac;
        std::string place;  // empty: the module keeps the IP it reports
    };
    std::map<std::string, std::vector<Holder>> byIp;
    // Works out the IP each module would end up with: its own "ip" setting, else the default one,
    // else what it reports. A module that is not selected skips the first two, since the plan does
    // not touch it. One with no IP from any of these cannot clash and is left out.
    for (const auto& [m, selected] : modules) {
        std::optional<std::string> ip;
        std::string place;
        if (selected) {
            const auto own = plan.overrides.find(m.mac);
            const Setting* s = own == plan.overrides.end() ? nullptr : FindSetting(own->second, "ip");
            if (s != nullptr) {
                ip = IpOf(*s);
                place = Place("modules", proto::FormatMac(m.mac)) + "." + Quoted("ip");
            } else if (byDefault != nullptr) {
                ip = IpOf(*byDefault);
                place = Place("defaults", "ip");
            }
        }
        if (!ip && !m.ip.empty()) ip = m.ip;
        if (ip) byIp[*ip].push_back({m.mac, place});
    }
    std::vector<std::string> problems;
    for (const auto& [ip, holders] : byIp) {
        if (holders.size() < 2) continue;
        std::vector<std::string> places;
        for (const Holder& h : holders)
            if (!h.place.empty() && std::find(places.begin(), places.end(), h.place) == places.end())
                places.push_back(h.place);
        if (places.empty()) continue;  // a clash the plan did not make
        std::string macs;
        for (const Holder& h : holders) macs += (macs.empty() ? "" : ", ") + proto::FormatMac(h.mac);
        for (const std::string& place : places)
            problems.push_back(place + ": " + ip + " would be the IP of " + std::to_string(holders.size()) +
                               " modules (" + macs + ")");
    }
    return problems;
}

}  // namespace

const config::WriteScope& ScopeOf(const Plan& plan) {
    const config::WriteScope* s = config::FindWriteScope(plan.scope);
    // A scope name that is not known falls back to the whole block, so callers get a usable
    // reference in any case.
    return s != nullptr ? *s : config::WriteAllScope();
}

orb::Result<Plan> ParsePlan(const Json& json) {
    std::vector<std::string> problems;
    Plan plan;
    if (!json.is_object()) return InvalidError("the plan is not a JSON object");
    // An unknown key is a problem rather than ignored, so a misspelt "defaults" cannot pass as a
    // plan that sets nothing.
    for (const auto& [key, value] : json.items()) {
        if (key != "select" && key != "scope" && key != "defaults" && key != "modules" && key != "targets")
            problems.push_back("unknown key " + Quoted(key) + " (select, scope, defaults, modules, targets)");
    }

    if (json.contains("targets")) {
        const Json& t = json["targets"];
        // An empty list is refused because an empty plan.targets means broadcast: it would
        // otherwise widen the search instead of narrowing it.
        if (!t.is_array() || t.empty()) problems.push_back("targets: a list of addresses, ranges or host names");
        if (t.is_array()) {
            for (std::size_t i = 0; i < t.size(); ++i) {
                const std::string place = "targets[" + std::to_string(i) + "]";
                if (!t[i].is_string()) {
                    problems.push_back(place + ": " + t[i].dump() + " is not a text");
                    continue;
                }
                auto parsed = net::ParseTarget(t[i].get<std::string>());
                if (!parsed)
                    problems.push_back(place + ": " + parsed.error().message);
                else
                    plan.targets.push_back(std::move(*parsed));
            }
        }
    }

    // Must come before the defaults and modules are checked: their settings are judged against
    // ScopeOf(plan). The name and the command are set together from one table entry, so they
    // agree; a refused scope leaves both at their initial values.
    if (json.contains("scope")) {
        const Json& s = json["scope"];
        const std::string scope = s.is_string() ? s.get<std::string>() : "";
        if (const config::WriteScope* found = config::FindWriteScope(scope)) {
            plan.scope = scope;
            plan.scopeCommand = found->command;
        } else {
            problems.push_back("scope: " + s.dump() + " is not one of " + config::WriteScopeNames());
        }
    }

    if (json.contains("defaults")) {
        if (!json["defaults"].is_object()) {
            problems.push_back("defaults: not an object of fields");
        } else {
            Flatten(json["defaults"], "", plan.defaults);
            for (const Setting& s : plan.defaults)
                if (auto p = CheckSetting(Place("defaults", s.field), s, std::nullopt, ScopeOf(plan)); !p.empty())
                    problems.push_back(p);
        }
    }

    if (json.contains("modules")) {
        if (!json["modules"].is_object()) {
            problems.push_back("modules: not an object of MACs");
        } else {
            for (const auto& [key, value] : json["modules"].items()) {
                const auto mac = proto::ParseMacText(key);
                if (!mac) {
                    problems.push_back("modules: " + Quoted(key) + " is not a MAC address");
                    continue;
                }
                if (!value.is_object()) {
                    problems.push_back(Place("modules", key) + ": not an object of fields");
                    continue;
                }
                // Compared as parsed MACs, not as key texts, so two keys that spell one address
                // differently are caught too.
                if (plan.overrides.count(*mac)) problems.push_back(Place("modules", key) + ": listed twice");
                // Creates the entry even when the value is an empty object. Such a module has no
                // fields of its own but still counts as listed, and so as selected when "select"
                // is absent.
                std::vector<Setting>& settings = plan.overrides[*mac];
                Flatten(value, "", settings);
                for (const Setting& s : settings)
                    if (auto p =
                            CheckSetting(Place("modules", key) + "." + Quoted(s.field), s, std::nullopt, ScopeOf(plan));
                        !p.empty())
                        problems.push_back(p);
            }
        }
    }

    if (json.contains("select")) {
        const Json& sel = json["select"];
        if (sel.is_string() && sel.get<std::string>() == "all") {
            plan.selectAll = true;
        } else if (sel.is_array()) {
            // A MAC repeated in the list is dropped quietly and keeps its first position, so no
            // module is worked on twice.
            for (const Json& m : sel) {
                const auto mac = m.is_string() ? proto::ParseMacText(m.get<std::string>()) : std::nullopt;
                if (!mac)
                    problems.push_back("select: " + m.dump() + " is not a MAC address");
                else if (std::find(plan.selected.begin(), plan.selected.end(), *mac) == plan.selected.end())
                    plan.selected.push_back(*mac);
            }
        } else {
            problems.push_back("select: \"all\" or a list of MAC addresses");
        }
    } else {
        // These follow the order of the map, that is by MAC, not the order in the file.
        for (const auto& [mac, settings] : plan.overrides) plan.selected.push_back(mac);
    }
    // With "all" these checks do not apply: whether the modules under "modules" exist can only be
    // told by CheckAgainstSearch.
    if (!plan.selectAll) {
        for (const auto& [mac, settings] : plan.overrides)
            if (std::find(plan.selected.begin(), plan.selected.end(), mac) == plan.selected.end())
                problems.push_back(Place("modules", proto::FormatMac(mac)) + ": not selected");
        if (plan.selected.empty()) problems.push_back("select: no module selected");
    }

    if (!plan.selectAll) {
        // The listed modules alone: the IPs they would share whatever they hold now.
        std::vector<std::pair<FoundModule, bool>> listed;
        // The reported IP is left empty, so only IPs the plan gives can clash here. SharedIps does
        // not look at the generation, so the one filled in has no effect.
        for (const proto::Mac& mac : plan.selected) listed.push_back({FoundModule{mac, Generation::Current, ""}, true});
        for (std::string& p : SharedIps(plan, listed)) problems.push_back(std::move(p));
    }

    if (!problems.empty()) return InvalidError(JoinLines(problems));
    return plan;
}

orb::Result<Plan> ReadPlanFile(const std::filesystem::path& path) {
    auto text = base::ReadWholeFile(path);
    if (!text) return text.error();
    auto json = config::ParseJson(*text);
    // Only a syntax error gets the path in front; ParsePlan's problems already name their place in
    // the plan.
    if (!json) return InvalidError(path.string() + ": " + json.error().message);
    auto plan = ParsePlan(*json);
    if (!plan) return plan.error();
    return plan;
}

orb::Status CheckOverrides(const Plan& plan, const proto::Mac& mac, Generation g) {
    const auto it = plan.overrides.find(mac);
    if (it == plan.overrides.end()) return orb::Success();
    // Stops at the first setting that does not fit, so CheckAgainstSearch shows at most one such
    // problem for each module.
    for (const Setting& s : it->second) {
        const std::string place = Place("modules", proto::FormatMac(mac)) + "." + Quoted(s.field);
        if (auto p = CheckSetting(place, s, g, ScopeOf(plan)); !p.empty()) return InvalidError(p);
    }
    return orb::Success();
}

orb::Status CheckAgainstSearch(const Plan& plan, const std::vector<FoundModule>& found) {
    std::vector<std::string> problems;
    std::map<proto::Mac, const FoundModule*> byMac;
    // emplace keeps the first entry for a MAC. A module that answered on several adapters must
    // count once, or SharedIps would find it clashing with itself.
    for (const FoundModule& m : found) byMac.emplace(m.mac, &m);
    // Under "all" the selected list from ParsePlan is empty, so the MACs under "modules" are what
    // is looked for here.
    std::vector<proto::Mac> wanted = plan.selected;
    for (const auto& [mac, settings] : plan.overrides)
        if (std::find(wanted.begin(), wanted.end(), mac) == wanted.end()) wanted.push_back(mac);
    for (const proto::Mac& mac : wanted) {
        const auto it = byMac.find(mac);
        if (it == byMac.end()) {
            problems.push_back("module " + proto::FormatMac(mac) + " was not found by the search");
            continue;
        }
        if (auto st = CheckOverrides(plan, mac, it->second->generation); !st) problems.push_back(st.error().message);
    }
    std::vector<std::pair<FoundModule, bool>> modules;
    for (const auto& [mac, m] : byMac) {
        const bool selected =
            plan.selectAll || std::find(plan.selected.begin(), plan.selected.end(), mac) != plan.selected.end();
        modules.push_back({*m, selected});
    }
    for (std::string& p : SharedIps(plan, modules)) problems.push_back(std::move(p));
    if (!problems.empty()) return InvalidError(JoinLines(problems));
    return orb::Success();
}

orb::Result<proto::ModuleConfig> PlannedConfig(const Plan& plan, const proto::Mac& mac, const proto::ModuleConfig& now,
                                               std::vector<const Field*>* planned) {
    // Starts from a copy of what the module holds, so fields the plan does not name keep their
    // present values.
    proto::ModuleConfig next = now;
    const Generation g = now.generation();
    auto apply = [&](const Setting& s, bool mustExist, const std::string& place) -> orb::Status {
        const Field* f = config::FindField(g, s.field);
        if (!f) {
            if (!mustExist) return orb::Success();  // a default for the other generation
            return InvalidError(place + ": " + config::UnknownFieldMessage(g, s.field));
        }
        if (auto st = config::SetValue(next, *f, s.value); !st) return InvalidError(place + ": " + st.error().message);
        // A field set by both a default and the module's own entry is listed once. It is listed
        // even when the value equals the present one. The list is added to, not cleared, and may
        // be partly filled when an error is returned.
        if (planned && std::find(planned->begin(), planned->end(), f) == planned->end()) planned->push_back(f);
        return orb::Success();
    };
    // Defaults go first so that the module's own fields overwrite them: a default port1.baudRate
    // of 9600 and an own value of 115200 leave 115200.
    for (const Setting& s : plan.defaults)
        if (auto st = apply(s, false, Place("defaults", s.field)); !st) return st.error();
    if (const auto it = plan.overrides.find(mac); it != plan.overrides.end())
        for (const Setting& s : it->second)
            if (auto st = apply(s, true, Place("modules", proto::FormatMac(mac)) + "." + Quoted(s.field)); !st)
                return st.error();
    return next;
}

}  // namespace orb::fleet
