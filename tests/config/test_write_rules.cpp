// The write rules every front end goes through: the module's own addresses,
// the bytes each write command carries, and the room of a text field.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "config/fields.h"
#include "config/write_rules.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

// ---- addresses -------------------------------------------------------------------

struct AddressCase {
    std::string label;
    // Picks both the golden bytes to start from and the table in which the three field names are
    // looked up.
    proto::Generation generation;
    std::string ip, mask, gateway;
    // The full expected lines in the order ip, mask, gateway. The comparison is exact, so wording,
    // count and order all matter.
    std::vector<std::string> problems;  // empty: may be written
    // Set only by the row showing that a zero ip is refused even when DHCP is switched on.
    bool dhcp = false;
};
// GoogleTest finds this overload by argument type and prints the label when a case fails, instead
// of a dump of the struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.label; }

class Addresses : public ::testing::TestWithParam<AddressCase> {};

// Works in two stages: the values are stored field by field, then the finished block is judged.
// The verdict on the ip depends on the mask, so a single field can't settle it.
TEST_P(Addresses, AreJudgedAsAWholeNamingEachField) {
    const AddressCase& c = GetParam();
    proto::ModuleConfig config =
        c.generation == proto::Generation::Current ? test::GoldenBlock() : test::GoldenRecord();
    // The blank's zero addresses would fail on their own; every field is set first.
    for (const auto& [name, value] : {std::pair{"ip", c.ip}, {"mask", c.mask}, {"gateway", c.gateway}}) {
        const Field* f = FindField(c.generation, name);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(SetValue(config, *f, value).ok()) << name;
    }
    if (c.dhcp) {
        ASSERT_TRUE(Set(config, "dhcp", "true").ok());
    }
    // Compares whole vectors, so an extra problem fails the case just as a lacking one does.
    EXPECT_EQ(ProblemLines(AddressProblems(config)), c.problems);
    for (const Problem& p : AddressProblems(config)) EXPECT_EQ(p.reason, RefusalReason::Address) << p.text;
    // The whole write says the same, one problem a line.
    const Status whole = CheckWrite(config, WriteAllScope());
    // Called without a source module to compare with. Since the result must be ok whenever the
    // address list is empty, the golden bytes may hold no other problem that a full write would
    // refuse.
    EXPECT_EQ(whole.ok(), c.problems.empty());
}

// Short names that keep the rows of the tables below readable. They are also used for the
// generation checks in the later tests.
const auto C = proto::Generation::Current;
const auto L = proto::Generation::Legacy;

