// A session on loopback against the simulator: three current modules, then
// two legacy ones, answering within a short quiet period.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/session.h"
#include "engine_fixture.h"
#include "sim/module.h"
#include "sim/server.h"

namespace orb::test {

inline net::LinkOptions LoopbackOptions(std::uint16_t port, int receiveTimeoutMs = 100) {
    net::LinkOptions o;
    o.destinationIp = "127.0.0.1";
    o.destinationPort = port;
    o.localPort = 0;  // tests run side by side
    o.receiveTimeoutMs = receiveTimeoutMs;
    return o;
}

class SessionTest : public ::testing::Test {
protected:
    // Puts the simulator up before the session, because the session is given the port the server
    // got. A further call in the same test replaces modules, server and session.
    void Start(sim::Behaviour behaviour = {}, int current = 3, int legacy = 2) {
        modules_ = sim::MakeModules(7, current, legacy);
        server_ = StartLoopbackSim(modules_, behaviour);
        ASSERT_NE(server_, nullptr);
        session_ = std::make_unique<client::Session>(LoopbackAdapter(), LoopbackOptions(server_->Port()));
    }
    const sim::SimModule& Current(int i = 0) const { return modules_[static_cast<std::size_t>(i)]; }
    // Only legacy modules count down i: with three current and two legacy, Legacy(1) is
    // modules_[4]. Asking for more than there are gives the last module.
    const sim::SimModule& Legacy(int i = 0) const {
        for (const auto& m : modules_)
            if (m.isLegacy() && i-- == 0) return m;
        return modules_.back();
    }
    // Copies the module out of the simulator's own list, so a test can see what a write changed
    // there. A MAC not found gives a default SimModule.
    sim::SimModule Stored(const proto::Mac& mac) {
        sim::SimModule found;
        server_->WithSimulator([&](sim::Simulator& s) {
            for (const auto& m : s.modules())
                if (m.mac == mac) found = m;
        });
        return found;
    }

    // Members go in reverse order, so the session is gone before its server.
    std::vector<sim::SimModule> modules_;
    std::unique_ptr<sim::SimServer> server_;
    std::unique_ptr<client::Session> session_;
};

}  // namespace orb::test
