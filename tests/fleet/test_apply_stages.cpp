// The stages of apply, each on a small fixture: three modules as the
// simulator makes them (two current, one legacy), their search answers and
// read answers built by hand, cases differing only in data. The read and
// write stages run against the simulator on loopback.
#include "apply_fixture.h"
#include "fleet/apply_stages.h"

namespace orb::test {
namespace {

using fleet::ModuleOutcome;
using fleet::ModuleReport;
namespace stages = fleet::stages;

// Does for the Stages tests what PlanOf does for ApplyTest: a plan that does not parse is recorded
// as a failure and an empty plan is returned, so the test runs on.
fleet::Plan PlanFrom(const std::string& json) {
    auto plan = fleet::ParsePlan(Json::parse(json));
    EXPECT_TRUE(plan.ok()) << plan.error().message;
    return plan.ok() ? *plan : fleet::Plan{};
}

// Wraps whichever of the module's two layouts its generation uses, so the cases below can treat
// current and legacy modules alike.
proto::ModuleConfig ConfigOf(const sim::SimModule& m) {
    if (m.isLegacy()) return m.legacy;
    return m.config;
}

// Builds the text row a search would give for this module. The version is "1.0" for a legacy
// module and "1" for a current one, and Discover is expected to give back the matching generation.
proto::SearchRow RowOf(const sim::SimModule& m, const std::string& adapter) {
    const proto::ModuleConfig c = ConfigOf(m);
    proto::SearchRow row;
    row.mac = proto::FormatMac(m.mac);
    row.version = m.isLegacy() ? "1.0" : "1";
    row.adapter = adapter;
    if (const auto* d = c.current()) {
        row.name = d->moduleName();
        row.ip = proto::FormatIpv4(d->moduleIp());
    } else {
        row.name = c.legacy()->moduleName();
        row.ip = proto::FormatIpv4(c.legacy()->moduleIp());
    }
    return row;
}

// The outcome stays at its default, and a test that needs another state sets it on the returned
// copy. The adapter is only a label here, so tests that talk to the simulator clear it.
ModuleReport ReportOf(const sim::SimModule& m) {
    ModuleReport r;
    r.mac = m.mac;
    r.generation = m.generation;
    r.adapter = "eth0";
    return r;
}

class Stages : public ::testing::Test {
protected:
    // Indexes matter to the cases below: 0 and 1 are current modules, 2 is the legacy one. The
    // fleet is const, so tests alter copies of its configurations.
    const std::vector<sim::SimModule> fleet_ = sim::MakeModules(3, 2, 1);
    std::string Mac(std::size_t i) const { return proto::FormatMac(fleet_[i].mac); }
};

// Discover has three ways to end: modules to work on, an ok result whose fatal is set, or an error
// for a plan that does not fit what was heard. Each case fixes one of them.
TEST_F(Stages, DiscoverSelectsTheModulesAsFoundOnTheFirstAdapterEachAnsweredOn) {
    struct Case {
        const char* name;
        std::string plan;
        std::vector<proto::SearchRow> rows;
        std::optional<ErrorKind> searchError;
        std::vector<std::size_t> modules;  // of the fleet, in the order expected
        const char* adapterOfFirst;
        bool fatal;
        const char* badPlan;  // a line of the error, or nullptr
    };
    const std::string listed = R"({"select":[")" + Mac(2) + R"(",")" + Mac(0) + R"("]})";
    // Module 0 is heard twice, on eth1 and then on eth0. It must appear once, with eth1, because
    // the first row wins; that is why four rows give only the modules 0, 1 and 2.
    const std::vector<proto::SearchRow> heard{RowOf(fleet_[0], "eth1"), RowOf(fleet_[1], "eth0"),
                                              RowOf(fleet_[0], "eth0"), RowOf(fleet_[2], "eth0")};
    const Case cases[] = {
        {"AllInSearchOrder", R"({"select":"all"})", heard, std::nullopt, {0, 1, 2}, "eth1", false, nullptr},
        {"ListedInThePlansOrder", listed, heard, std::nullopt, {2, 0}, "eth0", false, nullptr},
        {"ASocketErrorAfterAnswersGoesOn",
         R"({"select":"all"})",
         heard,
         ErrorKind::Socket,
         {0, 1, 2},
         "eth1",
         false,
         nullptr},
        {"AStoppedSearchJudgesNothing", listed, {heard[1]}, ErrorKind::Stopped, {}, nullptr, true, nullptr},
        {"AListedModuleNotHeardIsABadPlan",
         listed,
         {heard[1], heard[3]},
         std::nullopt,
         {},
         nullptr,
         false,
         "was not found by the search"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        client::SearchResult found;
        found.rows = c.rows;
        // Rows and an error can arrive together. With a socket error the rows heard so far are
        // still used; with a stop they are not, and the modules missing from them are not blamed
        // on the plan.
        if (c.searchError) found.error = MakeError(*c.searchError);
        const auto d = stages::Discover(PlanFrom(c.plan), found);
        if (c.badPlan) {
            ASSERT_FALSE(d.ok());
            EXPECT_NE(d.error().message.find(c.badPlan), std::string::npos) << d.error().message;
            continue;
        }
        ASSERT_TRUE(d.ok()) << d.error().message;
        EXPECT_EQ(d->fatal.has_value(), c.fatal);
        ASSERT_EQ(d->modules.size(), c.modules.size());
        // Rows and modules run in parallel, entry i of both being the same module, so duplicate
        // and unselected rows must be gone from both lists.
        ASSERT_EQ(d->rows.size(), c.modules.size());
        for (std::size_t i = 0; i < c.modules.size(); ++i) {
            const sim::SimModule& m = fleet_[c.modules[i]];
            EXPECT_EQ(d->modules[i].mac, m.mac);
            EXPECT_EQ(d->modules[i].generation, m.generation);
            EXPECT_EQ(d->modules[i].adapter, d->rows[i].adapter);
            EXPECT_EQ(proto::MacFromRowText(d->rows[i].mac), m.mac);
        }
        if (c.adapterOfFirst) {
            EXPECT_EQ(d->modules[0].adapter, c.adapterOfFirst);
        }
    }
}

// Only module 0's read varies. Modules 1 and 2 always need the change, so the expected writes are
// 3 when module 0 changes too, 2 when it drops out and 0 in a dry run.
TEST_F(Stages, PrepareWritesOnlyWhatChangesAndChecksEveryWriteBeforeAny) {
    enum class Answer { Held, Planned, Silent, OtherGeneration };
    struct Case {
        const char* name;
        Answer answer;  // what module 0's read brought
        bool dryRun;
        ModuleOutcome outcome;
        const char* reason;
        std::size_t writes;  // of the fleet (modules 1 and 2 always change)
    };
    const Case cases[] = {
        {"AChangeIsWrittenOnce", Answer::Held, false, ModuleOutcome::Changed, "", 3},
        {"ADryRunWritesNothing", Answer::Held, true, ModuleOutcome::WouldChange, "", 0},
        {"WhatHoldsAlreadyIsLeftAlone", Answer::Planned, false, ModuleOutcome::Unchanged, "", 2},
        {"ASilentModuleFails", Answer::Silent, false, ModuleOutcome::Failed, "read: no answer", 2},
        {"TheOtherGenerationsBlockIsNeverWritten", Answer::OtherGeneration, false, ModuleOutcome::Failed,
         "other generation", 2},
    };
    // The setting is named once for each generation. A module takes only the name its layout has,
    // which is why each piece of work below carries exactly one field.
    const fleet::Plan plan = PlanFrom(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ModuleReport> modules;
        std::vector<client::BatchItem> reads;
        for (const sim::SimModule& m : fleet_) {
            modules.push_back(ReportOf(m));
            reads.push_back(stages::BatchItemFor(modules.back(), client::BatchOp::Read));
            reads.back().config = ConfigOf(m);
        }
        switch (c.answer) {
            case Answer::Held: break;
            // Module 0 already holds 9100, so nothing differs from the plan and no work is made
            // for it.
            case Answer::Planned: ASSERT_TRUE(config::Set(*reads[0].config, "port1.destPort", "9100").ok()); break;
            case Answer::Silent:
                reads[0].config.reset();
                reads[0].error = MakeError(ErrorKind::NoAnswer);
                break;
            // A legacy block arrives as the answer of a current module. It must fail that module,
            // since writing a block of the wrong layout would garble its settings.
            case Answer::OtherGeneration: reads[0].config = ConfigOf(fleet_[2]); break;
        }
        const auto work = stages::Prepare(plan, modules, reads, c.dryRun);
        ASSERT_TRUE(work.ok()) << work.error().message;
        EXPECT_EQ(work->size(), c.writes);
        EXPECT_EQ(modules[0].outcome, c.outcome);
        // Searching for an empty string succeeds at position 0, so cases with an empty reason
        // accept whatever reason is there.
        EXPECT_NE(modules[0].reason.find(c.reason), std::string::npos) << modules[0].reason;
        EXPECT_EQ(modules[0].changes.empty(),
                  c.outcome != ModuleOutcome::Changed && c.outcome != ModuleOutcome::WouldChange);
        for (const stages::Work& w : *work) {
            // The work list is shorter than the fleet when a module drops out, so w.module, not
            // the position in the list, leads back to the module.
            EXPECT_EQ(w.planned.generation(), fleet_[w.module].generation);
            ASSERT_EQ(w.fields.size(), 1u);
            EXPECT_EQ(config::GetValue(w.planned, *w.fields[0]), 9100);
        }
    }

    // A refusal for one module writes none, and names the module.
    const std::string mac0 = Mac(0);
    std::vector<ModuleReport> modules;
    std::vector<client::BatchItem> reads;
    for (const sim::SimModule& m : fleet_) {
        modules.push_back(ReportOf(m));
        reads.push_back(stages::BatchItemFor(modules.back(), client::BatchOp::Read));
        reads.back().config = ConfigOf(m);
    }
    ASSERT_TRUE(config::Set(*reads[0].config, "mask", "255.255.0.0").ok());
    const auto refused = stages::Prepare(PlanFrom(R"({"select":"all","defaults":{"destPort":9100},"modules":{")" +
                                                  mac0 + R"(":{"ip":"10.9.255.255"}}})"),
                                         modules, reads, false);
    // The result is an error instead of a shorter work list, so the destPort change of the legacy
    // module is not handed on either.
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("module " + mac0 + ": ip: 10.9.255.255"), std::string::npos)
        << refused.error().message;
}

