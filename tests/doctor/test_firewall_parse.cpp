// Firewall rule sets as nft and iptables-save print them, and which of
// their rules stop UDP datagrams to the tool's port.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doctor/firewall_parse.h"
#include "doctor/nft_ruleset.h"

namespace orb::doctor {
namespace {

// The rule sets below are what `nft -j list ruleset` printed for them
// (tests/doctor/nft_json.sh loads one into a throwaway network namespace).
const std::string kUdpDport = R"({"payload":{"protocol":"udp","field":"dport"}})";
// nft writes a verdict as a key with a null value, so the key alone carries the meaning and null
// must not be read as "absent".
const std::string kDrop = R"({"drop":null})";
const std::string kAccept = R"({"accept":null})";

// Builds one match statement. `left` and `right` are pasted in as JSON, so a number goes in bare
// and a word must bring its own quotes, as in R"("udp")".
std::string Match(const std::string& left, const std::string& right, const std::string& op = "==") {
    return R"({"match":{"op":")" + op + R"(","left":)" + left + R"(,"right":)" + right + "}}";
}

// One rule's statements.
std::string Rule(const std::vector<std::string>& statements) {
    // The first statement brings the opening bracket and the later ones a comma, so at least one
    // statement is needed for valid JSON.
    std::string out;
    for (const std::string& s : statements) out += (out.empty() ? "[" : ",") + s;
    return out + "]";
}

// A table with a set of ports and one base chain holding the rules; the
// rules get handles from `handle` on.
std::string NftInput(const std::vector<std::string>& rules, const std::string& policy = "accept",
                     const std::string& family = "inet", const std::string& hook = "input", int handle = 4) {
    // The pair of members that set, chain and rule share. It ties them to the one table, so
    // `family` has to be the same in all of them.
    const std::string where = R"("family":")" + family + R"(","table":"filter")";
    std::string out =
        R"({"nftables":[{"metainfo":{"version":"1.0.6","release_name":"Lester Gooch #5","json_schema_version":1}},)"
        R"({"table":{"family":")" +
        family +
        R"(","name":"filter","handle":3}},)"
        R"({"set":{)" +
        where +
        R"(,"name":"blocked","type":"inet_service","handle":2,"flags":["interval"],)"
        R"("elem":[50000,{"range":[59990,60010]},61000]}},)"
        R"({"chain":{)" +
        where + R"(,"name":"edge","handle":1,"type":"filter","hook":")" + hook + R"(","prio":0,"policy":")" + policy +
        R"("}})";
    // Rules follow their chain, as nft prints them. The handles 1 to 3 are used by chain, set and
    // table above, which is why the numbering starts at 4 by default.
    for (const std::string& r : rules) {
        out += R"(,{"rule":{)" + where + R"(,"chain":"edge","handle":)" + std::to_string(handle++) + R"(,"expr":)" + r +
               "}}";
    }
    return out + "]}";
}

// A case names only what differs from an accepting input chain in an inet table; the trailing
// members have defaults.
struct NftCase {
    const char* name;
    std::vector<std::string> rules;
    std::vector<std::string> hitRules;  // the rules reported, in order ("" for the policy)
    std::string policy = "accept";
    std::string family = "inet";
    std::string hook = "input";
};

