#include "gui/widgets/diagnosis_line.h"

#include <QHeaderView>
#include <QTableView>

namespace orb::gui::widgets {

DiagnosisLine::DiagnosisLine(QTableView* list, QWidget* parent) : QLabel(parent), m_list(list) {
    setObjectName(QStringLiteral("searchDiagnosis"));
    setAccessibleName(QStringLiteral("Search Diagnosis"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setMargin(4);
    hide();
}

void DiagnosisLine::say(const QString& text) {
    setText(text);
    setToolTip(text);
    if (text.isEmpty()) {
        hide();
        return;
    }
    // The list's own rectangle less its headings and frame: the columns stay readable.
    const int frame = m_list->frameWidth();
    QRect area = m_list->geometry().adjusted(frame, frame, -frame, -frame);
    area.setTop(area.top() + m_list->horizontalHeader()->sizeHint().height());
    setGeometry(area);
    show();
    raise();
}

}  // namespace orb::gui::widgets
