/*
 * Sets the names assistive tools read for fields, check boxes and help labels. Each name is a copy
 * of the label's text at the time of the call, so a changed label needs another call.
 */
#include "gui/widgets/accessibility.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "gui/texts.h"
#include "gui/widgets/help_label.h"
#include "gui/widgets/ip_field.h"

namespace orb::gui::widgets {

void nameField(QWidget* field, const QString& label) {
    if (auto* ip = qobject_cast<IpField*>(field))
        ip->setAccessibleLabel(label);
    else
        field->setAccessibleName(label);
    // In an editable combo box the inner line edit is a widget of its own, so it needs the name
    // too.
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(label);
}

void nameField(QWidget* field, QLabel* label) {
    nameField(field, label->text());
    label->setBuddy(field);
}

void nameCheckBox(QAbstractButton* box, QLabel* rowLabel) {
    if (!rowLabel) {
        box->setAccessibleName(box->text());
        return;
    }
    // A row label "Port" and a box "Random" give "Port Random", so the box makes sense without its
    // row.
    box->setAccessibleName(rowLabel->text() + u' ' + box->text());
    rowLabel->setBuddy(box);
}

void nameHelp(HelpLabel* help, const QString& fieldLabel) {
    help->setAccessibleName(text(Text::HelpPrefix) + fieldLabel);
}

}  // namespace orb::gui::widgets