// Each case is a small ruleset and the rules in it that stop UDP to 60000, written as nft itself
// would list them. Finding too much matters as much as finding too little, since a hit becomes a
// blocking finding with a command to undo it.
TEST(FirewallParse, NftRulesThatStopThePortAreFoundAndNothingElse) {
    const std::string dport = Match(kUdpDport, "60000");
    const std::string l4 = R"({"meta":{"key":"l4proto"}})";
    // "th" is the transport header whatever the protocol, so this match alone does not say udp.
    // The cases pair it with an l4proto match that either includes udp or leaves it out.
    const std::string thDport = Match(R"({"payload":{"protocol":"th","field":"dport"}})", "60000");
    // A port matches by value, list, range or named set; "@blocked" holds 59990-60010 and so
    // 60000. A rule with a further condition, such as a source address, is reported because it may
    // apply. An accept shields later drops only if it covers the port in general: the one limited
    // to "lo" does not. A jump gives no verdict of its own. A dropping policy is a hit with an
    // empty rule text unless the port is accepted, and accepting established traffic is not that.
    // Hooks and families off the way in for IPv4 are left out.
    const std::vector<NftCase> cases{
        {"plain drop", {Rule({dport, kDrop})}, {"udp dport 60000 drop"}},
        {"reject with a reason",
         {Rule({dport, R"({"reject":{"type":"icmp","expr":"port-unreachable"}})"})},
         {"udp dport 60000 reject with icmp port-unreachable"}},
        {"anonymous set",
         {Rule({Match(kUdpDport, R"({"set":[50000,60000]})"), R"({"counter":{"packets":3,"bytes":900}})", kDrop})},
         {"udp dport { 50000, 60000 } counter packets 3 bytes 900 drop"}},
        {"range", {Rule({Match(kUdpDport, R"({"range":[59000,61000]})"), kDrop})}, {"udp dport 59000-61000 drop"}},
        {"named set with a range", {Rule({Match(kUdpDport, R"("@blocked")"), kDrop})}, {"udp dport @blocked drop"}},
        {"transport header with udp",
         {Rule({Match(l4, R"({"set":["tcp","udp"]})"), thDport, kDrop})},
         {"meta l4proto { tcp, udp } th dport 60000 drop"}},
        {"all of udp",
         {Rule({Match(R"({"payload":{"protocol":"ip","field":"protocol"}})", R"("udp")"), kDrop})},
         {"ip protocol udp drop"}},
        {"everything", {Rule({R"({"counter":{"packets":0,"bytes":0}})", kDrop})}, {"counter packets 0 bytes 0 drop"}},
        {"with a source address it may still apply",
         {Rule({Match(R"({"payload":{"protocol":"ip","field":"saddr"}})", R"({"prefix":{"addr":"10.0.0.0","len":8}})"),
                dport, kDrop})},
         {"ip saddr 10.0.0.0/8 udp dport 60000 drop"}},
        {"a set with a range and a log prefix",
         {Rule({Match(kUdpDport, R"({"set":[50000,{"range":[59990,60010]}]})"), R"({"log":{"prefix":"x y"}})", kDrop})},
         {"udp dport { 50000, 59990-60010 } log prefix \"x y\" drop"}},
        {"another port", {Rule({Match(kUdpDport, "60001"), kDrop})}, {}},
        {"a range beside it", {Rule({Match(kUdpDport, R"({"range":[50000,59999]})"), kDrop})}, {}},
        {"negated", {Rule({Match(kUdpDport, "60000", "!="), kDrop})}, {}},
        {"tcp only", {Rule({Match(R"({"payload":{"protocol":"tcp","field":"dport"}})", "60000"), kDrop})}, {}},
        {"tcp by l4proto", {Rule({Match(l4, R"({"set":["tcp","sctp"]})"), thDport, kDrop})}, {}},
        {"invalid state only", {Rule({Match(R"({"ct":{"key":"state"}})", R"("invalid")", "in"), kDrop})}, {}},
        {"a jump is no verdict",
         {Rule({dport, R"({"counter":{"packets":0,"bytes":0}})", R"({"jump":{"target":"x"}})"})},
         {}},
        {"accepted before the drop", {Rule({dport, kAccept}), Rule({dport, kDrop})}, {}},
        {"accept of something else does not shield",
         {Rule({Match(R"({"meta":{"key":"iifname"}})", R"("lo")"), kAccept}), Rule({dport, kDrop})},
         {"udp dport 60000 drop"}},
        {"policy drop with nothing accepting",
         {Rule({Match(R"({"ct":{"key":"state"}})", R"(["established","related"])", "in"), kAccept})},
         {""},
         "drop"},
        {"policy drop with the port accepted", {Rule({dport, kAccept})}, {}, "drop"},
        {"output hook is not on the way in", {Rule({dport, kDrop})}, {}, "drop", "inet", "output"},
        {"ip6 table is not IPv4", {Rule({dport, kDrop})}, {}, "accept", "ip6"},
        {"prerouting of an ip table", {Rule({dport, kDrop})}, {"udp dport 60000 drop"}, "accept", "ip", "prerouting"},
    };
    for (const NftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = FindNftBlocks(NftInput(c.rules, c.policy, c.family, c.hook), 60000);
        // Compared before the loop, which indexes both lists side by side. An empty list of
        // expected rules makes this the whole check.
        ASSERT_EQ(hits.size(), c.hitRules.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].rule, c.hitRules[i]);
            EXPECT_EQ(hits[i].tool, "nftables");
            // The table is named with its family, as in "inet filter", because nft tables of
            // different families can have the same name.
            EXPECT_EQ(hits[i].table, c.family + " filter");
            EXPECT_EQ(hits[i].chain, "edge");
        }
    }
}