INSTANTIATE_TEST_SUITE_P(
    Table, Addresses,
    ::testing::Values(
        AddressCase{"Ordinary", C, "192.168.1.50", "255.255.255.0", "192.168.1.1", {}},
        AddressCase{"ClassA", C, "10.1.2.3", "255.0.0.0", "10.0.0.1", {}},
        AddressCase{"PointToPoint31", C, "192.168.1.0", "255.255.255.254", "192.168.1.1", {}},
        AddressCase{"SingleHost32", C, "192.168.1.7", "255.255.255.255", "192.168.1.1", {}},
        AddressCase{"LegacyOrdinary", L, "172.16.5.9", "255.255.0.0", "172.16.0.1", {}},
        AddressCase{
            "IpStartsWith0", C, "0.1.2.3", "255.0.0.0", "10.0.0.1", {"ip: 0.1.2.3: the first number must not be 0"}},
        AddressCase{"GatewayAllZero",
                    C,
                    "10.1.2.3",
                    "255.0.0.0",
                    "0.0.0.0",
                    {"gateway: 0.0.0.0: the first number must not be 0"}},
        AddressCase{"MaskStartsWith0",
                    C,
                    "10.1.2.3",
                    "0.255.255.0",
                    "10.0.0.1",
                    {"mask: 0.255.255.0: the first number must not be 0"}},
        AddressCase{"EvenWithDhcpOn",
                    C,
                    "0.0.0.0",
                    "255.255.255.0",
                    "10.0.0.1",
                    {"ip: 0.0.0.0: the first number must not be 0"},
                    true},
        AddressCase{"NoContiguousMask",
                    C,
                    "10.1.2.3",
                    "255.0.255.0",
                    "10.0.0.1",
                    {"mask: 255.0.255.0: not a subnet mask (its 1 bits must come first, as in 255.255.255.0)"}},
        AddressCase{
            "Loopback", C, "127.0.0.1", "255.0.0.0", "10.0.0.1", {"ip: 127.0.0.1: a loopback address, not a module's"}},
        AddressCase{"Multicast",
                    C,
                    "224.0.0.1",
                    "255.255.255.0",
                    "10.0.0.1",
                    {"ip: 224.0.0.1: a multicast address, not a module's"}},
        AddressCase{"Reserved",
                    C,
                    "240.0.0.1",
                    "255.255.255.0",
                    "10.0.0.1",
                    {"ip: 240.0.0.1: a reserved address, not a module's"}},
        AddressCase{"LimitedBroadcast",
                    L,
                    "255.255.255.255",
                    "255.255.255.0",
                    "10.0.0.1",
                    {"ip: 255.255.255.255: the broadcast address, not a module's"}},
        AddressCase{"SubnetNetwork",
                    C,
                    "10.0.0.0",
                    "255.0.0.0",
                    "10.0.0.1",
                    {"ip: 10.0.0.0: the network address of its subnet 10.0.0.0/8"}},
        AddressCase{"SubnetBroadcast",
                    L,
                    "192.168.1.255",
                    "255.255.255.0",
                    "192.168.1.1",
                    {"ip: 192.168.1.255: the broadcast address of its subnet 192.168.1.0/24"}},
        AddressCase{"EveryProblemAtOnce",
                    L,
                    "0.1.2.3",
                    "255.0.255.0",
                    "0.0.0.1",
                    {"ip: 0.1.2.3: the first number must not be 0",
                     "mask: 255.0.255.0: not a subnet mask (its 1 bits must come first, as in 255.255.255.0)",
                     "gateway: 0.0.0.1: the first number must not be 0"}}),
    [](const auto& info) { return info.param.label; });

// ---- write ranges ------------------------------------------------------------------

// Which scopes store each current field, from its group: the whole block is
// "all", the module-wide part "basic", each port record its own command.
std::vector<std::string_view> ExpectedScopes(const Field& f) {
    // The mac is marked read-only yet write commands do carry it, so it falls through to the
    // module-wide part.
    if (f.readOnly && f.key != "mac") return {};  // the identity: no command stores it
    if (f.group == "port1") return {"all", "port1"};
    // port2Enabled is matched by key because its group is not port2, although its byte is stored
    // with that port's record.
    if (f.group == "port2" || f.key == "port2Enabled") return {"all", "port2"};
    // The lists name scopes in the order of kWriteScopes, because the caller collects them in that
    // order and compares the vectors element by element.
    return {"all", "basic"};
}

// ---- a client mode's destination ----------------------------------------------------

struct DestinationCase {
    std::string label;
    proto::Generation generation;
    // Applied from first to last on top of the golden bytes, so a later pair can override what the
    // test itself or an earlier pair has set.
    std::vector<std::pair<std::string, std::string>> set;  // on the golden block (192.168.1.50/24)
    // Must be a name that FindWriteScope knows, since the test dereferences the result directly.
    std::string scope;                                     // "all", "port1", ...
    std::vector<std::string> problems;                     // empty: may be written
};
void PrintTo(const DestinationCase& c, std::ostream* os) { *os << c.label; }

class Destinations : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destinations, OnlyWhereAClientModeUsesThem) {
    const DestinationCase& c = GetParam();
    proto::ModuleConfig config = c.generation == C ? test::GoldenBlock() : test::GoldenRecord();
    if (c.generation == C) {
        // With a domain in use the destination address is not judged, and the port1 rows would
        // find nothing. This runs before the row's own settings, so DomainKeepsTheField can switch
        // the domain on again.
        ASSERT_TRUE(Set(config, "port1.useDomain", "false").ok());  // the golden port1 has a domain
    }
    for (const auto& [name, value] : c.set) ASSERT_TRUE(Set(config, name, value).ok()) << name << "=" << value;
    // Asks the destination rule alone first, so a failure here points to that rule and not to the
    // combined check below.
    EXPECT_EQ(ProblemLines(DestinationProblems(config, *FindWriteScope(c.scope))), c.problems);
    // The whole write refuses exactly then, with the same words.
    const std::vector<std::string> all = ProblemLines(WriteProblems(config, *FindWriteScope(c.scope)));
    // Searches instead of comparing positions, so the order in which the combined check reports
    // its problems is left open.
    for (const std::string& p : c.problems) EXPECT_NE(std::find(all.begin(), all.end(), p), all.end()) << p;
    // Together with the search above, equal sizes mean the combined check adds nothing of its own.
    // The golden bytes must therefore pass all other write rules in the tested scope.
    EXPECT_EQ(all.size(), c.problems.size());
}

