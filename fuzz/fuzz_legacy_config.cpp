// Input: a legacy record (first 55 bytes, zero padded), then a name to store.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.h"
#include "protocol/legacy_config.h"
#include "support/reencode.h"

using namespace orb::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyConfig c;
    const std::size_t n = std::min(size, kLegacyConfigSize);
    std::copy_n(data, n, c.bytes().begin());
    // The switch byte is reduced to 0 or 1 first, since a value such as 7 would be written back as
    // 1 and break the comparison below.
    c.bytes()[54] = c.bytes()[54] ? 1 : 0;

    const LegacyConfig original = c;
    orb::test_support::ReencodeEveryField(c);
    FUZZ_CHECK(c == original);

    const std::string_view name(reinterpret_cast<const char*>(data) + n, size - n);
    if (c.setModuleName(name) == TextResult::Ok) {
        FUZZ_CHECK(c.bytes()[name.size()] == 0);
        // The name field is bytes 0 to 20, so a stored name has at most 20 bytes plus its NUL, and
        // nothing from 21 on may change.
        FUZZ_CHECK(std::equal(c.bytes().begin() + 21, c.bytes().end(), original.bytes().begin() + 21));
    } else {
        FUZZ_CHECK(c == original);
    }
    return 0;
}
