// MAC address text: the device list shows a MAC as "AA:BB:CC:DD:EE:FF" and
// the operations turn that text back into the six bytes of a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace orb::proto {

// 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F', 0 for anything else.
std::uint8_t HexNibble(char c);

// The row's MAC text back into bytes, the way the device list has always
// done it: the text is cut to 19 characters (and at an embedded NUL); byte i
// is the nibbles at positions 3i and 3i+1; separators are not examined, and a
// missing or non-hex character counts as nibble 0.
Mac MacFromRowText(std::string_view rowText);

// The first `count` characters of `text` as one hexadecimal number (32-bit,
// wrapping). A count past the end of the text stops at its end. A count of 0
// gives 0; any non-hex character among them makes the whole result 0.
std::uint32_t ParseHex(std::string_view text, std::size_t count);

// "%02X:%02X:%02X:%02X:%02X:%02X"
std::string FormatMac(const Mac& mac);

// A MAC as a person types it: six hexadecimal pairs separated by ':' or '-',
// any letter case. Strict, unlike MacFromRowText: a typo must not address
// some other module.
std::optional<Mac> ParseMacText(std::string_view text);

}  // namespace orb::proto
