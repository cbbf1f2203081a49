// The 204-byte block: every field at its offset, the baud table, switches,
// and a block that goes through the accessors unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "hex.h"
#include "protocol/device_config.h"
#include "support/reencode.h"

namespace orb::proto {
namespace {

using test::Hex;
using test::Slice;

// Setting one field on a zero block writes exactly these bytes at this
// offset and nothing else; the getter reads the value back.
struct LayoutCase {
    // Also used as the gtest parameter name, so it may hold only letters, digits and underscores
    // and must be unique within its suite.
    std::string name;
    std::size_t offset;
    // May be longer than the value itself: the moduleName row includes the NUL after "M1".
    std::vector<std::uint8_t> bytes;
    std::function<void(DeviceConfig&)> set;
    std::function<bool(const DeviceConfig&)> readsBack;
};

// gtest finds this by argument-dependent lookup and prints the name in failure messages instead of
// a dump of the object's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class BlockLayout : public ::testing::TestWithParam<LayoutCase> {};

// Compares the whole block with a zero block patched at one place, so a setter that writes too
// far, too little or elsewhere fails even if its getter agrees with it.
TEST_P(BlockLayout, FieldAtItsOffset) {
    const auto& c = GetParam();
    DeviceConfig cfg;
    c.set(cfg);
    std::vector<std::uint8_t> expected(kDeviceConfigSize, 0);
    // offset plus the number of bytes must stay within the 204-byte block, because std::copy does
    // not check the destination.
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(std::vector<std::uint8_t>(cfg.bytes().begin(), cfg.bytes().end()), expected);
    EXPECT_TRUE(c.readsBack(cfg));
}

std::vector<LayoutCase> BlockCases() {
    using D = DeviceConfig;
    // The four bytes all differ, so an address stored in the wrong order would show.
    const Ipv4 ip{192, 168, 1, 200};
    const Mac mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};
    return {
        {"deviceType", 0, Hex("11"), [](D& d) { d.setDeviceType(0x11); },
         [](const D& d) { return d.deviceType() == 0x11; }},
        {"deviceSubType", 1, Hex("12"), [](D& d) { d.setDeviceSubType(0x12); },
         [](const D& d) { return d.deviceSubType() == 0x12; }},
        {"serialNumber", 2, Hex("13"), [](D& d) { d.setSerialNumber(0x13); },
         [](const D& d) { return d.serialNumber() == 0x13; }},
        {"hardwareVersion", 3, Hex("14"), [](D& d) { d.setHardwareVersion(0x14); },
         [](const D& d) { return d.hardwareVersion() == 0x14; }},
        {"softwareVersion", 4, Hex("15"), [](D& d) { d.setSoftwareVersion(0x15); },
         [](const D& d) { return d.softwareVersion() == 0x15; }},
        {"moduleName", 5, Hex("4D 31 00"), [](D& d) { d.setModuleName("M1"); },
         [](const D& d) { return d.moduleName() == "M1"; }},
        {"moduleMac", 26, Hex("001A2B3C4DFF"), [=](D& d) { d.setModuleMac(mac); },
         [=](const D& d) { return d.moduleMac() == mac; }},
        {"moduleIp", 32, Hex("C0A801C8"), [=](D& d) { d.setModuleIp(ip); },
         [=](const D& d) { return d.moduleIp() == ip; }},
        {"gateway", 36, Hex("C0A801C8"), [=](D& d) { d.setGateway(ip); },
         [=](const D& d) { return d.gateway() == ip; }},
        {"subnetMask", 40, Hex("C0A801C8"), [=](D& d) { d.setSubnetMask(ip); },
         [=](const D& d) { return d.subnetMask() == ip; }},
        {"dhcpEnabled", 44, Hex("01"), [](D& d) { d.setDhcpEnabled(true); },
         [](const D& d) { return d.dhcpEnabled(); }},
        {"loginUser", 47, Hex("61646D696E000000"), [](D& d) { d.setLoginUser("admin"); },
         [](const D& d) { return d.loginUser() == "admin"; }},
        {"loginEnabled", 55, Hex("01"), [](D& d) { d.setLoginEnabled(true); },
         [](const D& d) { return d.loginEnabled(); }},
        {"loginPassword", 56, Hex("3132333435363738"), [](D& d) { d.setLoginPassword("12345678"); },
         [](const D& d) { return d.loginPassword() == "12345678"; }},
        {"serialNegotiation", 65, Hex("01"), [](D& d) { d.setSerialNegotiation(true); },
         [](const D& d) { return d.serialNegotiation(); }},
    };
}

// The same port fields in both records: record i starts at 74 + 65 * i.
std::vector<LayoutCase> PortCases() {
    using D = DeviceConfig;
    std::vector<LayoutCase> out;
    for (int i = 0; i < 2; ++i) {
        const std::size_t base = PortOffset(static_cast<std::size_t>(i));
        // The prefix keeps names unique across the two records, for example port0_netMode and
        // port1_netMode, as gtest requires.
        const std::string p = "port" + std::to_string(i) + "_";
        const Ipv4 ip{192, 168, 1, 200};
        // Adds one case for record i. This lambda may capture by reference because it runs at
        // once, but the two it stores in out run after the loop has ended, so they copy i, set and
        // get.
        auto add = [&](const char* name, std::size_t off, const char* hex, std::function<void(PortConfigRef)> set,
                       std::function<bool(PortConfigView)> get) {
            out.push_back({p + name, base + off, Hex(hex), [=](D& d) { set(d.port(i)); },
                           [=](const D& d) { return get(d.port(i)); }});
        };
        // Record 0 is given the value 1 as well, so the accessor must store what it is handed and
        // not the record's own position.
        add(
            "portIndex", 0, "01", [](auto r) { r.setPortIndex(1); }, [](auto v) { return v.portIndex() == 1; });
        add(
            "portEnabled", 1, "01", [](auto r) { r.setPortEnabled(true); }, [](auto v) { return v.portEnabled(); });
        add(
            "netMode", 2, "03", [](auto r) { r.setNetMode(3); }, [](auto v) { return v.netMode() == 3; });
        add(
            "randomLocalPort", 3, "01", [](auto r) { r.setRandomLocalPort(true); },
            [](auto v) { return v.randomLocalPort(); });
        // Numbers of more than one byte are stored low byte first: 502 is 0x01F6 and becomes F6
        // 01.
        add(
            "localPort", 4, "F601", [](auto r) { r.setLocalPort(502); }, [](auto v) { return v.localPort() == 502; });
        // An address is not reversed the way the numbers around it are; its bytes keep their
        // reading order.
        add(
            "destIp", 6, "C0A801C8", [=](auto r) { r.setDestIp(ip); }, [=](auto v) { return v.destIp() == ip; });
        add(
            "destPort", 10, "901F", [](auto r) { r.setDestPort(8080); }, [](auto v) { return v.destPort() == 8080; });
        // The rate itself is stored in four bytes, not its table index: 115200 is 0x0001C200 and
        // becomes 00 C2 01 00.
        add(
            "baudRate", 12, "00C20100", [](auto r) { r.setBaudRate(115200); },
            [](auto v) { return v.baudRate() == 115200; });
        add(
            "dataBits", 16, "08", [](auto r) { r.setDataBits(8); }, [](auto v) { return v.dataBits() == 8; });
        add(
            "stopBits", 17, "02", [](auto r) { r.setStopBits(2); }, [](auto v) { return v.stopBits() == 2; });
        add(
            "parity", 18, "04", [](auto r) { r.setParity(4); }, [](auto v) { return v.parity() == 4; });
        add(
            "closeOnLinkLoss", 19, "01", [](auto r) { r.setCloseOnLinkLoss(true); },
            [](auto v) { return v.closeOnLinkLoss(); });
        add(
            "packLength", 20, "00040000", [](auto r) { r.setPackLength(1024); },
            [](auto v) { return v.packLength() == 1024; });
        // Four different bytes make any mix-up of their order visible, which a small value with
        // zero bytes could hide.
        add(
            "packTimeout", 24, "78563412", [](auto r) { r.setPackTimeout(0x12345678); },
            [](auto v) { return v.packTimeout() == 0x12345678; });
        // 255 is the largest value of one byte, so a getter that treated it as signed would not
        // read it back.
        add(
            "retryCount", 28, "FF", [](auto r) { r.setRetryCount(255); }, [](auto v) { return v.retryCount() == 255; });
        add(
            "clearOnConnect", 29, "01", [](auto r) { r.setClearOnConnect(true); },
            [](auto v) { return v.clearOnConnect(); });
        add(
            "useDomain", 30, "01", [](auto r) { r.setUseDomain(true); }, [](auto v) { return v.useDomain(); });
        add(
            "domainName", 31, "612E636E00", [](auto r) { r.setDomainName("a.cn"); },
            [](auto v) { return v.domainName() == "a.cn"; });
    }
    return out;
}

// The generated names look like Block/BlockLayout.FieldAtItsOffset/moduleMac, which lets a single
// field be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Block, BlockLayout, ::testing::ValuesIn(BlockCases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Ports, BlockLayout, ::testing::ValuesIn(PortCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BlockLayout, PortRecordsTileTheBlockEnd) {
    // With records of 65 bytes, 74 + 65 = 139 and 139 + 65 = 204, so there is neither a gap
    // between the records nor a byte left after the second.
    EXPECT_EQ(PortOffset(0), 74u);
    EXPECT_EQ(PortOffset(1), 139u);
    EXPECT_EQ(PortOffset(1) + kPortConfigSize, kDeviceConfigSize);
    // Collecting the page of index 1 writes byte 139 and leaves 140 alone.
    DeviceConfig c;
    // A nonzero marker, because a setter that wrongly cleared the next byte would go unnoticed on
    // a zero block.
    c.bytes()[140] = 0x5A;
    c.port(1).setPortIndex(1);
    EXPECT_EQ(c.bytes()[139], 1);
    EXPECT_EQ(c.bytes()[140], 0x5A);
}

