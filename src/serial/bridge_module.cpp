// The bridge's side towards the module: connecting (and reconnecting with a
// backoff), accepting the module's connection, and the data both ways over it.
#include "serial/bridge.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
    SetConnected(true, "");
    if (Stream()) everConnected_ = true;
    return std::nullopt;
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
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(net_.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            if (Stream()) CloseNet("the connection to the module failed: " + Errno());
            return;
        }
        if (n == 0 && Stream()) {
            CloseNet("the module closed the connection");
            return;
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
