// Input: one received datagram, decoded as a current search answer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "protocol/search_answer.h"

using namespace orb::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ConfigFrame frame = ConfigFrame::FromDatagram(std::span(data, size));
    const auto row = DecodeCurrentSearchAnswer(frame);
    FUZZ_CHECK(row.has_value() == (frame.command() == 0x84));
    if (!row) return 0;
    // The name can be no longer than the bytes from offset 34 to the frame's end, 285 - 34 = 251.
    FUZZ_CHECK(row->name.size() <= kFrameSize - 34);
    FUZZ_CHECK(row->name.find('\0') == std::string::npos);
    FUZZ_CHECK(row->mac.size() == 17);
    FUZZ_CHECK((row->version == kUnknownVersionText) == (frame.length() == 255));
    FUZZ_CHECK(row->ip.size() >= 7 && row->ip.size() <= 15);
    return 0;
}
