#include "gui/widgets/choice_box.h"

#include <QLineEdit>

namespace orb::gui::widgets {

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
    // Editable through its own edit field rather than setEditable(): that
    // would build the drop-down list now, and a window has many boxes whose
    // list is never opened; the list is built on first use instead.
    setLineEdit(new QLineEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
}

void ChoiceBox::addChoice(const QString& text) {
    const bool wasEmpty = count() == 0;
    const QString typed = currentText();
    addItem(text);
    // The first choice added would otherwise become the selection by itself.
    if (wasEmpty) {
        setCurrentIndex(-1);
        setEditText(typed);
    }
}

void ChoiceBox::clearChoices() {
    clear();
    setEditText(QString());
}

void ChoiceBox::select(int index) {
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        setEditText(QString());
        return;
    }
    setCurrentIndex(index);
    setEditText(itemText(index));
}

int ChoiceBox::selection() const {
    const int index = currentIndex();
    const QString shown = currentText();
    if (index >= 0 && itemText(index) == shown) return index;
    return findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace orb::gui::widgets
