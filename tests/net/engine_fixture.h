// Shared pieces of the transport tests: the loopback adapter, link options
// pointing at a simulator on 127.0.0.1, and one transaction run through an
// Exchange the way the operations run it.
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

#include "net/exchange.h"
#include "net/link.h"
#include "sim/server.h"

namespace orb::test {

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

inline net::LinkOptions LoopbackConfig(std::uint16_t destinationPort, int receiveTimeoutMs = 100) {
    net::LinkOptions cfg;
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

// One transaction heard-all through an Exchange on `link`, on the calling
// thread, as the operations run it: how it ended and the errno.
struct OneEnd {
    net::EndReason why = net::EndReason::Stopped;
    int error = 0;
    bool ended = false;
};
inline OneEnd RunOne(const net::Link& link, const proto::ConfigFrame& request, net::ReplyHandler handler,
                     std::chrono::milliseconds quiet) {
    OneEnd end;
    net::Exchange exchange(link, 1);
    net::Transaction t;
    t.request = request;
    t.handler = std::move(handler);
    t.quiet = quiet;
    t.hearsAll = true;
    t.ended = [&](net::EndReason why, int error) { end = OneEnd{why, error, true}; };
    exchange.Add(std::move(t));
    exchange.Run();
    return end;
}

}  // namespace orb::test
