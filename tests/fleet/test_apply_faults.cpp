// apply under modules that answer strangely: each fault run with one request
// in flight and with many gives the same outcome for every module, and no
// module ever holds anything but its own configuration with the plan.
#include <functional>

#include "apply_fixture.h"
#include "config/fields.h"

namespace orb::test {
namespace {

using fleet::ModuleOutcome;

struct Fault {
    const char* name;
    std::function<void(sim::Behaviour&)> set;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class ApplyUnderFaults : public ApplyTest, public ::testing::WithParamInterface<Fault> {
protected:
    // The plan: a port setting for every module, a name of its own for one.
    std::string Plan() const {
        return R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100},"modules":{")" + Mac(1) +
               R"(":{"name":"Line-3"}}})";
    }
    // What a module may hold after the run: its own configuration, or that
    // with the plan applied. Nothing of another module, nothing zeroed.
    std::vector<std::vector<std::uint8_t>> Allowed(const sim::SimModule& m) const {
        proto::ModuleConfig own = m.isLegacy() ? proto::ModuleConfig(m.legacy) : proto::ModuleConfig(m.config);
        proto::ModuleConfig planned = own;
        EXPECT_TRUE(config::Set(planned, m.isLegacy() ? "destPort" : "port1.destPort", "9100").ok());
        if (m.mac == modules_[1].mac) {
            EXPECT_TRUE(config::Set(planned, "name", "Line-3").ok());
        }
        auto bytes = [](const proto::ModuleConfig& c) {
            return std::vector<std::uint8_t>(c.bytes().begin(), c.bytes().end());
        };
        return {bytes(own), bytes(planned)};
    }
};

TEST_P(ApplyUnderFaults, ManyInFlightEndAsOneAtATime) {
    std::vector<std::vector<std::string>> outcomes;
    for (std::size_t parallel : {std::size_t{1}, std::size_t{64}}) {
        sim::Behaviour b;
        b.seed = 3;
        GetParam().set(b);
        StartFleet(b, 4, 2);
        fleet::ApplyOptions o = Fast();
        o.parallel = parallel;
        auto r = fleet::Apply(*session_, PlanOf(Plan()), o);
        ASSERT_TRUE(r.ok()) << r.error().message;
        std::vector<std::string> seen;
        for (const auto& m : r->modules) seen.push_back(proto::FormatMac(m.mac) + " " + fleet::OutcomeName(m.outcome));
        outcomes.push_back(seen);
        for (const auto& m : modules_) {
            const sim::SimModule stored = Stored(m.mac);
            const auto held = stored.configBytes();
            const auto allowed = Allowed(m);
            EXPECT_TRUE(held == allowed[0] || held == allowed[1])
                << GetParam().name << ", parallel " << parallel << ": " << proto::FormatMac(m.mac)
                << " holds a configuration that is neither its own nor its own with the plan";
        }
    }
    EXPECT_EQ(outcomes[0], outcomes[1]) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ApplyUnderFaults,
    ::testing::Values(Fault{"Plain", [](sim::Behaviour&) {}},
                      // Each module answers first under the next module's MAC.
                      Fault{"AnswersUnderAnotherModulesMac", [](sim::Behaviour& b) { b.otherMacFirst = true; }},
                      // Each answer is preceded by the module's previous one of that code.
                      Fault{"StaleAnswersFirst", [](sim::Behaviour& b) { b.staleFirst = true; }},
                      Fault{"EveryAnswerTwice", [](sim::Behaviour& b) { b.duplicateRate = 1; }},
                      // Current modules answer length 55 in any signature, legacy ones 204.
                      Fault{"WrongLengthAnySignatureEchoed",
                            [](sim::Behaviour& b) {
                                b.anySignature = true;
                                b.wrongLength = true;
                                b.replySignature = sim::ReplySignature::Request;
                            }},
                      Fault{"WrongLengthAnySignatureOwn",
                            [](sim::Behaviour& b) {
                                b.anySignature = true;
                                b.wrongLength = true;
                            }},
                      Fault{"AnswersInTheOtherSignature",
                            [](sim::Behaviour& b) { b.replySignature = sim::ReplySignature::Other; }},
                      // Junk of up to 700 bytes before every answer, answers 50 ms late.
                      Fault{"LateAnswersAmidJunkOfAnySize",
                            [](sim::Behaviour& b) {
                                b.junkCount = 3;
                                b.junkMaxLength = 700;
                                b.delayMs = 50;
                            }},
                      Fault{"BadEcho", [](sim::Behaviour& b) { b.badEcho = true; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The outcomes themselves, where they are not "changed".
TEST_F(ApplyTest, StrangeAnswersAreNamedAndWrongLayoutsNeverWritten) {
    sim::Behaviour b;
    b.otherMacFirst = true;
    StartFleet(b, 3, 1);
    auto r = fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"),
                          Fast());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->changed, modules_.size());
    std::size_t named = 0;
    for (const auto& m : r->modules) named += m.strange.empty() ? 0 : 1;
    EXPECT_GT(named, 0u) << "modules that answered strangely are named";

    b = {};
    b.anySignature = true;
    b.wrongLength = true;
    b.replySignature = sim::ReplySignature::Request;
    StartFleet(b, 2, 0);
    r = fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100}})"), Fast());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->failed, 2u);
    EXPECT_EQ(WritesSeen(), 0);
    for (const auto& m : r->modules) EXPECT_NE(m.reason.find("read:"), std::string::npos) << m.reason;
}

TEST_F(ApplyTest, ABadEchoIsReportedEvenWhenTheVerifyShowsTheChange) {
    sim::Behaviour b;
    b.badEcho = true;
    StartFleet(b, 2, 1);
    auto r = fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"),
                          Fast());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->ackWrong, modules_.size());
    EXPECT_EQ(r->changed, 0u);
    for (const auto& m : r->modules) {
        EXPECT_EQ(m.outcome, ModuleOutcome::ChangedAckWrong);
        EXPECT_STREQ(fleet::OutcomeName(m.outcome), "changed, acknowledgement wrong");
    }
}

// Ctrl-C at each stage: every module's line says what had gone out to it.
TEST_F(ApplyTest, AnInterruptedApplySaysPerModuleWhatWasSent) {
    struct Stage {
        const char* name;
        const char* progressLine;  // the stop comes when this line is said
        const char* reason;
    };
    for (const Stage& s : {Stage{"while reading", "reading", "interrupted while reading; not written"},
                           Stage{"during the reboot wait", "waiting for the modules to restart",
                                 "written (acknowledged), not yet verified"},
                           Stage{"while verifying", "verifying", "written (acknowledged), not yet verified"}}) {
        StartFleet({}, 2, 1);
        bool stop = false;
        fleet::ApplyOptions o = Fast();
        o.progress = [&](const std::string& line) {
            if (line.rfind(s.progressLine, 0) == 0) {
                stop = true;
                session_->Stop();
            }
        };
        o.stopRequested = [&] { return stop; };
        auto r = fleet::Apply(*session_,
                              PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"), o);
        ASSERT_TRUE(r.ok()) << s.name;
        EXPECT_EQ(r->interrupted, modules_.size()) << s.name;
        for (const auto& m : r->modules) {
            EXPECT_EQ(m.outcome, ModuleOutcome::Interrupted) << s.name;
            EXPECT_EQ(m.reason, s.reason) << s.name;
        }
        EXPECT_EQ(WritesSeen(), std::string(s.name) == "while reading" ? 0 : static_cast<int>(modules_.size()))
            << s.name;
    }
}

}  // namespace
}  // namespace orb::test
