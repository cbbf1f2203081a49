// Pieces shared by the transport benchmarks: the loopback adapter, a peer
// that answers every datagram with a read reply, and the bare round trip
// that the engine and the exchange are measured against.
#pragma once

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "net/adapters.h"
#include "protocol/frame.h"

namespace orb::bench {

// Gives the transport benchmarks a loopback adapter and one shared UDP peer, so that their figures
// can be set against the same bare exchange. The peer starts on the first call of Peer() and
// answers from its own thread until static destruction at exit. It never looks at what it
// receives, so its cost is the same for a search and a read request.
inline net::Adapter Loopback() {
    net::Adapter a;
    a.name = "lo";
    a.ifindex = static_cast<int>(::if_nametoindex("lo"));
    // The 0x02 in the first byte marks a locally administered unicast address.
    a.hardwareAddress = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    a.ipv4 = "127.0.0.1";
    return a;
}

// Answers every datagram with one 285-byte read reply, on 127.0.0.1.
class EchoPeer {
public:
    EchoPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        // sin_port was left 0, so the kernel picked a free port at bind; getsockname has just read
        // it back.
        port_ = ntohs(a.sin_port);
        // 100000 us is 100 ms: an idle Loop wakes that often to test stop_, without which the join
        // in the destructor could block forever.
        timeval tv{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        reply_.setSignature(proto::kCurrentSignature);
        reply_.setCommand(proto::ReplyCode(proto::Command::Read));
        reply_.setLength(proto::kDeviceConfigLength);
        // Started last, since Loop reads fd_ and reply_ without a lock.
        thread_ = std::thread([this] { Loop(); });
    }
    ~EchoPeer() {
        stop_ = true;
        // Joined before the close, so Loop never uses a closed descriptor.
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t Port() const { return port_; }

private:
    void Loop() {
        std::uint8_t buffer[512];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // A time-out also lands here and goes back to the stop_ test.
            if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
            ::sendto(fd_, reply_.bytes().data(), reply_.bytes().size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    int fd_ = -1;
    std::uint16_t port_ = 0;
    proto::ConfigFrame reply_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

inline EchoPeer& Peer() {
    static EchoPeer peer;
    return peer;
}

inline void BareRoundTrip(benchmark::State& state) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The first Peer() call may start the peer, which stays outside the timed loop.
    to.sin_port = htons(Peer().Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const proto::ConfigFrame request = proto::BuildSearchRequest(proto::Generation::Current);
    std::uint8_t buffer[proto::kFrameSize];
    for (auto _ : state) {
        ::sendto(fd, request.bytes().data(), request.bytes().size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::recvfrom(fd, buffer, sizeof buffer, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(buffer[16]);
    }
    ::close(fd);
}

}  // namespace orb::bench
