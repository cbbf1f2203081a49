// The bridge's side towards the module: connecting (and reconnecting with a
// backoff), accepting the module's connection, and the data both ways over it.
#include "serial/bridge.h"

#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket_address.h"
#include "net/tcp.h"
#include "serial/bridge_detail.h"

namespace orb::serial {

using namespace bridge_detail;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<std::string> Bridge::OpenNet(int stopFd) {
    const client::DataTarget& t = options_.target;
    if (t.mode == proto::NetMode::TcpClient) {
        // Only the listening socket now: the module connects at its own pace.
        auto made = ConnectDataPath(t, listener_, milliseconds(0));
        if (!listener_.valid()) return made.message;
        if (made.connection) {
            net_ = std::move(made.connection->socket);
            SetConnected(true, "the module connected from " + made.connection->peer);
        } else {
            note_("waiting for the module to connect to " + proto::FormatIpv4(t.hostIp) + ":" +
                  std::to_string(t.destPort));
        }
        return std::nullopt;
    }
    // The first attempt waits: a module that refuses ends the run here.
    auto made = ConnectDataPath(t, listener_, options_.connectTimeout, stopFd);
    if (!made.connection) return made.message;
    net_ = std::move(made.connection->socket);
    if (!Stream()) SizeDatagramBuffer();
    SetConnected(true, "");
    if (Stream()) everConnected_ = true;
    return std::nullopt;
}

void Bridge::SizeDatagramBuffer() {
    // Room for two seconds of the line at its rate (ten bits a byte), at
    // least 256 KiB: a program that stops reading for a moment loses nothing.
    const int wanted = static_cast<int>(std::max<std::uint32_t>(256 * 1024, wanted_.baudRate / 10 * 2));
    ::setsockopt(net_.get(), SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    // What the host's buffer still drops is counted by the kernel and said.
    const int on = 1;
    ::setsockopt(net_.get(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
}

void Bridge::CountOverflow(std::uint32_t total) {
    if (total == overflowSeen_) return;
    overflowLost_ += total - overflowSeen_;  // the kernel's count wraps as an unsigned 32-bit number
    overflowSeen_ = total;
    const auto now = Clock::now();
    if (now < overflowSaidAt_ + std::chrono::seconds(1)) return;  // said at most once a second
    overflowSaidAt_ = now;
    SayOverflow();
}

void Bridge::SayOverflow() {
    if (overflowLost_ == 0) return;
    note_(std::to_string(overflowLost_) +
          " datagrams from the module were lost in this host's receive buffer (the program "
          "reads slower than the module sends)");
    overflowLost_ = 0;
}

int Bridge::StartConnect() {
    net::TcpSocket c = net::StartConnect(net::SocketAddress(options_.target.moduleIp, options_.target.localPort));
    net_ = std::move(c.socket);
    connecting_ = c.error == EINPROGRESS;
    return c.error;
}

void Bridge::RetryLater() {
    net_.reset();
    connecting_ = false;
    nextAttempt_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, options_.maxBackoff);
}

void Bridge::ConnectDone() {
    connecting_ = false;
    const client::DataTarget& t = options_.target;
    SetConnected(true, everConnected_
                           ? "connected again to " + proto::FormatIpv4(t.moduleIp) + ":" + std::to_string(t.localPort)
                           : std::string());
    everConnected_ = true;
}

void Bridge::Record(net::Direction d, std::span<const std::uint8_t> bytes) {
    if (options_.tap && !bytes.empty()) options_.tap(flow_, d, bytes);
}

void Bridge::SetConnected(bool on, const std::string& why) {
    if (on == connected_) return;
    connected_ = on;
    if (on && options_.tap) flow_ = FlowOfSocket(net_.get(), Stream());
    if (!why.empty()) note_(why);
    if (on) {
        backoff_ = options_.minBackoff;
        // Another tool, a factory reset or a stored configuration may have
        // set the port while the module was away: read before data passes.
        if (everConnected_ && options_.follow) verify_ = true;
        retryAt_ = {};
    }
    if (server_ && rfcClient_) {
        std::vector<std::uint8_t> out;
        server_->SetCarrier(on, out);
        toClient_.Append(out);
    }
}

void Bridge::CloseNet(const std::string& why) {
    net_.reset();
    connecting_ = false;
    const client::DataTarget& t = options_.target;
    if (t.mode == proto::NetMode::TcpServer) {
        nextAttempt_ = Clock::now() + backoff_;
        SetConnected(false,
                     why + "; reconnecting to " + proto::FormatIpv4(t.moduleIp) + ":" + std::to_string(t.localPort));
    } else {
        SetConnected(false, why + "; waiting for the module to connect again");
    }
}

void Bridge::Hold(std::span<const std::uint8_t> bytes) {
    if (blocked_) return;  // a framing write failed: nothing passes
    toNet_.Append(bytes);
    if (!connected_ || !Settled()) dropped_ += toNet_.Trim(kHeldBytes);
}

void Bridge::OnModuleConnects() {
    // The data path's accept takes only the module; the newest connection is
    // the live one (the module connects anew after a restart).
    auto made = ConnectDataPath(options_.target, listener_, milliseconds(0));
    if (!made.connection) return;
    if (net_) {
        net_.reset();
        connected_ = false;
    }
    net_ = std::move(made.connection->socket);
    const bool again = everConnected_;
    SetConnected(true,
                 (again ? "the module connected again from " : "the module connected from ") + made.connection->peer);
    everConnected_ = true;
}

void Bridge::OnNetReadable() {
    std::uint8_t buf[kChunk];
    for (int round = 0; round < 4 && toProgram_.size() < kHeldBytes; ++round) {
        iovec io{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        if (!Stream()) {
            m.msg_control = control;
            m.msg_controllen = sizeof control;
        }
        const ssize_t n = ::recvmsg(net_.get(), &m, 0);
        if (n < 0) {
            if (errno == EAGAIN && !Stream()) {
                // Drained: the drops so far, also those after the last datagram that carried a count.
                std::uint32_t info[SK_MEMINFO_VARS]{};
                socklen_t size = sizeof info;
                if (::getsockopt(net_.get(), SOL_SOCKET, SO_MEMINFO, info, &size) == 0 &&
                    size > SK_MEMINFO_DROPS * sizeof info[0])
                    CountOverflow(info[SK_MEMINFO_DROPS]);
            }
            if (errno == EAGAIN || errno == EINTR) return;
            if (Stream()) CloseNet("the connection to the module failed: " + Errno());
            return;
        }
        if (n == 0 && Stream()) {
            CloseNet("the module closed the connection");
            return;
        }
        for (cmsghdr* c = m.msg_controllen != 0 ? CMSG_FIRSTHDR(&m) : nullptr; c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                std::uint32_t total = 0;
                std::memcpy(&total, CMSG_DATA(c), sizeof total);
                CountOverflow(total);
            }
        }
        Record(net::Direction::Received, std::span(buf, static_cast<std::size_t>(n)));
        Deliver(std::span(buf, static_cast<std::size_t>(n)));
    }
}

void Bridge::SendToNet() {
    while (!toNet_.empty() && net_ && connected_ && Settled()) {
        ssize_t n;
        if (Stream()) {
            n = ::send(net_.get(), toNet_.data(), std::min(toNet_.size(), kChunk), MSG_NOSIGNAL);
        } else {
            n = ::send(net_.get(), toNet_.data(), std::min(toNet_.size(), kDatagram), MSG_NOSIGNAL);
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            if (Stream()) {
                CloseNet("the connection to the module failed: " + Errno());
            } else {
                toNet_.Consume(std::min(toNet_.size(), kDatagram));  // a datagram is lost like on the line
            }
            return;
        }
        Record(net::Direction::Sent, std::span(toNet_.data(), static_cast<std::size_t>(n)));
        toNet_.Consume(static_cast<std::size_t>(n));
    }
}

void Bridge::FlushToNet(milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (!toNet_.empty() && connected_ && Clock::now() < deadline) {
        SendToNet();
        if (toNet_.empty() || !connected_) break;
        pollfd p{net_.get(), POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

}  // namespace orb::serial
