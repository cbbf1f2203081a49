// Why a search found nothing: the doctor's finding picked for the operator,
// and the window showing it after an empty search (and only then).
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>

#include "gui/search_diagnosis.h"
#include "gui/widgets/diagnosis_line.h"
#include "support/fake_probe.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using doctor::Finding;
using doctor::Severity;

// Covers both halves of explaining an empty search. Each PickCase row is turned into a doctor
// report, and the id of the finding picked from it is compared with the expected one. The
// DiagnosisTest cases work on a whole window: plantSystem puts a fake probe behind the checks,
// search() runs, and the diagnosis line, running() and the run counter show what followed. The
// probe has to be planted before the search, because the checks start on their own once a search
// ends empty.
struct PickCase {
    const char* name;
    std::vector<Severity> findings;  // ids are "f0", "f1", ... in this order
    // This goes into the report, while shown is passed beside it; a gap between the two lets a
    // lone warning through.
    std::size_t heard;
    std::size_t shown;
    const char* expected;  // id, or nullptr for nothing shown
};

// Shares its name with the function under test, so the body needs the gui:: prefix to reach the
// function and not this class.
class FindingToShow : public ::testing::TestWithParam<PickCase> {};

TEST_P(FindingToShow, PicksWhatExplainsTheSearch) {
    const PickCase& c = GetParam();
    doctor::Report report;
    report.modulesHeard = c.heard;
    for (std::size_t i = 0; i < c.findings.size(); ++i)
        report.findings.push_back({"f" + std::to_string(i), c.findings[i], "text", config::Advice("fix"), {}});
    const auto picked = gui::FindingToShow(report, c.shown);
    if (!c.expected) {
        // The streamed id is evaluated only when the expectation fails, which is when picked holds
        // a value.
        EXPECT_FALSE(picked.has_value()) << picked->id;
        return;
    }
    // Must be an ASSERT: the next line dereferences picked.
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->id, c.expected);
}

// The rows fix the ranking: a blocking finding wins whatever its place and the counts, a warning
// counts when nothing is listed or fewer are listed than heard (3 heard, 2 listed gives f0; 3 and
// 3 gives nothing), and a note is not picked.
INSTANTIATE_TEST_SUITE_P(
    Diagnosis, FindingToShow,
    ::testing::Values(
        PickCase{"BlockingBeatsAnEarlierWarning", {Severity::Note, Severity::Warning, Severity::Blocking}, 0, 0, "f2"},
        PickCase{
            "NothingListedShowsTheFirstWarning", {Severity::Note, Severity::Warning, Severity::Warning}, 0, 0, "f1"},
        PickCase{"FewerListedThanHeard", {Severity::Warning}, 3, 2, "f0"},
        PickCase{"AllListedAndOnlyWarnings", {Severity::Warning}, 3, 3, nullptr},
        PickCase{"BlockingEvenWithModulesListed", {Severity::Blocking}, 3, 3, "f0"},
        PickCase{"NotesAreNeverShown", {Severity::Note}, 0, 0, nullptr}, PickCase{"NoFindings", {}, 0, 0, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// What `nft -j list ruleset` prints for a table that drops UDP to port 60000.
doctor::ProgramOutput NftDropping60000() {
    // The expected fix is put together from this rule's family, table, chain and handle: inet, f,
    // in and 2.
    return {true, 0,
            R"({"nftables": [{"metainfo": {"version": "1.0.6", "json_schema_version": 1}}, )"
            R"({"table": {"family": "inet", "name": "f", "handle": 1}}, {"chain": {"family": "inet", "table": "f", )"
            R"("name": "in", "handle": 1, "type": "filter", "hook": "input", "prio": 0, "policy": "accept"}}, )"
            R"({"rule": {"family": "inet", "table": "f", "chain": "in", "handle": 2, "expr": [{"match": {"op": "==", )"
            R"("left": {"payload": {"protocol": "udp", "field": "dport"}}, "right": 60000}}, {"drop": null}]}}]})"
            "\n",
            ""};
}

class DiagnosisTest : public WindowTest {
protected:
    // The window's checks see this system; each run of them counted.
    void plantSystem(const test_support::FakeProbe& system) {
        // The probe is captured by value, because the factory outlives the caller's local; each
        // run then gets a fresh copy.
        window().diagnosis().setProbeFactory([this, system] {
            ++m_runs;
            return std::make_unique<test_support::FakeProbe>(system);
        });
    }
    gui::widgets::DiagnosisLine& line() { return *window().diagnosisLine(); }

    std::atomic<int> m_runs{0};
};

TEST_F(DiagnosisTest, AnEmptySearchShowsTheBlockingFindingAndItsFix) {
    for (bool chinese : {false, true}) {
        SCOPED_TRACE(chinese ? "zh" : "en");
        open({}, Options{.chinese = chinese});
        test_support::FakeProbe system;
        system.programs["nft"] = NftDropping60000();
        plantSystem(system);

        ASSERT_TRUE(search());
        // search() returns while the checks may still be running, so the text has to be waited
        // for.
        ASSERT_TRUE(waitUntil([&] { return !line().text().isEmpty(); }));
        const QString shown = line().text();
        EXPECT_TRUE(shown.contains(QStringLiteral("drops UDP to port 60000"))) << shown.toStdString();
        EXPECT_TRUE(
            shown.contains(gui::text(gui::Text::DiagnosisFix) + QStringLiteral("nft delete rule inet f in handle 2")))
            << shown.toStdString();
        EXPECT_EQ(line().accessibleName(), QStringLiteral("Search Diagnosis"));
        EXPECT_FALSE(window().diagnosis().running());

        // The next search starts clean, and its operation gets the port.
        window().searchButton()->click();
        // Read without waiting: the click itself has to clear the line.
        EXPECT_TRUE(line().text().isEmpty());
        ASSERT_TRUE(waitUntil([&] { return status() == statusOf(gui::Text::SearchFinished); }));
        // Both languages share one test body, so the first window is taken down by hand before the
        // next open().
        TearDown();
    }
}

TEST_F(DiagnosisTest, NothingIsCheckedOrShownWhenModulesAnswer) {
    open({sim::MakeCurrentModule(31, 0)});
    test_support::FakeProbe system;
    // A rule that would be reported if the checks ran, so an empty line means something here.
    system.programs["nft"] = NftDropping60000();
    plantSystem(system);
    ASSERT_TRUE(search());
    ASSERT_EQ(window().modules().rowCount(), 1);
    EXPECT_FALSE(window().diagnosis().running());
    EXPECT_EQ(m_runs, 0);
    EXPECT_TRUE(line().text().isEmpty());
}

TEST_F(DiagnosisTest, ANewSearchRightAfterAnEmptyOneStopsItsChecks) {
    open({});
    plantSystem(test_support::FakeProbe{});
    ASSERT_TRUE(search());
    // If the checks were already over, stopping them would prove nothing.
    ASSERT_TRUE(window().diagnosis().running());
    window().onSearchClicked();  // binds the port the checks held
    // No events are processed in between, so onSearchClicked must stop the checks before it
    // returns.
    EXPECT_FALSE(window().diagnosis().running());
    EXPECT_TRUE(window().runner().running());
    ASSERT_TRUE(waitUntil([&] { return status() == statusOf(gui::Text::SearchFinished); }));
}

}  // namespace
}  // namespace orb::test