// A rule that drops is undone by deleting it, and nft needs the handle for that, so the number
// must come from the ruleset: 41 here, not the default. A policy has no handle and gets an accept
// rule instead.
TEST(FirewallParse, NftUndoNamesTheRuleByItsHandle) {
    const std::string drop = Rule({Match(kUdpDport, "60000"), kDrop});
    const auto hits = FindNftBlocks(NftInput({drop}, "accept", "inet", "input", 41), 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].verdict, "drop");
    EXPECT_EQ(hits[0].undo, "nft delete rule inet filter edge handle 41");

    // No rules at all, so the only thing that can stop the port is the chain's policy.
    const auto policy = FindNftBlocks(NftInput({}, "drop"), 60000);
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy[0].verdict, "policy drop");
    // "insert" puts the rule at the head of the chain, where it is met before the policy and
    // before any dropping rule.
    EXPECT_EQ(policy[0].undo, "nft insert rule inet filter edge udp dport 60000 accept");
}

TEST(FirewallParse, NftRegularChainsCountAndOtherBlocksAreSkipped) {
    // from_lan has no hook, so it is a chain others jump to; its reject counts although no jump to
    // it is listed. The rest must give nothing: a verdict map that is only data, a policy on the
    // output hook, and an input policy in an ip6 table.
    const std::string text =
        R"({"nftables":[{"metainfo":{"version":"1.0.6","release_name":"Lester Gooch #5","json_schema_version":1}},)"
        R"({"table":{"family":"ip","name":"filter","handle":6}},)"
        R"({"counter":{"family":"ip","name":"seen","table":"filter","handle":3,"packets":0,"bytes":0}},)"
        R"({"map":{"family":"ip","name":"ports","table":"filter","type":"inet_service","handle":4,"map":"verdict",)"
        R"("elem":[[60000,{"drop":null}]]}},)"
        R"({"chain":{"family":"ip","table":"filter","name":"from_lan","handle":1}},)"
        R"({"chain":{"family":"ip","table":"filter","name":"output","handle":2,"type":"filter","hook":"output",)"
        R"("prio":0,"policy":"drop"}},)"
        R"({"rule":{"family":"ip","table":"filter","chain":"from_lan","handle":5,"expr":[{"match":{"op":"==",)"
        R"("left":{"payload":{"protocol":"udp","field":"dport"}},"right":60000}},)"
        R"({"reject":{"type":"icmp","expr":"port-unreachable"}}]}},)"
        R"({"table":{"family":"ip6","name":"other","handle":7}},)"
        R"({"chain":{"family":"ip6","table":"other","name":"input","handle":1,"type":"filter","hook":"input",)"
        R"("prio":0,"policy":"drop"}}]})";
    const auto hits = FindNftBlocks(text, 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].chain, "from_lan");
    EXPECT_EQ(hits[0].verdict, "reject");
    EXPECT_EQ(hits[0].table, "ip filter");
    // In an ip table "reject" already means icmp port-unreachable, so nft leaves the reason out.
    // The same statement in an inet table is listed with it, as the cases above expect.
    EXPECT_EQ(hits[0].rule, "udp dport 60000 reject");
}

