/*
 * Runs a Simulator behind a UDP socket on one background thread. Start opens the socket and the
 * logs and then launches Loop, which drains waiting requests, passes each to the simulator under a
 * mutex and queues the replies by due time. Between rounds it sleeps until the next reply is due,
 * a datagram arrives or Stop wakes it. Counters and the port are atomics that other threads may
 * read, while the socket and the log files belong to the thread until Stop has joined it.
 */
#include "sim/server.h"

#ifdef _WIN32
// Loopback runs under Wine: replies go back to the sender or to the
// broadcast address; there is no arrival interface to answer on.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <queue>
#include <vector>

#include "net/socket_address.h"
#include "net/udp_socket.h"
#include "protocol/ipv4.h"

namespace orb::sim {

namespace {

using Clock = std::chrono::steady_clock;

struct Pending {
    Clock::time_point due;
    std::uint64_t seq;  // keeps replies with equal due times in order
    std::vector<std::uint8_t> data;
    sockaddr_in to;
    int ifindex;
};

struct Later {
    // A priority_queue puts its greatest element on top, so the comparison is reversed to bring up
    // the earliest due time. With equal times, sequence 3 leaves before sequence 5.
    bool operator()(const Pending& a, const Pending& b) const { return a.due != b.due ? a.due > b.due : a.seq > b.seq; }
};

int SendReply(int fd, const Pending& p, bool pinInterface) {
    // A broadcast from a wildcard-bound socket needs its interface named:
    // the one the request came in on.
    return net::detail::SendFrom(fd, 0, pinInterface ? p.ifindex : 0, p.to, p.data);
}

}  // namespace

std::string HexLine(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    line.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first, so 0xA5 becomes "a5".
        line.push_back(digits[data[i] >> 4]);
        line.push_back(digits[data[i] & 15]);
    }
    return line;
}

SimServer::SimServer(Simulator simulator, ServerOptions options)
    : sim_(std::move(simulator)), options_(std::move(options)) {}

SimServer::~SimServer() { Stop(); }

// Does everything that can be reported as an error code before the thread exists, so a nonzero
// return means that no thread was started and the socket is closed again.
int SimServer::Start(std::string& error) {
    const auto fail = [&](const char* what, int err) {
        error = std::string(what) + ": " + net::detail::ErrorText(err);
        socket_.reset();
        return err;
    };
    net::detail::ModuleSocketStep step{};
    if (const int err = net::detail::OpenModuleSocket(socket_, options_.bindIp, options_.port, step)) {
        using Step = net::detail::ModuleSocketStep;
        return fail(step == Step::Socket ? "socket" : step == Step::Address ? "bind address" : "bind", err);
    }
    // Asks the socket for its port, because with port 0 the system has picked one.
    port_.store(net::detail::LocalPort(socket_.get()));

    if (!waker_.Ok()) return fail("wake-up", errno);
    waker_.Drain();  // a Stop before this Start left it readable
    if (!options_.logPath.empty()) {
        log_ = std::fopen(options_.logPath.c_str(), "a");
        if (!log_) return fail("log file", errno);
    }
    if (!options_.sentLogPath.empty()) {
        sentLog_ = std::fopen(options_.sentLogPath.c_str(), "a");
        if (!sentLog_) return fail("sent log file", errno);
    }
    stop_.store(false);
    // Set before the thread starts, since Loop copies it without a lock and measures the
    // simulator's time from it.
    start_ = Clock::now();
    thread_ = std::thread([this] { Loop(); });
    return 0;
}

// The order matters: raise the flag, wake the thread, join it, and only then close the socket and
// files that Loop uses without a lock. A repeated call finds nothing left to join or close.
void SimServer::Stop() {
    stop_.store(true);
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
    socket_.reset();
    for (std::FILE** f : {&log_, &sentLog_}) {
        if (*f) std::fclose(*f);
        *f = nullptr;
    }
}

void SimServer::WithSimulator(const std::function<void(Simulator&)>& fn) {
    // The mutex is not recursive, so fn must not call WithSimulator again. Loop waits here too
    // before it can handle a request, so a slow fn holds up replies.
    std::lock_guard lock(simMutex_);
    fn(sim_);
}

Millis SimServer::Elapsed() const { return std::chrono::duration_cast<Millis>(Clock::now() - start_); }

