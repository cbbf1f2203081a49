// Text fields of the configuration layouts. Text is carried as raw bytes
// (std::string holding whatever the module or the file held); no character
// set conversion happens in the protocol layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orb::proto {

enum class TextResult { Ok, TooLong };

// Where a text lives in its layout. How much of it a person may fill is a
// rule of what may be written, kept in one place (config/write_rules.h).
struct TextField {
    std::string_view name;  // developer name, e.g. "moduleName"
    std::size_t offset;     // within its layout (block, port record or legacy record)
    std::size_t width;      // bytes the field occupies
    bool terminated;        // true: a NUL follows the text; false: text and zeros fill the field
};

// The text up to the first NUL, never past the field.
std::string ReadText(std::span<const std::uint8_t> field);

// Zero-terminated field: stores the bytes and one NUL; the rest of the field
// keeps what it held. A text longer than field.size() - 1 is refused and the
// field is left untouched.
TextResult WriteTerminatedText(std::span<std::uint8_t> field, std::string_view text);

// Fixed raw field (login user and password): stores the bytes and fills the
// rest of the field with zeros, so all of it is written. A text longer than
// the field is refused and the field is left untouched.
TextResult WriteFixedText(std::span<std::uint8_t> field, std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace orb::proto
