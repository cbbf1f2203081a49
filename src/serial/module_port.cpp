#include "serial/module_port.h"

#include <cstring>

#include "protocol/mac.h"

namespace orb::serial {

ModulePort::ModulePort(client::Session& session, const proto::Mac& mac, proto::ModuleConfig config, int port,
                       Notes note)
    : session_(session), mac_(mac), config_(std::move(config)), port_(port), note_(std::move(note)) {}

std::optional<std::string> ModulePort::Write(const Framing& f) {
    proto::ModuleConfig next = config_;
    if (auto s = WriteFraming(next, port_, f); !s) return s.error().message;
    const auto g = next.generation();
    const std::uint8_t command = PortWriteCommand(g, port_);
    if (g == proto::Generation::Legacy) {
        note_("a legacy module takes line settings only with a write of its whole record, after which it restarts");
    }
    ++writes_;
    const auto ack = session_.Write(next, command, mac_);
    if (!ack) {
        const orb::Error& e = ack.error();
        std::string why = e.message;
        switch (e.kind) {
            case orb::ErrorKind::NoAnswer: why = "no acknowledgement"; break;
            case orb::ErrorKind::EchoMismatch: why = "the acknowledgement does not echo what was sent"; break;
            case orb::ErrorKind::Socket: why = e.message + " (" + std::strerror(e.sysError) + ")"; break;
            case orb::ErrorKind::Stopped: why = "interrupted"; break;
            default: break;
        }
        return "writing " + Describe(f) + " to " + proto::FormatMac(mac_) + " failed: " + why;
    }
    config_ = std::move(next);
    return std::nullopt;
}

}  // namespace orb::serial
