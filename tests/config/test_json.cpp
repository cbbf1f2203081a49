// The JSON form: golden output, lossless round trips, secrets, what import
// starts from, and refusals that name the field.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/fields.h"
#include "config/json_form.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

using test::GoldenBlock;
using test::GoldenRecord;
using test::kGoldenBlockHex;
using test::kGoldenRecordHex;

// Sets a value at a dotted path ("port1.dataBits") inside a JSON form.
void Put(Json& j, std::string_view path, Json value) {
    // Splits at the first dot only, which is enough for a form that is at most two levels deep.
    // Without a dot the whole path is a key at the top.
    const auto dot = path.find('.');
    if (dot == std::string_view::npos) {
        j[std::string(path)] = std::move(value);
    } else {
        // operator[] adds a key that is missing, which lets the refusal table plant unknown fields
        // such as "port1.foo".
        j[std::string(path.substr(0, dot))][std::string(path.substr(dot + 1))] = std::move(value);
    }
}

std::string WithZeroPassword(std::string_view hex) {
    std::string out(hex);
    // Two digits stand for one byte, so the password at byte 56 starts at digit 112, and its 8
    // bytes take 16 digits.
    out.replace(2 * 56, 16, std::string(16, '0'));
    return out;
}

TEST(JsonGolden, CurrentBlock) {
    // The password and raw are placeholders here; they are filled in below, once for the form
    // without secrets and once for the form with them.
    const Json expected = Json::parse(R"({
      "generation": "current",
      "name": "Line-2",
      "mac": "00:1A:2B:3C:4D:5E",
      "ip": "192.168.1.50",
      "mask": "255.255.255.0",
      "gateway": "192.168.1.1",
      "dhcp": false,
      "serialNegotiation": true,
      "identity": {"deviceType": 17, "deviceSubType": 2, "serialNumber": 3, "hardwareVersion": 4,
                   "softwareVersion": 5},
      "login": {"enabled": true, "user": "admin", "password": null},
      "port2Enabled": true,
      "port1": {"mode": "TCP SERVER", "localPort": 4001, "randomLocalPort": true, "useDomain": true,
                "destIp": "10.0.0.9", "destDomain": "plc.example", "destPort": 0, "baudRate": 115200,
                "dataBits": 7, "stopBits": 2, "parity": "Even", "closeOnLinkLoss": false, "packLength": 1024,
                "packTimeout": 5, "retryCount": 0, "clearOnConnect": true},
      "port2": {"mode": "TCP CLIENT", "localPort": 502, "randomLocalPort": false, "useDomain": false,
                "destIp": "192.168.1.200", "destDomain": "", "destPort": 9100, "baudRate": 9600,
                "dataBits": 8, "stopBits": 1, "parity": "None", "closeOnLinkLoss": true, "packLength": 512,
                "packTimeout": 10, "retryCount": 3, "clearOnConnect": false},
      "raw": ""
    })");
    Json withoutSecrets = expected;
    // The password has to go from both places: null under login and zeros in raw. Hiding only the
    // named field would still give it away in the hex digits.
    withoutSecrets["raw"] = WithZeroPassword(kGoldenBlockHex);
    EXPECT_EQ(ToJson(GoldenBlock()), withoutSecrets);  // order of keys included

    Json withSecrets = withoutSecrets;
    withSecrets["login"]["password"] = "secret";
    withSecrets["raw"] = std::string(kGoldenBlockHex);
    EXPECT_EQ(ToJson(GoldenBlock(), {.withSecrets = true}), withSecrets);
}

TEST(JsonGolden, LegacyRecord) {
    const Json expected = Json::parse(R"({
      "generation": "legacy", "name": "Old-1", "ip": "192.168.0.7", "mask": "255.255.255.0",
      "gateway": "192.168.0.1", "mode": "TCP CLIENT", "localPort": 502, "destIp": "192.168.1.200",
      "destPort": 9100, "baudRate": 115200, "dataBits": 8, "stopBits": 1, "parity": "None",
      "packTimeout": 20, "retryCount": 5, "clearOnConnect": true, "raw": ""
    })");
    Json withRaw = expected;
    // A legacy record has no login, so raw is the complete record even though no secrets were
    // asked for.
    withRaw["raw"] = std::string(kGoldenRecordHex);
    EXPECT_EQ(ToJson(GoldenRecord()), withRaw);
}