// Shared endings of the expected lines. They are compared as exact text, so a change of wording in
// the rules has to be made here too.
const std::string kLoopback = ": a loopback address: the module would reach itself, never a host";
const std::string kTcpBroadcast = ": a TCP connection reaches no host";

INSTANTIATE_TEST_SUITE_P(
    Table, Destinations,
    ::testing::Values(
        DestinationCase{"TcpClientLoopback",
                        C,
                        {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "127.0.0.1"}},
                        "all",
                        {"port1.destIp: 127.0.0.1" + kLoopback}},
        DestinationCase{"UdpClientAnyLoopback",
                        C,
                        {{"port1.mode", "UDP CLIENT"}, {"port1.destIp", "127.9.9.9"}},
                        "port1",
                        {"port1.destIp: 127.9.9.9" + kLoopback}},
        DestinationCase{"TcpClientZero",
                        C,
                        {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "0.0.0.0"}},
                        "all",
                        {"port1.destIp: 0.0.0.0: no host has the address 0.0.0.0"}},
        DestinationCase{"TcpClientBroadcast",
                        C,
                        {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "255.255.255.255"}},
                        "all",
                        {"port1.destIp: 255.255.255.255: the broadcast address" + kTcpBroadcast}},
        DestinationCase{"TcpClientSubnetBroadcast",
                        C,
                        {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "192.168.1.255"}},
                        "all",
                        {"port1.destIp: 192.168.1.255: the broadcast address of the module's subnet" + kTcpBroadcast}},
        // Another subnet's .255 may be a host there.
        DestinationCase{
            "TcpClientOtherSubnet255", C, {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "10.1.1.255"}}, "all", {}},
        DestinationCase{
            "UdpClientMayBroadcast", C, {{"port1.mode", "UDP CLIENT"}, {"port1.destIp", "192.168.1.255"}}, "all", {}},
        DestinationCase{
            "ServerKeepsAnything", C, {{"port1.mode", "TCP SERVER"}, {"port1.destIp", "0.0.0.0"}}, "all", {}},
        DestinationCase{"DomainKeepsTheField",
                        C,
                        {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "0.0.0.0"}, {"port1.useDomain", "true"}},
                        "all",
                        {}},
        DestinationCase{
            "OutsideTheScope", C, {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "127.0.0.1"}}, "port2", {}},
        DestinationCase{"Port2",
                        C,
                        {{"port2.mode", "TCP CLIENT"}, {"port2.destIp", "127.0.0.1"}},
                        "port2",
                        {"port2.destIp: 127.0.0.1" + kLoopback}},
        DestinationCase{
            "Legacy", L, {{"mode", "TCP CLIENT"}, {"destIp", "127.0.0.1"}}, "port1", {"destIp: 127.0.0.1" + kLoopback}},
        DestinationCase{"Ordinary", C, {{"port1.mode", "TCP CLIENT"}, {"port1.destIp", "192.168.1.9"}}, "all", {}}));

// Compares ScopeCarries with ExpectedScopes, which derives the answer from a field's group and key
// instead of its byte offset. A field placed in the wrong byte range therefore shows up as a
// mismatch.
TEST(WriteScopes, CarryExactlyTheFieldsOfTheirPart) {
    for (const Field& f : Fields(proto::Generation::Current)) {
        std::vector<std::string_view> carried;
        for (const WriteScope& s : kWriteScopes)
            if (ScopeCarries(s, f)) carried.push_back(s.name);
        // An identity field other than the mac must end with an empty list here, as no scope may
        // carry it.
        EXPECT_EQ(carried, ExpectedScopes(f)) << f.name();
    }
    // A legacy module stores its whole record with any command.
    for (const Field& f : Fields(proto::Generation::Legacy))
        for (const WriteScope& s : kWriteScopes) EXPECT_TRUE(ScopeCarries(s, f)) << f.name() << " " << s.name;
}

