// Input: a block (first 204 bytes, zero padded), then text to store into its
// text fields. Every accessor runs; writing each value back leaves the block
// unchanged once its switch bytes are 0/1; texts never spill.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/device_config.h"
#include "support/reencode.h"

using namespace orb::proto;

namespace {
void Normalise(DeviceConfig& c) {
    for (std::size_t off : {44u, 55u, 65u}) c.bytes()[off] = c.bytes()[off] ? 1 : 0;
    for (std::size_t i = 0; i < kPortCount; ++i) {
        for (std::size_t off : {port_offset::kPortEnabled, port_offset::kRandomLocalPort, port_offset::kCloseOnLinkLoss,
                                port_offset::kClearOnConnect, port_offset::kUseDomain}) {
            auto& b = c.bytes()[PortOffset(i) + off];
            b = b ? 1 : 0;
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    DeviceConfig c;
    std::copy_n(in.begin(), std::min(in.size(), kDeviceConfigSize), c.bytes().begin());
    if (in.size() == kDeviceConfigSize)
        FUZZ_CHECK(DeviceConfig::FromBytes(in).value() == c);
    else
        FUZZ_CHECK(!DeviceConfig::FromBytes(in).has_value());
    Normalise(c);

    const DeviceConfig original = c;
    orb::test_support::ReencodeEveryField(c);
    for (int i = 0; i < 2; ++i) {
        const PortConfigView s = original.port(i);
        if (auto idx = BaudIndexOf(s.baudRate())) FUZZ_CHECK(BaudRateAt(*idx) == s.baudRate());
    }
    FUZZ_CHECK(c == original);

    // Text from the rest of the input: stored only when it fits, and only
    // inside its own field.
    const std::string_view text(reinterpret_cast<const char*>(data) + std::min(size, kDeviceConfigSize),
                                size - std::min(size, kDeviceConfigSize));
    DeviceConfig t = original;
    if (t.setModuleName(text) == TextResult::Ok) {
        FUZZ_CHECK(text.size() <= 20);
        FUZZ_CHECK(std::equal(t.bytes().begin() + 26, t.bytes().end(), original.bytes().begin() + 26));
    } else {
        FUZZ_CHECK(t == original);
    }
    t = original;
    if (t.port(1).setDomainName(text) == TextResult::Ok) {
        FUZZ_CHECK(text.size() <= 33);
        FUZZ_CHECK(std::equal(t.bytes().begin(), t.bytes().begin() + 170, original.bytes().begin()));
    } else {
        FUZZ_CHECK(t == original);
    }
    t = original;
    (void)t.setLoginPassword(text);
    FUZZ_CHECK(std::equal(t.bytes().begin() + 64, t.bytes().end(), original.bytes().begin() + 64));
    (void)IsValidUtf8(text);
    return 0;
}
