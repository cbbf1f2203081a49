// Window templates: every window is described by a table of controls
// (id, kind, caption in both languages, rectangle in dialog units) and built
// by one builder (DialogBase::BuildFromTemplate).
#pragma once

#include <span>

namespace orb::ui {

enum class Kind {
    Static,          // plain label
    HelpLabel,       // static text that reports clicks ("(?)")
    GroupBox,
    Edit,            // single-line edit, horizontal scroll
    PasswordEdit,    // masked edit
    CheckBox,        // auto check box, text on the right
    CheckBoxLeft,    // auto check box, text on the left
    PushButton,
    FlatButton,
    DefaultButton,   // default push button (Enter)
    Combo,           // drop-down combo box with edit field
    IpAddress,       // four-octet address field
    ListReport,      // report-style list view
    Tab,             // tab control
};

// One control of a window template.
struct ControlTemplate {
    int id;               // resource id; -1 for an unnumbered label
    Kind kind;
    const char* zh;       // caption of the template (Chinese), UTF-8; "" for none
    const char* en;       // caption shown in English mode; nullptr: the Chinese text stays
    int x, y, w, h;       // rectangle in dialog units
    int labelId = 0;      // for fields: id of the label whose text names it (accessibility);
                          // 0 none; -1 use labelText
    const char* labelText = nullptr;  // for fields next to an unnumbered label
};

struct DialogTemplate {
    int id;               // template id (100, 102, 134, 136)
    int width, height;    // dialog units
    int fontPointSize;
    const char* captionZh;
    const char* captionEn;  // nullptr: the Chinese caption stays
    std::span<const ControlTemplate> controls;
};

}  // namespace orb::ui
