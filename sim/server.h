// The simulator on a UDP socket: receives requests, asks the Simulator, and
// sends each reply after its delay, by unicast to the sender or by broadcast.
// Runs one thread of its own; used by orbtallix-modsim and in-process by the
// engine tests and benchmarks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/socket.h"
#include "net/waker.h"
#include "sim/simulator.h"

namespace orb::sim {

enum class ReplyMode { Unicast, Broadcast };

struct ServerOptions {
    std::string bindIp = "0.0.0.0";
    std::uint16_t port = 50000;  // 0: any free port (tests)
    ReplyMode mode = ReplyMode::Unicast;
    std::string broadcastIp = "255.255.255.255";
    int broadcastPort = 60000;  // -1: the sender's port
    std::string logPath;        // received datagrams as hex, one per line
    // Replies as sent, one per line: the wall-clock time just before the
    // send in microseconds since the epoch, a space, the datagram as hex. A
    // bench compares it with another process's clock (on loopback the send
    // is the arrival).
    std::string sentLogPath;
};

class SimServer {
public:
    SimServer(Simulator simulator, ServerOptions options);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds and starts the thread. Returns 0 or the errno of the failure,
    // with `error` describing it.
    int Start(std::string& error);
    void Stop();
    std::uint16_t Port() const { return port_.load(); }
    // The simulator's clock: time since Start (what Handle is given).
    Millis Elapsed() const;

    std::uint64_t RequestsSeen() const { return requests_.load(); }
    std::uint64_t RepliesSent() const { return sent_.load(); }
    // Runs fn with the simulator locked (inspect modules, change behaviour).
    void WithSimulator(const std::function<void(Simulator&)>& fn);

private:
    void Loop();

    Simulator sim_;
    std::mutex simMutex_;
    const ServerOptions options_;
    net::Socket socket_;
    net::Waker waker_;
    std::FILE* log_ = nullptr;
    std::FILE* sentLog_ = nullptr;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<std::uint64_t> requests_{0}, sent_{0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string HexLine(const std::uint8_t* data, std::size_t size);

}  // namespace orb::sim
