// Accessible names as screen readers and scripts know them: a field is named
// by its label (and the label points at it), a check box by its row label and
// its caption, a help label by the field it explains.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace orb::gui::widgets {

class HelpLabel;

void nameField(QWidget* field, QLabel* label);
void nameField(QWidget* field, const QString& label);
// "<row label> <caption>", or the caption alone without a row label.
void nameCheckBox(QAbstractButton* box, QLabel* rowLabel);
void nameHelp(HelpLabel* help, const QString& fieldLabel);

}  // namespace orb::gui::widgets
