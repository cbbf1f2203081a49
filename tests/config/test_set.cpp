// Set FIELD=VALUE: each name reaches its own bytes and no others, typed
// values are read the way a person writes them, refusals name the field.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "config/fields.h"
#include "config/json_form.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

// Builds a background record of the given generation. Blank supplies the right size, then its
// contents are all overwritten, so the result is no valid configuration. It serves for comparing
// bytes before and after one Set.
proto::ModuleConfig Filled(proto::Generation g, std::uint8_t byte) {
    proto::ModuleConfig c = proto::ModuleConfig::Blank(g);
    std::fill(c.bytes().begin(), c.bytes().end(), byte);
    return c;
}

// Spells the address from its four parts, first part first, without calling the code under test.
// The case tables can then compare addresses as text like their other values.
std::string Dotted(const proto::Ipv4& ip) {
    return std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." + std::to_string(ip[2]) + "." +
           std::to_string(ip[3]);
}

// Sets `name` on a configuration of 0xEE bytes, where any stray write shows,
// then reads the value back through the protocol layer's own accessor.
void ExpectSetReachesOnlyItsField(const proto::ModuleConfig& start, std::string_view name, std::string_view typed,
                                  const std::string& expected, const std::string& got,
                                  const proto::ModuleConfig& after) {
    // The field table supplies the offset and width used below. A failed ASSERT leaves only this
    // helper, not the calling test, but it does stop the null pointer from being read.
    const Field* f = FindField(start.generation(), name);
    ASSERT_NE(f, nullptr) << name;
    // The caller has already read `got` through an accessor. A table offset that disagrees with
    // the accessor shows up here, even if the write stayed within the field's own range.
    EXPECT_EQ(got, expected) << name;
    for (std::size_t i = 0; i < start.size(); ++i) {
        // The range is half-open: a field at offset 10 with width 2 skips bytes 10 and 11, and
        // byte 12 is compared again. Bytes inside the field are not compared, so whatever Set does
        // with the unused tail of a text field is left unchecked here.
        if (i >= f->offset && i < f->offset + f->width) continue;
        EXPECT_EQ(after.bytes()[i], start.bytes()[i]) << name << "=" << typed << " wrote byte " << i;
    }
}

// One row for a field of the current generation outside the port records. Numbers, switches, text
// and addresses are all turned into text, so one `expected` type fits every row.
struct BlockCase {
    const char* name;
    const char* typed;
    std::function<std::string(const proto::DeviceConfig&)> read;
    const char* expected;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name << "=" << c.typed; }

class SetBlockField : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SetBlockField, ReachesOnlyItsBytes) {
    const BlockCase& c = GetParam();
    // The nonzero filler also matters for switches. Those rows type "false" or "0", so a Set that
    // wrote nothing would leave the switch nonzero and the expected "0" would not match.
    const proto::ModuleConfig start = Filled(proto::Generation::Current, 0xEE);
    proto::ModuleConfig after = start;
    const auto r = Set(after, c.name, c.typed);
    // Stops here on a refusal, because the checks below only make sense once the value has been
    // written.
    ASSERT_TRUE(r.ok()) << r.error().message;
    ExpectSetReachesOnlyItsField(start, c.name, c.typed, c.expected, c.read(*after.current()), after);
}

// Kept as a named array because CoverEveryWritableField walks it as well. A new writable field
// outside the ports needs a row here. The port2Enabled row reads port(0), the same record that the
// "port2." names use.
const BlockCase kBlockCases[] = {
    BlockCase{"name", "Line-3", [](const auto& d) { return d.moduleName(); }, "Line-3"},
    BlockCase{"ip", "10.0.0.5", [](const auto& d) { return Dotted(d.moduleIp()); }, "10.0.0.5"},
    BlockCase{"mask", "255.255.0.0", [](const auto& d) { return Dotted(d.subnetMask()); }, "255.255.0.0"},
    BlockCase{"gateway", "10.0.0.1", [](const auto& d) { return Dotted(d.gateway()); }, "10.0.0.1"},
    BlockCase{"dhcp", "false", [](const auto& d) { return std::to_string(d.dhcpEnabled()); }, "0"},
    BlockCase{"serialNegotiation", "0", [](const auto& d) { return std::to_string(d.serialNegotiation()); }, "0"},
    BlockCase{"login.enabled", "false", [](const auto& d) { return std::to_string(d.loginEnabled()); }, "0"},
    BlockCase{"login.user", "op", [](const auto& d) { return d.loginUser(); }, "op"},
    BlockCase{"login.password", "pw", [](const auto& d) { return d.loginPassword(); }, "pw"},
    BlockCase{"port2Enabled", "false", [](const auto& d) { return std::to_string(d.port(0).portEnabled()); }, "0"}};

