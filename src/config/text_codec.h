// Texts between the modules' code page and UTF-8.
//
// Modules keep names, domains and credentials as bytes of a Chinese code page
// (ASCII as itself, a Chinese character as two bytes); files and terminals
// speak UTF-8. Conversion uses glibc's iconv with "GB18030", a superset of
// that code page which can also write every other character.
#pragma once

#include <string>
#include <string_view>

#include "config/result.h"

namespace orb::config {

// For showing stored bytes: bytes that are strict UTF-8 are taken as they are
// (the window's rule), anything else is decoded as GB18030; a byte that
// decodes neither way becomes U+FFFD. The result is always valid UTF-8.
std::string DecodeModuleText(std::string_view bytes);

// For storing a text typed as UTF-8: its GB18030 bytes. Refused (with a
// reason, not naming any field) when the input is not valid UTF-8.
Result<std::string> EncodeModuleText(std::string_view utf8);

}  // namespace orb::config
