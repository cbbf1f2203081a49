#include "cli/module_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/judges.h"
#include "config/fields.h"
#include "net/exchange.h"
#include "net/udp_socket.h"
#include "protocol/mac.h"

namespace orb::cli {

config::ModuleConfig ToConfig(const client::ModuleConfig& c) {
    config::ModuleConfig out;
    out.value = c;
    return out;
}

client::ModuleConfig ToClient(const config::ModuleConfig& c) { return c.value; }

config::ModuleConfig WithoutSecrets(config::ModuleConfig c) {
    for (const config::Field& f : config::Fields(c.generation())) {
        if (!f.secret) continue;
        auto bytes = c.bytes().subspan(f.offset, f.width);
        std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    return c;
}

bool SecretsBlank(const config::ModuleConfig& c) { return WithoutSecrets(c) == c; }

client::Outcome<config::ModuleConfig> ReadModule(const NetSetup& setup, const proto::Mac& target) {
    // The engine keeps two requests for one module from being in flight
    // together (an answer must name one of them), so Session::RunBatch would
    // send the legacy read only after the current one's quiet period. Here
    // one transaction sends the current read, the legacy read goes out just
    // before it on the same socket, and its handler takes an answer of
    // either generation. The socket is set up as Session sets up its own.
    namespace d = net::detail;
    const client::SessionOptions& o = setup.options;
    int fd = -1;
    if (int err = d::CreateUdpSocket(fd)) return client::SocketError("socket error : %d", err);
    struct Closer {
        int fd;
        ~Closer() { d::CloseFd(fd); }
    } closer{fd};
    if (o.receiveBufferBytes > 0) d::EnlargeReceiveBuffer(fd, o.receiveBufferBytes);
    const std::string hostIp = setup.adapter.ipv4.substr(0, 15);
    if (int err = d::BindTransactionSocket(fd, hostIp, setup.adapter.name, o.localPort)) {
        return client::SocketError("bind error : %d", err);
    }
    d::AllowBroadcast(fd);
    std::uint32_t destination = 0xFFFFFFFFu;
    if (!d::ParseIpv4(o.destinationIp, destination)) destination = 0xFFFFFFFFu;

    StopWake wake;
    const net::Link link{fd, hostIp, setup.adapter.ifindex, destination, o.destinationPort, wake.handle()};
    const proto::ConfigFrame currentRequest = proto::BuildReadRequest(proto::Generation::Current, target);
    const proto::ConfigFrame legacyRequest = proto::BuildReadRequest(proto::Generation::Legacy, target);
    if (int err = d::SendDatagram(fd, hostIp, link.ifindex, destination, o.destinationPort, legacyRequest.bytes())) {
        return client::SocketError("sendto error : %d", err);
    }

    std::optional<client::ModuleConfig> config;
    std::optional<client::Error> error;
    net::Transaction t;
    t.request = currentRequest;
    t.quiet = std::chrono::milliseconds(static_cast<long long>(o.receiveTimeoutMs) * o.timeoutsToEnd);
    t.hearsAll = true;
    t.handler = [&](const proto::ConfigFrame& reply) {
        // Each judge refuses the other generation's length; an answer that
        // fits neither is the wrong length for both.
        client::ReadStep current = client::JudgeRead(currentRequest, proto::Generation::Current, reply);
        client::ReadStep legacy = client::JudgeRead(legacyRequest, proto::Generation::Legacy, reply);
        for (client::ReadStep* step : {&current, &legacy}) {
            if (step->config) {
                config = std::move(step->config);
                return static_cast<int>(net::kHandled);
            }
        }
        if (current.error && legacy.error) {
            error = current.error;
            return static_cast<int>(net::kEndNow);
        }
        return static_cast<int>(net::kKeepListening);
    };
    t.ended = [&](net::EndReason why, int err) {
        if (why == net::EndReason::SendError) error = client::SocketError("sendto error : %d", err);
        if (why == net::EndReason::ReceiveError) error = client::SocketError("recvfrom error : %d", err);
        if (why == net::EndReason::Stopped) error = client::MakeError(client::ErrorKind::Stopped);
    };
    net::Exchange exchange(link, 1);
    exchange.Add(std::move(t));
    exchange.Run();
    if (config) return ToConfig(*config);
    if (error) return *error;
    return client::MakeError(client::ErrorKind::NoAnswer);
}

std::string DescribeFailure(const client::Error& error, const proto::Mac& target, const NetSetup& setup) {
    const std::string mac = proto::FormatMac(target);
    switch (error.kind) {
        case client::ErrorKind::NoAnswer: {
            const double seconds = setup.options.receiveTimeoutMs * setup.options.timeoutsToEnd / 1000.0;
            char wait[32];
            std::snprintf(wait, sizeof wait, "%g", std::round(seconds * 10) / 10);
            return "no answer from " + mac + " within " + wait + " s (on adapter " + setup.adapter.name + ")";
        }
        case client::ErrorKind::WrongLength:
            return mac + " answered with a configuration of the other generation's length";
        case client::ErrorKind::EchoMismatch:
            return mac + ": the acknowledgement does not echo what was sent; the module may not have taken the write";
        case client::ErrorKind::NotAcknowledged: return mac + ": the answer was not an acknowledgement";
        case client::ErrorKind::Socket:
            return error.message + " (" + std::strerror(error.sysError) + ")";
        case client::ErrorKind::Stopped: return "interrupted";
    }
    return error.message;
}

}  // namespace orb::cli