// Both ends of a scope are inclusive offsets into the block. The full write runs from 5 to 203,
// which is 199 bytes, and leaves out bytes 0 to 4.
TEST(WriteScopes, TileTheBlockAfterTheIdentityAndMatchTheirCommands) {
    const WriteScope& all = WriteAllScope();
    EXPECT_EQ(all.first, 5u);
    EXPECT_EQ(all.last, 203u);
    const WriteScope* basic = FindWriteScope("basic");
    const WriteScope* port2 = FindWriteScope("port2");
    const WriteScope* port1 = FindWriteScope("port1");
    // Stops the test before the pointers are dereferenced if a scope name is not found.
    ASSERT_TRUE(basic && port1 && port2);
    // basic, then record 0 ("port2"), then record 1 ("port1"), end to end.
    EXPECT_EQ(basic->first, all.first);
    // The + 1 follows from the inclusive ends. Port1 covers bytes 139 to 203, so port2 must end at
    // 138; a gap would leave bytes unwritten by the partial commands, and an overlap would let one
    // port's write touch the other's record.
    EXPECT_EQ(port2->first, basic->last + 1);
    EXPECT_EQ(port1->first, port2->last + 1);
    EXPECT_EQ(port1->last, all.last);
    // Command numbers do not follow the layout: port1 is command 6 although its record lies behind
    // that of port2, which is command 7.
    for (const auto& [command, name] : {std::pair{1, "all"}, {5, "basic"}, {6, "port1"}, {7, "port2"}}) {
        const WriteScope* s = WriteScopeOfCommand(static_cast<std::uint8_t>(command));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, name);
    }
    // A number that is no write command gives a null pointer, so callers have to test the result
    // before using it.
    EXPECT_EQ(WriteScopeOfCommand(2), nullptr);
    EXPECT_EQ(FindWriteScope("port3"), nullptr);
    // This order is the one shown to people. It differs from the byte order, where port2 comes
    // before port1.
    EXPECT_EQ(WriteScopeNames(), "all, basic, port1, port2");
}

// ---- one field's change, before any module is read ----------------------------------

// The one pre-check of `write --set` (typed, scope and addresses judged on
// the whole write) and of a plan's fields (JSON, judged alone).
struct ChangeCase {
    const char* label;
    std::string field;
    // A number is turned into typed text through its JSON form, so 9 is also tried as "9".
    Json value;  // a string is also tried as typed text
    // Without a value the field may belong to either generation; with one, a field of the other
    // generation is reported as unknown.
    std::optional<proto::Generation> generation;
    // A null scope puts off the checks that need the whole write, namely scope, read-only and
    // address. Unknown fields, bad values and overlong texts are refused even then.
    const char* scope;  // nullptr: the write's own later checks
    // Without a value the change must be accepted. The text is that of the problem alone; the
    // field name is compared separately.
    std::optional<std::string> problem;
    // Looked at only when a problem is expected, so accepted rows leave it empty.
    const char* reason = "";  // the reason a refusal gives (RefusalReasonName)
};

TEST(ChangeProblems, OneRuleForTypedAndPlannedChanges) {
    const ChangeCase cases[] = {
        {"value out of range", "port1.dataBits", 9, {}, nullptr, "port1.dataBits: 9 is outside 5-8", "value"},
        {"unknown", "bogus", 1, {}, "all", "unknown field \"bogus\"", "unknown_field"},
        {"other generation's", "mode", "UDP SERVER", C, nullptr, "unknown field \"mode\" (only legacy modules have it)",
         "unknown_field"},
        {"either generation's", "mode", "udp server", {}, "port1", std::nullopt},
        {"login text of 8",
         "login.user",
         "12345678",
         {},
         nullptr,
         "login.user: text too long (8 bytes in the modules' code page, at most 7)",
         "too_long"},
        {"module's own, later compared", "identity.deviceType", 33, {}, nullptr, std::nullopt},
        {"module's own, alone",
         "identity.serialNumber",
         3,
         {},
         "all",
         "read-only, reported by the module",
         "read_only"},
        {"outside the scope",
         "name",
         "x",
         {},
         "port1",
         "not written by scope port1 (it writes bytes 139-203 of the block)",
         "scope"},
        {"address judged later", "gateway", "0.0.0.0", {}, nullptr, std::nullopt},
        {"address alone", "gateway", "0.0.0.0", {}, "all", "0.0.0.0: the first number must not be 0", "address"},
        {"no mask",
         "mask",
         "255.0.255.0",
         {},
         "basic",
         "255.0.255.0: not a subnet mask (its 1 bits must come first, as in 255.255.255.0)",
         "address"},
    };
    for (const ChangeCase& c : cases) {
        const ChangeRules rules{c.generation, c.scope ? FindWriteScope(c.scope) : nullptr};
        // dump() would wrap a JSON string in quotes, turning x into "x" with the quotes as part of
        // the text, so strings are taken out unquoted.
        const std::string typed = c.value.is_string() ? c.value.get<std::string>() : c.value.dump();
        // Runs the JSON path and the typed path through the same expectations, so the two can't
        // drift apart in verdict, wording or reason.
        for (const auto& problem :
             {ChangeProblem(c.field, c.value, rules), TypedChangeProblem(c.field, typed, rules)}) {
            // Compares optionals, which covers a wrong text, an unexpected refusal and an
            // unexpected acceptance in one check.
            EXPECT_EQ(problem ? std::optional(problem->text) : std::nullopt, c.problem) << c.label;
            if (!problem) continue;
            EXPECT_EQ(problem->field, c.field) << c.label;
            EXPECT_STREQ(RefusalReasonName(problem->reason), c.reason) << c.label;
        }
    }
}

