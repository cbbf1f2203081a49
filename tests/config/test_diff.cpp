// What changes: named fields by their shown values, other bytes one by one,
// passwords never shown.
#include <gtest/gtest.h>

#include "config/diff.h"
#include "config/fields.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

std::vector<std::string> Lines(const proto::ModuleConfig& before, const proto::ModuleConfig& after) {
    const auto changes = Diff(before, after);
    EXPECT_TRUE(changes.ok()) << changes.error().message;
    std::vector<std::string> out;
    for (const Change& c : *changes) out.push_back(FormatChange(c));
    return out;
}

TEST(Diff, SameConfigurationHasNoChanges) {
    EXPECT_TRUE(Lines(test::GoldenBlock(), test::GoldenBlock()).empty());
    EXPECT_TRUE(Lines(test::GoldenRecord(), test::GoldenRecord()).empty());
}

TEST(Diff, NamedFieldsInTableOrderThenBytes) {
    const proto::ModuleConfig before = test::GoldenBlock();
    proto::ModuleConfig after = before;
    ASSERT_TRUE(Set(after, "port2.baudRate", "115200").ok());
    ASSERT_TRUE(Set(after, "name", "Line-3").ok());
    ASSERT_TRUE(Set(after, "port1.mode", "UDP CLIENT").ok());
    ASSERT_TRUE(Set(after, "dhcp", "true").ok());
    after.bytes()[70] = 0x01;   // reserved
    after.bytes()[130] = 0x01;  // record 0's domain, after its NUL
    after.bytes()[139] = 0x07;  // record 1's own index, which no field names
    EXPECT_EQ(Lines(before, after), (std::vector<std::string>{
                                        "name: \"Line-2\" -> \"Line-3\"",
                                        "dhcp: false -> true",
                                        "port1.mode: TCP SERVER -> UDP CLIENT",
                                        "port2.baudRate: 9600 -> 115200",
                                        "raw[70]: 0x00 -> 0x01",
                                        "raw[130]: 0x00 -> 0x01",
                                        "raw[139]: 0x01 -> 0x07",
                                    }));
}

// A byte change that shows no different value is still a change.
TEST(Diff, SwitchStoredAsTwoBecomingOneIsAByte) {
    proto::ModuleConfig before = test::GoldenBlock();
    before.bytes()[65] = 2;  // serial negotiation, on either way
    const proto::ModuleConfig after = test::GoldenBlock();
    EXPECT_EQ(Lines(before, after), std::vector<std::string>{"raw[65]: 0x02 -> 0x01"});
}

TEST(Diff, PasswordsAreNeverShown) {
    const proto::ModuleConfig before = test::GoldenBlock();  // password "secret"
    proto::ModuleConfig after = before;
    ASSERT_TRUE(Set(after, "login.password", "hunter2").ok());
    EXPECT_EQ(Lines(before, after), std::vector<std::string>{"login.password: (changed)"});

    // Bytes after the password's NUL: still nothing of it printed.
    proto::ModuleConfig tail = before;
    tail.bytes()[63] = 'x';
    const auto lines = Lines(before, tail);
    EXPECT_EQ(lines, std::vector<std::string>{"raw[63]: (changed)"});
}

TEST(Diff, OutOfListValuesShowAsNumbers) {
    const proto::ModuleConfig before = test::GoldenRecord();
    proto::ModuleConfig after = before;
    after.legacy()->setBaudRate(500);
    after.legacy()->setNetMode(7);
    EXPECT_EQ(Lines(before, after), (std::vector<std::string>{"mode: TCP CLIENT -> 7", "baudRate: 115200 -> 500"}));
}

TEST(Diff, GenerationsDoNotMix) {
    const auto r = Diff(test::GoldenBlock(), test::GoldenRecord());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "cannot compare a current module's configuration with a legacy module's");
}

}  // namespace
}  // namespace orb::config
