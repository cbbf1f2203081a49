// The bridge's side towards the module: connecting (and reconnecting with a
// backoff), accepting the module's connection, and the data both ways over it.
#include "serial/bridge.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/socket_address.h"
#include "serial/bridge_detail.h"

namespace orb::serial {

using namespace bridge_detail;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::optional<std::string> Bridge::OpenNet() {
    const client::DataTarget& t = options_.target;
    if (t.mode == proto::NetMode::TcpClient) {
        // Only the listening socket now: the module connects at its own pace.
        auto made = ConnectDataPath(t, listener_, milliseconds(0));
        if (!listener_.valid()) return made.message;
        if (made.connection) {
            net_ = made.connection->socket.release();
            SetConnected(true, "the module connected from " + made.connection->peer);
        } else {
            note_("waiting for the module to connect to " + proto::FormatIpv4(t.hostIp) + ":" +
                  std::to_string(t.destPort));
        }
        return std::nullopt;
    }
    // The first attempt waits: a module that refuses ends the run here.
    auto made = ConnectDataPath(t, listener_, options_.connectTimeout);
    if (!made.connection) return made.message;
    net_ = made.connection->socket.release();
    if (Stream()) everConnected_ = true;
    SetConnected(true, "");
    return std::nullopt;
}

int Bridge::StartConnect() {
    net_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (net_ < 0) return errno;
    NonBlocking(net_);
    const sockaddr_in to = net::SocketAddress(options_.target.moduleIp, options_.target.localPort);
    if (::connect(net_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
    const int err = errno;
    if (err == EINPROGRESS) {
        connecting_ = true;
        return err;
    }
    return err;
}

void Bridge::RetryLater() {
    Close(net_);
    connecting_ = false;
    nextAttempt_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, options_.maxBackoff);
}

void Bridge::ConnectDone() {
    connecting_ = false;
    const int one = 1;
    ::setsockopt(net_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    if (on && options_.tap) flow_ = FlowOfSocket(net_, Stream());
    if (!why.empty()) note_(why);
    if (on) {
        backoff_ = options_.minBackoff;
        if (dropped_ != 0) {
            note_(std::to_string(dropped_) +
                  " bytes written while the module was away were dropped (at most 64 KiB "
                  "are held)");
            dropped_ = 0;
        }
    }
    if (server_ && rfcClient_ >= 0) {
        std::vector<std::uint8_t> out;
        server_->SetCarrier(on, out);
        toClient_.Append(out);
    }
}

void Bridge::CloseNet(const std::string& why) {
    Close(net_);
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
    if (!connected_) dropped_ += toNet_.Trim(kHeldBytes);
}

void Bridge::OnModuleConnects() {
    // The data path's accept takes only the module; the newest connection is
    // the live one (the module connects anew after a restart).
    auto made = ConnectDataPath(options_.target, listener_, milliseconds(0));
    if (!made.connection) return;
    if (net_ >= 0) {
        Close(net_);
        connected_ = false;
    }
    net_ = made.connection->socket.release();
    const bool again = everConnected_;
    everConnected_ = true;
    SetConnected(true,
                 (again ? "the module connected again from " : "the module connected from ") + made.connection->peer);
}

void Bridge::OnNetReadable() {
    std::uint8_t buf[kChunk];
    for (int round = 0; round < 4 && toProgram_.size() < kHeldBytes; ++round) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(net_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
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
    while (!toNet_.empty() && net_ >= 0 && connected_) {
        ssize_t n;
        if (Stream()) {
            n = ::send(net_, toNet_.data(), std::min(toNet_.size(), kChunk), MSG_NOSIGNAL);
        } else {
            n = ::send(net_, toNet_.data(), std::min(toNet_.size(), kDatagram), MSG_NOSIGNAL);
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
        pollfd p{net_, POLLOUT, 0};
        ::poll(&p, 1, 50);
    }
}

}  // namespace orb::serial
