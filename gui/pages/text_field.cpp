/*
 * Moves text between a module's byte fields and a line edit so that text left alone keeps its
 * exact bytes. show() remembers the bytes and the edit's text; bytesFor() compares the edit with
 * that text and returns either the remembered bytes or a fresh encoding.
 */
#include "gui/pages/text_field.h"

#include <QLineEdit>
#include <algorithm>
#include <climits>

#include "config/text_codec.h"
#include "config/write_rules.h"

namespace orb::gui::pages {

void TextField::show(const std::string& bytes, const proto::TextField& from) {
    m_edit->setText(QString::fromStdString(config::DecodeModuleText(bytes)));
    // Read back from the edit because QLineEdit cuts text to its maxLength; comparing with the
    // uncut text would make an untouched field look edited.
    m_shownText = m_edit->text();
    m_shownBytes = bytes;
    m_shownFrom = &from;
}

bool TextField::touched() const { return m_edit->text() != m_shownText; }

std::optional<std::string> TextField::bytesFor(const proto::TextField& field) const {
    if (!touched()) {
        // A legacy record built from a current module's name is another field.
        const bool sameField = m_shownFrom == &field;
        if (!config::TextFits(field.width, m_shownBytes.size(), sameField)) return std::nullopt;
        return m_shownBytes;
    }
    const auto encoded = config::EncodeModuleText(m_edit->text().toStdString());
    if (!encoded || !config::TextFits(field.width, encoded->size(), false)) return std::nullopt;
    return *encoded;
}

void storeText(std::span<std::uint8_t> field, const std::string& bytes) {
    const std::size_t n = std::min(bytes.size(), field.size());
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), n, field.begin());
    if (n < field.size()) field[n] = 0;
}

std::optional<unsigned> parseUnsigned(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    unsigned long long value = 0;
    for (QChar ch : trimmed) {
        if (ch < u'0' || ch > u'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(ch.unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot wrap however long the input:
        // 4294967296 is refused at its last digit.
        if (value > UINT_MAX) return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

}  // namespace orb::gui::pages
