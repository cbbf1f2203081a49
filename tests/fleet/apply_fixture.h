// A fleet of simulated modules on loopback for apply, with the write
// requests the simulator saw.
#pragma once

#include <fstream>

#include "client_fixture.h"
#include "fleet/apply.h"
#include "protocol/mac.h"

namespace orb::test {

using config::Json;

class ApplyTest : public SessionTest {
protected:
    // Must run before Mac or WritesSeen, which use what it sets up. A rebootMs from the caller is
    // replaced by 300, below Fast's 400 ms rebootWait, so a restarting module can be back when
    // verifying starts. The old log is removed so that WritesSeen counts from zero.
    void StartFleet(sim::Behaviour b = {}, int current = 3, int legacy = 2) {
        b.rebootMs = 300;
        log_ = ::testing::TempDir() + "apply_" + std::to_string(::getpid()) + ".log";
        std::remove(log_.c_str());
        modules_ = sim::MakeModules(11, current, legacy);
        // 1000000 ms far outlasts Fast's 400 ms wait and 1500 ms verify window together.
        if (neverBack_ >= 0) modules_[static_cast<std::size_t>(neverBack_)].rebootMs = 1000000;
        server_ = StartLoopbackSim(modules_, b, log_);
        ASSERT_NE(server_, nullptr);
        session_ = std::make_unique<client::Session>(LoopbackAdapter(), LoopbackOptions(server_->Port()));
    }
    fleet::ApplyOptions Fast() const {
        fleet::ApplyOptions o;
        o.rebootWait = std::chrono::milliseconds(400);
        o.verifyInterval = std::chrono::milliseconds(100);
        o.verifyWindow = std::chrono::milliseconds(1500);
        return o;
    }
    fleet::Plan PlanOf(const std::string& json) {
        auto plan = fleet::ParsePlan(Json::parse(json));
        EXPECT_TRUE(plan.ok()) << plan.error().message;
        return plan.ok() ? *plan : fleet::Plan{};
    }
    // Write requests the simulator received (any write command).
    int WritesSeen() const {
        std::ifstream in(log_);
        int writes = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.size() < 34) continue;
            // Characters 32 and 33 are the command in hex, hence the minimum length of 34.
            const int command = std::stoi(line.substr(32, 2), nullptr, 16);
            writes += command == 1 || command == 5 || command == 6 || command == 7;
        }
        return writes;
    }
    std::string Mac(int i) const { return proto::FormatMac(modules_[static_cast<std::size_t>(i)].mac); }

    std::string log_;
    // Index into modules_, or -1 for none. StartFleet reads it, so set it before that call.
    int neverBack_ = -1;
};

}  // namespace orb::test
