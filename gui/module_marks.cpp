#include "gui/module_marks.h"

#include "config/fix_words.h"
#include "doctor/report_json.h"
#include "gui/language.h"
#include "gui/texts.h"

namespace orb::gui {

std::vector<QString> moduleMarks(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows) {
    return moduleMarks(std::vector<net::Adapter>{adapter}, rows);
}

std::vector<QString> moduleMarks(const std::vector<net::Adapter>& adapters, const std::vector<proto::SearchRow>& rows) {
    std::vector<QString> marks(rows.size());
    const auto found = doctor::ModuleMarks(adapters, rows);
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const doctor::ModuleMark& m : found[i]) {
            QString& tip = marks[i];
            if (!tip.isEmpty()) tip += QStringLiteral("\n\n");
            const Text heading = m.kind == "other-subnet" ? Text::MarkOtherSubnet : Text::MarkDuplicateIp;
            tip += text(heading) + u'\n' + QString::fromStdString(m.finding.text) + u'\n' +
                   QString::fromStdString(config::FixWords(
                       m.finding.fix, isChinese() ? config::Language::Chinese : config::Language::English));
        }
    }
    return marks;
}

}  // namespace orb::gui