TEST_F(Stages, VerifyReportsAPlannedFieldThatDidNotStick) {
    // NotSent and Stopped both end as interrupted but arrive differently: a NotSent read never
    // finished and carries no error, while a Stopped one finished with the error Stopped.
    enum class Read { Planned, Old, Silent, NotSent, Stopped };
    struct Case {
        const char* name;
        Read read;
        std::optional<ErrorKind> writeError;
        // With no write error, 0x81 stands for an acknowledged write and 0 for one without an
        // answer; this decides which interrupted reason is given.
        std::uint8_t ack;
        // A fault of the whole verify batch, not of one read. It fails the module even when its
        // read shows the planned values.
        std::optional<ErrorKind> verifyError;
        ModuleOutcome outcome;
        const char* reason;
    };
    const Case cases[] = {
        {"TheChangeHolds", Read::Planned, std::nullopt, 0x81, std::nullopt, ModuleOutcome::Changed, ""},
        {"AFieldThatDidNotStick", Read::Old, std::nullopt, 0x81, std::nullopt, ModuleOutcome::Failed,
         "verify: port1.destPort is "},
        {"AndItsWritesFault", Read::Old, ErrorKind::EchoMismatch, 0, std::nullopt, ModuleOutcome::Failed, "(write: "},
        {"ABadEchoTheReadShowsHeld", Read::Planned, ErrorKind::EchoMismatch, 0, std::nullopt,
         ModuleOutcome::ChangedAckWrong, "did not echo"},
        {"SilenceAfterTheWrite", Read::Silent, std::nullopt, 0x81, std::nullopt, ModuleOutcome::Failed,
         "did not answer after its write"},
        {"TheSocketFailed", Read::Planned, std::nullopt, 0x81, ErrorKind::Socket, ModuleOutcome::Failed, "verify: "},
        {"StoppedAfterAnAcknowledgedWrite", Read::NotSent, std::nullopt, 0x81, std::nullopt, ModuleOutcome::Interrupted,
         "written (acknowledged), not yet verified"},
        {"StoppedAfterAnUnansweredWrite", Read::Stopped, std::nullopt, 0, std::nullopt, ModuleOutcome::Interrupted,
         "its result is unknown"},
    };
    const sim::SimModule& m = fleet_[0];
    ModuleReport base = ReportOf(m);
    // The report enters as Changed, the state Prepare leaves for a module with work. JudgeVerify
    // then either confirms that or replaces it.
    base.outcome = ModuleOutcome::Changed;
    stages::Work w;
    // Besides returning the configuration, this fills w.fields with the fields that change, here
    // port1.destPort, which the failure reason names when the old value is read back.
    auto planned = fleet::PlannedConfig(PlanFrom(R"({"select":"all","defaults":{"port1.destPort":9100}})"), m.mac,
                                        ConfigOf(m), &w.fields);
    ASSERT_TRUE(planned.ok());
    w.planned = *planned;
    w.sent = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Report and work are copied for each case, so that a verdict or write error from one case
        // does not leak into the next.
        ModuleReport r = base;
        stages::Work work = w;
        work.ack = c.ack;
        if (c.writeError) work.writeError = MakeError(*c.writeError);
        client::BatchItem read = stages::BatchItemFor(r, client::BatchOp::Read);
        read.finished = c.read != Read::NotSent;
        if (c.read == Read::Planned) read.config = work.planned;
        if (c.read == Read::Old) read.config = ConfigOf(m);
        if (c.read == Read::Silent) read.error = MakeError(ErrorKind::NoAnswer);
        if (c.read == Read::Stopped) read.error = MakeError(ErrorKind::Stopped);
        std::optional<Error> verifyError;
        if (c.verifyError) verifyError = MakeError(*c.verifyError);
        stages::JudgeVerify(r, work, read, verifyError, false);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

// The one builder of batch items: every request goes out on the module's own
// adapter in its own layout; a write carries its block whole.
TEST_F(Stages, EachRequestIsForItsModuleOnItsAdapter) {
    for (const sim::SimModule& m : fleet_) {
        ModuleReport r = ReportOf(m);
        // Differs from the eth0 that ReportOf sets, so an item that did not take its adapter from
        // the report would show.
        r.adapter = "eth7";
        const client::BatchItem read = stages::BatchItemFor(r, client::BatchOp::Read);
        EXPECT_EQ(read.op, client::BatchOp::Read);
        EXPECT_EQ(read.target, m.mac);
        EXPECT_EQ(read.generation, m.generation);
        EXPECT_EQ(read.adapter, "eth7");
        const client::BatchItem write = stages::WriteItemFor(r, 6, ConfigOf(m));
        EXPECT_EQ(write.op, client::BatchOp::Write);
        EXPECT_EQ(write.command, 6);
        EXPECT_EQ(write.adapter, "eth7");
        // The size depends on the generation, so a payload cut down to the changed fields or built
        // in the other layout would fail here.
        EXPECT_EQ(write.payload.size(), proto::ConfigSize(m.generation));
    }
}

// Read and write against simulated modules: one answer per module, in order;
// a port write leaves the module running, a full write restarts it.
TEST_F(ApplyTest, ReadAndWriteStagesAnswerPerModule) {
    StartFleet({}, 2, 1);
    std::vector<ModuleReport> modules;
    std::vector<proto::SearchRow> rows;
    for (const sim::SimModule& m : modules_) {
        modules.push_back(ReportOf(m));
        // The session here runs over loopback, so the eth0 label is dropped and the rows are given
        // the same empty adapter.
        modules.back().adapter = "";
        rows.push_back(RowOf(m, ""));
    }
    const auto read = stages::Read(*session_, modules, rows, Fast());
    ASSERT_FALSE(read.fatal);
    // Items must line up with the modules by index, because the loop below and Prepare pair them
    // by position.
    ASSERT_EQ(read.items.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        ASSERT_TRUE(read.items[i].config) << i;
        EXPECT_EQ(*read.items[i].config, ConfigOf(modules_[i]));
        EXPECT_EQ(modules[i].strange, "");
    }

    struct Case {
        const char* scope;
        int destPort;
        bool reboots;
    };
    // Both rounds plan from the one read made above, so the second does not know of the first
    // write. The ports 9101 and 9102 differ so that the second check cannot pass on what the first
    // round left behind.
    for (const Case c : {Case{"port1", 9101, false}, Case{"all", 9102, true}}) {
        SCOPED_TRACE(c.scope);
        const fleet::Plan plan = PlanOf(std::string(R"({"select":"all","scope":")") + c.scope +
                                        R"(","defaults":{"port1.destPort":)" + std::to_string(c.destPort) + "}}");
        // Only the first module takes part. Prepare pairs reports with reads, so the span of reads
        // is cut to one as well.
        std::vector<ModuleReport> current(modules.begin(), modules.begin() + 1);
        auto work = stages::Prepare(plan, current, std::span(read.items).first(1), false);
        ASSERT_TRUE(work.ok()) << work.error().message;
        ASSERT_EQ(work->size(), 1u);
        const auto written = stages::Write(*session_, plan, current, *work, Fast());
        ASSERT_FALSE(written.fatal);
        EXPECT_TRUE((*work)[0].sent);
        // The message is evaluated only if the check fails, which is when writeError holds a
        // value, so the dereference is valid.
        EXPECT_FALSE((*work)[0].writeError) << (*work)[0].writeError->message;
        EXPECT_EQ(written.anyReboot, c.reboots);
        EXPECT_EQ(Stored(modules_[0].mac).config.port(1).destPort(), c.destPort);
    }
}

}  // namespace
}  // namespace orb::test
