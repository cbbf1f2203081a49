// Field help behind the "(?)" labels: one table for the main window and one
// for the port page. The two id ranges overlap, so each window looks its
// labels up in its own table. Some texts exist in Chinese only and are shown
// in both languages.
#pragma once

#include <QString>

namespace orb::ui {

struct HelpEntry {
    int id;          // the "(?)" label
    const char* zh;  // UTF-8
    const char* en;  // nullptr: the Chinese text in both languages
};

// nullptr when the window has no help label with this id.
const HelpEntry* FindMainHelp(int id);
const HelpEntry* FindPortHelp(int id);

// The text to show in the language chosen; empty when there is none.
QString MainHelpText(int id, bool chinese);
QString PortHelpText(int id, bool chinese);

}  // namespace orb::ui
