// Shared pieces of the engine tests: a host that records what the engine
// reports, the loopback adapter, and a simulator on 127.0.0.1.
#pragma once

#ifndef _WIN32
#include <net/if.h>
#endif

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/transaction.h"
#include "sim/server.h"

namespace orb::test {

class RecordingHost : public net::TransactionHost {
public:
    void ReportStatus(std::string message) override {
        std::lock_guard lock(mutex_);
        statuses_.push_back(std::move(message));
    }
    void TransactionEnded(const net::TransactionEnd& end) override {
        std::lock_guard lock(mutex_);
        ends_.push_back(end);
        cv_.notify_all();
    }
    // True once `count` transactions have ended, false at the deadline.
    bool WaitEnded(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] { return ends_.size() >= count; });
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<net::TransactionEnd> Ends() const {
        std::lock_guard lock(mutex_);
        return ends_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> statuses_;
    std::vector<net::TransactionEnd> ends_;
};

inline const proto::Mac kHostMac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

inline net::Adapter LoopbackAdapter() {
    net::Adapter a;
    a.number = 1;
    a.description = "lo";
    a.name = "lo";
#ifdef _WIN32
    a.ifindex = 0;  // bound to 127.0.0.1, which is filter enough there
#else
    a.ifindex = static_cast<int>(::if_nametoindex("lo"));
#endif
    a.hardwareAddress.assign(kHostMac.begin(), kHostMac.end());
    a.ipv4 = "127.0.0.1";
    return a;
}

inline net::EngineConfig LoopbackConfig(std::uint16_t destinationPort, int receiveTimeoutMs = 100) {
    net::EngineConfig cfg;
    cfg.destinationIp = "127.0.0.1";
    cfg.destinationPort = destinationPort;
    cfg.localPort = 0;  // tests run side by side
    cfg.receiveTimeoutMs = receiveTimeoutMs;
    return cfg;
}

inline std::unique_ptr<sim::SimServer> StartLoopbackSim(std::vector<sim::SimModule> modules,
                                                         sim::Behaviour behaviour = {}, std::string logPath = {}) {
    sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    options.logPath = std::move(logPath);
    auto server = std::make_unique<sim::SimServer>(sim::Simulator(std::move(modules), behaviour), options);
    std::string error;
    if (server->Start(error) != 0) return nullptr;
    return server;
}

// The engine is idle: nothing running, socket closed, frame cleared.
inline bool Idle(const net::TransactionEngine& engine) {
    auto& e = const_cast<net::TransactionEngine&>(engine);
    return !engine.Busy() && !engine.SocketOpen() && e.RequestFrame().isAllZero();
}

}  // namespace orb::test