TEST(Switches, AnyNonZeroReadsOnAndWritesStoreOneOrZero) {
    DeviceConfig c;
    // Only the top bit is set, so a getter that looked at bit 0 or compared with 1 would read this
    // switch as off.
    c.bytes()[44] = 0x80;
    c.bytes()[PortOffset(0) + port_offset::kUseDomain] = 2;
    EXPECT_TRUE(c.dhcpEnabled());
    EXPECT_TRUE(c.port(0).useDomain());
    // The switch already reads as on, yet the setter still replaces 0x80 with 1.
    c.setDhcpEnabled(true);
    EXPECT_EQ(c.bytes()[44], 1);
    c.setDhcpEnabled(false);
    EXPECT_EQ(c.bytes()[44], 0);
}

struct BaudRow {
    int index;
    std::uint32_t rate;
    // Hex text of the four bytes in the block, low byte first.
    const char* stored;
};

void PrintTo(const BaudRow& c, std::ostream* os) { *os << c.rate; }

class BaudTable : public ::testing::TestWithParam<BaudRow> {};

// Checks the lookup in both directions, then the bytes that the setter leaves in the first port
// record.
TEST_P(BaudTable, BothWaysAndStoredBytes) {
    const auto& r = GetParam();
    EXPECT_EQ(BaudIndexOf(r.rate), r.index);
    EXPECT_EQ(BaudRateAt(r.index), r.rate);
    DeviceConfig c;
    c.port(0).setBaudRate(r.rate);
    // 86 is the start of record 0 plus the place of the baud rate in it: 74 + 12.
    EXPECT_EQ(Slice(c.bytes(), 86, 4), Hex(r.stored));
}