TEST(JsonGolden, FileTextIsIndentedAndEndsWithANewline) {
    const std::string text = DumpJson(ToJson(GoldenRecord()));
    EXPECT_EQ(text.rfind("{\n  \"generation\": \"legacy\",\n  \"name\": \"Old-1\",\n", 0), 0u) << text;
    // The newline before the brace shows the indented layout, and the one after it ends the text.
    EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
}

// ---- round trips -------------------------------------------------------

class JsonRoundTrip : public ::testing::TestWithParam<proto::Generation> {};

// Export, print, parse, import: every byte comes back, whatever it held.
TEST_P(JsonRoundTrip, RandomBytesComeBackByteForByte) {
    // A fixed seed gives the same blocks on each run, so the block number in a failure message
    // leads back to the same bytes.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 300; ++i) {
        const proto::ModuleConfig original = test::RandomConfig(GetParam(), rng);
        // The password has to be included: without it raw would hold zeros in its place and the
        // comparison would fail.
        const auto parsed = ParseJson(DumpJson(ToJson(original, {.withSecrets = true})));
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        const auto back = FromJson(*parsed);
        ASSERT_TRUE(back.ok()) << back.error().message;
        // Compared as hex so that a failure prints digits in which the differing byte can be
        // found.
        ASSERT_EQ(ToHex(back->bytes()), ToHex(original.bytes())) << "block " << i;
    }
}

TEST_P(JsonRoundTrip, WithoutSecretsOnlyThePasswordIsZeroed) {
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        const proto::ModuleConfig original = test::RandomConfig(GetParam(), rng);
        const Json json = ToJson(original);
        const auto back = FromJson(*ParseJson(DumpJson(json)));
        ASSERT_TRUE(back.ok()) << back.error().message;
        proto::ModuleConfig expected = original;
        // current() is null for a legacy configuration, so for that generation the expected bytes
        // stay the original ones and nothing may be lost at all.
        if (auto* c = expected.current()) {
            EXPECT_TRUE(json["login"]["password"].is_null());
            // An empty credential is all zeros, so the complete password field is expected to be
            // cleared, including bytes after the text's NUL.
            c->setLoginPasswordBytes({});
        }
        ASSERT_EQ(ToHex(back->bytes()), ToHex(expected.bytes())) << "block " << i;
    }
}