TEST(ChangeProblems, ChangesOutsideTheScopeAreNamedEachOnce) {
    // One change from each side of the limit: the name lies near the start of the block and byte
    // 130 is below 139, so both are outside port1, while port1.baudRate is inside and must not be
    // reported.
    const std::vector<Change> changes{
        {"name", "\"a\"", "\"b\""}, {"port1.baudRate", "9600", "115200"}, {"raw[130]", "0x00", "0x01"}};
    // The last argument replaces the word "scope" in the message, so a front end can name its own
    // option. The earlier table shows the default wording, "scope port1".
    EXPECT_EQ(
        ProblemLines(OutsideScope(changes, C, *FindWriteScope("port1"), "--scope")),
        (std::vector<std::string>{"name: not written by --scope port1 (it writes bytes 139-203 of the block)",
                                  "raw[130]: not written by --scope port1 (it writes bytes 139-203 of the block)"}));
    // The same three changes all fall within bytes 5 to 203, so a full write leaves nothing to
    // report.
    EXPECT_TRUE(OutsideScope(changes, C, WriteAllScope()).empty());
    // A legacy module takes its whole record with any command.
    EXPECT_TRUE(OutsideScope({{"raw[3]", "0x00", "0x01"}}, L, *FindWriteScope("port1")).empty());
}

// ---- text room ---------------------------------------------------------------------

struct TypedText {
    proto::Generation generation;
    std::string field;
    std::size_t fits;  // the longest text taken; one byte more is refused
};

// The room is one byte less than the field's width, which is kept for the NUL: a name of 21 bytes
// takes 20 and a credential of 8 bytes takes 7.
TEST(TextRoom, TypedTextLeavesItsFieldANul) {
    const TypedText every[] = {{C, "name", 20},      {C, "port1.destDomain", 33}, {C, "port2.destDomain", 33},
                               {C, "login.user", 7}, {C, "login.password", 7},    {L, "name", 20}};
    // Every text field of the table is here, so a new one states its room too.
    for (proto::Generation g : {C, L}) {
        for (const Field& f : Fields(g)) {
            if (f.kind != FieldKind::Text) continue;
            // Matches on generation and name together, because "name" exists in both generations
            // and has a row for each.
            EXPECT_TRUE(std::any_of(std::begin(every), std::end(every), [&](const TypedText& t) {
                return t.generation == g && t.field == f.name();
            })) << f.name();
        }
    }
    for (const TypedText& t : every) {
        proto::ModuleConfig c = t.generation == C ? test::GoldenBlock() : test::GoldenRecord();
        const Field* f = FindField(t.generation, t.field);
        ASSERT_NE(f, nullptr);
        // Ties the hand-written limit to the width in the field table, so changing a width without
        // changing its row fails here.
        EXPECT_EQ(TypedTextRoom(f->width), t.fits) << t.field;
        EXPECT_EQ(DescribeValues(*f), "a text of at most " + std::to_string(t.fits) + " bytes");
        // Fills the field to its exact limit, the longest text that must still be accepted.
        EXPECT_TRUE(Set(c, t.field, std::string(t.fits, 'x')).ok()) << t.field;
        // The byte after the text is a NUL.
        EXPECT_EQ(c.bytes()[f->offset + t.fits], 0) << t.field;
        const proto::ModuleConfig before = c;
        // Uses another letter than the text already stored, so a refused Set that had copied even
        // part of the new text would show in the comparison with the earlier block.
        const Status longer = Set(c, t.field, std::string(t.fits + 1, 'y'));
        ASSERT_FALSE(longer.ok()) << t.field;
        // The message must state the limit, so whoever typed the text learns how much to cut.
        EXPECT_NE(longer.error().message.find("at most " + std::to_string(t.fits)), std::string::npos)
            << longer.error().message;
        // A refused Set leaves the whole block as it was, not just the text field.
        EXPECT_EQ(c, before);
    }
}

