// The checks over a fake system: canned /proc files, canned firewall tool
// output, a bind that fails as asked, and canned search rows.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "doctor/doctor.h"
#include "support/fake_probe.h"

namespace orb::doctor {
namespace {

using FakeProbe = test_support::FakeProbe;

net::Adapter Eth0() {
    net::Adapter a;
    a.name = "eth0";
    a.ipv4 = "10.213.0.2";
    a.number = 1;
    a.prefix = 24;
    return a;
}

// Takes the MAC first because it is what tells modules apart in the checks; name and version
// matter to few tests, so they have defaults.
proto::SearchRow Row(const std::string& mac, const std::string& ip, const std::string& name = "M",
                     const std::string& version = "5") {
    // Positional, in the member order of SearchRow: name, address, MAC, version. The leading ones
    // are strings built from strings, so a swapped pair would still compile and put a MAC where an
    // address is judged.
    return {name, ip, mac, version, {}};
}

// Keeps order and repeats. Comparing its result therefore also fixes how many findings there are
// and in which order they come: two blocking firewalls must give "firewall-drop" twice.
std::vector<std::string> Ids(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) out.push_back(f.id);
    return out;
}

// The heading the kernel prints above the sockets. Its words do not line up with the fields below,
// since tx_queue and rx_queue are two words here but one colon-joined field in a row.
constexpr const char* kUdpHeader =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
    "drops\n";

// One socket row. `local` is hex address:port, the port as a plain hex number: EA60 is 60000, EA61
// is 60001. The inode is the tenth blank-separated field and the key that leads on to the owning
// process.
std::string UdpLine(const std::string& local, std::uint64_t inode) {
    return "  1: " + local + " 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 " +
           std::to_string(inode) + " 2 0000000000000000 0\n";
}

// The bind fails with EADDRINUSE, so CheckPort has to find the holder: port to inode in
// /proc/net/udp, inode to a "socket:[N]" link under /proc/PID/fd, PID to a name in /proc/PID/comm.
// Where the trail breaks the finding stays, with "unknown" for owner and pid.
TEST(DoctorChecks, PortOwnerFollowsInodeToProcessName) {
    struct Case {
        const char* name;
        std::string udp;
        std::map<std::string, std::string> links;  // /proc/PID/fd/N -> target
        std::map<std::string, std::string> comms;  // PID -> comm
        std::string owner;
        std::string pid;
    };
    const std::vector<Case> cases{
        {"seen",
         UdpLine("00000000:EA60", 4242),
         {{"/proc/77/fd/3", "socket:[4242]"}},
         {{"77", "holder\n"}},
         "holder (pid 77)",
         "77"},
        {"other sockets are not it",
         UdpLine("00000000:EA60", 4242) + UdpLine("00000000:EA61", 5),
         {{"/proc/70/fd/1", "socket:[5]"}, {"/proc/77/fd/9", "socket:[4242]"}},
         {{"70", "other\n"}, {"77", "holder\n"}},
         "holder (pid 77)",
         "77"},
        {"socket there, process hidden", UdpLine("00000000:EA60", 4242), {}, {}, "unknown", "unknown"},
        {"not even listed",
         UdpLine("00000000:EA61", 4242),
         {{"/proc/77/fd/3", "socket:[4242]"}},
         {},
         "unknown",
         "unknown"},
        {"bound to one address",
         UdpLine("0200D50A:EA60", 31),
         {{"/proc/9/fd/4", "socket:[31]"}},
         {{"9", "daemon\n"}},
         "daemon (pid 9)",
         "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe p;
        p.bind = {true, EADDRINUSE, 0};
        p.files["/proc/net/udp"] = kUdpHeader + c.udp;
        // Besides process numbers /proc lists other names, here "self" and "net", and processes
        // with no readable fd directory. The lookup has to get past both kinds to reach the right
        // one.
        p.dirs["/proc"] = {"self", "1", "9", "70", "77", "net"};
        for (const auto& [path, target] : c.links) {
            // Splits "/proc/77/fd/3" into the directory "/proc/77/fd" and the entry "3", because
            // the fake answers listings and link targets from separate maps. The link itself stays
            // under its whole path.
            const std::string dir = path.substr(0, path.rfind('/'));
            p.dirs[dir].push_back(path.substr(path.rfind('/') + 1));
            p.links[path] = target;
        }
        // comm ends in a newline as the kernel writes it, while the expected owner is "holder (pid
        // 77)", so the name has to be trimmed on the way.
        for (const auto& [pid, comm] : c.comms) p.files["/proc/" + pid + "/comm"] = comm;
        const PortCheck check = CheckPort(p, Eth0(), {});
        EXPECT_FALSE(check.free);
        // ASSERT rather than EXPECT, since findings[0] is read next. A failure here ends the whole
        // test, so the cases after it do not run.
        ASSERT_EQ(Ids(check.findings), std::vector<std::string>{"port-in-use"});
        const Finding& f = check.findings[0];
        EXPECT_EQ(f.severity, Severity::Blocking);
        EXPECT_EQ(*f.Detail("owner"), c.owner);
        EXPECT_EQ(*f.Detail("pid"), c.pid);
        // Owner and port must also stand in the sentence a person reads, not just in the details.
        // 60000 is the port that EA60 spells in the fake table.
        EXPECT_NE(f.text.find(c.owner), std::string::npos) << f.text;
        EXPECT_NE(f.text.find("60000"), std::string::npos) << f.text;
    }
}

// How a bind result turns into a finding and the `free` flag. An errno clears `free`, whichever it
// is here; a bind that was not tried leaves it set and adds "port-unchecked", so the absence of a
// trial is reported without counting as a taken port.
TEST(DoctorChecks, BindOutcomes) {
    struct Case {
        BindTrial bind;
        std::vector<std::string> ids;
        bool free;
    };
    for (const Case& c :
         {Case{{true, 0, 8 << 20}, {}, true}, Case{{true, EADDRNOTAVAIL, 0}, {"adapter-address-gone"}, false},
          Case{{true, EACCES, 0}, {"socket-error"}, false}, Case{{false, 0, 0}, {"port-unchecked"}, true}}) {
        FakeProbe p;
        p.bind = c.bind;
        const PortCheck check = CheckPort(p, Eth0(), {});
        EXPECT_EQ(Ids(check.findings), c.ids);
        EXPECT_EQ(check.free, c.free);
    }
}

// Which tool's word counts when nft and iptables-save may both be absent, refuse or answer. Rules
// seen through iptables-nft live in nftables too, so they are counted from one source only, while
// legacy iptables rules are a separate set and add their own finding.
TEST(DoctorChecks, FirewallToolsAbsentRefusingOrReporting) {
    // What `nft -j list ruleset` prints for one drop rule.
    const ProgramOutput nftDrop{
        true, 0,
        R"({"nftables": [{"metainfo": {"version": "1.0.6", "release_name": "Lester Gooch #5", "json_schema_version": )"
        R"(1}}, {"table": {"family": "inet", "name": "f", "handle": 1}}, {"chain": {"family": "inet", "table": "f", )"
        R"("name": "in", "handle": 1, "type": "filter", "hook": "input", "prio": 0, "policy": "accept"}}, {"rule": )"
        R"({"family": "inet", "table": "f", "chain": "in", "handle": 2, "expr": [{"match": {"op": "==", "left": )"
        R"({"payload": {"protocol": "udp", "field": "dport"}}, "right": 60000}}, {"drop": null}]}}]})"
        "\n",
        ""};
    // An nft that printed text where JSON was asked for.
    const ProgramOutput nftText{true, 0, "table inet f {\n\tchain in {\n\t\tudp dport 60000 drop\n\t}\n}\n", ""};
    // Two lines of error text, so that the end of this test can tell a quoted first line from a
    // quoted whole.
    const ProgramOutput nftRefused{true, 1, "", "Error: Operation not permitted\nmore\n"};
    // The same rule goes under both headers below, so a different outcome can only come from the
    // header line, which is what tells legacy iptables from iptables-nft.
    const std::string iptRule = "*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -p udp -m udp --dport 60000 -j DROP\nCOMMIT\n";
    const ProgramOutput iptLegacy{true, 0, "# Generated by iptables-save v1.8.9 on x\n" + iptRule, ""};
    const ProgramOutput iptNft{true, 0, "# Generated by iptables-nft-save v1.8.9 (nf_tables) on x\n" + iptRule, ""};
    struct Case {
        const char* name;
        // An empty optional means the program is not installed, which differs from one that ran
        // and returned an error.
        std::optional<ProgramOutput> nft, ipt;
        std::vector<std::string> ids;
        // Severity of the first finding only. In the mixed cases that is nft's
        // "firewall-unchecked" note, with the drop that iptables saw listed after it.
        Severity first;
    };
    // With readable nft JSON the iptables-nft copy adds nothing: one finding, not two. When nft is
    // missing or printed text instead of JSON, that copy is the only view of the rules and does
    // count. An unreadable answer gives the same "firewall-unchecked" as a refusal, even with exit
    // code 0.
    const std::vector<Case> cases{
        {"neither installed", std::nullopt, std::nullopt, {"firewall-unchecked"}, Severity::Note},
        {"nft refuses", nftRefused, std::nullopt, {"firewall-unchecked"}, Severity::Note},
        {"nft drops", nftDrop, std::nullopt, {"firewall-drop"}, Severity::Blocking},
        {"legacy iptables drops too", nftDrop, iptLegacy, {"firewall-drop", "firewall-drop"}, Severity::Blocking},
        {"iptables-nft rules are nft's", nftDrop, iptNft, {"firewall-drop"}, Severity::Blocking},
        {"iptables-nft without nft", std::nullopt, iptNft, {"firewall-drop"}, Severity::Blocking},
        {"nft refuses, iptables sees", nftRefused, iptLegacy, {"firewall-unchecked", "firewall-drop"}, Severity::Note},
        {"nft prints no JSON", nftText, std::nullopt, {"firewall-unchecked"}, Severity::Note},
        {"nft prints no JSON, iptables-nft sees",
         nftText,
         iptNft,
         {"firewall-unchecked", "firewall-drop"},
         Severity::Note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe p;
        if (c.nft) p.programs["nft"] = *c.nft;
        if (c.ipt) p.programs["iptables-save"] = *c.ipt;
        const auto findings = CheckFirewall(p, 60000);
        ASSERT_EQ(Ids(findings), c.ids);
        EXPECT_EQ(findings[0].severity, c.first);
        EXPECT_FALSE(findings[0].fix.empty());
        // Both tools run in each case, nft first, whatever the first one answered: a refusal or a
        // drop from nft does not spare the second call. The order also matches the order of the
        // findings.
        ASSERT_EQ(p.ran.size(), 2u);
        EXPECT_EQ(p.ran[0], "/usr/sbin/nft -j list ruleset");
        EXPECT_EQ(p.ran[1], "/usr/sbin/iptables-save");
    }
    FakeProbe p;
    p.programs["nft"] = nftRefused;
    const auto refused = CheckFirewall(p, 60000);
    // The text carries the first line of the tool's error and leaves out the rest.
    EXPECT_NE(refused[0].text.find("Operation not permitted"), std::string::npos) << refused[0].text;
    EXPECT_EQ(refused[0].text.find("more"), std::string::npos) << refused[0].text;
}

// Weighs the receive buffer against one answer from each module at once. The boundary cases put
// the need at 1024 bytes a module: 425984 / 1024 is exactly 416, so 416 modules fit and 417 do
// not.
TEST(DoctorChecks, ReceiveBufferAgainstAnsweringModules) {
    struct Case {
        const char* name;
        // net.core.rmem_max, empty when it could not be read. Linux reports twice the size set on
        // a socket, so a limit of 212992 shows up in `got` as 425984.
        std::optional<std::uint64_t> rmemMax;
        int got;
        std::size_t modules;
        std::vector<std::string> ids;
    };
    // A privileged run can get 8 MiB past the limit, which says nothing about ordinary runs. There
    // the limit is judged as well: 1000 modules need 1024000 bytes, more than 2 * 212992, hence
    // "receive-buffer-limit", while 416 still fit. An unknown limit does not stop the check of the
    // buffer in hand; a buffer size of 0 or no modules gives no finding, since there is nothing to
    // compare.
    const std::vector<Case> cases{
        {"plenty", 212992, 8 << 20, 100, {}},
        {"default buffer, many modules", 212992, 425984, 5000, {"receive-buffer"}},
        {"just enough", 212992, 425984, 416, {}},
        {"one too many", 212992, 425984, 417, {"receive-buffer"}},
        {"privileged run, limit would do", 212992, 8 << 20, 416, {}},
        {"privileged run, small limit", 212992, 8 << 20, 1000, {"receive-buffer-limit"}},
        {"limit unknown, buffer small", std::nullopt, 425984, 5000, {"receive-buffer"}},
        {"socket size unknown", 212992, 0, 5000, {}},
        {"nobody answered", 212992, 4096, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = CheckReceiveBuffer(c.rmemMax, c.got, c.modules);
        EXPECT_EQ(Ids(findings), c.ids);
        for (const auto& f : findings) {
            // Both kinds of finding offer the same command, with one fixed value that does not
            // grow with the number of modules.
            EXPECT_EQ(f.fix.command, "sysctl -w net.core.rmem_max=4194304") << f.fix.advice;
            EXPECT_EQ(*f.Detail("modules"), std::to_string(c.modules));
        }
    }
    // 9000 modules need 9216000 bytes, more than the 8388608 a socket would have even after the
    // offered command (twice 4194304). Raising the limit is then not enough, so the advice also
    // speaks of splitting the segment.
    const auto big = CheckReceiveBuffer(212992, 425984, 9000);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_NE(big[0].fix.advice.find("split the segment"), std::string::npos) << big[0].fix.advice;
    EXPECT_EQ(big[0].severity, Severity::Warning);
}

// What two searches in a row say about the modules. The tables fix which findings appear and their
// order; the checks below them look at details, texts and the proposed fix.
TEST(DoctorChecks, SearchFindings) {
    const auto a = Row("02:0D:00:00:00:01", "10.213.0.11", "Boiler");
    const auto b = Row("02:0D:00:00:00:02", "10.213.0.12", "Line");
    const auto far = Row("02:0D:00:00:00:03", "192.168.7.50", "Far");
    // The twins share an address and differ in MAC, which is what makes a duplicate. The same MAC
    // coming back in the second search is the normal case and no duplicate.
    const auto twinA = Row("02:0D:00:00:00:04", "10.213.0.40", "TwinA");
    const auto twinB = Row("02:0D:00:00:01:04", "10.213.0.40", "TwinB", "1.0");
    struct Case {
        const char* name;
        std::vector<proto::SearchRow> first, second;
        std::vector<std::string> ids;
    };
    // The first case swaps the rows between searches, so the comparison must not depend on order.
    // In the last one `a` is missing from the second search and twinB from the first, yet there is
    // a single "lost-answers": one finding covers both directions.
    const std::vector<Case> cases{
        {"all well", {a, b}, {b, a}, {}},
        {"silence", {}, {}, {"no-answer"}},
        {"another subnet", {a, far}, {a, far}, {"other-subnet"}},
        {"same address twice", {twinA, twinB, a}, {twinA, twinB, a}, {"duplicate-ip"}},
        {"heard once", {a, b}, {a}, {"lost-answers"}},
        {"heard only the second time", {a}, {a, b}, {"lost-answers"}},
        {"everything at once", {a, far, twinA}, {far, twinA, twinB}, {"other-subnet", "duplicate-ip", "lost-answers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ids(CheckSearches(Eth0(), c.first, c.second)), c.ids);
    }

    const auto subnet = CheckSearches(Eth0(), {far}, {far});
    EXPECT_EQ(*subnet[0].Detail("network"), "10.213.0.0/24");
    EXPECT_EQ(*subnet[0].Detail("mac"), far.mac);
    // The fix as a value: this module's address, to one free in the adapter's network.
    EXPECT_EQ(subnet[0].fix.module, far.mac);
    ASSERT_EQ(subnet[0].fix.changes.size(), 1u);
    EXPECT_EQ(subnet[0].fix.changes[0].field, "ip");
    EXPECT_EQ(subnet[0].fix.changes[0].wanted, config::Wanted::FreeAddressIn);
    EXPECT_EQ(subnet[0].fix.changes[0].value, "10.213.0.0/24");
    EXPECT_EQ(subnet[0].severity, Severity::Warning);

    const auto twins = CheckSearches(Eth0(), {twinA, twinB}, {twinA, twinB});
    // The MACs are joined by a comma with no blank, in the order the rows came in.
    EXPECT_EQ(*twins[0].Detail("macs"), twinA.mac + "," + twinB.mac);
    EXPECT_EQ(*twins[0].Detail("ip"), "10.213.0.40");

    // `b` answered both times, so only `a` may be named, and the text has to say which of the two
    // searches heard it.
    const auto lost = CheckSearches(Eth0(), {a, b}, {b});
    EXPECT_EQ(*lost[0].Detail("macs"), a.mac);
    EXPECT_NE(lost[0].text.find("first search only"), std::string::npos) << lost[0].text;

    // A prefix that is not known: no subnet judgement at all.
    net::Adapter unknown = Eth0();
    unknown.prefix = -1;
    EXPECT_TRUE(CheckSearches(unknown, {far}, {far}).empty());
    // Modules reached through a router belong to networks of their own: no
    // subnet judgement, while a shared address is still one.
    EXPECT_EQ(Ids(CheckSearches(Eth0(), {far, twinA, twinB}, {far, twinA, twinB}, true)),
              (std::vector<std::string>{"duplicate-ip"}));
    // A /16 holds what a /24 does not.
    net::Adapter wide = Eth0();
    wide.prefix = 16;
    EXPECT_TRUE(
        CheckSearches(wide, {Row("02:0D:00:00:00:09", "10.213.99.1")}, {Row("02:0D:00:00:00:09", "10.213.99.1")})
            .empty());
}

// The order of a whole run and what stops it. Without an adapter or with the port taken no search
// is sent, but the firewall is still checked. A clear run searches exactly twice, because lost
// answers show only by comparing two results. The fake has no firewall tools, hence
// "firewall-unchecked" in each case.
TEST(DoctorChecks, DiagnoseOrderAndWhatRuns) {
    struct Case {
        const char* name;
        bool withAdapter;
        BindTrial bind;
        std::vector<std::string> ids;
        int searches;
        bool blocked;
    };
    const std::vector<Case> cases{
        {"no adapter", false, {true, 0, 0}, {"no-adapter", "firewall-unchecked"}, 0, true},
        {"port taken", true, {true, EADDRINUSE, 0}, {"port-in-use", "firewall-unchecked", "not-searched"}, 0, true},
        {"clear", true, {true, 0, 8 << 20}, {"firewall-unchecked"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeProbe p;
        p.bind = c.bind;
        // Counts the calls through the reference capture, so that a search that should not have
        // run is noticed even if its result were dropped.
        int searches = 0;
        auto search = [&] {
            ++searches;
            client::SearchResult r;
            r.rows = {Row("02:0D:00:00:00:01", "10.213.0.11")};
            return r;
        };
        std::optional<net::Adapter> adapter;
        // Stands in for the adapter: each case sets one of the two and leaves the other empty.
        std::optional<Finding> problem;
        if (c.withAdapter) {
            adapter = Eth0();
        } else {
            problem = AdapterFinding({}, std::nullopt);
        }
        const Report r = Diagnose(adapter, problem, p, {}, search);
        EXPECT_EQ(Ids(r.findings), c.ids);
        EXPECT_EQ(searches, c.searches);
        EXPECT_EQ(r.Blocked(), c.blocked);
        EXPECT_EQ(r.searched, c.searches == 2);
        if (r.searched) {
            // The same MAC answers both searches and counts once: modules are counted, not
            // answers.
            EXPECT_EQ(r.modulesHeard, 1u);
        }
    }
}

// Garbage on the segment: answers that do not parse in their pass's layout,
// or carry no address, are one finding per sender with a count, never
// modules, never a duplicate-IP or other-subnet finding.
TEST(DoctorChecks, UnreadableAnswersAreCountedNotJudgedAsModules) {
    FakeProbe p;
    p.bind = {true, 0, 8 << 20};
    const auto good = Row("02:0D:00:00:00:01", "10.213.0.11", "Boiler");
    // Two garbled legacy answers with the same text where an address belongs.
    const auto garbledA = Row("02:0D:00:00:00:07", "\x01\x02garbage", "", "1.0");
    // Same text as garbledA under another MAC. Taken for modules, the two would share an "address"
    // and give a duplicate-IP finding, which the expected list rules out.
    const auto garbledB = Row("02:0D:00:00:00:08", "\x01\x02garbage", "", "1.0");
    auto search = [&] {
        client::SearchResult r;
        r.rows = {good, garbledA, garbledB};
        // Adds to the garbled row from the same sender: one row and two refusals per search, over
        // two searches, make (1 + 2) * 2 = 6, the count expected below.
        r.unreadable["02:0D:00:00:00:07"] = 2;  // answers in the other pass's layout
        return r;
    };
    const Report r = Diagnose(Eth0(), std::nullopt, p, {}, search);
    EXPECT_EQ(Ids(r.findings),
              (std::vector<std::string>{"firewall-unchecked", "unreadable-answers", "unreadable-answers"}));
    // Only `good` counts as a module, though three senders answered.
    EXPECT_EQ(r.modulesHeard, 1u);
    // Both senders have a finding with the same id, so the MAC detail picks the one to look at.
    // The pointer refers into r.findings and lasts as long as `r`.
    const Finding* a = nullptr;
    for (const auto& f : r.findings)
        if (f.id == "unreadable-answers" && *f.Detail("mac") == garbledA.mac) a = &f;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->Detail("count"), "6");  // two searches: two rows and two layout refusals each
    EXPECT_NE(a->text.find("6 unreadable answers from " + garbledA.mac), std::string::npos) << a->text;
}

// A search that fails is not a search that heard nothing: "search-failed" comes alone, without the
// "no-answer" its empty rows would otherwise give, and it blocks.
TEST(DoctorChecks, SearchSocketErrorIsBlocking) {
    FakeProbe p;
    auto search = [] {
        client::SearchResult r;
        r.error = orb::Error{orb::ErrorKind::Socket, 101, "sendto error : 101"};
        return r;
    };
    const Report r = Diagnose(Eth0(), std::nullopt, p, {}, search);
    EXPECT_EQ(Ids(r.findings), (std::vector<std::string>{"firewall-unchecked", "search-failed"}));
    EXPECT_TRUE(r.Blocked());
}

// Targets against the addresses the answering modules report: silent ones
// are findings, blocking when none answered, and the fix names the router.
TEST(DoctorChecks, TargetsThatAnsweredNothing) {
    // The literals must all be valid targets, since the result is dereferenced unconditionally.
    const auto t = [](const char* text) { return *net::ParseTarget(text); };
    const auto behind = Row("02:0D:00:00:00:21", "10.40.0.17", "Behind");
    struct Case {
        const char* name;
        std::vector<net::Target> targets;
        std::vector<proto::SearchRow> heard;
        // The targets expected to be reported, in the order they were given.
        std::vector<std::string> silent;
        // Compared for each finding, so it has no effect in the cases where no target is silent.
        Severity severity;
    };
    const Case cases[] = {
        {"the module's address answered", {t("10.40.0.17")}, {behind}, {}, Severity::Warning},
        {"a range holding it answered", {t("10.40.0.16/28")}, {behind}, {}, Severity::Warning},
        {"nothing answered at all",
         {t("10.40.0.99"), t("10.41.0.0/24")},
         {},
         {"10.40.0.99", "10.41.0.0/24"},
         Severity::Blocking},
        {"one of two silent", {t("10.40.0.16/28"), t("10.40.1.5")}, {behind}, {"10.40.1.5"}, Severity::Warning},
        {"a module elsewhere does not count", {t("10.40.1.0/24")}, {behind}, {"10.40.1.0/24"}, Severity::Blocking},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto findings = CheckTargets(c.targets, c.heard);
        ASSERT_EQ(findings.size(), c.silent.size());
        for (std::size_t i = 0; i < findings.size(); ++i) {
            EXPECT_EQ(findings[i].id, "target-silent");
            EXPECT_EQ(findings[i].severity, c.severity);
            EXPECT_EQ(*findings[i].Detail("target"), c.silent[i]);
            EXPECT_NE(findings[i].fix.advice.find("only by broadcast cannot be reached through a router"),
                      std::string::npos);
        }
    }
}

// Modules are matched by MAC across the adapters' rows. Only `both` is reported, with the adapters
// in the order given; `one` sits on eth1 alone, and wlan0 heard nothing and is not named.
TEST(DoctorChecks, AModuleOnTwoAdaptersIsANoteNamingThem) {
    const auto both = Row("02:0D:00:00:00:31", "10.213.0.50", "Both");
    const auto one = Row("02:0D:00:00:00:32", "10.213.1.9", "One");
    const auto findings = CheckSeveralAdapters({{"eth0", {both}}, {"eth1", {one, both}}, {"wlan0", {}}});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].id, "several-adapters");
    EXPECT_EQ(findings[0].severity, Severity::Note);
    EXPECT_NE(findings[0].text.find("reachable on two adapters: eth0, eth1"), std::string::npos) << findings[0].text;
    EXPECT_EQ(*findings[0].Detail("mac"), "02:0D:00:00:00:31");
    // With one adapter there is nothing to compare.
    EXPECT_TRUE(CheckSeveralAdapters({{"eth0", {both, one}}}).empty());
}

TEST(DoctorChecks, SeveralAdaptersMergedEachFindingNamingItsAdapterTheHostsSaidOnce) {
    const auto both = Row("02:0D:00:00:00:31", "10.213.0.50", "Both");
    // The firewall belongs to the host, so each adapter's report carries the same finding and the
    // merge has to fold the copies into one.
    const Finding rule{"firewall-drop", Severity::Blocking, "a rule drops UDP to port 60000", {}, {{"rule", "r"}}};
    const auto silent = [](const std::string& name) {
        return Finding{"no-answer", Severity::Warning, "no module answered from " + name, {}, {{"k", "v"}}};
    };
    net::Adapter eth0 = Eth0(), eth1 = Eth0();
    eth1.name = "eth1";
    // eth1 lists `both` twice, as two searches would. The merged count must still be 1: neither
    // the sum of the two reports nor the number of rows.
    std::vector<AdapterReport> reports{
        {eth0, Report{eth0, {rule}, 1, true}, {both}},
        {eth1, Report{eth1, {rule, silent("eth1")}, 1, true}, {both, both}},
    };
    const Report merged = MergeReports(reports);
    ASSERT_EQ(merged.findings.size(), 3u);
    EXPECT_EQ(merged.findings[0].text, rule.text) << "the host's, once, no adapter named";
    // Detail gives nullptr for a key the finding does not have, which here shows that no adapter
    // was added.
    EXPECT_EQ(merged.findings[0].Detail("adapter"), nullptr);
    EXPECT_EQ(merged.findings[1].text, "eth1: no module answered from eth1");
    // The adapter detail goes in front of the finding's own details, which stay as they were; the
    // text gets the adapter's name as a prefix.
    EXPECT_EQ(merged.findings[1].details.front(), (std::pair<std::string, std::string>{"adapter", "eth1"}));
    EXPECT_EQ(*merged.findings[1].Detail("k"), "v");
    // Found only by comparing the adapters' rows, so it comes after the findings taken over from
    // the reports.
    EXPECT_EQ(merged.findings[2].id, "several-adapters");
    EXPECT_EQ(merged.modulesHeard, 1u);
    EXPECT_TRUE(merged.searched);
    // The merged report takes the first adapter as its own.
    EXPECT_EQ(merged.adapter->name, "eth0");

    // One adapter: its report as it is.
    const Report one = MergeReports({reports[1]});
    ASSERT_EQ(one.findings.size(), 2u);
    // With a single report there is no "eth1: " in front: the name is only needed to tell adapters
    // apart.
    EXPECT_EQ(one.findings[1].text, "no module answered from eth1");
}

// The first argument lists the adapters present, the second the one asked for, if any. None
// present, several with none chosen, and a chosen one that is not there are three different
// findings, all blocking because no check can pick an adapter by itself.
TEST(DoctorChecks, AdapterProblems) {
    const std::vector<std::string> two{"eth0", "wlan0"};
    EXPECT_EQ(AdapterFinding({}, std::nullopt).id, "no-adapter");
    EXPECT_EQ(AdapterFinding(two, std::nullopt).id, "adapter-ambiguous");
    const Finding missing = AdapterFinding(two, std::string("eth9"));
    EXPECT_EQ(missing.id, "adapter-missing");
    EXPECT_NE(missing.text.find("eth9"), std::string::npos);
    // The advice lists the names that would have worked, joined by a comma and a blank.
    EXPECT_NE(missing.fix.advice.find("eth0, wlan0"), std::string::npos) << missing.fix.advice;
    for (const auto& f : {AdapterFinding({}, std::nullopt), AdapterFinding(two, std::nullopt), missing}) {
        EXPECT_EQ(f.severity, Severity::Blocking);
    }
}

}  // namespace
}  // namespace orb::doctor
