#include "gui/module_marks.h"

#include <string>
#include <unordered_map>

#include "doctor/doctor.h"
#include "gui/texts.h"

namespace orb::gui {

std::vector<QString> moduleMarks(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows) {
    std::vector<QString> marks(rows.size());
    auto add = [&](std::size_t at, Text heading, const doctor::Finding& f) {
        QString& tip = marks[at];
        if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
        tip += text(heading) + u'\n' + QString::fromStdString(f.text) + u'\n' + QString::fromStdString(f.fix);
    };
    std::unordered_map<std::string, std::vector<std::size_t>> byMac, byIp;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        byMac[rows[i].mac].push_back(i);
        byIp[rows[i].ip].push_back(i);
    }
    for (const doctor::Finding& f : doctor::CheckAddresses(adapter, rows)) {
        const bool otherSubnet = f.id == "other-subnet";
        if (!otherSubnet && f.id != "duplicate-ip") continue;
        // By the module it names, or by the address it shares.
        const std::string* key = f.Detail(otherSubnet ? "mac" : "ip");
        const auto& index = otherSubnet ? byMac : byIp;
        const auto found = key ? index.find(*key) : index.end();
        if (found == index.end()) continue;
        for (std::size_t at : found->second) add(at, otherSubnet ? Text::MarkOtherSubnet : Text::MarkDuplicateIp, f);
    }
    return marks;
}

}  // namespace orb::gui