void SimServer::Loop() {
    const Clock::time_point start = start_;
    std::priority_queue<Pending, std::vector<Pending>, Later> pending;
    // Counts replies over the whole run. The queue itself does not keep equal elements in order,
    // and one request can yield several replies with the same delay.
    std::uint64_t seq = 0;
    // Text that is no address leaves 0.0.0.0.
    const sockaddr_in broadcast =
        net::SocketAddress(proto::ParseIpv4Text(options_.broadcastIp).value_or(proto::Ipv4{}), 0);
    const bool broadcastMode = options_.mode == ReplyMode::Broadcast;

    while (!stop_.load()) {
        int timeout = 200;
        if (!pending.empty()) {
            // Rounded up, because 0.4 ms cut to 0 would make the loop spin until the reply is due.
            // A reply already overdue gives a negative wait, which becomes 0.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - Clock::now()).count();
            timeout = static_cast<int>(std::max<long long>(0, wait));
        }
#ifdef _WIN32
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(static_cast<SOCKET>(socket_.get()), &readable);
        FD_SET(static_cast<SOCKET>(waker_.Handle()), &readable);
        timeval tv{timeout / 1000, (timeout % 1000) * 1000};
        const int ready = ::select(0, &readable, nullptr, nullptr, &tv);
        if (ready == SOCKET_ERROR || FD_ISSET(static_cast<SOCKET>(waker_.Handle()), &readable)) break;
#else
        pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {waker_.Handle(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        // The wake-up is not drained here; the next Start does that.
        if (fds[1].revents & POLLIN) break;
#endif

        // Take every request waiting, then send what is due.
        for (;;) {
            std::uint8_t buffer[2048];
            sockaddr_in from{};
#ifdef _WIN32
            int fromLen = sizeof from;
            const int n = ::recvfrom(static_cast<SOCKET>(socket_.get()), reinterpret_cast<char*>(buffer), sizeof buffer,
                                     0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) break;
            const int ifindex = 0;
#else
            iovec iov{buffer, sizeof buffer};
            alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(socket_.get(), &msg, MSG_DONTWAIT);
            // A negative result, normally an empty queue, ends the draining. A datagram of zero
            // bytes is still a request and is counted and logged.
            if (n < 0) break;
            int ifindex = 0;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo info{};
                    // Copied out because the control data need not be aligned for the struct.
                    // Without such a message the index stays 0, which names no interface.
                    std::memcpy(&info, CMSG_DATA(c), sizeof info);
                    ifindex = info.ipi_ifindex;
                }
            }
#endif
            requests_.fetch_add(1);
            const auto size = static_cast<std::size_t>(n);
            if (log_) {
                const std::string line = HexLine(buffer, size);
                std::fprintf(log_, "%s\n", line.c_str());
                std::fflush(log_);
            }
            const auto request = proto::ConfigFrame::FromDatagram(std::span<const std::uint8_t>(buffer, size));
            // One time stamp serves both the simulator's clock and the due times below, so a wait
            // for the mutex does not add to a reply's delay.
            const Clock::time_point now = Clock::now();
            std::vector<Reply> replies;
            {
                // Held for Handle alone, so logging and sending never block WithSimulator.
                std::lock_guard lock(simMutex_);
                replies = sim_.Handle(request, std::chrono::duration_cast<Millis>(now - start));
            }
            sockaddr_in to = from;
            if (broadcastMode) {
                to = broadcast;
                // The sender's port is already in network byte order and is copied as it is; the
                // configured one needs htons.
                to.sin_port = options_.broadcastPort < 0 ? from.sin_port
                                                         : htons(static_cast<std::uint16_t>(options_.broadcastPort));
            }
            for (Reply& r : replies) pending.push({now + r.delay, seq++, std::move(r.datagram), to, ifindex});
        }
        const Clock::time_point now = Clock::now();
        bool logged = false;
        // The top is the earliest reply, so the first one not yet due ends the burst.
        while (!pending.empty() && pending.top().due <= now) {
            const auto wall = std::chrono::system_clock::now();
            // A failed send is neither counted nor logged, and the reply is still popped below, so
            // it is not tried again.
            if (SendReply(socket_.get(), pending.top(), broadcastMode) == 0) {
                sent_.fetch_add(1);
                if (sentLog_) {
                    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch());
                    // Refers into the queue's top element, so it must be used before the pop.
                    const std::vector<std::uint8_t>& d = pending.top().data;
                    std::fprintf(sentLog_, "%lld %s\n", static_cast<long long>(us.count()),
                                 HexLine(d.data(), d.size()).c_str());
                    logged = true;
                }
            }
            pending.pop();
        }
        if (logged) std::fflush(sentLog_);  // once per burst: the timestamps come before each send
    }
}

}  // namespace orb::sim
