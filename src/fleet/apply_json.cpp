#include "fleet/apply_json.h"

#include "protocol/mac.h"

namespace orb::fleet {

namespace {

std::string GenerationText(proto::Generation g) { return g == proto::Generation::Legacy ? "legacy" : "current"; }

}  // namespace

config::Json ReportJson(const ApplyReport& r) {
    config::Json modules = config::Json::array();
    for (const ModuleReport& m : r.modules) {
        config::Json changes = config::Json::array();
        for (const config::Change& c : m.changes)
            changes.push_back({{"field", c.field}, {"before", c.before}, {"after", c.after}});
        config::Json o = {{"mac", proto::FormatMac(m.mac)},
                          {"generation", GenerationText(m.generation)},
                          {"name", m.name},
                          {"outcome", OutcomeName(m.outcome)},
                          {"changes", changes}};
        if (!m.reason.empty()) o["reason"] = m.reason;
        if (!m.strange.empty()) o["strange"] = m.strange;
        modules.push_back(o);
    }
    config::Json summary = {{"modules", r.modules.size()}, {"changed", r.changed},         {"unchanged", r.unchanged},
                            {"failed", r.failed},          {"wouldChange", r.wouldChange}, {"writesSent", r.writesSent},
                            {"ackWrong", r.ackWrong},      {"interrupted", r.interrupted}, {"seconds", r.seconds}};
    config::Json out = {{"modules", modules}, {"summary", summary}};
    if (r.fatal) out["error"] = r.fatal->message;
    return out;
}

}  // namespace orb::fleet
