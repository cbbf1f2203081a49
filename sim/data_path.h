// The simulated modules' data path: for every port that has a device on its
// serial line, the network side of the port's mode (TCP server on the
// module's IP and local port, TCP client to its destination with retries, UDP
// server and client), passing what arrives through the device and sending
// back what the device answers. It follows the simulator's configuration:
// a port write changes the framing or the network side at once, a full or
// basic write restarts the module (connections dropped, nothing listening
// until its silence ends). One thread of its own; POSIX sockets.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/waker.h"
#include "sim/server.h"

namespace orb::sim {

struct EndpointStatus {
    std::size_t module = 0;
    int port = 1;                 // 1 or 2, as the window names them
    std::string description;      // "TCP server 127.0.0.1:8001, loopback plug"
    bool up = false;              // listening, bound, or (client) trying to connect
    std::uint16_t boundPort = 0;  // the local port in use (the kernel's choice for 0)
    int connections = 0;          // TCP: connections made and open now
    std::uint64_t restarts = 0;   // restarts the data path has carried out
};

class DataPath {
public:
    explicit DataPath(SimServer& server);
    ~DataPath();
    DataPath(const DataPath&) = delete;
    DataPath& operator=(const DataPath&) = delete;

    // Lines for the operator (opened, refused, restarting); before Start.
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // Starts the thread (the server must be started). 0, or an errno.
    int Start(std::string& error);
    void Stop();

    std::vector<EndpointStatus> Status() const;
    // Waits until pred holds for the status or the timeout passes; the answer is pred's last.
    bool WaitFor(const std::function<bool(const std::vector<EndpointStatus>&)>& pred,
                 std::chrono::milliseconds timeout) const;

private:
    struct Endpoint;
    void Loop();
    void Publish();

    SimServer& server_;
    std::function<void(const std::string&)> log_;
    std::vector<std::unique_ptr<Endpoint>> endpoints_;
    net::Waker waker_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex statusMutex_;
    mutable std::condition_variable statusChanged_;
    std::vector<EndpointStatus> status_;
};

}  // namespace orb::sim