// data/many_rules.json is what nft printed for data/many_rules.nft: every
// rule is named as `nft list ruleset` lists it, and judged.
TEST(FirewallParse, NftRulesAreNamedAsNftListsThemAndJudged) {
    // ORB_DOCTOR_DATA comes from the build and is the directory of the recorded rulesets.
    std::ifstream in(std::string(ORB_DOCTOR_DATA) + "/many_rules.json");
    ASSERT_TRUE(in) << ORB_DOCTOR_DATA;
    // Reads the whole file as raw characters; stream iterators that skip white space would change
    // the blanks inside quoted comments and log prefixes.
    const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // One row serves two comparisons: each text must be rendered as nft lists it, and those with a
    // verdict must also come back as hits. A rule can thus be named correctly and still be no hit.
    struct Expected {
        const char* handle;
        const char* text;     // as nft lists it
        const char* verdict;  // of the hit for UDP 60000; "" when it is none
    };
    // The comparisons are strict: 60000 is below 61000, so handle 8 is a hit, but it is not above
    // 60000, so handle 9 is none. A verdict map and a jump give no verdict even when 60000 is
    // among their ports. "th dport" with no protocol beside it can mean udp and counts. The accept
    // at handle 13 looks at the source port on the way out, so it shields none of the later drops.
    const std::vector<Expected> expected{
        {"4", "udp dport 60000 counter packets 0 bytes 0 drop comment \"no tools here\"", "drop"},
        {"6", "udp dport vmap { 60000 : drop, 60001 : accept }", ""},
        {"7", "udp dport 60000 limit rate 10/minute burst 20 packets drop", "drop"},
        {"8", "udp dport < 61000 drop", "drop"},
        {"9", "udp dport > 60000 drop", ""},
        {"10", "udp dport @ports drop", "drop"},
        {"11", "udp dport 60000 reject", "reject"},
        {"12", "udp dport 60000 reject with icmp host-prohibited", "reject"},
        {"13", "oifname \"eth0\" udp sport 60000 accept", ""},
        {"14", "iif \"lo\" udp dport 60000 drop", "drop"},
        {"15", "ip daddr 192.0.2.1 udp dport 60000 counter packets 0 bytes 0 log prefix \"orb: \" drop", "drop"},
        {"16", "ct state established,related udp dport 60000 drop", "drop"},
        {"17", "ip protocol != udp drop", ""},
        {"18", "meta l4proto udp drop", "drop"},
        {"19", "th dport 60000 drop", "drop"},
        {"20", "udp dport 60000 jump other", ""},
        {"21", "meta l4proto tcp reject with tcp reset", ""},
    };
    const auto tables = ReadNftRuleset(json);
    ASSERT_TRUE(tables.has_value());
    // tables->front() is read below, so there must be a table; exactly one also shows that nothing
    // was split or repeated.
    ASSERT_EQ(tables->size(), 1u);
    std::vector<std::string> texts;
    for (const NftChain& c : tables->front().chains) {
        // The text depends on the family, which decides whether a reject reason is spelled out, so
        // it is passed in along with the rule. The handle in front ties each text to its rule when
        // a comparison fails.
        for (const NftRule& r : c.rules) texts.push_back(r.handle + ": " + NftRuleText(r, "inet"));
    }
    // Whole lists are compared, so a rule that is missing, doubled or out of order fails as well
    // as a wrong text.
    std::vector<std::string> wantTexts, wantHits;
    for (const Expected& e : expected) {
        wantTexts.push_back(std::string(e.handle) + ": " + e.text);
        // An empty verdict marks a rule that must be rendered but must not be a hit.
        if (*e.verdict != '\0') wantHits.push_back(std::string(e.verdict) + ": " + e.text);
    }
    EXPECT_EQ(texts, wantTexts);

    std::vector<std::string> hits;
    for (const FirewallHit& h : FindNftBlocks(json, 60000)) hits.push_back(h.verdict + ": " + h.rule);
    EXPECT_EQ(hits, wantHits);
}

