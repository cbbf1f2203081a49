#include "gui/module_marks.h"

#include <string>
#include <unordered_map>

#include "doctor/doctor.h"
#include "gui/fix_words.h"
#include "gui/language.h"
#include "gui/texts.h"

namespace orb::gui {

std::vector<QString> moduleMarks(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows) {
    std::vector<QString> marks(rows.size());
    auto add = [&](std::size_t at, Text heading, const doctor::Finding& f) {
        QString& tip = marks[at];
        if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
        tip += text(heading) + u'\n' + QString::fromStdString(f.text) + u'\n' + fixText(f.fix, isChinese());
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

std::vector<QString> moduleMarks(const std::vector<net::Adapter>& adapters, const std::vector<proto::SearchRow>& rows) {
    std::vector<QString> marks(rows.size());
    if (adapters.empty()) return marks;
    std::vector<std::vector<std::size_t>> heardOn(adapters.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t k = 0;
        while (k < adapters.size() && adapters[k].name != rows[i].adapter) ++k;
        heardOn[k < adapters.size() ? k : 0].push_back(i);
    }
    for (std::size_t k = 0; k < adapters.size(); ++k) {
        if (heardOn[k].empty()) continue;
        std::vector<proto::SearchRow> mine;
        for (std::size_t i : heardOn[k]) mine.push_back(rows[i]);
        std::vector<QString> found = moduleMarks(adapters[k], mine);
        for (std::size_t j = 0; j < found.size(); ++j) marks[heardOn[k][j]] = std::move(found[j]);
    }
    return marks;
}

}  // namespace orb::gui
