// Input: arbitrary text; first byte also chooses the ParseHex count.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/mac.h"
#include "protocol/text.h"

using namespace orb::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const Mac mac = MacFromRowText(text);
    const std::string formatted = FormatMac(mac);
    FUZZ_CHECK(formatted.size() == 17);
    // Any text yields some MAC, so the round trip is checked from the formatted form, not from the
    // input.
    FUZZ_CHECK(MacFromRowText(formatted) == mac);

    // The first byte stays part of the text as well. The count runs from 0 to 15 and may exceed
    // the text's length.
    const std::size_t count = size == 0 ? 0 : data[0] % 16;
    const std::uint32_t value = ParseHex(text, count);
    if (count == 0) FUZZ_CHECK(value == 0);
    for (char ch : text) FUZZ_CHECK(HexNibble(ch) < 16);

    (void)IsValidUtf8(text);
    return 0;
}