// Input that is no ruleset must neither give hits nor throw. The Find functions return an empty
// list for it, while ReadNftBlocks also tells "could not read" from "read, nothing found".
TEST(FirewallParse, EmptyOrForeignTextHasNoHits) {
    for (const std::string text : {"", "\n\n", "garbage { { {\n", "table inet t {\n\tchain c {\n"}) {
        EXPECT_TRUE(FindNftBlocks(text, 60000).empty()) << text;
        EXPECT_TRUE(FindIptablesBlocks(text, 60000).empty()) << text;
    }
    // Not a ruleset at all, or cut short: nothing read, which doctor reports.
    for (const std::string text : {"", "garbage { { {\n", "table inet t {\n\tchain c {\n", "[]", "{}",
                                   R"({"nftables":5})", R"({"nftables":[{"table":{"family":"inet","name":"t")"}) {
        // "[]" and "{}" are valid JSON without an "nftables" list, and 5 is no list. All come back
        // as no value, just like text and JSON that is cut short, so that an unreadable answer is
        // not taken for an open firewall.
        EXPECT_FALSE(ReadNftBlocks(text, 60000).has_value()) << text;
    }
    // Members of the wrong type deep in a rule: no throw out of doctor.
    const std::string chain =
        R"({"nftables":[{"table":{"family":"inet","name":"t"}},{"chain":{"family":"inet","table":"t","name":"c",)"
        R"("hook":"input","policy":"accept"}},{"rule":{"family":"inet","table":"t","chain":"c","expr":)";
    // One wrong member each: a number as operator, a number as protocol, words where the limit
    // wants a number and a flag, and a range with one end. Only the absence of an exception is
    // asked for; whether such a rule counts as a hit is left open.
    for (const std::string expr :
         {R"([{"match":{"op":5,"left":{"payload":{"protocol":"udp","field":"dport"}},"right":60000}},{"drop":null}])",
          R"([{"match":{"op":"==","left":{"payload":{"protocol":7,"field":"dport"}},"right":60000}},{"drop":null}])",
          R"([{"limit":{"rate":1,"per":"second","burst":"x"}},{"drop":null}])",
          R"([{"limit":{"rate":1,"per":"second","inv":"yes"}},{"drop":null}])",
          R"([{"match":{"op":"==","left":{"payload":{"protocol":"udp","field":"dport"}},"right":{"range":[1]}}},)"
          R"({"drop":null}])"}) {
        // `chain` stops right after "expr":, so these brackets close the rule, its entry, the list
        // and the document. Without them the text would fail as cut short before the wrong member
        // is looked at.
        const std::string text = chain + expr + "}}]}";
        EXPECT_NO_THROW(ReadNftBlocks(text, 60000)) << text;
    }
    // A ruleset with nothing in it, and entries of unknown shapes, are read.
    for (
        const std::string text :
        {R"({"nftables":[{"metainfo":{"json_schema_version":1}}]})",
         R"({"nftables":[7,{"table":5},{"rule":{"family":"inet","table":"none","chain":"c","expr":[]}},{"a":1,"b":2}]})"}) {
        const auto read = ReadNftBlocks(text, 60000);
        // A value holding an empty list: unknown entries, and a rule whose table is not declared,
        // are passed over without making the whole ruleset unreadable.
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_TRUE(read->empty()) << text;
    }
}

struct IptCase {
    const char* name;
    std::string text;
    std::vector<std::string> hitRules;
};

// A whole filter table as iptables-save prints it. The rules are pasted straight before COMMIT, so
// each must end in a newline. "guard" is a user chain, which has "-" in place of a policy.
std::string Filter(const std::string& rules, const std::string& policy = "ACCEPT") {
    return "# Generated by iptables-save v1.8.9 on Thu Jan  1 00:00:00 2025\n*filter\n:INPUT " + policy +
           " [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n:guard - [0:0]\n" + rules + "COMMIT\n";
}