INSTANTIATE_TEST_SUITE_P(EveryWritableField, SetBlockField, ::testing::ValuesIn(kBlockCases));

// One row for a field that both ports have. `key` is the part after the dot; the test puts
// "port1." or "port2." in front, so each row runs twice.
struct PortCase {
    const char* key;
    const char* typed;
    std::function<std::string(const proto::PortConfigView&)> read;
    const char* expected;
};
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.key << "=" << c.typed; }

class SetPortField : public ::testing::TestWithParam<PortCase> {};

// "port1" is record 1 and "port2" record 0.
TEST_P(SetPortField, ReachesOnlyItsBytesInItsRecord) {
    const PortCase& c = GetParam();
    // Both groups are tried with a fresh record each time. If the two records were swapped, the
    // accessor would still see filler and the byte comparison would report the stray write in the
    // other record.
    for (const auto& [group, record] : {std::pair{"port1", 1}, std::pair{"port2", 0}}) {
        const proto::ModuleConfig start = Filled(proto::Generation::Current, 0xEE);
        proto::ModuleConfig after = start;
        const std::string name = std::string(group) + "." + c.key;
        const auto r = Set(after, name, c.typed);
        ASSERT_TRUE(r.ok()) << r.error().message;
        ExpectSetReachesOnlyItsField(start, name, c.typed, c.expected, c.read(after.current()->port(record)), after);
    }
}

// Several values need the full width of their field: 4294967295 is the largest 32-bit number,
// 65535 the largest 16-bit one, and 921600 does not fit in 16 bits. Choices are stored as their
// position counted from 0: "udp client" is fourth in TCP SERVER, TCP CLIENT, UDP SERVER, UDP
// CLIENT, so 3, and "mark" is third among the parities, so 2.
const PortCase kPortCases[] = {
    PortCase{"mode", "udp client", [](const auto& p) { return std::to_string(p.netMode()); }, "3"},
    PortCase{"localPort", "502", [](const auto& p) { return std::to_string(p.localPort()); }, "502"},
    PortCase{"randomLocalPort", "0", [](const auto& p) { return std::to_string(p.randomLocalPort()); }, "0"},
    PortCase{"useDomain", "false", [](const auto& p) { return std::to_string(p.useDomain()); }, "0"},
    PortCase{"destIp", "192.168.1.200", [](const auto& p) { return Dotted(p.destIp()); }, "192.168.1.200"},
    PortCase{"destDomain", "plc.example", [](const auto& p) { return p.domainName(); }, "plc.example"},
    PortCase{"destPort", "65535", [](const auto& p) { return std::to_string(p.destPort()); }, "65535"},
    PortCase{"baudRate", "921600", [](const auto& p) { return std::to_string(p.baudRate()); }, "921600"},
    PortCase{"dataBits", "5", [](const auto& p) { return std::to_string(p.dataBits()); }, "5"},
    PortCase{"stopBits", "2", [](const auto& p) { return std::to_string(p.stopBits()); }, "2"},
    PortCase{"parity", "mark", [](const auto& p) { return std::to_string(p.parity()); }, "2"},
    PortCase{"closeOnLinkLoss", "false", [](const auto& p) { return std::to_string(p.closeOnLinkLoss()); }, "0"},
    PortCase{"packLength", "4294967295", [](const auto& p) { return std::to_string(p.packLength()); }, "4294967295"},
    PortCase{"packTimeout", "0", [](const auto& p) { return std::to_string(p.packTimeout()); }, "0"},
    PortCase{"retryCount", "255", [](const auto& p) { return std::to_string(p.retryCount()); }, "255"},
    PortCase{"clearOnConnect", "0", [](const auto& p) { return std::to_string(p.clearOnConnect()); }, "0"}};