// Without raw, the named fields alone must carry every value: applied onto
// another configuration, each field shows what the original showed, and
// bytes that no field names keep the other configuration's.
TEST_P(JsonRoundTrip, NamedFieldsAloneCarryEveryValue) {
    std::mt19937 rng(99);
    for (int i = 0; i < 200; ++i) {
        // Valid values are needed here: most of them differ from those in other, so import treats
        // them as changes and checks them. A value outside its list passes only when it is already
        // stored.
        const proto::ModuleConfig original = test::RandomValidConfig(GetParam(), rng);
        proto::ModuleConfig other = test::RandomConfig(GetParam(), rng);
        // Read-only fields must agree with the base, or import refuses them. Their bytes are
        // copied from the original into other before the import.
        for (const Field& f : Fields(GetParam())) {
            if (!f.readOnly) continue;
            const auto bytes = original.bytes().subspan(f.offset, f.width);
            std::copy(bytes.begin(), bytes.end(), other.bytes().begin() + static_cast<std::ptrdiff_t>(f.offset));
        }
        // With secrets, because a null password would keep the one in other and the comparison of
        // login would fail.
        Json json = ToJson(original, {.withSecrets = true});
        json.erase("raw");
        const auto back = FromJson(json, {.base = &other});
        ASSERT_TRUE(back.ok()) << back.error().message;

        Json expected = json;
        const Json got = ToJson(*back, {.withSecrets = true});
        // Goes through the keys of the JSON that was imported. The new export has raw as well,
        // which is not compared here.
        for (const auto& [key, value] : expected.items()) EXPECT_EQ(got[key], value) << key << " of block " << i;

        // Marks each byte that belongs to some field, using the same table the import works from;
        // the bytes left over must come through as they were in other.
        std::vector<bool> named(back->size(), false);
        for (const Field& f : Fields(GetParam())) std::fill_n(named.begin() + f.offset, f.width, true);
        for (std::size_t k = 0; k < back->size(); ++k) {
            if (named[k]) continue;
            ASSERT_EQ(back->bytes()[k], other.bytes()[k]) << "unnamed byte " << k << " of block " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, JsonRoundTrip,
                         ::testing::Values(proto::Generation::Current, proto::Generation::Legacy),
                         [](const auto& info) { return std::string(proto::GenerationName(info.param)); });

// ---- what import keeps --------------------------------------------------

TEST(JsonImport, NamedFieldsWinOverRaw) {
    // raw still holds the old values, 115200 and "Line-2", so the two edits below contradict it.
    // This is what happens when a person edits an exported file by hand.
    Json json = ToJson(GoldenBlock());
    json["port1"]["baudRate"] = 9600;
    json["name"] = "Line-3";
    const auto back = FromJson(json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The numbering is crossed: the JSON's port1 is record 1, and port2 is record 0.
    EXPECT_EQ(back->current()->port(1).baudRate(), 9600u);
    EXPECT_EQ(back->current()->moduleName(), "Line-3");
}

TEST(JsonImport, UnchangedNameKeepsTheBytesAfterItsNul) {
    proto::ModuleConfig c = GoldenBlock();
    ASSERT_TRUE(Set(c, "name", "ABCDEFG").ok());
    // Writing the shorter name puts "AB" and a NUL over the first three bytes and leaves "DEFG"
    // from the older name behind.
    ASSERT_TRUE(Set(c, "name", "AB").ok());  // 41 42 00 44 45 46 47
    const auto back = FromJson(ToJson(c));
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The JSON says "AB", which is what raw already shows, so the field is not written again and
    // the old bytes stay. The name starts at byte 5.
    EXPECT_EQ(ToHex(back->bytes().subspan(5, 7)), "41420044454647");
}

// Out-of-list values show as numbers and stay; changing them is checked.
TEST(JsonImport, ValuesOutsideTheirListsSurvive) {
    proto::ModuleConfig c = GoldenBlock();
    // The setters store any value without checking it against a list, which stands for a module
    // that reports something unknown. Record 1 shows up as port1 and record 0 as port2.
    c.current()->port(1).setBaudRate(500);
    c.current()->port(0).setNetMode(9);
    c.current()->port(0).setDataBits(12);
    c.current()->port(1).setParity(200);
    const Json json = ToJson(c, {.withSecrets = true});
    EXPECT_EQ(json["port1"]["baudRate"], 500);
    EXPECT_EQ(json["port2"]["mode"], 9);
    EXPECT_EQ(json["port2"]["dataBits"], 12);
    EXPECT_EQ(json["port1"]["parity"], 200);
    const auto back = FromJson(json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // The odd values pass because they equal what raw holds; only a value that differs from the
    // starting configuration is checked.
    EXPECT_EQ(*back, c);

    Json changed = json;
    changed["port1"]["baudRate"] = 600;
    // Mode names are matched without regard to case. "UDP CLIENT" is stored as 3.
    changed["port2"]["mode"] = "udp client";
    const auto edited = FromJson(changed);
    ASSERT_TRUE(edited.ok()) << edited.error().message;
    EXPECT_EQ(edited->current()->port(1).baudRate(), 600u);
    EXPECT_EQ(edited->current()->port(0).netMode(), 3);
}

TEST(JsonImport, SwitchStoredAsTwoStaysUnlessTurnedOff) {
    proto::ModuleConfig c = GoldenBlock();
    c.bytes()[75] = 2;  // record 0's portEnabled
    // 2 is exported as true, and true is what the byte already means, so it is not rewritten as 1.
    // Turning the switch off is a real change and stores 0.
    EXPECT_EQ(FromJson(ToJson(c))->bytes()[75], 2);
    Json off = ToJson(c);
    off["port2Enabled"] = false;
    EXPECT_EQ(FromJson(off)->bytes()[75], 0);
}

TEST(JsonImport, FieldsLeftOutKeepTheBaseValues) {
    const proto::ModuleConfig base = GoldenBlock();
    // Only two members of the port1 group are given. The others must keep their base values too,
    // so a group is merged and does not replace the one in the base.
    const auto back = FromJson(Json::parse(R"({"port1": {"baudRate": 9600, "destPort": 502}})"), {.base = &base});
    ASSERT_TRUE(back.ok()) << back.error().message;
    proto::ModuleConfig expected = base;
    expected.current()->port(1).setBaudRate(9600);
    expected.current()->port(1).setDestPort(502);
    EXPECT_EQ(ToHex(back->bytes()), ToHex(expected.bytes()));
}

TEST(JsonImport, WithABaseRawIsNotUsed) {
    const proto::ModuleConfig base = GoldenBlock();
    proto::ModuleConfig other = base;
    // No field names this byte, so it could reach the result only through raw. It would show if
    // raw were applied over the base.
    other.bytes()[70] = 0x55;  // a reserved byte
    other.bytes()[0] = 0x99;   // identity, not named in the JSON below
    Json json = ToJson(other);
    // The exported deviceType is 0x99, while the base has 17. It is read-only, so leaving it in
    // would make the import fail before raw could be judged.
    json["identity"].erase("deviceType");
    const auto back = FromJson(json, {.base = &base});
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, base);
}

TEST(JsonImport, NullPasswordKeepsTheBasePassword) {
    proto::ModuleConfig base = GoldenBlock();
    // Seven characters and a NUL fill all 8 bytes of the password field.
    base.current()->setLoginPasswordBytes({'h', 'u', 'n', 't', 'e', 'r', '2', 0});
    proto::ModuleConfig edited = GoldenBlock();
    ASSERT_TRUE(Set(edited, "port1.destPort", "9100").ok());
    const Json json = ToJson(edited);  // password null, zero in raw
    ASSERT_TRUE(json["login"]["password"].is_null());

    // null means "not stated". Reading it as an empty password would wipe the module's login when
    // a file exported without secrets is applied to it.
    const auto back = FromJson(json, {.base = &base});
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(back->current()->loginPassword(), "hunter2");
    // Shows that the JSON was applied and the base was not just handed back.
    EXPECT_EQ(back->current()->port(1).destPort(), 9100);

    // Without a base, the zeros of raw are what there is.
    EXPECT_EQ(FromJson(json)->current()->loginPasswordBytes(), proto::DeviceConfig::Credential{});
}

TEST(JsonImport, PasswordTextIsWrittenInFull) {
    const proto::ModuleConfig base = GoldenBlock();
    const auto back = FromJson(Json::parse(R"({"login": {"password": "pw"}})"), {.base = &base});
    ASSERT_TRUE(back.ok()) << back.error().message;
    // "pw" is 70 77, and the other six bytes become zero. Unlike a name, a password is not written
    // over just the start of its field, or "cret" from the old "secret" would stay behind the
    // text.
    EXPECT_EQ(ToHex(back->bytes().subspan(56, 8)), "7077000000000000");
}

TEST(JsonImport, ReadOnlyFieldsAcceptTheirOwnValue) {
    const proto::ModuleConfig base = GoldenBlock();
    // Read-only values are compared by meaning: the address in lower-case digits equals the stored
    // one, so the import accepts it.
    const auto back =
        FromJson(Json::parse(R"({"mac": "00:1a:2b:3c:4d:5e", "identity": {"deviceType": 17, "softwareVersion": 5}})"),
                 {.base = &base});
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, base);
}

// With neither raw nor a base there is nothing to protect: the start is
// zeros and the read-only fields are filled in.
TEST(JsonImport, WithoutRawOrBaseStartsFromZeros) {
    Json json = ToJson(GoldenBlock(), {.withSecrets = true});
    json.erase("raw");
    const auto back = FromJson(json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    // Over a start of zeros the read-only values differ from what is there and are still taken,
    // since there is no module's data they could contradict.
    EXPECT_EQ(ToJson(*back, {.withSecrets = true})["identity"], json["identity"]);
    EXPECT_EQ(back->current()->moduleMac(), GoldenBlock().current()->moduleMac());
    // Record 0's index byte. It stays at the zero it started from.
    EXPECT_EQ(back->bytes()[74], 0);  // port index bytes are not named: zero
}

// ---- refusals --------------------------------------------------------------

struct Refusal {
    const char* what;
    proto::Generation generation;
    std::string path;  // where the value goes; empty: the document itself is the value
    Json value;
    // Compared in full, so a change of wording in the import shows up here.
    std::string message;
};

// googletest finds this through the argument's type and prints the row's short name for a failing
// test instead of the bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

// Each row plants one wrong value in an otherwise correct export, or replaces the whole document,
// and states the exact message that must come back.
class JsonRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JsonRefusal, NamesTheField) {
    const Refusal& r = GetParam();
    const proto::ModuleConfig start = r.generation == proto::Generation::Current ? GoldenBlock() : GoldenRecord();
    // The export carries raw, so every other value agrees with the starting configuration and the
    // planted one is the only problem reported.
    Json json = ToJson(start);
    if (r.path.empty()) {
        // For faults that cannot be planted at a path, such as a document that is an array or has
        // no generation.
        json = r.value;
    } else {
        Put(json, r.path, r.value);
    }
    const auto result = FromJson(json);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, r.message);
}

// The lists appear in messages in this order, the order of the table of values, not sorted.
const std::string kModes = "TCP SERVER, TCP CLIENT, UDP SERVER, UDP CLIENT";
const std::string kRates =
    "300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400, 460800, 921600";

// Numbers sit just outside their range: 65536 for a port, 256 for a byte, 4294967296 (2^32) for a
// 32-bit value. The mode 2 is refused because it differs from the stored one; a number passes only
// if it is already there. In "raw of the other size" only the generation word changes, so 204
// bytes meet a record of 55. The name with a NUL is built with its length, or it would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Table, JsonRefusal,
    ::testing::Values(
        Refusal{"data bits above", proto::Generation::Current, "port1.dataBits", 9, "port1.dataBits: 9 is outside 5-8"},
        Refusal{"data bits below", proto::Generation::Legacy, "dataBits", 4, "dataBits: 4 is outside 5-8"},
        Refusal{"stop bits", proto::Generation::Current, "port2.stopBits", 0, "port2.stopBits: 0 is outside 1-2"},
        Refusal{"port too big", proto::Generation::Current, "port1.localPort", 65536,
                "port1.localPort: 65536 is outside 0-65535"},
        Refusal{"negative port", proto::Generation::Legacy, "destPort", -1, "destPort: -1 is outside 0-65535"},
        Refusal{"retries", proto::Generation::Current, "port2.retryCount", 256,
                "port2.retryCount: 256 is outside 0-255"},
        Refusal{"pack timeout too big", proto::Generation::Current, "port1.packTimeout", 4294967296ULL,
                "port1.packTimeout: 4294967296 is outside 0-4294967295"},
        Refusal{"fraction", proto::Generation::Current, "port1.packLength", 1.5,
                "port1.packLength: expected a whole number, not 1.5"},
        Refusal{"number as text", proto::Generation::Current, "port1.destPort", "80",
                "port1.destPort: expected a number"},
        Refusal{"rate", proto::Generation::Current, "port2.baudRate", 500,
                "port2.baudRate: 500 is not one of " + kRates},
        Refusal{"mode name", proto::Generation::Current, "port1.mode", "TCP",
                "port1.mode: \"TCP\" is not one of " + kModes},
        Refusal{"mode number", proto::Generation::Legacy, "mode", 2, "mode: 2 is not one of " + kModes},
        Refusal{"parity", proto::Generation::Current, "port1.parity", "none ",
                "port1.parity: \"none \" is not one of Odd, Even, Mark, Space, None"},
        Refusal{"switch", proto::Generation::Current, "dhcp", "yes", "dhcp: expected true or false"},
        Refusal{"address", proto::Generation::Current, "ip", "10.0.0",
                "ip: \"10.0.0\" is not an IPv4 address such as 192.168.1.10"},
        Refusal{"address octet", proto::Generation::Legacy, "gateway", "10.0.0.256",
                "gateway: \"10.0.0.256\" is not an IPv4 address such as 192.168.1.10"},
        Refusal{"name", proto::Generation::Current, "name", std::string(21, 'n'),
                "name: text too long (21 bytes in the modules' code page, at most 20)"},
        Refusal{"legacy name", proto::Generation::Legacy, "name", std::string(22, 'n'),
                "name: text too long (22 bytes in the modules' code page, at most 20)"},
        Refusal{"domain", proto::Generation::Current, "port2.destDomain", std::string(34, 'd'),
                "port2.destDomain: text too long (34 bytes in the modules' code page, at most 33)"},
        Refusal{"user", proto::Generation::Current, "login.user", "administrator",
                "login.user: text too long (13 bytes in the modules' code page, at most 7)"},
        Refusal{"password", proto::Generation::Current, "login.password", "123456789",
                "login.password: text too long (9 bytes in the modules' code page, at most 7)"},
        Refusal{"NUL in a text", proto::Generation::Current, "name", std::string("a\0b", 3),
                "name: text contains a NUL character"},
        Refusal{"text as number", proto::Generation::Current, "name", 5, "name: expected a text"},
        Refusal{"MAC", proto::Generation::Current, "mac", "00:1A:2B:3C:4D:5F",
                "mac: read-only; the module reports 00:1A:2B:3C:4D:5E, not 00:1A:2B:3C:4D:5F"},
        Refusal{"identity", proto::Generation::Current, "identity.serialNumber", 7,
                "identity.serialNumber: read-only; the module reports 3, not 7"},
        Refusal{"unknown in a group", proto::Generation::Current, "port1.foo", 1, "unknown field \"port1.foo\""},
        Refusal{"unknown at the top", proto::Generation::Current, "foo", 1, "unknown field \"foo\""},
        Refusal{"dotted name at the top", proto::Generation::Current, "",
                Json::parse(R"({"generation": "current", "port1.mode": "TCP SERVER"})"),
                "unknown field \"port1.mode\""},
        Refusal{"other generation's field", proto::Generation::Legacy, "dhcp", true,
                "unknown field \"dhcp\" (only current modules have it)"},
        Refusal{"group that is no object", proto::Generation::Current, "port1", 5, "port1: expected an object"},
        Refusal{"generation word", proto::Generation::Current, "generation", "new",
                "generation: expected \"current\" or \"legacy\""},
        Refusal{"no generation", proto::Generation::Current, "", Json::parse(R"({"name": "x"})"),
                "generation: missing (\"current\" or \"legacy\")"},
        Refusal{"raw of the other size", proto::Generation::Current, "generation", "legacy",
                "raw: 204 bytes; a legacy module's configuration has 55"},
        Refusal{"raw not hex", proto::Generation::Legacy, "raw", "zz",
                "raw: expected an even number of hexadecimal digits"},
        Refusal{"not an object", proto::Generation::Current, "", Json::array(), "expected a JSON object"}));

