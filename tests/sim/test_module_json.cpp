// Modules from a JSON description, and the refusals that name the problem.
#include <gtest/gtest.h>

#include <stdexcept>

#include "protocol/mac.h"
#include "sim/module.h"

namespace orb::test {
namespace {

// Checks how ModulesFromJson turns a scenario's text into simulated modules: names, addresses, raw
// records, serial devices and single settings. Good input is read back through the module's
// accessors, and bad input must raise a runtime_error whose text names the problem. The
// description may be an object with a "modules" array or the bare array, and both forms are used
// here.
TEST(ModuleJson, EntriesSetTheirFieldsAndTheFactoryCopy) {
    const auto modules = sim::ModulesFromJson(R"({"modules": [
        {"generation": "current", "mac": "02:00:00:00:00:0A", "ip": "192.168.1.200", "name": "Pump",
         "version": 16, "searchLength": 5},
        {"generation": "legacy", "mac": "02:00:00:00:00:0b", "ip": "10.1.2.3", "name": "Old"}]})");
    ASSERT_EQ(modules.size(), 2u);
    const auto& c = modules[0];
    EXPECT_FALSE(c.isLegacy());
    EXPECT_EQ(proto::FormatMac(c.mac), "02:00:00:00:00:0A");
    // The MAC is held twice, in the module and inside its configuration record, and the two have
    // to agree.
    EXPECT_EQ(c.config.moduleMac(), c.mac);
    EXPECT_EQ(c.name(), "Pump");
    EXPECT_EQ(c.ip(), (proto::Ipv4{192, 168, 1, 200}));
    EXPECT_EQ(c.version, 16);
    EXPECT_EQ(c.searchLength, 5);
    // What the JSON sets is also the factory state, so a factory reset returns to the scenario's
    // values and not to built-in defaults.
    EXPECT_EQ(c.factoryConfig, c.config);
    const auto& l = modules[1];
    EXPECT_TRUE(l.isLegacy());
    // Written with a small b in the JSON; FormatMac prints capitals.
    EXPECT_EQ(proto::FormatMac(l.mac), "02:00:00:00:00:0B");
    EXPECT_EQ(l.name(), "Old");
    EXPECT_EQ(l.factoryLegacy, l.legacy);
}

// A scenario's names are written as the tool writes them: GB18030, so a
// search shows them as typed.
TEST(ModuleJson, NamesAreStoredInTheModulesCodePage) {
    const auto modules = sim::ModulesFromJson(R"([{"generation": "current", "name": "专业"},
                                                  {"generation": "legacy", "name": "旧门"}])");
    ASSERT_EQ(modules.size(), 2u);
    // Two characters at two bytes each, four in all; the same name in the JSON's UTF-8 takes six.
    EXPECT_EQ(modules[0].name(), "\xd7\xa8\xd2\xb5");
    EXPECT_EQ(modules[1].name(), "\xbe\xc9\xc3\xc5");
}

TEST(ModuleJson, ConfigHexGivesTheWholeRecord) {
    std::string hex;
    for (int i = 0; i < 55; ++i) hex += "41";
    // Two hex digits make a byte, so byte 20 starts at character 40. The name fills bytes 0 to 19
    // and ends at this zero.
    hex.replace(20 * 2, 2, "00");  // a 20-byte name and its NUL
    const auto modules = sim::ModulesFromJson(R"([{"generation": "legacy", "configHex": ")" + hex + R"("}])");
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].name(), std::string(20, 'A'));
    // The last of the 55 bytes shows that the record is kept whole, including what follows the
    // name's NUL.
    EXPECT_EQ(modules[0].legacy.bytes()[54], 0x41);
}

TEST(ModuleJson, SerialDevicesAndSettingsByFieldName) {
    // The first entry gives no generation and becomes a current module.
    const auto modules = sim::ModulesFromJson(R"([
        {"serial": {"port1": "loopback", "port2": "9600 7E1"},
         "set": {"port1.mode": "TCP CLIENT", "port1.destPort": 7001, "port2.baudRate": 9600}},
        {"generation": "legacy", "serial": {"port1": "none"}, "set": {"localPort": 4001}}])");
    ASSERT_EQ(modules.size(), 2u);
    const auto& c = modules[0];
    // serial is indexed in the order of the names, so port1 is 0 and port2 is 1. The
    // configuration's records run the other way: port1 is record 1 and port2 is record 0, as the
    // checks below show.
    EXPECT_EQ(c.serial[0]->kind, sim::SerialDevice::Kind::Loopback);
    EXPECT_EQ(proto::FormatFraming(c.serial[1]->framing), "9600 7E1");
    EXPECT_EQ(c.config.port(1).netMode(), static_cast<std::uint8_t>(proto::NetMode::TcpClient));  // "port1": record 1
    EXPECT_EQ(c.config.port(1).destPort(), 7001);
    EXPECT_EQ(c.config.port(0).baudRate(), 9600u);
    EXPECT_EQ(c.factoryConfig, c.config) << "settings are the module's factory state too";
    EXPECT_EQ(modules[1].serial[0]->kind, sim::SerialDevice::Kind::Silent);
    // A legacy module has a single port, so its second slot stays empty.
    EXPECT_FALSE(modules[1].serial[1]);
    EXPECT_EQ(modules[1].legacy.localPort(), 4001);
}

TEST(ModuleJson, BadEntriesAreRefusedWithTheReason) {
    struct Bad {
        const char* json;
        const char* reason;
    };
    // Each reason is only a part of the expected message, so wording around it may change. With no
    // generation given, the one-byte configHex is measured against the current record's 204 bytes,
    // and the name is refused for its 27 characters against a limit of 20.
    for (const Bad& b :
         {Bad{"{", "not valid JSON"}, Bad{R"({"modules": 3})", "array"},
          Bad{R"([{"generation": "future"}])", "generation"}, Bad{R"([{"mac": "02-00-00-00-00-01"}])", "mac"},
          Bad{R"([{"ip": "300.1.1.1"}])", "ip"}, Bad{R"([{"name": "a name that is far too long"}])", "20 bytes"},
          Bad{R"([{"searchLength": 300}])", "searchLength"}, Bad{R"([{"configHex": "00"}])", "204 bytes"},
          Bad{R"([{"version": "x"}])", "bad module entry"},
          Bad{R"([{"serial": {"port1": "echo"}}])", "none, loopback or a framing"},
          Bad{R"([{"serial": {"port3": "loopback"}}])", "no port port3"},
          Bad{R"([{"generation": "legacy", "serial": {"port2": "loopback"}}])", "no port port2"},
          Bad{R"([{"set": {"port1.dataBits": 9}}])", "port1.dataBits"},
          Bad{R"([{"set": {"port9.mode": "TCP SERVER"}}])", "unknown field"}}) {
        // Adds the JSON to any failure below, since the loop's cases share the same lines.
        SCOPED_TRACE(b.json);
        try {
            sim::ModulesFromJson(b.json);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // An exception of another type is not caught here and fails the test by itself.
            EXPECT_NE(std::string(e.what()).find(b.reason), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace orb::test
