#include "fleet/copy_plan.h"

#include <string_view>

#include "config/fields.h"
#include "config/write_rules.h"

namespace orb::fleet {

namespace {

bool PerModule(const config::Field& f) {
    return f.key == "name" || f.key == "ip" || f.key == "mask" || f.key == "gateway";
}

bool Copied(const config::Field& f, std::uint8_t parts) {
    if (f.readOnly || f.secret) return false;
    if (f.group == "port1") return (parts & kCopyPort1) != 0;
    if (f.group == "port2") return (parts & kCopyPort2) != 0;
    // Of the top level only what the basic command writes: the port 2
    // switch lives in port 2's record and is no basic setting.
    return (parts & kCopyBasic) != 0 && f.group.empty() && !PerModule(f) &&
           config::ScopeCarries(*config::FindWriteScope("basic"), f);
}

const char* ScopeName(std::uint8_t parts) {
    switch (parts) {
        case kCopyBasic: return "basic";
        case kCopyPort1: return "port1";
        case kCopyPort2: return "port2";
        default: return "all";
    }
}

}  // namespace

std::uint8_t CopyPartNamed(std::string_view name) {
    if (name == "basic") return kCopyBasic;
    if (name == "port1") return kCopyPort1;
    if (name == "port2") return kCopyPort2;
    return 0;
}

orb::Result<config::Json> CopyPlanJson(const proto::ModuleConfig& source, std::uint8_t parts,
                                       std::span<const proto::Mac> modules) {
    parts &= kCopyBasic | kCopyPort1 | kCopyPort2;
    if (parts == 0) return orb::InvalidError("nothing to copy: choose Basic, Port 1 or Port 2");
    if (modules.empty()) return orb::InvalidError("no module chosen");
    config::Json json;
    json["select"] = config::Json::array();
    for (const proto::Mac& m : modules) json["select"].push_back(proto::FormatMac(m));
    json["scope"] = ScopeName(parts);
    json["defaults"] = config::Json::object();
    for (const config::Field& f : config::Fields(source.generation())) {
        if (!Copied(f, parts)) continue;
        const config::Json value = config::GetValue(source, f);
        json["defaults"][f.name()] = value;
        // A legacy module's one port is the window's Port 1: its fields carry
        // the same keys without the group.
        if (source.generation() == proto::Generation::Current && f.group == "port1") {
            const config::Field* own = config::FindField(proto::Generation::Legacy, f.key);
            if (own && !own->readOnly && own->group.empty()) json["defaults"][own->name()] = value;
        }
    }
    // Checked as a file's would be, so a plan handed on is one apply takes.
    if (auto plan = ParsePlan(json); !plan) return plan.error();
    return json;
}

orb::Result<Plan> CopyPlan(const proto::ModuleConfig& source, std::uint8_t parts, std::span<const proto::Mac> modules) {
    auto json = CopyPlanJson(source, parts, modules);
    if (!json) return json.error();
    return ParsePlan(*json);
}

}  // namespace orb::fleet
