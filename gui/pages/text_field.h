// The text fields of the pages (module name, domain name). Shown bytes are
// decoded from the modules' code page (config::DecodeModuleText);
// a field the operator did not touch goes back with exactly the bytes it
// came with; typed text goes back in the modules' code page (GB18030).
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/text.h"

class QLineEdit;

namespace orb::gui::pages {

class TextField {
public:
    explicit TextField(QLineEdit* edit = nullptr) : m_edit(edit) {}

    // Into the edit, remembered as untouched together with the field they came from.
    void show(const std::string& bytes, const proto::TextField& from);
    bool touched() const;
    // The bytes to store: the shown ones when untouched, otherwise the typed
    // text encoded; nullopt when they do not fit `field`. Untouched bytes may
    // fill the field they came from (a 21-byte name goes back as it came);
    // in any other field, or typed, they must leave room for its NUL.
    std::optional<std::string> bytesFor(const proto::TextField& field) const;
    QLineEdit* edit() const { return m_edit; }

private:
    QLineEdit* m_edit;
    QString m_shownText;
    std::string m_shownBytes;
    const proto::TextField* m_shownFrom = nullptr;
};

// Stores `bytes` at the start of `field` followed by a NUL when there is room
// for one; the rest of the field keeps what it held. A text that fills the
// field exactly goes without NUL, as it came.
void storeText(std::span<std::uint8_t> field, const std::string& bytes);

// An unsigned decimal number as the operator typed it (blanks around it
// allowed); nullopt when the text is no such number or exceeds 32 bits.
std::optional<unsigned> parseUnsigned(const QString& text);

}  // namespace orb::gui::pages