// A name that fills its 21 bytes without a NUL, as some modules hold it.
proto::ModuleConfig WithFullName(proto::ModuleConfig c, char letter) {
    // The block is passed by value, so the caller's copy keeps its name and only the returned one
    // is changed.
    const Field* f = FindField(c.generation(), "name");
    // Writes the bytes directly because Set refuses a text of 21 bytes. The fill covers the full
    // width and overwrites the closing NUL as well.
    std::fill_n(c.bytes().begin() + static_cast<std::ptrdiff_t>(f->offset), f->width,
                static_cast<std::uint8_t>(letter));
    return c;
}

// A name without a NUL is accepted only if the module being written already holds those very
// bytes. The third argument of CheckWrite supplies that module.
TEST(TextRoom, UntouchedBytesGoBackOnlyToTheirOwnField) {
    const proto::ModuleConfig module = WithFullName(test::GoldenBlock(), 'A');
    // Written back to the module it came from: byte for byte.
    EXPECT_TRUE(CheckWrite(module, WriteAllScope(), &module).ok());
    // The same bytes given to another module (a file from elsewhere) obey the room.
    const proto::ModuleConfig other = test::GoldenBlock();
    // The target holds a different name, so the exception for unchanged bytes does not apply and
    // the 21 bytes are one too many.
    const Status moved = CheckWrite(module, WriteAllScope(), &other);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().message, "name: 21 bytes of text leave no room for its NUL (at most 20)");
    // The structured form carries the same text along with the field and the reason, so callers
    // need not take the message apart.
    EXPECT_EQ(WriteProblems(module, WriteAllScope(), &other),
              (std::vector<Problem>{{"name", RefusalReason::TooLong, moved.error().message}}));
    // A port write does not carry the name, so it does not judge it.
    EXPECT_TRUE(CheckWrite(module, *FindWriteScope("port1"), &other).ok());
    // Bytes after a NUL are no text: a shorter name over a longer one is fine.
    proto::ModuleConfig shorter = module;
    // The typed name differs from what the module holds and is judged by its own length up to the
    // NUL: 6 bytes, well within 20.
    ASSERT_TRUE(Set(shorter, "name", "Line-4").ok());
    EXPECT_TRUE(CheckWrite(shorter, WriteAllScope(), &module).ok());
}

TEST(TextRoom, LegacyNameKeepsItsNulWhateverTheSource) {
    // Untouched bytes are judged against the field they came from only.
    EXPECT_TRUE(TextFits(21, 21, true));
    // The arguments are the field's width, the length of the text and whether the bytes are
    // unchanged. A text of 21 in a field of 21 passes only when unchanged; one of 20 leaves the
    // NUL its byte and passes either way.
    EXPECT_FALSE(TextFits(21, 21, false));
    EXPECT_TRUE(TextFits(21, 20, false));
    EXPECT_EQ(TypedTextRoom(proto::kLegacyNameField.width), 20u);
    const proto::ModuleConfig record = WithFullName(test::GoldenRecord(), 'B');
    const proto::ModuleConfig held = test::GoldenRecord();
    // The record serves as its own source, so its full name counts as unchanged. Against the
    // golden record in the next check the same bytes are new and are refused.
    EXPECT_TRUE(CheckWrite(record, WriteAllScope(), &record).ok());
    EXPECT_FALSE(CheckWrite(record, WriteAllScope(), &held).ok());
}

}  // namespace
}  // namespace orb::config