INSTANTIATE_TEST_SUITE_P(EveryPortField, SetPortField, ::testing::ValuesIn(kPortCases));

// One row for a legacy record. Its names carry no port prefix, so "baudRate" here stands where a
// current module has "port1.baudRate" and "port2.baudRate".
struct LegacyCase {
    const char* name;
    const char* typed;
    std::function<std::string(const proto::LegacyConfig&)> read;
    const char* expected;
};
void PrintTo(const LegacyCase& c, std::ostream* os) { *os << c.name << "=" << c.typed; }

class SetLegacyField : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(SetLegacyField, ReachesOnlyItsBytes) {
    const LegacyCase& c = GetParam();
    // The generation chosen here decides which field table Set searches, and it must be Legacy for
    // the after.legacy() read below.
    const proto::ModuleConfig start = Filled(proto::Generation::Legacy, 0xEE);
    proto::ModuleConfig after = start;
    const auto r = Set(after, c.name, c.typed);
    ASSERT_TRUE(r.ok()) << r.error().message;
    ExpectSetReachesOnlyItsField(start, c.name, c.typed, c.expected, c.read(*after.legacy()), after);
}

// Also walked by CoverEveryWritableField. Mixed case in "TCP Server" and "EVEN" must still find
// the listed choices, stored as 0 and 1.
const LegacyCase kLegacyCases[] = {
    LegacyCase{"name", "Old-2", [](const auto& l) { return l.moduleName(); }, "Old-2"},
    LegacyCase{"ip", "10.1.2.3", [](const auto& l) { return Dotted(l.moduleIp()); }, "10.1.2.3"},
    LegacyCase{"mask", "255.0.0.0", [](const auto& l) { return Dotted(l.subnetMask()); }, "255.0.0.0"},
    LegacyCase{"gateway", "10.0.0.1", [](const auto& l) { return Dotted(l.gateway()); }, "10.0.0.1"},
    LegacyCase{"mode", "TCP Server", [](const auto& l) { return std::to_string(l.netMode()); }, "0"},
    LegacyCase{"localPort", "502", [](const auto& l) { return std::to_string(l.localPort()); }, "502"},
    LegacyCase{"destIp", "1.2.3.4", [](const auto& l) { return Dotted(l.destIp()); }, "1.2.3.4"},
    LegacyCase{"destPort", "9100", [](const auto& l) { return std::to_string(l.destPort()); }, "9100"},
    LegacyCase{"baudRate", "115200", [](const auto& l) { return std::to_string(l.baudRate()); }, "115200"},
    LegacyCase{"dataBits", "7", [](const auto& l) { return std::to_string(l.dataBits()); }, "7"},
    LegacyCase{"stopBits", "1", [](const auto& l) { return std::to_string(l.stopBits()); }, "1"},
    LegacyCase{"parity", "EVEN", [](const auto& l) { return std::to_string(l.parity()); }, "1"},
    LegacyCase{"packTimeout", "20", [](const auto& l) { return std::to_string(l.packTimeout()); }, "20"},
    LegacyCase{"retryCount", "5", [](const auto& l) { return std::to_string(l.retryCount()); }, "5"},
    LegacyCase{"clearOnConnect", "0", [](const auto& l) { return std::to_string(l.clearOnConnect()); }, "0"}};

INSTANTIATE_TEST_SUITE_P(EveryField, SetLegacyField, ::testing::ValuesIn(kLegacyCases));

