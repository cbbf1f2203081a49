/*
 * Lays a text label over the rows of a table view. say() sets the text, then hides the label or
 * places, shows and raises it, and the event filter calls cover() again when the list moves or
 * resizes. The list's geometry is used as it stands, so both widgets must have the same parent.
 */
#include "gui/widgets/diagnosis_line.h"

#include <QEvent>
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
    m_list->installEventFilter(this);  // follows the list when the window grows
}

bool DiagnosisLine::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_list && (e->type() == QEvent::Resize || e->type() == QEvent::Move) && !text().isEmpty()) cover();
    return QLabel::eventFilter(watched, e);
}

void DiagnosisLine::cover() {
    // The list's own rectangle less its headings and frame: the columns stay readable.
    const int frame = m_list->frameWidth();
    QRect area = m_list->geometry().adjusted(frame, frame, -frame, -frame);
    area.setTop(area.top() + m_list->horizontalHeader()->sizeHint().height());
    setGeometry(area);
}

void DiagnosisLine::say(const QString& text) {
    setText(text);
    setToolTip(text);
    if (text.isEmpty()) {
        hide();
        return;
    }
    // Placed anew before showing, because moves of the list are not followed while the text is
    // empty.
    cover();
    show();
    raise();
}

}  // namespace orb::gui::widgets
