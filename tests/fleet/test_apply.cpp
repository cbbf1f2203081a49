// Plans applied to simulated modules on loopback: what changes is written
// once and verified, what holds already is left alone, faults are reported
// per module while the others go on.
#include <map>

#include "apply_fixture.h"

namespace orb::test {
namespace {

using fleet::ModuleOutcome;

// Defaults for both generations, a name and an address of its own for one.
std::string MixedPlan(const std::string& mac) {
    return R"({"select": "all",
               "defaults": {"port1.baudRate": 115200, "port1.mode": "TCP CLIENT", "baudRate": 57600},
               "modules": {")" +
           mac + R"(": {"name": "Line-3", "ip": "10.9.0.5"}}})";
}

TEST_F(ApplyTest, APlanReachesEveryModuleOnceAndASecondRunWritesNothing) {
    StartFleet();
    const fleet::Plan plan = PlanOf(MixedPlan(Mac(1)));
    auto first = fleet::Apply(*session_, plan, Fast());
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_FALSE(first->fatal);
    EXPECT_EQ(first->changed, modules_.size());
    EXPECT_EQ(first->failed, 0u);
    EXPECT_EQ(WritesSeen(), static_cast<int>(modules_.size()));
    for (const auto& m : modules_) {
        const sim::SimModule s = Stored(m.mac);
        if (s.isLegacy()) {
            EXPECT_EQ(s.legacy.baudRate(), 57600u);
        } else {
            EXPECT_EQ(s.config.port(1).baudRate(), 115200u);
            EXPECT_EQ(s.config.port(1).netMode(), 1);
        }
    }
    EXPECT_EQ(Stored(modules_[1].mac).config.moduleName(), "Line-3");

    auto second = fleet::Apply(*session_, plan, Fast());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->unchanged, modules_.size());
    EXPECT_EQ(second->writesSent, 0u);
    EXPECT_EQ(WritesSeen(), static_cast<int>(modules_.size()));  // none more
}

TEST_F(ApplyTest, ADryRunListsTheChangesAndWritesNothing) {
    StartFleet();
    auto r = fleet::Apply(*session_, PlanOf(MixedPlan(Mac(0))), [&] {
        auto o = Fast();
        o.dryRun = true;
        return o;
    }());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->wouldChange, modules_.size());
    ASSERT_FALSE(r->modules[0].changes.empty());
    EXPECT_EQ(r->modules[0].changes[0].field, "name");
    EXPECT_EQ(WritesSeen(), 0);
}

TEST_F(ApplyTest, DropsAndDuplicatesStillEndVerified) {
    sim::Behaviour b;
    b.dropRate = 0.2;
    b.duplicateRate = 0.3;
    b.seed = 5;
    StartFleet(b, 8, 2);
    fleet::ApplyOptions o = Fast();
    o.readResends = 8;
    auto r =
        fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"), o);
    ASSERT_TRUE(r.ok());
    // A dropped search answer leaves a module out; every module found ends verified,
    // unless its write's answer and every verify answer were dropped.
    for (const auto& m : r->modules)
        if (m.outcome == ModuleOutcome::Failed) ADD_FAILURE() << proto::FormatMac(m.mac) << ": " << m.reason;
}

TEST_F(ApplyTest, AModuleThatNeverComesBackFailsAndTheOthersAreFine) {
    neverBack_ = 2;
    StartFleet();
    auto r = fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"),
                          Fast());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->changed, modules_.size() - 1);
    for (const auto& m : r->modules) {
        if (m.mac != modules_[2].mac) continue;
        EXPECT_EQ(m.outcome, ModuleOutcome::Failed);
        EXPECT_NE(m.reason.find("did not answer after its write"), std::string::npos) << m.reason;
    }
}

TEST_F(ApplyTest, AMacTheSearchDidNotFindIsABadPlanAndNothingIsWritten) {
    StartFleet();
    auto r = fleet::Apply(*session_,
                          PlanOf(R"({"modules":{"02:99:00:00:00:01":{"name":"x"}, ")" + Mac(0) + R"(":{"name":"y"}}})"),
                          Fast());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("module 02:99:00:00:00:01 was not found"), std::string::npos) << r.error().message;
    EXPECT_EQ(WritesSeen(), 0);
    EXPECT_EQ(Stored(modules_[0].mac).config.moduleName(), modules_[0].config.moduleName());
}

// Plans that pass alone but not against the modules found, or not once the
// modules have been read: every problem named, nothing written anywhere,
// although the other modules' changes were fine.
TEST_F(ApplyTest, APlanThatBreaksTheRulesAnywhereWritesNowhere) {
    StartFleet();
    const std::string ip1 = proto::FormatIpv4(modules_[1].config.moduleIp());
    struct Case {
        std::string plan;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {R"({"select":"all","defaults":{"ip":"10.231.7.50","port1.baudRate":300}})",
         {R"(defaults."ip": 10.231.7.50 would be the IP of 5 modules)"}},
        {R"({"select":"all","defaults":{"port1.baudRate":300},"modules":{"02:99:00:00:00:01":{"name":"x"}}})",
         {"module 02:99:00:00:00:01 was not found by the search"}},
        {R"({"select":"all","defaults":{"port1.baudRate":300},"modules":{")" + Mac(0) + R"(":{"ip":")" + ip1 +
             R"("}}})",
         {R"(modules.")" + Mac(0) + R"("."ip": )" + ip1 + " would be the IP of 2 modules"}},
        // Judged with the mask the module holds (255.255.0.0), after the read.
        {R"({"select":"all","defaults":{"port1.baudRate":300},"modules":{")" + Mac(0) +
             R"(":{"ip":"10.213.255.255"}, ")" + Mac(4) + R"(":{"ip":"10.214.0.0"}}})",
         {"module " + Mac(0) + ": ip: 10.213.255.255: the broadcast address of its subnet 10.213.0.0/16",
          "module " + Mac(4) + ": ip: 10.214.0.0: the network address of its subnet 10.214.0.0/16"}},
    };
    for (const Case& c : cases) {
        for (const bool dryRun : {false, true}) {
            fleet::ApplyOptions o = Fast();
            o.dryRun = dryRun;
            auto r = fleet::Apply(*session_, PlanOf(c.plan), o);
            ASSERT_FALSE(r.ok()) << c.plan;
            for (const std::string& p : c.problems)
                EXPECT_NE(r.error().message.find(p), std::string::npos) << r.error().message;
        }
    }
    EXPECT_EQ(WritesSeen(), 0);
    for (const auto& m : modules_) EXPECT_EQ(Stored(m.mac).configBytes(), m.configBytes());
}

