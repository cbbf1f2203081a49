/*
 * Keeps a local copy of a module's configuration in step with the module itself. Write prepares
 * the new framing in a second copy, sends it with the port's command and adopts it after the
 * acknowledgement; Refresh replaces the copy with what the module reports. Both turn session
 * errors into a PortWriteFailure, whose flags tell the caller whether trying again makes sense.
 */
#include "serial/module_port.h"

#include <cstring>

#include "protocol/mac.h"

namespace orb::serial {

// The session is held by pointer and not owned, so it must outlive its use here or be replaced
// through UseSession. For a legacy module, note must be callable, as Write calls it without a
// test.
ModulePort::ModulePort(client::Session& session, const proto::Mac& mac, proto::ModuleConfig config, int port,
                       Notes note)
    : session_(&session), mac_(mac), config_(std::move(config)), port_(port), note_(std::move(note)) {}

namespace {

PortWriteFailure FailureOf(const orb::Error& e) {
    // Starts from "answered, not stopped"; the kinds where no reply came back clear the first
    // flag.
    PortWriteFailure out{e.message, true, false};
    switch (e.kind) {
        case orb::ErrorKind::NoAnswer: out = {"no acknowledgement", false, false}; break;
        case orb::ErrorKind::EchoMismatch: out.message = "the acknowledgement does not echo what was sent"; break;
        case orb::ErrorKind::Socket: out = {e.message + " (" + std::strerror(e.sysError) + ")", false, false}; break;
        case orb::ErrorKind::Stopped: out = {"interrupted", false, true}; break;
        default: break;
    }
    return out;
}

}  // namespace

std::optional<PortWriteFailure> ModulePort::Refresh() {
    auto read = session_->Read(config_.generation(), mac_);
    if (!read) {
        PortWriteFailure f = FailureOf(read.error());
        // FailureOf words this case for a write, where an acknowledgement is missing; a read waits
        // for an answer.
        if (read.error().kind == orb::ErrorKind::NoAnswer) f.message = "no answer";
        f.message = "reading " + proto::FormatMac(mac_) + " again failed: " + f.message;
        return f;
    }
    config_ = std::move(*read);
    return std::nullopt;
}

std::optional<PortWriteFailure> ModulePort::Write(const Framing& f) {
    proto::ModuleConfig next = config_;
    // A framing refused here is never sent and does not count in writes_. It is marked as answered
    // because sending the same values again could not help.
    if (auto s = WriteFraming(next, port_, f); !s) return PortWriteFailure{s.error().message, true, false};
    const auto g = next.generation();
    const std::uint8_t command = PortWriteCommand(g, port_);
    if (g == proto::Generation::Legacy) {
        note_("a legacy module takes line settings only with a write of its whole record, after which it restarts");
    }
    // Counted before the outcome is known, so failed writes are included.
    ++writes_;
    const auto ack = session_->Write(next, command, mac_);
    if (!ack) {
        PortWriteFailure why = FailureOf(ack.error());
        why.message = "writing " + Describe(f) + " to " + proto::FormatMac(mac_) + " failed: " + why.message;
        return why;
    }
    // Reached after an acknowledgement only. When that is lost, config_ still shows the earlier
    // framing even if the module took the new one, until Refresh reads it again.
    config_ = std::move(next);
    return std::nullopt;
}

}  // namespace orb::serial
