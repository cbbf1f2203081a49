#include "fleet/plan.h"

#include <algorithm>

#include "config/files.h"
#include "config/json_form.h"
#include "protocol/mac.h"

namespace orb::fleet {

using config::Field;
using config::Generation;
using config::Json;

namespace {

constexpr Generation kGenerations[] = {Generation::Current, Generation::Legacy};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// {"port1": {"baudRate": 1}} and {"port1.baudRate": 1} alike, in order.
void Flatten(const Json& object, const std::string& prefix, std::vector<Setting>& out) {
    for (const auto& [key, value] : object.items()) {
        const std::string name = prefix.empty() ? key : prefix + "." + key;
        if (value.is_object())
            Flatten(value, name, out);
        else
            out.push_back({name, value});
    }
}

// A setting that some module could take: known to a generation, writable,
// and a value that generation's field accepts. Empty when fine.
std::string CheckSetting(const std::string& place, const Setting& s, std::optional<Generation> only) {
    std::string problem;
    bool known = false;
    for (Generation g : kGenerations) {
        if (only && *only != g) continue;
        const Field* f = config::FindField(g, s.field);
        if (!f) continue;
        known = true;
        if (f->readOnly) return place + ": read-only, reported by the module";
        config::ModuleConfig blank = config::ModuleConfig::Blank(g);
        const config::Status st = config::SetValue(blank, *f, s.value);
        if (st.ok()) return {};
        problem = st.error();
    }
    if (!known) {
        const Generation g = only.value_or(Generation::Current);
        return place + ": " + config::UnknownFieldMessage(g, s.field);
    }
    return place + ": " + problem;
}

std::string Place(const std::string& group, const std::string& field) { return group + "." + Quoted(field); }

}  // namespace

config::Result<Plan> ParsePlan(const Json& json) {
    std::vector<std::string> problems;
    Plan plan;
    if (!json.is_object()) return config::Error{"the plan is not a JSON object"};
    for (const auto& [key, value] : json.items()) {
        if (key != "select" && key != "scope" && key != "defaults" && key != "modules")
            problems.push_back("unknown key " + Quoted(key) + " (select, scope, defaults, modules)");
    }

    if (json.contains("scope")) {
        const Json& s = json["scope"];
        const std::string scope = s.is_string() ? s.get<std::string>() : "";
        static const std::map<std::string, std::uint8_t> kScopes{{"all", 1}, {"basic", 5}, {"port1", 6}, {"port2", 7}};
        const auto it = kScopes.find(scope);
        if (it == kScopes.end()) {
            problems.push_back("scope: " + s.dump() + " is not one of all, basic, port1, port2");
        } else {
            plan.scope = scope;
            plan.scopeCommand = it->second;
        }
    }

    if (json.contains("defaults")) {
        if (!json["defaults"].is_object()) {
            problems.push_back("defaults: not an object of fields");
        } else {
            Flatten(json["defaults"], "", plan.defaults);
            for (const Setting& s : plan.defaults)
                if (auto p = CheckSetting(Place("defaults", s.field), s, std::nullopt); !p.empty()) problems.push_back(p);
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
                if (plan.overrides.count(*mac)) problems.push_back(Place("modules", key) + ": listed twice");
                std::vector<Setting>& settings = plan.overrides[*mac];
                Flatten(value, "", settings);
                for (const Setting& s : settings)
                    if (auto p = CheckSetting(Place("modules", key) + "." + Quoted(s.field), s, std::nullopt); !p.empty())
                        problems.push_back(p);
            }
        }
    }

    if (json.contains("select")) {
        const Json& sel = json["select"];
        if (sel.is_string() && sel.get<std::string>() == "all") {
            plan.selectAll = true;
        } else if (sel.is_array()) {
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
        for (const auto& [mac, settings] : plan.overrides) plan.selected.push_back(mac);
    }
    if (!plan.selectAll) {
        for (const auto& [mac, settings] : plan.overrides)
            if (std::find(plan.selected.begin(), plan.selected.end(), mac) == plan.selected.end())
                problems.push_back(Place("modules", proto::FormatMac(mac)) + ": not selected");
        if (plan.selected.empty()) problems.push_back("select: no module selected");
    }

    if (!problems.empty()) {
        std::string all;
        for (const std::string& p : problems) all += (all.empty() ? "" : "\n") + p;
        return config::Error{all};
    }
    return plan;
}

config::Result<Plan> ReadPlanFile(const std::filesystem::path& path) {
    auto text = config::ReadWholeFile(path);
    if (!text) return config::Error{text.error()};
    auto json = config::ParseJson(*text);
    if (!json) return config::Error{path.string() + ": " + json.error()};
    auto plan = ParsePlan(*json);
    if (!plan) return config::Error{plan.error()};
    return plan;
}

config::Status CheckOverrides(const Plan& plan, const proto::Mac& mac, Generation g) {
    const auto it = plan.overrides.find(mac);
    if (it == plan.overrides.end()) return config::Success();
    for (const Setting& s : it->second) {
        const std::string place = Place("modules", proto::FormatMac(mac)) + "." + Quoted(s.field);
        if (auto p = CheckSetting(place, s, g); !p.empty()) return config::Error{p};
    }
    return config::Success();
}

config::Result<config::ModuleConfig> PlannedConfig(const Plan& plan, const proto::Mac& mac,
                                                   const config::ModuleConfig& now,
                                                   std::vector<const Field*>* planned) {
    config::ModuleConfig next = now;
    const Generation g = now.generation();
    auto apply = [&](const Setting& s, bool mustExist, const std::string& place) -> config::Status {
        const Field* f = config::FindField(g, s.field);
        if (!f) {
            if (!mustExist) return config::Success();  // a default for the other generation
            return config::Error{place + ": " + config::UnknownFieldMessage(g, s.field)};
        }
        if (auto st = config::SetValue(next, *f, s.value); !st) return config::Error{place + ": " + st.error()};
        if (planned && std::find(planned->begin(), planned->end(), f) == planned->end()) planned->push_back(f);
        return config::Success();
    };
    for (const Setting& s : plan.defaults)
        if (auto st = apply(s, false, Place("defaults", s.field)); !st) return config::Error{st.error()};
    if (const auto it = plan.overrides.find(mac); it != plan.overrides.end())
        for (const Setting& s : it->second)
            if (auto st = apply(s, true, Place("modules", proto::FormatMac(mac)) + "." + Quoted(s.field)); !st)
                return config::Error{st.error()};
    return next;
}

}  // namespace orb::fleet