// Every writable field of the table has a row above, so every offset is
// checked against the protocol layer's accessor.
TEST(SetTables, CoverEveryWritableField) {
    // The check runs one way, from the field table to the rows. A row whose name is missing from
    // the table is caught instead by the parameterized tests, where Set refuses it.
    std::set<std::string> covered;
    for (const auto& c : kBlockCases) covered.insert(c.name);
    // Each port row counts for two names, matching the loop in SetPortField that really runs it
    // for both groups.
    for (const auto& c : kPortCases) {
        covered.insert(std::string("port1.") + c.key);
        covered.insert(std::string("port2.") + c.key);
    }
    for (const Field& f : Fields(proto::Generation::Current)) {
        // Read-only fields such as mac have no row, since Set refuses to change them and they
        // could not be written over the filler.
        if (!f.readOnly) {
            EXPECT_TRUE(covered.count(f.name())) << f.name();
        }
    }
    std::set<std::string> legacy;
    for (const auto& c : kLegacyCases) legacy.insert(c.name);
    // There is no read-only exemption here: any field added to the legacy table needs a row in
    // kLegacyCases.
    for (const Field& f : Fields(proto::Generation::Legacy)) EXPECT_TRUE(legacy.count(f.name())) << f.name();
}

// `shown` is JSON, so the kind of value is compared too: "007" must come back as the number 7, not
// as text.
struct Typed {
    const char* name;
    const char* typed;
    Json shown;
};
void PrintTo(const Typed& t, std::ostream* os) { *os << t.name << "=" << t.typed; }

class SetTypedForms : public ::testing::TestWithParam<Typed> {};

TEST_P(SetTypedForms, ReadAsAPersonMeansThem) {
    // Starts from a realistic block rather than filler, because the mac and identity.deviceType
    // rows succeed only by repeating what the module already reports.
    proto::ModuleConfig c = test::GoldenBlock();
    const auto r = Set(c, GetParam().name, GetParam().typed);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(*Get(c, GetParam().name), GetParam().shown);
}

// Case is ignored for switches and choices, but Get returns the listed spelling: "sPaCe" becomes
// "Space". Leading zeros are read as decimal, and a MAC typed with dashes in lower case comes back
// with colons in upper case. Text is not trimmed, so the spaces around " spaced " survive.
INSTANTIATE_TEST_SUITE_P(
    Table, SetTypedForms,
    ::testing::Values(Typed{"dhcp", "TRUE", true}, Typed{"dhcp", "1", true}, Typed{"serialNegotiation", "False", false},
                      Typed{"serialNegotiation", "0", false}, Typed{"port1.mode", "tcp client", "TCP CLIENT"},
                      Typed{"port2.parity", "sPaCe", "Space"}, Typed{"port1.baudRate", "300", 300},
                      Typed{"port1.destPort", "007", 7}, Typed{"mac", "00-1a-2b-3c-4d-5e", "00:1A:2B:3C:4D:5E"},
                      Typed{"identity.deviceType", "17", 17}, Typed{"name", " spaced ", " spaced "}));

TEST(SetKeeps, ValueOutsideTheListWhenGivenBackUnchanged) {
    proto::ModuleConfig c = test::GoldenBlock();
    // Record 1 is "port1". Mode 9 has no name among the four choices, so it can only be given back
    // as a number. Set takes it because it equals the stored value; otherwise a configuration
    // holding such a value could not be written back as it was read.
    c.current()->port(1).setNetMode(9);
    const proto::ModuleConfig before = c;
    ASSERT_TRUE(Set(c, "port1.mode", "9").ok());
    EXPECT_EQ(c, before);
}

// A value that Set must refuse, with the complete message. The text is compared in full, so a
// change of wording in the rules needs the same change here.
struct SetRefusal {
    proto::Generation generation;
    const char* name;
    std::string typed;
    std::string message;
};
void PrintTo(const SetRefusal& r, std::ostream* os) { *os << r.name << "=" << r.typed; }

class SetRefused : public ::testing::TestWithParam<SetRefusal> {};

TEST_P(SetRefused, NamesTheFieldAndChangesNothing) {
    const SetRefusal& r = GetParam();
    // The generation picks the starting configuration, and with it the set of names that Set
    // knows.
    proto::ModuleConfig c = r.generation == proto::Generation::Current ? test::GoldenBlock() : test::GoldenRecord();
    const proto::ModuleConfig before = c;
    const auto result = Set(c, r.name, r.typed);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, r.message);
    // Comparing the whole configuration shows that a refusal leaves no partly written field
    // behind.
    EXPECT_EQ(c, before);
}

