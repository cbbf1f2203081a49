// What an empty search ran into, shown over the empty list below its
// headings, where the operator is looking. Selectable, so that the fix's
// command can be copied.
#pragma once

#include <QLabel>

class QTableView;

namespace orb::gui::widgets {

class DiagnosisLine : public QLabel {
    Q_OBJECT
public:
    DiagnosisLine(QTableView* list, QWidget* parent);

    // Empty: nothing to say, hidden.
    void say(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void cover();  // the list's rows
    QTableView* m_list;
};

}  // namespace orb::gui::widgets
