// Firewall rule sets as nft and iptables-save print them, and which of
// their rules stop UDP datagrams to the tool's port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doctor/firewall_parse.h"

namespace orb::doctor {
namespace {

std::string NftInput(const std::string& rules, const std::string& policy = "accept",
                     const std::string& family = "inet", const std::string& hook = "input") {
    return "table " + family + " filter { # handle 3\n"
           "\tset blocked { # handle 2\n\t\ttype inet_service\n\t\telements = { 50000, 59990-60010,\n"
           "\t\t\t     61000 }\n\t}\n\n"
           "\tchain edge { # handle 1\n\t\ttype filter hook " + hook + " priority filter; policy " + policy +
           ";\n" + rules + "\t}\n}\n";
}

struct NftCase {
    const char* name;
    std::string rules;
    std::vector<std::string> hitRules;  // the rules reported, in order ("" for the policy)
    std::string policy = "accept";
    std::string family = "inet";
    std::string hook = "input";
};

TEST(FirewallParse, NftRulesThatStopThePortAreFoundAndNothingElse) {
    const std::vector<NftCase> cases{
        {"plain drop", "\t\tudp dport 60000 drop # handle 4\n", {"udp dport 60000 drop"}},
        {"reject with a reason", "\t\tudp dport 60000 reject with icmp port-unreachable # handle 4\n",
         {"udp dport 60000 reject with icmp port-unreachable"}},
        {"anonymous set", "\t\tudp dport { 50000, 60000 } counter packets 3 bytes 900 drop # handle 5\n",
         {"udp dport { 50000, 60000 } counter packets 3 bytes 900 drop"}},
        {"range", "\t\tudp dport 59000-61000 drop # handle 5\n", {"udp dport 59000-61000 drop"}},
        {"named set with a range over two lines", "\t\tudp dport @blocked drop # handle 6\n",
         {"udp dport @blocked drop"}},
        {"transport header with udp", "\t\tmeta l4proto udp th dport 60000 drop # handle 6\n",
         {"meta l4proto udp th dport 60000 drop"}},
        {"all of udp", "\t\tip protocol udp drop # handle 7\n", {"ip protocol udp drop"}},
        {"everything", "\t\tcounter packets 0 bytes 0 drop # handle 7\n", {"counter packets 0 bytes 0 drop"}},
        {"with a source address it may still apply", "\t\tip saddr 10.0.0.0/8 udp dport 60000 drop # handle 8\n",
         {"ip saddr 10.0.0.0/8 udp dport 60000 drop"}},
        {"another port", "\t\tudp dport 60001 drop # handle 4\n", {}},
        {"a range beside it", "\t\tudp dport 50000-59999 drop # handle 4\n", {}},
        {"negated", "\t\tudp dport != 60000 drop # handle 4\n", {}},
        {"tcp only", "\t\ttcp dport 60000 drop # handle 4\n", {}},
        {"tcp by l4proto", "\t\tmeta l4proto tcp th dport 60000 drop # handle 4\n", {}},
        {"invalid state only", "\t\tct state invalid drop # handle 4\n", {}},
        {"accepted before the drop", "\t\tudp dport 60000 accept # handle 4\n\t\tudp dport 60000 drop # handle 5\n",
         {}},
        {"accept of something else does not shield",
         "\t\tiifname \"lo\" accept # handle 4\n\t\tudp dport 60000 drop # handle 5\n", {"udp dport 60000 drop"}},
        {"policy drop with nothing accepting", "\t\tct state established,related accept # handle 4\n", {""}, "drop"},
        {"policy drop with the port accepted", "\t\tudp dport 60000 accept # handle 4\n", {}, "drop"},
        {"output hook is not on the way in", "\t\tudp dport 60000 drop # handle 4\n", {}, "drop", "inet", "output"},
        {"ip6 table is not IPv4", "\t\tudp dport 60000 drop # handle 4\n", {}, "accept", "ip6"},
        {"prerouting of an ip table", "\t\tudp dport 60000 drop # handle 4\n", {"udp dport 60000 drop"}, "accept",
         "ip", "prerouting"},
    };
    for (const NftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = FindNftBlocks(NftInput(c.rules, c.policy, c.family, c.hook), 60000);
        ASSERT_EQ(hits.size(), c.hitRules.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].rule, c.hitRules[i]);
            EXPECT_EQ(hits[i].tool, "nftables");
            EXPECT_EQ(hits[i].table, c.family + " filter");
            EXPECT_EQ(hits[i].chain, "edge");
        }
    }
}

TEST(FirewallParse, NftUndoNamesTheRuleByItsHandle) {
    const auto hits = FindNftBlocks(NftInput("\t\tudp dport 60000 drop # handle 41\n"), 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].verdict, "drop");
    EXPECT_EQ(hits[0].undo, "nft delete rule inet filter edge handle 41");

    const auto policy = FindNftBlocks(NftInput("", "drop"), 60000);
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy[0].verdict, "policy drop");
    EXPECT_EQ(policy[0].undo, "nft insert rule inet filter edge udp dport 60000 accept");
}

TEST(FirewallParse, NftRegularChainsCountAndOtherBlocksAreSkipped) {
    const std::string text =
        "table ip filter {\n"
        "\tflowtable f {\n\t\thook ingress priority filter\n\t\tdevices = { eth0 }\n\t}\n"
        "\tchain from_lan {\n\t\tudp dport 60000 reject\n\t}\n"
        "\tchain output {\n\t\ttype filter hook output priority filter; policy drop;\n\t}\n"
        "}\n"
        "table ip6 other {\n\tchain input {\n\t\ttype filter hook input priority 0; policy drop;\n\t}\n}\n";
    const auto hits = FindNftBlocks(text, 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].chain, "from_lan");
    EXPECT_EQ(hits[0].verdict, "reject");
    EXPECT_EQ(hits[0].table, "ip filter");
}

