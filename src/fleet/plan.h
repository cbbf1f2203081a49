// A provisioning plan: which modules, which fields for all of them, which for
// each one. Checked whole before anything is sent, so a bad plan never
// writes half a fleet. Plain C++: no Qt here.
//
//   {
//     "select": "all" | ["AA:BB:CC:DD:EE:FF", ...],   // default: the MACs under "modules"
//     "scope": "all" | "basic" | "port1" | "port2",    // default "all" (command 1)
//     "defaults": {"port1.baudRate": 115200, "dhcp": false},
//     "modules": {"02:00:01:00:00:00": {"name": "Line-3", "ip": "10.0.0.5"}},
//     "targets": ["10.20.0.0/24", "10.30.0.7", "site-b.example"]  // optional
//   }
//
// "targets": modules behind a router, reached by unicast (net/targets.h);
// without it the search broadcasts. The command line's --target replaces
// the plan's list.
//
// Field names are the JSON form's, dotted like `--set`; nested objects
// ({"port1": {"baudRate": 115200}}) mean the same. A default applies to every
// selected module whose generation has the field; a field that no generation
// has, a value no module could hold, or a read-only field is a bad plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/fields.h"
#include "config/write_rules.h"
#include "net/targets.h"
#include "protocol/frame.h"

namespace orb::fleet {

struct Setting {
    std::string field;  // dotted name
    config::Json value;
};

struct Plan {
    bool selectAll = false;
    std::vector<proto::Mac> selected;  // when !selectAll, in the plan's order
    std::vector<Setting> defaults;
    std::map<proto::Mac, std::vector<Setting>> overrides;
    std::string scope = "all";         // all, basic, port1, port2
    std::uint8_t scopeCommand = 1;     // 1, 5, 6 (port1) or 7 (port2); legacy modules always take their write
    std::vector<net::Target> targets;  // empty: broadcast
};

// The bytes the plan's write command stores in a current module's block.
const config::WriteScope& ScopeOf(const Plan& plan);

// Every problem found, one per line, each naming its place
// (`defaults."port1.dataBits": 9 is outside 5-8`): values no module could
// hold, read-only fields, fields the scope does not write, an address that
// may not be written (a mask that is no mask, an IP starting with 0), and
// two listed modules given one IP.
orb::Result<Plan> ParsePlan(const config::Json& json);
orb::Result<Plan> ReadPlanFile(const std::filesystem::path& path);

// The planned configuration of one module: what it holds now, then the
// defaults its generation has, then its own fields. Fields its generation
// lacks among its own fields are refused (`modules."MAC"."dhcp": ...`).
// `planned` lists the fields the plan sets for this module (for the verify).
orb::Result<proto::ModuleConfig> PlannedConfig(const Plan& plan, const proto::Mac& mac, const proto::ModuleConfig& now,
                                               std::vector<const config::Field*>* planned = nullptr);

// The generation a module's own fields must fit: checked once the search
// has told the generation, before anything is read or written.
orb::Status CheckOverrides(const Plan& plan, const proto::Mac& mac, proto::Generation g);

// A module the search found, as it announced itself.
struct FoundModule {
    proto::Mac mac{};
    proto::Generation generation = proto::Generation::Current;
    std::string ip;  // as the search answer gave it
};

// The plan against the modules found, before anything is read or written:
// every selected MAC and every MAC under "modules" was found (with
// "select": "all" too), each module's own fields fit its generation, and no
// IP the plan gives is left to, or given to, another found module. Every
// problem, one per line, named by its place.
orb::Status CheckAgainstSearch(const Plan& plan, const std::vector<FoundModule>& found);

}  // namespace orb::fleet