// The first row as an example: 300 is 0x012C, stored as 2C 01 00 00.
INSTANTIATE_TEST_SUITE_P(Rates, BaudTable,
                         ::testing::Values(BaudRow{0, 300, "2C010000"}, BaudRow{1, 600, "58020000"},
                                           BaudRow{2, 1200, "B0040000"}, BaudRow{3, 2400, "60090000"},
                                           BaudRow{4, 4800, "C0120000"}, BaudRow{5, 9600, "80250000"},
                                           BaudRow{6, 14400, "40380000"}, BaudRow{7, 19200, "004B0000"},
                                           BaudRow{8, 38400, "00960000"}, BaudRow{9, 57600, "00E10000"},
                                           BaudRow{10, 115200, "00C20100"}, BaudRow{11, 230400, "00840300"},
                                           BaudRow{12, 460800, "00080700"}, BaudRow{13, 921600, "00100E00"}));

TEST(BaudTable, OutsideTheTable) {
    EXPECT_EQ(BaudIndexOf(0), std::nullopt);
    // One more than a listed rate: the lookup takes exact matches only and does not round to the
    // nearest one.
    EXPECT_EQ(BaudIndexOf(115201), std::nullopt);
    // Valid indexes run from 0 to 13, so -1 and 14 are the first values outside on either side.
    EXPECT_EQ(BaudRateAt(-1), std::nullopt);
    EXPECT_EQ(BaudRateAt(14), std::nullopt);
}

