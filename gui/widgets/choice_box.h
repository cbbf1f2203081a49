// A drop-down selector with an edit field, as the modules' host shows them:
// adding choices selects none, typed text selects the choice it names
// exactly, and a selection outside the list leaves the box empty.
#pragma once

#include <QComboBox>

namespace orb::gui::widgets {

class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget* parent = nullptr);

    void addChoice(const QString& text);  // selects nothing by itself
    void clearChoices();                  // no choices, empty edit field
    // -1, or any index outside the list, clears the selection and the edit field.
    void select(int index);
    // The choice shown, or the one the typed text names exactly; -1 for none.
    int selection() const;
};

}  // namespace orb::gui::widgets