TEST(JsonRefusals, EveryProblemIsReportedOnItsOwnLine) {
    Json json = ToJson(GoldenBlock());
    // The faults are planted in another order than they are reported in. Known fields come first,
    // in the order of the field table, so dhcp stands before port1, and unknown names follow at
    // the end.
    json["port1"]["dataBits"] = 9;
    json["port2"]["bogus"] = 1;
    // A switch takes only true or false; 1 is not converted.
    json["dhcp"] = 1;
    const auto result = FromJson(json);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              "dhcp: expected true or false\n"
              "port1.dataBits: 9 is outside 5-8\n"
              "unknown field \"port2.bogus\"");
}

// The parser alone would keep the last of two equal keys without a word.
TEST(JsonRefusals, AKeyGivenTwiceIsRefusedByName) {
    struct Case {
        const char* text;
        const char* key;  // "" = accepted
    };
    // Only a repeat inside one object counts: port1 and port2 may both have dataBits, and so may
    // two elements of an array. The name reported is the dotted path without an array index, so
    // the second mac of the second module is "modules.mac".
    for (const Case& c :
         {Case{R"({"name": "a", "name": "b"})", "name"},
          Case{R"({"port1": {"baudRate": 9600, "dataBits": 8, "baudRate": 300}})", "port1.baudRate"},
          Case{R"({"modules": [{"mac": "x"}, {"mac": "y", "ip": "1", "mac": "z"}]})", "modules.mac"},
          Case{R"({"port1": {"dataBits": 8}, "port2": {"dataBits": 8}})", ""}, Case{R"([{"a": 1}, {"a": 1}])", ""}}) {
        // The repeat has to be caught while the text is parsed: in the finished value only one of
        // the two keys is left, and FromJson could no longer tell.
        const auto r = ParseJson(c.text);
        if (std::string_view(c.key).empty()) {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().message;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message, std::string("the key \"") + c.key + "\" is given twice");
    }
}

TEST(JsonRefusals, BaseOfTheOtherGenerationIsRefused) {
    const proto::ModuleConfig base = GoldenRecord();
    // Both sides are valid by themselves. The fields and sizes of the two generations differ, so
    // the import stops with this single message instead of listing each field that does not fit.
    const auto result = FromJson(ToJson(GoldenBlock()), {.base = &base});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message,
              "generation: the JSON is for a current module, the configuration it applies to is of a legacy module");
}

}  // namespace
}  // namespace orb::config
