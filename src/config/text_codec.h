// Texts between the modules' code page and UTF-8: the one codec every front
// end (list, pages, JSON, CSV, diffs, search rows, simulator) goes through.
//
// Modules keep names, domains and credentials as bytes of a Chinese code page
// (ASCII as itself, a Chinese character as two bytes); files and terminals
// speak UTF-8. Conversion uses glibc's iconv with "GB18030", a superset of
// that code page which can also write every other character.
//
// Stored bytes are always read as GB18030, never guessed to be UTF-8: many
// Chinese names (专业 is d7a8 d2b5) are also valid UTF-8 of other letters, and
// showing those would turn an edit into corruption.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace orb::config {

// For showing stored bytes: decoded as GB18030; a byte that starts no
// GB18030 character becomes U+FFFD. The result is always valid UTF-8. Callers
// keep the bytes themselves, so that an untouched text goes back unchanged
// even when it shows replacement characters.
std::string DecodeModuleText(std::string_view bytes);

// For storing a text typed as UTF-8: its GB18030 bytes. Refused (with a
// reason, not naming any field) when the input is not valid UTF-8.
Result<std::string> EncodeModuleText(std::string_view utf8);

}  // namespace orb::config