// The iptables side of the same question. A hit's rule is the line without "-A" and the chain
// name, so that it can be put into another command unchanged.
TEST(FirewallParse, IptablesRulesThatStopThePortAreFoundAndNothingElse) {
    // Ranges use a colon: 59000:61000 and the multiport entry 60000:60010 both hold 60000. A rule
    // in the user chain counts without a jump to it. A drop that names only a source is no hit,
    // since nothing in it speaks of udp or the port, while "-p udp" alone is one. Accepting
    // RELATED,ESTABLISHED does not open the port under a dropping policy, but accepting 60000
    // does. Of the two PREROUTING cases only the one in the raw table is a hit.
    const std::vector<IptCase> cases{
        {"plain drop",
         Filter("-A INPUT -p udp -m udp --dport 60000 -j DROP\n"),
         {"-p udp -m udp --dport 60000 -j DROP"}},
        {"reject",
         Filter("-A INPUT -p udp -m udp --dport 60000 -j REJECT --reject-with icmp-port-unreachable\n"),
         {"-p udp -m udp --dport 60000 -j REJECT --reject-with icmp-port-unreachable"}},
        {"range",
         Filter("-A INPUT -p udp -m udp --dport 59000:61000 -j DROP\n"),
         {"-p udp -m udp --dport 59000:61000 -j DROP"}},
        {"multiport",
         Filter("-A INPUT -p udp -m multiport --dports 50000,60000:60010 -j DROP\n"),
         {"-p udp -m multiport --dports 50000,60000:60010 -j DROP"}},
        {"a user chain",
         Filter("-A guard -p udp -m udp --dport 60000 -j DROP\n"),
         {"-p udp -m udp --dport 60000 -j DROP"}},
        {"all of udp", Filter("-A INPUT -p udp -j DROP\n"), {"-p udp -j DROP"}},
        {"with a comment",
         Filter("-A INPUT -p udp -m udp --dport 60000 -m comment --comment \"no tools\" -j DROP\n"),
         {"-p udp -m udp --dport 60000 -m comment --comment \"no tools\" -j DROP"}},
        {"policy drop", Filter("-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n", "DROP"), {""}},
        {"policy drop with the port accepted", Filter("-A INPUT -p udp -m udp --dport 60000 -j ACCEPT\n", "DROP"), {}},
        {"another port", Filter("-A INPUT -p udp -m udp --dport 60001 -j DROP\n"), {}},
        {"negated", Filter("-A INPUT -p udp -m udp ! --dport 60000 -j DROP\n"), {}},
        {"tcp", Filter("-A INPUT -p tcp -m tcp --dport 60000 -j DROP\n"), {}},
        {"invalid state", Filter("-A INPUT -m conntrack --ctstate INVALID -j DROP\n"), {}},
        {"a source only", Filter("-A INPUT -s 192.0.2.1/32 -j DROP\n"), {}},
        {"output chain", Filter("-A OUTPUT -p udp -m udp --dport 60000 -j DROP\n"), {}},
        {"accepted first",
         Filter("-A INPUT -p udp -m udp --dport 60000 -j ACCEPT\n-A INPUT -p udp -m udp --dport 60000 -j DROP\n"),
         {}},
        {"a jump is no verdict", Filter("-A INPUT -p udp -m udp --dport 60000 -j guard\n"), {}},
        {"nat table cannot drop",
         "*nat\n:PREROUTING ACCEPT [0:0]\n-A PREROUTING -p udp --dport 60000 -j DROP\nCOMMIT\n",
         {}},
        {"raw table prerouting",
         "*raw\n:PREROUTING ACCEPT [0:0]\n-A PREROUTING -p udp --dport 60000 -j DROP\nCOMMIT\n",
         {"-p udp --dport 60000 -j DROP"}},
    };
    for (const IptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = FindIptablesBlocks(c.text, 60000);
        // Sizes first, so that the loop below cannot run past the expected rules.
        ASSERT_EQ(hits.size(), c.hitRules.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].rule, c.hitRules[i]);
            EXPECT_EQ(hits[i].tool, "iptables");
        }
    }
}

// iptables deletes a rule by repeating it in full, so the undo is the same line with -D for -A and
// the table named. Any change to the wording, such as dropping "-m udp", could make it fail to
// match.
TEST(FirewallParse, IptablesUndoDeletesTheSameRule) {
    const auto hits = FindIptablesBlocks(Filter("-A INPUT -p udp -m udp --dport 60000 -j DROP\n"), 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].undo, "iptables -t filter -D INPUT -p udp -m udp --dport 60000 -j DROP");
    const auto policy = FindIptablesBlocks(Filter("", "DROP"), 60000);
    ASSERT_EQ(policy.size(), 1u);
    // -I without a number inserts at the top of the chain, so the accept is met before other rules
    // and before the policy.
    EXPECT_EQ(policy[0].undo, "iptables -t filter -I INPUT -p udp --dport 60000 -j ACCEPT");
}

// Decides whether iptables output is a second view of nftables rules or a ruleset of its own. A
// wrong answer would report one rule twice or leave a legacy rule out, as the CheckFirewall cases
// show.
TEST(FirewallParse, IptablesNftIsRecognisedByItsHeader) {
    EXPECT_TRUE(IsIptablesNftOutput("# Generated by iptables-nft-save v1.8.9 (nf_tables) on ...\n*filter\n"));
    EXPECT_FALSE(IsIptablesNftOutput("# Generated by iptables-save v1.8.9 on ...\n*filter\n"));
}

}  // namespace
}  // namespace orb::doctor
