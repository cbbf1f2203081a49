// Input: one received datagram, decoded as a legacy search answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "protocol/search_answer.h"

using namespace orb::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ConfigFrame frame = ConfigFrame::FromDatagram(std::span(data, size));
    const auto row = DecodeLegacySearchAnswer(frame);
    FUZZ_CHECK(row.has_value() == (frame.command() == 0x84));
    if (!row) return 0;
    // Both texts, each with its NUL, fit in the 255 bytes after offset 30.
    FUZZ_CHECK(row->ip.size() + row->name.size() <= kPayloadSize);
    FUZZ_CHECK(row->ip.find('\0') == std::string::npos && row->name.find('\0') == std::string::npos);
    FUZZ_CHECK(row->version == kLegacyVersionText);
    return 0;
}
