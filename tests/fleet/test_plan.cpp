// Plans are checked whole before anything is sent: every problem is found,
// each named by its place.
#include <gtest/gtest.h>

#include <map>

#include "fleet/copy_plan.h"
#include "fleet/plan.h"
#include "protocol/mac.h"

namespace orb::fleet {
namespace {

using config::Json;

// Runs plan text and on-screen configurations through the fleet planning functions and checks the
// results, without sending anything. JSON goes through ParsePlan, which yields either a plan or an
// error text. A good plan is then applied to a blank module configuration by PlannedConfig, while
// CheckOverrides judges a module's own settings against its generation. CopyPlan builds the same
// kind of plan from an existing configuration, so its result is fed to PlannedConfig too. Two
// tables drive the parameterised suites, and the single tests cover what needs more than one
// check. Each test builds its own plan, so their order does not matter.
struct BadPlan {
    const char* name;
    const char* json;
    const char* message;  // a line of the error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadPlan.
// Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const BadPlan& c, std::ostream* os) { *os << c.name; }

class BadPlans : public ::testing::TestWithParam<BadPlan> {};

TEST_P(BadPlans, AreRefusedNamingThePlace) {
    const auto plan = ParsePlan(Json::parse(GetParam().json));
    // An ASSERT, not an EXPECT: the next line reads error(), which needs a failed result.
    ASSERT_FALSE(plan.ok());
    // A substring search, because the error may hold more text than the row quotes; "read-only" is
    // enough for its row.
    EXPECT_NE(plan.error().message.find(GetParam().message), std::string::npos) << plan.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Plan, BadPlans,
    ::testing::Values(
        BadPlan{"UnknownField", R"({"select":"all","defaults":{"port1.speed":1}})",
                R"(defaults."port1.speed": unknown field "port1.speed")"},
        BadPlan{"ValueOutOfRange", R"({"select":"all","defaults":{"port1":{"dataBits":9}}})",
                R"(defaults."port1.dataBits": port1.dataBits: 9 is outside 5-8)"},
        BadPlan{"ReadOnly", R"({"select":"all","defaults":{"identity.serialNumber":3}})", "read-only"},
        BadPlan{"TextTooLong", R"({"modules":{"02:00:01:00:00:00":{"name":"abcdefghijklmnopqrstu"}}})",
                R"(modules."02:00:01:00:00:00"."name")"},
        BadPlan{"NotAMac", R"({"modules":{"02:00:01:00:00":{"name":"x"}}})", R"("02:00:01:00:00" is not a MAC)"},
        BadPlan{"BadSelect", R"({"select":["nope"],"defaults":{"dhcp":true}})", R"(select: "nope" is not a MAC)"},
        BadPlan{"BadScope", R"({"select":"all","scope":"port3"})", "scope: \"port3\" is not one of"},
        BadPlan{"UnknownKey", R"({"select":"all","default":{}})", R"(unknown key "default")"},
        BadPlan{"OverrideNotSelected",
                R"({"select":["02:00:01:00:00:01"],"modules":{"02:00:01:00:00:00":{"name":"x"}}})", "not selected"},
        BadPlan{"NothingSelected", R"({"defaults":{"dhcp":true}})", "no module selected"},
        BadPlan{"GatewayStartsWith0", R"({"select":"all","defaults":{"gateway":"0.0.0.0"}})",
                R"(defaults."gateway": 0.0.0.0: the first number must not be 0)"},
        BadPlan{"NoMask", R"({"select":"all","defaults":{"mask":"255.0.255.0"}})",
                R"(defaults."mask": 255.0.255.0: not a subnet mask)"},
        BadPlan{"MulticastIp", R"({"modules":{"02:00:01:00:00:00":{"ip":"224.0.0.1"}}})",
                R"(modules."02:00:01:00:00:00"."ip": 224.0.0.1: a multicast address)"},
        BadPlan{"OutsideItsScope", R"({"select":"all","scope":"port1","defaults":{"name":"x"}})",
                R"(defaults."name": not written by scope port1 (it writes bytes 139-203 of the block))"},
        BadPlan{"OtherPortOutsideItsScope", R"({"select":"all","scope":"basic","defaults":{"port2.baudRate":9600}})",
                R"(defaults."port2.baudRate": not written by scope basic)"},
        BadPlan{"TwoModulesOneIp",
                R"({"modules":{"02:00:01:00:00:00":{"ip":"10.0.0.5"},"02:00:01:00:00:01":{"ip":"10.000.0.5"}}})",
                R"(modules."02:00:01:00:00:01"."ip": 10.0.0.5 would be the IP of 2 modules)"},
        BadPlan{"OneDefaultIpForTwoModules",
                R"({"select":["02:00:01:00:00:00","02:00:01:00:00:01"],"defaults":{"ip":"10.0.0.5"}})",
                R"(defaults."ip": 10.0.0.5 would be the IP of 2 modules (02:00:01:00:00:00, 02:00:01:00:00:01))"},
        BadPlan{"TargetsNotAList", R"({"select":"all","targets":"10.1.0.0/24"})", "targets: a list of addresses"},
        BadPlan{"TargetsEmpty", R"({"select":"all","targets":[]})", "targets: a list of addresses"},
        BadPlan{"TargetTooWide", R"({"select":"all","targets":["10.1.0.7","10.2.0.0/19"]})",
                R"(targets[1]: "10.2.0.0/19" is too wide: a range may be at most /20)"},
        BadPlan{"TargetNotText", R"({"select":"all","targets":[17]})", "targets[0]: 17 is not a text"},
        BadPlan{"TargetNoAddress", R"({"select":"all","targets":["10.1.0.300"]})",
                R"(targets[0]: "10.1.0.300" is no IPv4 address)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plan, AScopeAllowsWhatItWritesAndLegacyFieldsAlways) {
    // A legacy module takes its whole record whatever the scope.
    const auto plan = ParsePlan(Json::parse(
        R"({"select":"all","scope":"port2","defaults":{"port2.baudRate":9600,"port2Enabled":true,"name":"x"}})"));
    ASSERT_FALSE(plan.ok());
    // The whole message is compared, not a part of it, which proves that "name" is the sole
    // complaint: port2.baudRate and port2Enabled both pass under scope port2.
    EXPECT_EQ(plan.error().message,
              R"(defaults."name": not written by scope port2 (it writes bytes 74-138 of the block))");
    // "baudRate" without a port prefix is the legacy field, so scope port1 does not rule it out.
    EXPECT_TRUE(ParsePlan(Json::parse(R"({"select":"all","scope":"port1","defaults":{"baudRate":9600}})")).ok());
}

TEST(Plan, TargetsAreReadInOrderAndNamesAreLeftForTheCommandToResolve) {
    const auto plan =
        ParsePlan(Json::parse(R"({"select":"all","targets":["10.1.0.77/28","10.2.0.9","site-b.example"]})"));
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    // Stops the test on a wrong count, since the lines below index the first three entries.
    ASSERT_EQ(plan->targets.size(), 3u);
    // The host bits are cleared: /28 keeps the top four bits of the last byte, and 77 & 240 = 64.
    EXPECT_EQ(net::Ipv4Text(plan->targets[0].network), "10.1.0.64");
    EXPECT_EQ(plan->targets[0].prefix, 28);
    // A plain address becomes a range of one, prefix 32.
    EXPECT_EQ(plan->targets[1].prefix, 32);
    EXPECT_EQ(plan->targets[2].name, "site-b.example");
    EXPECT_TRUE(ParsePlan(Json::parse(R"({"select":"all"})"))->targets.empty());  // broadcast
}

TEST(Plan, EveryProblemIsReportedAtOnce) {
    const auto plan = ParsePlan(Json::parse(R"({"select":"all","defaults":{"port1.dataBits":9,"nope":1}})"));
    ASSERT_FALSE(plan.ok());
    // The two faults differ in kind, a value outside 5-8 and an unknown field, so a parser that
    // stopped at the first would fail one of these two checks.
    EXPECT_NE(plan.error().message.find("dataBits"), std::string::npos);
    EXPECT_NE(plan.error().message.find("nope"), std::string::npos);
}

TEST(Plan, DefaultsOfEitherGenerationAndOverridesMakeThePlannedConfiguration) {
    const auto plan = ParsePlan(Json::parse(R"({
        "defaults": {"port1": {"baudRate": 115200}, "baudRate": 9600, "dhcp": false},
        "modules": {"02-00-01-00-00-0a": {"name": "Line-3", "ip": "10.0.0.5"}}})"));
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    const proto::Mac mac = *proto::ParseMacText("02:00:01:00:00:0A");
    // The plan has no "select", so being listed under "modules" is what selects the module. Dashes
    // with small letters and colons with capitals give the same address once parsed.
    ASSERT_EQ(plan->selected, std::vector<proto::Mac>{mac});

    std::vector<const config::Field*> fields;
    // Settings are laid over the blank configuration passed in. The last argument is optional and
    // collects the fields that were applied; the legacy call below leaves it out.
    const auto current = PlannedConfig(*plan, mac, proto::ModuleConfig::Blank(proto::Generation::Current), &fields);
    ASSERT_TRUE(current.ok()) << current.error().message;
    EXPECT_EQ(current->current()->port(1).baudRate(), 115200u);  // "port1" is record 1
    EXPECT_EQ(current->current()->moduleName(), "Line-3");
    EXPECT_EQ(fields.size(), 4u);  // port1.baudRate, dhcp, name, ip; the legacy default is skipped

    // The same plan now serves the other generation: the plain baudRate of 9600 applies, and
    // defaults such as dhcp, which a legacy module lacks, must not make it fail.
    const auto legacy = PlannedConfig(*plan, mac, proto::ModuleConfig::Blank(proto::Generation::Legacy));
    ASSERT_TRUE(legacy.ok()) << legacy.error().message;
    EXPECT_EQ(legacy->legacy()->baudRate(), 9600u);
    // Passes although the defaults hold dhcp, so just the module's own settings are judged here.
    EXPECT_TRUE(CheckOverrides(*plan, mac, proto::Generation::Legacy).ok());  // name and ip exist there too
}

TEST(Plan, AModulesOwnFieldMustFitItsGeneration) {
    const auto plan = ParsePlan(Json::parse(R"({"modules": {"02:00:01:00:00:0A": {"dhcp": true}}})"));
    // Parsing succeeds because the plan does not say which generation the module is; the misfit
    // shows up once CheckOverrides is given one. A default that does not fit is skipped, but a
    // module's own setting is an error.
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    const auto st = CheckOverrides(*plan, plan->selected[0], proto::Generation::Legacy);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().message.find(R"(modules."02:00:01:00:00:0A"."dhcp")"), std::string::npos)
        << st.error().message;
}

// ---- copying the configuration on screen to many modules ---------------------------

struct CopyCase {
    const char* name;
    // kCopyBasic, kCopyPort1 and kCopyPort2 combined with bitwise OR.
    std::uint8_t parts;
    // The scope the plan must end up with. A single part gives its own scope; the rows that
    // combine parts expect "all", even when port 2 is left out.
    std::string scope;
    std::vector<std::string> someCopied;   // among the defaults
    std::vector<std::string> neverCopied;  // each module's own, or another part's
};

class CopyPlans : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyPlans, CopyTheChosenPartsButNotWhatIsEachModulesOwn) {
    const CopyCase& c = GetParam();
    auto source = proto::ModuleConfig::Blank(proto::Generation::Current);
    // The one value changed from the blank source, so the checks below can follow it into the plan
    // and on to a legacy module.
    source.current()->port(1).setBaudRate(115200);
    const std::vector<proto::Mac> macs{*proto::ParseMacText("02:00:01:00:00:0A"),
                                       *proto::ParseMacText("02:00:01:00:00:0B")};
    const auto plan = CopyPlan(source, c.parts, macs);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->scope, c.scope);
    // Compares order as well as content.
    EXPECT_EQ(plan->selected, macs);
    std::map<std::string, Json> defaults;
    // Keyed by field name so that presence and value can be looked up; a repeated field would keep
    // its last value.
    for (const Setting& s : plan->defaults) defaults[s.field] = s.value;
    // The field is streamed into the failure text because the loop would otherwise hide which one
    // was missing.
    for (const std::string& f : c.someCopied) EXPECT_TRUE(defaults.count(f)) << f;
    for (const std::string& f : c.neverCopied) EXPECT_FALSE(defaults.count(f)) << f;
    // True for the rows that copy port 1. The Port2 row skips this block, and its list demands
    // that the legacy baudRate is absent too.
    if (defaults.count("port1.baudRate")) {
        EXPECT_EQ(defaults["port1.baudRate"], 115200);
        EXPECT_EQ(defaults["baudRate"], 115200);  // the legacy port takes port 1's rate
        const auto legacy = PlannedConfig(*plan, macs[0], proto::ModuleConfig::Blank(proto::Generation::Legacy));
        ASSERT_TRUE(legacy.ok()) << legacy.error().message;
        EXPECT_EQ(legacy->legacy()->baudRate(), 115200u);
    }
}

// Used by the row that copies all three parts, so a field missing there was held back on purpose
// and not merely left out with its part. Copying "ip" to two modules would cause the very clash
// that BadPlans expects to be refused.
const std::vector<std::string> kOwn{"name", "ip", "mask", "gateway", "mac", "login.password"};

// port2Enabled counts as port 2's although its name lacks the "port2." prefix, so the Basic row
// must not copy it. The prefix "Plan" can be used twice because the suite name is joined to it.
INSTANTIATE_TEST_SUITE_P(
    Plan, CopyPlans,
    ::testing::Values(
        CopyCase{"Basic", kCopyBasic, "basic", {"dhcp", "serialNegotiation"}, {"port1.baudRate", "port2Enabled"}},
        CopyCase{"Port1", kCopyPort1, "port1", {"port1.baudRate", "port1.destPort"}, {"dhcp", "port2.baudRate"}},
        CopyCase{"Port2", kCopyPort2, "port2", {"port2.baudRate"}, {"port1.baudRate", "baudRate"}},
        CopyCase{"BasicAndPort1", kCopyBasic | kCopyPort1, "all", {"dhcp", "port1.mode"}, {"port2.mode"}},
        CopyCase{
            "Everything", kCopyBasic | kCopyPort1 | kCopyPort2, "all", {"dhcp", "port1.mode", "port2.mode"}, kOwn}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Plan, CopyingNothingOrToNoModuleIsRefused) {
    const auto source = proto::ModuleConfig::Blank(proto::Generation::Current);
    const proto::Mac mac = *proto::ParseMacText("02:00:01:00:00:0A");
    // Each call has one thing wrong: here no part is chosen but a module is given, and below a
    // part is chosen but the module list is empty. The span views mac in place, without a copy.
    EXPECT_FALSE(CopyPlan(source, 0, std::span(&mac, 1)).ok());
    EXPECT_FALSE(CopyPlan(source, kCopyPort1, {}).ok());
}

}  // namespace
}  // namespace orb::fleet
