// The command line's pure parts: option parsing, MAC arguments, the choice of
// the adapter, the output helpers and the commands' help texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/fix_words.h"
#include "cli/help_fragments.h"
#include "cli/host_adapters.h"
#include "cli/mac_arg.h"
#include "cli/options.h"
#include "config/fields.h"
#include "doctor/doctor.h"
#include "serial/data_path.h"
#include "serial/probe.h"

namespace orb::cli {
namespace {

// After the names, the fields are the short letter (0 for none), whether a value is taken, and
// whether the option may repeat. The cases below lean on these flags: json refuses a value, set
// may repeat, output needs a value.
constexpr OptionDef kSpecs[] = {
    kAdapterOption, kHelpOption, {"json", 0, false, false}, {"set", 0, true, true}, {"output", 'o', true, false}};

// One command line and the outcome expected from it. When error is set, the fields after it are
// not looked at.
struct ParseCase {
    std::string name;
    std::vector<std::string> args;
    std::string error;  // "" when accepted
    std::vector<std::string> positionals;
    // "" also stands for a command line without -a, since the test reads a missing value as "".
    std::string adapter;  // the -a value
    // The --set values in the order they were given.
    std::vector<std::string> sets;
};

class ParseArgsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseArgsTest, ParsesOrNamesTheOption) {
    const ParseCase& c = GetParam();
    auto parsed = ParseArgs(c.args, kSpecs);
    // A refused command line has no parsed value to look into, so the case ends once the whole
    // message has matched.
    if (!c.error.empty()) {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error().message, c.error);
        return;
    }
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->positionals(), c.positionals);
    EXPECT_EQ(parsed->Get("adapter").value_or(""), c.adapter);
    EXPECT_EQ(parsed->All("set"), c.sets);
}

