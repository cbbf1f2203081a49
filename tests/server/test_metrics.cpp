// GET /metrics without sockets: the text format's escaping and numbers as
// tables, the watch's rounds merged into its state, and that state as
// Prometheus families.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/metrics_text.h"
#include "server/metrics.h"
#include "server/watch.h"

namespace orb::server {
namespace {

// Pins down the metrics output in layers: first the escaping of strings and the spelling of
// numbers, then the layout of whole families, then the watch state those families are made from.
// The watch tests fill WatchRound values by hand, feed them to MergeRound with a chosen time, and
// inspect either the WatchSnapshot or the text MetricsText makes of it. Each test owns its
// snapshot, but the rounds inside a test build on one another, so their order and times are part
// of what is expected. No socket or clock is involved.
TEST(MetricsText, LabelValuesAreEscapedAndKeptUtf8) {
    struct Case {
        const char* what;
        // Strings rather than char pointers, because one case holds a NUL in the middle and needs
        // its length kept.
        std::string in, out;
    };
    // Bytes that form no valid UTF-8 turn into U+FFFD (EF BF BD) one by one, not once per broken
    // character: the cut "\xE5\x8C" gives two marks and the three-byte surrogate gives three. The
    // literal "a\xFF" is split from "b" because a hex escape takes in every hex digit that
    // follows, and b is one.
    const Case cases[] = {
        {"plain", "Line-3", "Line-3"},
        {"backslash", R"(C:\modules)", R"(C:\\modules)"},
        {"double quote", R"(say "hi")", R"(say \"hi\")"},
        {"line feed", "a\nb", R"(a\nb)"},
        {"all three at once", "\\\"\n", R"(\\\"\n)"},
        {"carriage return and tab pass", "a\r\tb", "a\r\tb"},
        {"a module's Chinese name (GB18030 shown as UTF-8)", "北京-1", "北京-1"},
        {"four-byte character", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
        {"a byte that starts no character",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a raw GB18030 byte pair", "\xB1\xB1", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a character cut at the end", "x\xE5\x8C", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"NUL kept (the format allows any character)", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(base::EscapeLabelValue(c.in), c.out) << c.what;
    // HELP escapes backslash and line feed only.
    EXPECT_EQ(base::EscapeHelp("a \"b\" \\ c\nd"), "a \"b\" \\\\ c\\nd");
}

TEST(MetricsText, ValuesAsTheFormatSpellsThem) {
    // The fractions are exact in binary, so their text leaves no room for rounding. 1766050000.25
    // needs twelve significant digits, and 1766050000 must not turn into an exponent form, as a
    // stream's default six digits would make it.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},
        {1, "1"},
        {-3, "-3"},
        {1.5, "1.5"},
        {0.125, "0.125"},
        {1766050000.25, "1766050000.25"},
        {1766050000, "1766050000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(base::FormatMetricValue(value), text) << text;
    // Too large for every whole number to be told: no integer overflow.
    EXPECT_EQ(std::stod(base::FormatMetricValue(1e300)), 1e300);
}

TEST(MetricsText, FamiliesWithHelpTypeAndNoTimestamps) {
    // The first family has a sample with two labels and one with none; the second has no samples
    // at all. Together they show that an empty label set prints no braces and that an empty family
    // still gets its two header lines.
    const std::vector<base::MetricFamily> families{
        {"x_up", "1 when up\nelse 0", base::MetricType::Gauge, {{{{"mac", "A"}, {"name", "q\""}}, 1}, {{}, 0}}},
        {"x_errors_total", "errors", base::MetricType::Counter, {}},
    };
    // Comparing the whole text also fixes the order of families, samples and labels, and proves
    // that nothing follows a value on its line. The line feed in the help becomes a backslash and
    // n, while the quote in the label gains a backslash.
    EXPECT_EQ(base::FormatMetrics(families),
              "# HELP x_up 1 when up\\nelse 0\n"
              "# TYPE x_up gauge\n"
              "x_up{mac=\"A\",name=\"q\\\"\"} 1\n"
              "x_up 0\n"
              "# HELP x_errors_total errors\n"
              "# TYPE x_errors_total counter\n");
}

// Two modules on one adapter's segment, a third elsewhere.
proto::SearchRow Row(const char* mac, const char* ip, std::string name = "M", const char* adapter = "eth0") {
    // The row's fields run name, ip, mac, version, adapter, which is not the order of this
    // function's parameters. Every row built here has version "9".
    return {std::move(name), ip, mac, "9", adapter};
}

std::vector<net::Adapter> Adapters() {
    net::Adapter a;
    a.number = 1;
    a.name = "eth0";
    a.ipv4 = "10.213.0.2";
    a.prefix = 24;
    return {a};
}

// The pointer leads into s.modules, so it has to be fetched again after a merge, which may move
// the elements. A MAC that is not listed gives nullptr.
const WatchedModule* Find(const WatchSnapshot& s, const char* mac) {
    // Bound by reference, since the address of a copy would be dead on return.
    for (const WatchedModule& m : s.modules)
        if (m.row.mac == mac) return &m;
    return nullptr;
}

TEST(WatchRounds, ModulesStayListedAndAreMarkedDownWithTheirLastSeen) {
    WatchSnapshot s;
    WatchRound first;
    first.ran = true;
    first.searchSeconds = 1.25;
    // B answers on two adapters: one module, the first answer counts.
    first.rows = {Row("02:0C:00:00:00:01", "10.213.0.31"), Row("02:0C:00:00:00:02", "10.213.0.32"),
                  Row("02:0C:00:00:00:02", "10.213.1.32", "M", "eth1")};
    MergeRound(s, first, 100, Adapters());
    ASSERT_EQ(s.modules.size(), 2u);
    // Three rows came in, but the count is of distinct MACs: 2.
    EXPECT_EQ(s.searchModules, 2u);
    EXPECT_EQ(Find(s, "02:0C:00:00:00:02")->row.adapter, "eth0");

    // The silent module is simply absent from the rows; nothing in the round says that it went
    // down.
    WatchRound second;
    second.ran = true;
    second.rows = {Row("02:0C:00:00:00:01", "10.213.0.41")};  // A moved, B silent
    MergeRound(s, second, 105, Adapters());
    const WatchedModule* a = Find(s, "02:0C:00:00:00:01");
    const WatchedModule* b = Find(s, "02:0C:00:00:00:02");
    // Stops the test here if either module has vanished from the list, before the pointers are
    // followed.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->up);
    EXPECT_EQ(a->row.ip, "10.213.0.41");
    EXPECT_EQ(a->lastSeen, 105);
    EXPECT_FALSE(b->up);
    // Still the time of the first round, 100: a round without an answer must not touch lastSeen,
    // or the metric would hide how long a module has been gone.
    EXPECT_EQ(b->lastSeen, 100);
    EXPECT_EQ(s.modules.front().row.mac, "02:0C:00:00:00:01");  // the order first heard

    // A failed search calls nobody down; a round that never ran is counted.
    WatchRound failed;
    failed.ran = true;
    // Without this flag, the empty row list would read as a search in which every module was
    // silent, and would mark them all down.
    failed.searchFailed = true;
    MergeRound(s, failed, 110, Adapters());
    EXPECT_TRUE(Find(s, "02:0C:00:00:00:01")->up);
    EXPECT_EQ(s.errors.at("search"), 1u);
    // A default WatchRound has ran unset and counts under "port"; the failed search before it
    // counted under "search", so the two kinds stay apart.
    MergeRound(s, WatchRound{}, 115, Adapters());
    EXPECT_EQ(s.errors.at("port"), 1u);
    // All four merges count, including the failed round and the one that never ran.
    EXPECT_EQ(s.rounds, 4u);
}

TEST(WatchRounds, DuplicateAddressesAmongModulesUpOnly) {
    WatchSnapshot s;
    WatchRound both;
    both.ran = true;
    both.rows = {Row("02:0C:00:00:00:01", "10.213.0.31"), Row("02:0C:00:00:00:02", "10.213.0.31"),
                 Row("02:0C:00:00:00:03", "10.213.0.33")};
    MergeRound(s, both, 1, Adapters());
    EXPECT_TRUE(Find(s, "02:0C:00:00:00:01")->duplicateIp);
    EXPECT_TRUE(Find(s, "02:0C:00:00:00:02")->duplicateIp);
    EXPECT_FALSE(Find(s, "02:0C:00:00:00:03")->duplicateIp);
    const std::string text = MetricsText(s);
    // The sample's value is the number of modules sharing the address. The line feed in the
    // searched text makes sure the value is exactly 2 and not the start of a longer number.
    EXPECT_NE(text.find("orbtallix_duplicate_ip{ip=\"10.213.0.31\"} 2\n"), std::string::npos) << text;
    // An address with one holder gets no sample at all, rather than a sample of 1.
    EXPECT_EQ(text.find("orbtallix_duplicate_ip{ip=\"10.213.0.33\"}"), std::string::npos) << text;

    WatchRound one;  // the second one went quiet: the address is its own again
    one.ran = true;
    one.rows = {Row("02:0C:00:00:00:01", "10.213.0.31"), Row("02:0C:00:00:00:03", "10.213.0.33")};
    // Module 02 stays listed, only down, so duplicateIp has to be worked out afresh in each merge
    // from the modules that are up.
    MergeRound(s, one, 2, Adapters());
    EXPECT_FALSE(Find(s, "02:0C:00:00:00:01")->duplicateIp);
    // The opening brace picks out sample lines; the HELP and TYPE lines carry the bare family name
    // and may remain.
    EXPECT_EQ(MetricsText(s).find("orbtallix_duplicate_ip{"), std::string::npos);
}

TEST(WatchMetrics, EveryFamilyFromOneSnapshot) {
    WatchSnapshot s;
    s.planned = true;
    const std::string before = MetricsText(s);
    // Before a round: no search to tell of, every error kind at 0.
    EXPECT_EQ(before.find("orbtallix_search_duration_seconds"), std::string::npos);
    // A counter that exists at 0 from the start lets Prometheus see its first increase; one that
    // first appears at 1 shows no step.
    for (const char* kind : kWatchErrorKinds)
        EXPECT_NE(before.find("orbtallix_watch_errors_total{kind=\"" + std::string(kind) + "\"} 0\n"),
                  std::string::npos)
            << before;

    WatchRound r;
    r.ran = true;
    r.searchSeconds = 0.5;
    // A name of GB18030 bytes ("北京" then a quote) and a legacy module.
    r.rows = {Row("02:0C:00:00:00:01", "10.213.0.31", "\xB1\xB1\xBE\xA9\"1"),
              {"Old", "10.213.0.40", "02:0C:00:00:01:01", "1.0", "eth0"}};
    // Drift is keyed by the MAC's six bytes, while rows carry it as text; this key is
    // 02:0C:00:00:00:01. The two field names in the list become the value 2.
    r.drift[proto::Mac{2, 0x0C, 0, 0, 0, 1}] = {"name", "port1.baudRate"};
    r.readErrors = 1;
    // The half second must survive into the text below, so the time has to stay a double and be
    // printed in full.
    MergeRound(s, r, 1766050000.5, Adapters());
    const std::string text = MetricsText(s);
    // Adjacent literals join, so a list entry runs up to its comma and some entries span two
    // source lines. The name goes in as GB18030 bytes and comes out as UTF-8 with its quote
    // escaped. Neither row states a generation: with versions 9 and 1.0 they are labelled current
    // and legacy.
    for (const char* line : {
             "# TYPE orbtallix_module_up gauge\n",
             "orbtallix_module_up{mac=\"02:0C:00:00:00:01\",adapter=\"eth0\"} 1\n",
             "orbtallix_module_info{mac=\"02:0C:00:00:00:01\",adapter=\"eth0\",generation=\"current\","
             "name=\"北京\\\"1\",ip=\"10.213.0.31\",version=\"9\"} 1\n",
             "orbtallix_module_info{mac=\"02:0C:00:00:01:01\",adapter=\"eth0\",generation=\"legacy\","
             "name=\"Old\",ip=\"10.213.0.40\",version=\"1.0\"} 1\n",
             "orbtallix_module_last_seen_timestamp_seconds{mac=\"02:0C:00:00:00:01\",adapter=\"eth0\"} "
             "1766050000.5\n",
             "orbtallix_module_drift{mac=\"02:0C:00:00:00:01\"} 2\n",
             "orbtallix_search_duration_seconds 0.5\n",
             "orbtallix_search_modules 2\n",
             "# TYPE orbtallix_watch_errors_total counter\n",
             "orbtallix_watch_errors_total{kind=\"read\"} 1\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // Drift only for a module the plan names and that was read.
    EXPECT_EQ(text.find("orbtallix_module_drift{mac=\"02:0C:00:00:01:01\"}"), std::string::npos);
    // Every family has its HELP and TYPE; no sample line carries a timestamp.
    std::size_t help = 0, type = 0;
    // The ++at steps past the match just counted; without it, find would return the same position
    // for ever.
    for (std::size_t at = 0; (at = text.find("# HELP ", at)) != std::string::npos; ++at) ++help;
    for (std::size_t at = 0; (at = text.find("# TYPE ", at)) != std::string::npos; ++at) ++type;
    // Adding or removing a family in MetricsText changes this number and the one below it
    // together.
    EXPECT_EQ(help, 8u);
    EXPECT_EQ(type, 8u);
}

}  // namespace
}  // namespace orb::server
