// The window's words for each field it shows, beside the field table: on
// which page the field sits, its label, its help, the caption of its switch
// and the words for its values. With the field table (kind, range, values)
// this says everything a front end needs to draw a page, in both languages.
// Identity, login and the MAC are shown on no page and have no words.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "config/fields.h"
#include "config/ui_texts.h"

namespace orb::config {

// Where a field sits in the window. Window: beside the pages (the switch of
// port 2). A legacy module's port fields sit on "Port 1".
enum class UiPage { Window, Basic, Port1, Port2 };

struct FieldWords {
    std::string_view key;               // the field's key ("ip", "destPort")
    bool portField;                     // a port's field: "port1.", "port2." or a legacy module's top level
    UiText label;                       // caption before the control; for a switch of its own, its caption
    std::optional<UiText> help;         // the "(?)" text
    std::optional<UiText> check;        // a switch's caption beside its box ("On", "Close Conn")
    std::optional<UiText> unit;         // the hint after the box ("(10ms)")
    std::span<const UiText> choices{};  // words for the values in stored order (false, true for a switch);
                                        // empty: the field table's values as they are
};

// Every field the window shows, basic ones first, each key once.
std::span<const FieldWords> AllFieldWords();
// The words of a field, or nullptr for a field the window does not show.
const FieldWords* WordsOf(const Field& field);
// The page of a field the window shows.
std::optional<UiPage> PageOf(const Field& field);
// The page's title: "基础设置"/"Basic", "端口1"/"Port 1"; the window's own title for Window.
UiText PageTitle(UiPage page);

}  // namespace orb::config