// A joined long value starts after the first equals sign, so --set=port1.destPort=1 yields
// port1.destPort=1. In GivenTwice, -a and --adapter count as the same option, and the message
// names the spelling that came second. The lambda makes each case's name part of its test name, so
// names must be unique and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgsTest,
    ::testing::Values(
        ParseCase{"MacThenShortAdapter", {"02:00:00:00:00:01", "-a", "eth0"}, "", {"02:00:00:00:00:01"}, "eth0", {}},
        ParseCase{"ShortAdapterJoined", {"-aeth1", "x"}, "", {"x"}, "eth1", {}},
        ParseCase{"LongAdapterWithEquals", {"--adapter=10.0.0.2", "x"}, "", {"x"}, "10.0.0.2", {}},
        ParseCase{"RepeatedSetKeepsOrder",
                  {"--set", "name=a=b", "--set=port1.destPort=1", "m"},
                  "",
                  {"m"},
                  "",
                  {"name=a=b", "port1.destPort=1"}},
        // A value that looks like an option is still the option's value.
        ParseCase{"ValueLikeAnOption", {"--set", "-x", "m"}, "", {"m"}, "", {"-x"}},
        ParseCase{"DoubleDashEndsOptions", {"--", "-file.cfg", "--json"}, "", {"-file.cfg", "--json"}, "", {}},
        ParseCase{"LoneDashIsAnArgument", {"-", "x"}, "", {"-", "x"}, "", {}},
        ParseCase{"UnknownLong", {"--bogus"}, "unknown option --bogus", {}, "", {}},
        ParseCase{"UnknownShort", {"-z"}, "unknown option -z", {}, "", {}},
        ParseCase{"ShortMissingValue", {"-a"}, "-a: needs a value", {}, "", {}},
        ParseCase{"LongMissingValue", {"--output"}, "--output: needs a value", {}, "", {}},
        ParseCase{"FlagWithValue", {"--json=yes"}, "--json: takes no value", {}, "", {}},
        ParseCase{"GivenTwice", {"-a", "x", "--adapter", "y"}, "--adapter: given more than once", {}, "", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Both ends of the range are accepted: 0 and 120 pass, while -0.5 and 120.5 do not. The whole text
// must be a number, so a leading space or a trailing unit is refused. 2.5 lies in range and fails
// because a whole number was asked for.
TEST(ParseNumber, TakesOnlyFiniteNumbersInRange) {
    struct Case {
        const char* text;
        bool whole;
        std::optional<double> value;
    };
    // NaN needs its own cases because it compares false with both bounds, so a plain "below low or
    // above high" test would let it through. 1e999 is too large for a double.
    for (const Case& c :
         {Case{"5", false, 5.0}, Case{"0", false, 0.0}, Case{"120", false, 120.0}, Case{"0.25", false, 0.25},
          Case{"1e1", false, 10.0}, Case{"64", true, 64.0}, Case{"nan", false, std::nullopt},
          Case{"NAN", false, std::nullopt}, Case{"inf", false, std::nullopt}, Case{"-inf", false, std::nullopt},
          Case{"1e999", false, std::nullopt}, Case{"-0.5", false, std::nullopt}, Case{"120.5", false, std::nullopt},
          Case{"", false, std::nullopt}, Case{" 5", false, std::nullopt}, Case{"5s", false, std::nullopt},
          Case{"2.5", true, std::nullopt}}) {
        // Exact comparison is sound here, as the accepted values, 0.25 among them, have exact
        // binary forms.
        EXPECT_EQ(ParseNumber(c.text, 0, 120, c.whole), c.value) << c.text;
    }
}

TEST(MacArgument, TakesColonsOrDashesInAnyCase) {
    const proto::Mac want{0x02, 0x0d, 0xab, 0x00, 0xff, 0x01};
    // The last text mixes colons, dashes and letter case in one address, so the separators need
    // not match each other.
    for (const char* text : {"02:0d:ab:00:ff:01", "02-0D-AB-00-FF-01", "02:0D-ab:00-Ff:01"}) {
        const auto mac = ParseMacArg(text);
        ASSERT_TRUE(mac) << text;
        EXPECT_EQ(*mac, want) << text;
    }
}

TEST(MacArgument, RefusesAnythingElseAndQuotesIt) {
    // Several of these have the 17 characters of a proper address, such as "020d:ab:00:ff:01:" and
    // "2:0d:ab:00:ff:01x", so a check of the length alone would accept them. The position of each
    // separator and digit counts.
    for (const char* text : {"", "02:0d:ab:00:ff", "02:0d:ab:00:ff:01:", "02:0d:ab:00:ff:0g",
                             "020d:ab:00:ff:01:", "02.0d.ab.00.ff.01", " 02:0d:ab:00:ff:01", "2:0d:ab:00:ff:01x"}) {
        EXPECT_FALSE(ParseMacArg(text)) << text;
    }
    // ParseMacArg just yields no value, while MacArgument returns an error for the user. The
    // search text includes the quote marks, so the input must appear quoted.
    const auto refused = MacArgument("02:0d");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("\"02:0d\""), std::string::npos);
}

// All adapters made here share one hardware address and a /24 prefix, so tests tell them apart by
// name and IPv4 address. The adapter tables expected below contain both shared values.
net::Adapter MakeAdapter(const std::string& name, const std::string& ip) {
    net::Adapter h;
    h.name = name;
    h.description = name;
    h.ipv4 = ip;
    h.hardwareAddress = {0x02, 0, 0, 0, 0, 1};
    h.prefix = 24;
    return h;
}

TEST(ChooseAdapter, ByNameByAddressOrTheOnlyOne) {
    const std::vector<net::Adapter> two{MakeAdapter("eth0", "10.0.0.2"), MakeAdapter("wlan0", "192.168.1.5")};
    EXPECT_EQ(ChooseAdapter(two, "wlan0")->name, "wlan0");
    EXPECT_EQ(ChooseAdapter(two, "10.0.0.2")->name, "eth0");
    const std::vector<net::Adapter> one{MakeAdapter("eth0", "10.0.0.2")};
    // With a single adapter there is nothing to choose between, so no name is needed.
    EXPECT_EQ(ChooseAdapter(one, std::nullopt)->name, "eth0");
}

TEST(ChooseAdapter, RefusalsListTheAdaptersThereAre) {
    const std::vector<net::Adapter> two{MakeAdapter("eth0", "10.0.0.2"), MakeAdapter("wlan0", "192.168.1.5")};
    // With two adapters, giving no name is ambiguous and refused, just like an unknown name or an
    // unknown address.
    for (const auto& wanted :
         {std::optional<std::string>{}, std::optional<std::string>{"eth9"}, std::optional<std::string>{"10.0.0.9"}}) {
        const auto chosen = ChooseAdapter(two, wanted);
        ASSERT_FALSE(chosen.ok());
        EXPECT_NE(chosen.error().message.find("\n  eth0   10.0.0.2/24     02:00:00:00:00:01\n"), std::string::npos)
            << chosen.error().message;
        EXPECT_NE(chosen.error().message.find("\n  wlan0  192.168.1.5/24  02:00:00:00:00:01\n"), std::string::npos)
            << chosen.error().message;
        // Without a name there is nothing to quote back, so the quoted text is checked just for
        // the other two.
        if (wanted) {
            EXPECT_NE(chosen.error().message.find("\"" + *wanted + "\""), std::string::npos);
        }
    }
    // An empty list is refused with or without a name.
    EXPECT_FALSE(ChooseAdapter({}, std::nullopt).ok());
    EXPECT_FALSE(ChooseAdapter({}, "eth0").ok());
}

// Without a name, and with "all", every usable adapter is taken; a name
// still picks one, and an unknown one is refused with the list.
TEST(ChooseAdapters, AllByDefaultOrTheOneNamed) {
    const std::vector<net::Adapter> two{MakeAdapter("eth0", "10.0.0.2"), MakeAdapter("wlan0", "192.168.1.5")};
    // A refusal becomes an empty list, so a wrong refusal shows up as a failed comparison and the
    // missing value is never read.
    const auto names = [](const orb::Result<std::vector<net::Adapter>>& r) {
        std::vector<std::string> out;
        if (r)
            for (const net::Adapter& a : *r) out.push_back(a.name);
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(ChooseAdapters(two, std::nullopt)), (Names{"eth0", "wlan0"}));
    EXPECT_EQ(names(ChooseAdapters(two, "all")), (Names{"eth0", "wlan0"}));
    EXPECT_EQ(names(ChooseAdapters(two, "192.168.1.5")), (Names{"wlan0"}));
    const auto unknown = ChooseAdapters(two, "eth9");
    ASSERT_FALSE(unknown.ok());
    EXPECT_NE(unknown.error().message.find("\n  wlan0  192.168.1.5/24"), std::string::npos) << unknown.error().message;
    // Taking all of no adapters is an error, not an empty success, so a caller that gets a result
    // has at least one adapter here.
    EXPECT_FALSE(ChooseAdapters({}, std::nullopt).ok());
    EXPECT_FALSE(ChooseAdapters({}, "all").ok());
}

// A comma, a quote or a line break calls for quoting, and quotes inside are doubled: say "hi"
// becomes "say ""hi""".
TEST(Output, CsvQuotesOnlyWhenNeeded) {
    EXPECT_EQ(CsvField("Line-3"), "Line-3");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST(Output, WidthCountsWideCharactersTwice) {
    EXPECT_EQ(DisplayWidth("Line-3"), 6u);
    // Two wide characters at 2 columns each plus "-1" make 6, although the text takes 8 bytes in
    // UTF-8. Padding by byte count would misalign tables.
    EXPECT_EQ(DisplayWidth("北京-1"), 6u);
    EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);  // full-width forms
    EXPECT_EQ(DisplayWidth("é"), 1u);
}

TEST(Output, ControlCharactersAreEscaped) {
    // Printed raw, this sequence would clear the terminal. Escaping the ESC byte is enough to
    // disarm it, so the printable "[2J" after it stays as it is.
    EXPECT_EQ(Printable("a\x1b[2Jb\t"), "a\\x1b[2Jb\\x09");
    // The bytes of UTF-8 text lie above the ASCII control range and must pass unchanged.
    EXPECT_EQ(Printable("北京"), "北京");
}

// The last ending decides, in any letter case. A dot in a directory name does not matter, and a
// bare "cfg" has no ending.
TEST(Output, FileFormsByEnding) {
    EXPECT_TRUE(IsJsonPath("a.json"));
    EXPECT_TRUE(IsJsonPath("dir.x/A.JSON"));
    EXPECT_FALSE(IsJsonPath("a.json.bak"));
    EXPECT_TRUE(IsCfgPath("line3.CFG"));
    EXPECT_FALSE(IsCfgPath("cfg"));
}

// Every option a command takes has its paragraph in the command's help, the
// shared ones in one wording.
TEST(Help, DescribesEveryOptionSharedOnesInOneWording) {
    // The list is written by hand, so a new command is covered once it is added here. Probe and
    // tty are left out on Windows.
    const Command* commands[] = {&AdaptersCommand(), &SearchCommand(),  &ReadCommand(),  &WriteCommand(),
                                 &ResetCommand(),    &ConvertCommand(), &ApplyCommand(), &DoctorCommand(),
#ifndef _WIN32
                                 &ProbeCommand(),    &TtyCommand()
#endif
    };
    for (const Command* c : commands) {
        const std::string help(c->help);
        // rfind with position 0 can match at the very start alone, which makes this a starts-with
        // check.
        EXPECT_EQ(help.rfind("Usage: orbtallix " + std::string(c->name), 0), 0u) << c->name;
        EXPECT_NE(help.find("  -h, --help "), std::string::npos) << c->name;
        for (const OptionDef& o : c->options) {
            EXPECT_NE(help.find("--" + std::string(o.longName)), std::string::npos) << c->name << " --" << o.longName;
            // The target paragraph must appear word for word as the shared fragment gives it, not
            // merely mention the option.
            if (o.longName == "target") {
                EXPECT_NE(help.find(help::Target()), std::string::npos) << c->name;
            }
        }
    }
}

// The fixes of doctor, tty and probe are values; the command line words them
// as it always has, with the module's MAC in the command.
TEST(FixWords, TheCommandLineWordsFixesAsWriteCommands) {
    net::Adapter eth;
    eth.name = "eth7";
    eth.ipv4 = "192.168.5.1";
    eth.prefix = 24;
    const std::vector<proto::SearchRow> rows{{"A", "192.168.5.20", "02:00:00:00:00:01", "1", ""},
                                             {"B", "192.168.5.20", "02:00:00:00:00:02", "1", ""},
                                             {"C", "10.1.1.1", "02:00:00:00:00:03", "1", ""}};
    const auto found = doctor::CheckAddresses(eth, rows);
    // The cases below index found[0] and found[1], so the test must stop here if the count
    // differs.
    ASSERT_EQ(found.size(), 2u);

    proto::ModuleConfig portOff;  // all zero: port 2 is off
    // A TCP client whose destination is a fixed address, which leads to the advice to use one of
    // this host's own.
    proto::ModuleConfig away;
    ASSERT_TRUE(config::Set(away, "port1.mode", "TCP CLIENT"));
    ASSERT_TRUE(config::Set(away, "port1.destIp", "192.0.2.7"));
    serial::ProbeReport changed;
    changed.verdict = serial::ProbeVerdict::Changed;

    struct Case {
        const char* name;
        config::Fix fix;
        // Fills in the command when the fix carries no MAC itself. The two address findings bring
        // their own, so "" does no harm there; in the legacy framing case "" leaves the
        // placeholder MAC in the text.
        std::string mac;  // the module in hand
        std::string text;
    };
    // For module settings the advice comes first and the write command after a colon, while a host
    // command comes first with its advice behind it. The port name given to VerdictFix becomes a
    // key prefix: "port2" gives port2.baudRate, and "" gives plain baudRate without a dot.
    const Case cases[] = {
        {"other subnet", found[0].fix, "",
         "give it a free address in 192.168.5.0/24: orbtallix write 02:00:00:00:00:03 --set ip=A.B.C.D (and mask, "
         "gateway), or route to its network"},
        {"duplicate", found[1].fix, "",
         "give each its own address: orbtallix write 02:00:00:00:00:02 --set ip=A.B.C.D"},
        {"port off", client::DataTargetOf(portOff, 2).fix, "02:00:00:00:00:09",
         "turn it on: orbtallix write 02:00:00:00:00:09 --set port2Enabled=true"},
        {"elsewhere", client::DataTargetOf(away, 1).fix, "02:00:00:00:00:09",
         "set it to one of this host's addresses: orbtallix write 02:00:00:00:00:09 --set port1.destIp=ADDRESS"},
        {"framing", serial::VerdictFix(changed, "port2"), "02:00:00:00:00:09",
         "set the module to the device's framing: orbtallix write 02:00:00:00:00:09 --set port2.baudRate=RATE --set "
         "port2.dataBits=N --set port2.parity=NAME --set port2.stopBits=N"},
        {"legacy framing", serial::VerdictFix(changed, ""), "",
         "set the module to the device's framing: orbtallix write MAC --set baudRate=RATE --set dataBits=N --set "
         "parity=NAME --set stopBits=N"},
        {"host command", config::Fix{.advice = "(or as root)", .command = "sysctl -w a=1"}, "",
         "sysctl -w a=1 (or as root)"},
        {"advice", config::Advice("search again"), "02:00:00:00:00:09", "search again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FixText(c.fix, c.mac), c.text);
    }
}

}  // namespace
}  // namespace orb::cli