// A block as a module might send it: random bytes everywhere, switches 0/1.
DeviceConfig RandomBlock(unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a seed named in a failure
    // rebuilds the same block.
    std::mt19937 rng(seed);
    DeviceConfig c;
    for (auto& b : c.bytes()) b = static_cast<std::uint8_t>(rng());
    // The DHCP, login and serial negotiation switches. Their setters store only 0 or 1, so a
    // random 0x80 would come back as 1 and the round trip would fail without any fault in the
    // accessors.
    for (std::size_t off : {44u, 55u, 65u}) c.bytes()[off] &= 1;
    for (int i = 0; i < 2; ++i) {
        for (std::size_t off : {port_offset::kPortEnabled, port_offset::kRandomLocalPort, port_offset::kCloseOnLinkLoss,
                                port_offset::kClearOnConnect, port_offset::kUseDomain}) {
            // The same limit for the five switches of each port record, whose offsets count from
            // the start of the record.
            c.bytes()[PortOffset(static_cast<std::size_t>(i)) + off] &= 1;
        }
    }
    return c;
}

// Every field read and written back in place: no byte may move, reserved
// bytes and the bytes after a text's NUL included.
void Reencode(DeviceConfig& c) { orb::test_support::ReencodeEveryField(c); }

TEST(RoundTrip, BlockThroughEveryAccessorIsIdentical) {
    // Many seeds vary the text fields, with a NUL early, late or missing, and fill the reserved
    // bytes with different values.
    for (unsigned seed = 1; seed <= 50; ++seed) {
        const DeviceConfig original = RandomBlock(seed);
        DeviceConfig copy = original;
        Reencode(copy);
        // ASSERT stops at the first seed that differs, so one broken accessor does not print up to
        // fifty block dumps.
        ASSERT_EQ(copy, original) << "seed " << seed;
    }
}

TEST(RoundTrip, FromBytesNeedsExactly204) {
    const DeviceConfig c = RandomBlock(7);
    const auto back = DeviceConfig::FromBytes(c.bytes());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);
    std::vector<std::uint8_t> longer(c.bytes().begin(), c.bytes().end());
    // One byte too many, and below one too few: both neighbours of 204 must be refused.
    longer.push_back(0);
    EXPECT_FALSE(DeviceConfig::FromBytes(longer).has_value());
    EXPECT_FALSE(DeviceConfig::FromBytes(std::span(c.bytes()).first(203)).has_value());
}

TEST(RoundTrip, FromPayloadTakesTheFirst204Bytes) {
    const DeviceConfig c = RandomBlock(9);
    ConfigFrame f = BuildWriteRequest(Generation::Current, 1, {}, {}, c.bytes());
    // The first payload byte after the block. It is made nonzero to show that FromPayload ignores
    // what follows the 204 bytes.
    f.payload()[204] = 0x77;
    EXPECT_EQ(DeviceConfig::FromPayload(f.payload()), c);
}

TEST(PortRecords, AssignCopiesOneRecordOntoTheOther) {
    DeviceConfig c = RandomBlock(3);
    // The original must be kept, since the assignment overwrites record 0.
    const DeviceConfig before = c;
    c.port(0).assign(c.port(1));
    EXPECT_EQ(Slice(c.bytes(), 74, 65), Slice(before.bytes(), 139, 65));
    // Bytes 0 to 73 lie before both records and must not change.
    EXPECT_EQ(Slice(c.bytes(), 0, 74), Slice(before.bytes(), 0, 74));
    c.port(1).assign(c.port(1));  // self-assignment is harmless
    // Comparing with the original block also shows that the first assignment left its source
    // record as it was.
    EXPECT_EQ(Slice(c.bytes(), 139, 65), Slice(before.bytes(), 139, 65));
}

}  // namespace
}  // namespace orb::proto