TEST(FirewallParse, EmptyOrForeignTextHasNoHits) {
    for (const std::string text : {"", "\n\n", "garbage { { {\n", "table inet t {\n\tchain c {\n"}) {
        EXPECT_TRUE(FindNftBlocks(text, 60000).empty()) << text;
        EXPECT_TRUE(FindIptablesBlocks(text, 60000).empty()) << text;
    }
}

struct IptCase {
    const char* name;
    std::string text;
    std::vector<std::string> hitRules;
};

std::string Filter(const std::string& rules, const std::string& policy = "ACCEPT") {
    return "# Generated by iptables-save v1.8.9 on Thu Jan  1 00:00:00 2025\n*filter\n:INPUT " + policy +
           " [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n:guard - [0:0]\n" + rules + "COMMIT\n";
}

TEST(FirewallParse, IptablesRulesThatStopThePortAreFoundAndNothingElse) {
    const std::vector<IptCase> cases{
        {"plain drop", Filter("-A INPUT -p udp -m udp --dport 60000 -j DROP\n"), {"-p udp -m udp --dport 60000 -j DROP"}},
        {"reject", Filter("-A INPUT -p udp -m udp --dport 60000 -j REJECT --reject-with icmp-port-unreachable\n"),
         {"-p udp -m udp --dport 60000 -j REJECT --reject-with icmp-port-unreachable"}},
        {"range", Filter("-A INPUT -p udp -m udp --dport 59000:61000 -j DROP\n"),
         {"-p udp -m udp --dport 59000:61000 -j DROP"}},
        {"multiport", Filter("-A INPUT -p udp -m multiport --dports 50000,60000:60010 -j DROP\n"),
         {"-p udp -m multiport --dports 50000,60000:60010 -j DROP"}},
        {"a user chain", Filter("-A guard -p udp -m udp --dport 60000 -j DROP\n"),
         {"-p udp -m udp --dport 60000 -j DROP"}},
        {"all of udp", Filter("-A INPUT -p udp -j DROP\n"), {"-p udp -j DROP"}},
        {"with a comment", Filter("-A INPUT -p udp -m udp --dport 60000 -m comment --comment \"no tools\" -j DROP\n"),
         {"-p udp -m udp --dport 60000 -m comment --comment \"no tools\" -j DROP"}},
        {"policy drop", Filter("-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n", "DROP"), {""}},
        {"policy drop with the port accepted", Filter("-A INPUT -p udp -m udp --dport 60000 -j ACCEPT\n", "DROP"),
         {}},
        {"another port", Filter("-A INPUT -p udp -m udp --dport 60001 -j DROP\n"), {}},
        {"negated", Filter("-A INPUT -p udp -m udp ! --dport 60000 -j DROP\n"), {}},
        {"tcp", Filter("-A INPUT -p tcp -m tcp --dport 60000 -j DROP\n"), {}},
        {"invalid state", Filter("-A INPUT -m conntrack --ctstate INVALID -j DROP\n"), {}},
        {"a source only", Filter("-A INPUT -s 192.0.2.1/32 -j DROP\n"), {}},
        {"output chain", Filter("-A OUTPUT -p udp -m udp --dport 60000 -j DROP\n"), {}},
        {"accepted first",
         Filter("-A INPUT -p udp -m udp --dport 60000 -j ACCEPT\n-A INPUT -p udp -m udp --dport 60000 -j DROP\n"), {}},
        {"a jump is no verdict", Filter("-A INPUT -p udp -m udp --dport 60000 -j guard\n"), {}},
        {"nat table cannot drop", "*nat\n:PREROUTING ACCEPT [0:0]\n-A PREROUTING -p udp --dport 60000 -j DROP\nCOMMIT\n",
         {}},
        {"raw table prerouting", "*raw\n:PREROUTING ACCEPT [0:0]\n-A PREROUTING -p udp --dport 60000 -j DROP\nCOMMIT\n",
         {"-p udp --dport 60000 -j DROP"}},
    };
    for (const IptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = FindIptablesBlocks(c.text, 60000);
        ASSERT_EQ(hits.size(), c.hitRules.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].rule, c.hitRules[i]);
            EXPECT_EQ(hits[i].tool, "iptables");
        }
    }
}

TEST(FirewallParse, IptablesUndoDeletesTheSameRule) {
    const auto hits = FindIptablesBlocks(Filter("-A INPUT -p udp -m udp --dport 60000 -j DROP\n"), 60000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].undo, "iptables -t filter -D INPUT -p udp -m udp --dport 60000 -j DROP");
    const auto policy = FindIptablesBlocks(Filter("", "DROP"), 60000);
    ASSERT_EQ(policy.size(), 1u);
    EXPECT_EQ(policy[0].undo, "iptables -t filter -I INPUT -p udp --dport 60000 -j ACCEPT");
}

TEST(FirewallParse, IptablesNftIsRecognisedByItsHeader) {
    EXPECT_TRUE(IsIptablesNftOutput("# Generated by iptables-nft-save v1.8.9 (nf_tables) on ...\n*filter\n"));
    EXPECT_FALSE(IsIptablesNftOutput("# Generated by iptables-save v1.8.9 on ...\n*filter\n"));
}

}  // namespace
}  // namespace orb::doctor