const auto C = proto::Generation::Current;
const auto L = proto::Generation::Legacy;

// A number too long for 64 bits is still reported as out of range, with the digits as typed, while
// "12a", "" and " 80" are not numbers at all. The name row counts encoded bytes: 23 against a
// limit of 20. For mac, a malformed address is refused for its form, and a well-formed but
// different one as read-only. A name that only the other generation has gets a hint saying so.
INSTANTIATE_TEST_SUITE_P(
    Table, SetRefused,
    ::testing::Values(
        SetRefusal{C, "port1.destPort", "70000", "port1.destPort: 70000 is outside 0-65535"},
        SetRefusal{C, "port1.destPort", "-5", "port1.destPort: -5 is outside 0-65535"},
        SetRefusal{C, "port1.destPort", "99999999999999999999999",
                   "port1.destPort: 99999999999999999999999 is outside 0-65535"},
        SetRefusal{C, "port1.destPort", "12a", "port1.destPort: \"12a\" is not a whole number"},
        SetRefusal{C, "port1.destPort", "", "port1.destPort: \"\" is not a whole number"},
        SetRefusal{C, "port1.destPort", " 80", "port1.destPort: \" 80\" is not a whole number"},
        SetRefusal{L, "dataBits", "9", "dataBits: 9 is outside 5-8"},
        SetRefusal{C, "dhcp", "yes", "dhcp: \"yes\" is not true, false, 1 or 0"},
        SetRefusal{C, "port1.mode", "1", "port1.mode: 1 is not one of TCP SERVER, TCP CLIENT, UDP SERVER, UDP CLIENT"},
        SetRefusal{L, "parity", "no", "parity: \"no\" is not one of Odd, Even, Mark, Space, None"},
        SetRefusal{C, "port2.baudRate", "1000000",
                   "port2.baudRate: 1000000 is not one of 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, "
                   "57600, 115200, 230400, 460800, 921600"},
        SetRefusal{C, "ip", "10.0.0.5 ", "ip: \"10.0.0.5 \" is not an IPv4 address such as 192.168.1.10"},
        SetRefusal{C, "name", "Line-3 of the east hall",
                   "name: text too long (23 bytes in the modules' code page, at most 20)"},
        SetRefusal{C, "mac", "11:22:33:44:55:66",
                   "mac: read-only; the module reports 00:1A:2B:3C:4D:5E, not 11:22:33:44:55:66"},
        SetRefusal{C, "mac", "11:22:33", "mac: \"11:22:33\" is not a MAC address such as 00:1A:2B:3C:4D:5E"},
        SetRefusal{C, "identity.deviceType", "1", "identity.deviceType: read-only; the module reports 17, not 1"},
        SetRefusal{C, "port3.mode", "TCP SERVER", "unknown field \"port3.mode\""},
        SetRefusal{C, "port1", "x", "unknown field \"port1\""}, SetRefusal{C, "", "x", "unknown field \"\""},
        SetRefusal{L, "port1.mode", "TCP SERVER", "unknown field \"port1.mode\" (only current modules have it)"},
        SetRefusal{L, "dhcp", "true", "unknown field \"dhcp\" (only current modules have it)"},
        SetRefusal{C, "destPort", "80", "unknown field \"destPort\" (only legacy modules have it)"}));

TEST(Get, ReadsByNameAndHidesThePassword) {
    const proto::ModuleConfig c = test::GoldenBlock();
    EXPECT_EQ(*Get(c, "port1.baudRate"), 115200);
    EXPECT_EQ(*Get(c, "port2.mode"), "TCP CLIENT");
    // A hidden password is a successful read that yields null, not an error. Passing true as the
    // third argument, as below, returns the stored text.
    EXPECT_TRUE(Get(c, "login.password")->is_null());
    EXPECT_EQ(*Get(c, "login.password", true), "secret");
    EXPECT_EQ(Get(c, "port9.mode").error().message, "unknown field \"port9.mode\"");
}

}  // namespace
}  // namespace orb::config