TEST_F(ApplyTest, AFieldALegacyModuleLacksIsABadPlan) {
    StartFleet();
    const std::string legacyMac = Mac(static_cast<int>(modules_.size()) - 1);
    auto r = fleet::Apply(*session_, PlanOf(R"({"modules":{")" + legacyMac + R"(":{"dhcp":true}}})"), Fast());
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("dhcp"), std::string::npos) << r.error().message;
    EXPECT_EQ(WritesSeen(), 0);
}

// Each module's steps as values, in order, the last one final and as the
// report has it; a module that never comes back is failed while the others
// are verified. A plan the rules refuse tells every module, naming the
// problems of the one refused.
TEST_F(ApplyTest, EachModuleIsToldItsStepsAsValues) {
    neverBack_ = 2;
    StartFleet({}, 3, 1);
    std::map<std::string, std::vector<fleet::ModuleProgress>> told;
    fleet::ApplyOptions o = Fast();
    o.onModule = [&](const fleet::ModuleProgress& p) { told[proto::FormatMac(p.module.mac)].push_back(p); };
    const auto r =
        fleet::Apply(*session_, PlanOf(R"({"select":"all","defaults":{"port1.destPort":9100,"destPort":9100}})"), o);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(told.size(), r->modules.size());
    for (const fleet::ModuleReport& m : r->modules) {
        const auto& steps = told[proto::FormatMac(m.mac)];
        ASSERT_EQ(steps.size(), 3u) << proto::FormatMac(m.mac);
        EXPECT_EQ(steps[0].step, fleet::ModuleStep::Read);
        EXPECT_FALSE(steps[0].final);
        EXPECT_EQ(steps[1].step, fleet::ModuleStep::Written);
        EXPECT_TRUE(steps[1].written && steps[1].acknowledged);
        EXPECT_EQ(steps[2].step, fleet::ModuleStep::Done);
        EXPECT_TRUE(steps[2].final);
        EXPECT_EQ(steps[2].module.outcome, m.outcome);
        EXPECT_EQ(fleet::ModuleLine(steps[2].module), fleet::ModuleLine(m));
        EXPECT_EQ(steps[2].module.changes.size(), 1u);
    }
    EXPECT_EQ(told[Mac(2)].back().module.outcome, ModuleOutcome::Failed);
    EXPECT_EQ(told[Mac(0)].back().module.outcome, ModuleOutcome::Changed);

    // Unchanged now: one final step each, nothing written.
    told.clear();
    ASSERT_TRUE(
        fleet::Apply(*session_, PlanOf(R"({"select":[")" + Mac(0) + R"("],"defaults":{"port1.destPort":9100}})"), o)
            .ok());
    ASSERT_EQ(told[Mac(0)].size(), 1u);
    EXPECT_TRUE(told[Mac(0)][0].final && !told[Mac(0)][0].written);
    EXPECT_EQ(told[Mac(0)][0].module.outcome, ModuleOutcome::Unchanged);

    told.clear();
    neverBack_ = -1;
    StartFleet({}, 3, 1);
    const auto refused = fleet::Apply(*session_,
                                      PlanOf(R"({"select":"all","defaults":{"port1.baudRate":300},"modules":{")" +
                                             Mac(0) + R"(":{"ip":"10.213.255.255"}}})"),
                                      o);
    ASSERT_FALSE(refused.ok());
    ASSERT_EQ(told.size(), modules_.size());
    for (const auto& [mac, steps] : told) {
        ASSERT_EQ(steps.size(), 1u) << mac;
        EXPECT_EQ(steps[0].step, fleet::ModuleStep::Refused);
        EXPECT_TRUE(steps[0].final);
        // Nothing was written anywhere: a module the plan would have changed is failed.
        EXPECT_TRUE(steps[0].module.outcome == ModuleOutcome::Failed ||
                    steps[0].module.outcome == ModuleOutcome::Unchanged)
            << mac;
        EXPECT_EQ(steps[0].module.refusals.empty(), mac != Mac(0)) << mac;
    }
    EXPECT_EQ(told[Mac(0)][0].module.outcome, ModuleOutcome::Failed);
    EXPECT_EQ(told[Mac(1)][0].module.outcome, ModuleOutcome::Failed);
    EXPECT_EQ(config::ProblemLines(told[Mac(0)][0].module.refusals),
              std::vector<std::string>{"ip: 10.213.255.255: the broadcast address of its subnet 10.213.0.0/16"});
}

}  // namespace
}  // namespace orb::test
