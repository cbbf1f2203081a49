// The server side of the Telnet COM port option (RFC 2217): Telnet option
// negotiation, the answer to every COM port command a client sends, and the
// notifications this bridge can give honestly (the carrier, which is the
// connection to the module's port: as soon as the client agrees to the
// option, and on every change). Pure: bytes in, bytes out, and calls to
// the bridge behind it for the line's data and framing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "serial/framing.h"
#include "serial/telnet.h"

namespace orb::serial {

// The COM port commands (client to server; the server answers code + 100).
namespace comport {
inline constexpr std::uint8_t kSignature = 0;
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kModemCd = 0x80;
inline constexpr std::uint8_t kModemDeltaCd = 0x08;
}  // namespace comport

// What the server needs from the bridge behind it.
class ComPortHost {
public:
    virtual ~ComPortHost() = default;
    virtual Framing CurrentFraming() const = 0;
    // Makes the line use `wanted`; returns the framing in effect afterwards
    // (the old one when it was refused).
    virtual Framing ApplyFraming(const Framing& wanted) = 0;
    // The client's data for the serial line, in stream order.
    virtual void Data(std::span<const std::uint8_t> bytes) = 0;
    // PURGE-DATA: drop what is held towards the client (receive) or the line (transmit).
    virtual void Purge(bool receive, bool transmit) = 0;
};

class ComPortServer {
public:
    ComPortServer(ComPortHost& host, std::string signature);

    // The opening negotiation, sent as a client connects.
    std::vector<std::uint8_t> Greeting();
    // The client's bytes: data goes to the host, commands are answered into `reply`.
    void FromClient(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& reply);
    // The line's data for the client, escaped.
    void ToClient(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const;
    // The carrier (the connection to the module) changed: a NOTIFY-MODEMSTATE
    // when the client's mask lets it through.
    void SetCarrier(bool on, std::vector<std::uint8_t>& out);
    // FLOWCONTROL-SUSPEND from the client: hold the line's data until RESUME.
    bool Suspended() const { return suspended_; }
    bool ComPortEnabled() const { return options_.Remote(telnet::kOptComPort) || commandSeen_; }

private:
    void Handle(std::vector<std::uint8_t>& reply);  // the items just decoded
    void Command(std::uint8_t code, std::span<const std::uint8_t> body, std::vector<std::uint8_t>& reply);
    void Answer(std::uint8_t code, std::span<const std::uint8_t> value, std::vector<std::uint8_t>& reply) const;
    std::uint8_t Control(std::uint8_t request);
    std::uint8_t ModemState() const { return carrier_ ? comport::kModemCd : 0; }
    void AnnounceModemState(std::vector<std::uint8_t>& out) const;

    ComPortHost& host_;
    std::string signature_;
    telnet::Decoder decoder_;
    telnet::Options options_;
    std::vector<telnet::Item> items_;
    std::uint8_t lineMask_ = 0, modemMask_ = 0xFF;
    bool carrier_ = false, suspended_ = false;
    bool commandSeen_ = false;  // a COM-PORT command came without the client's WILL
    bool dtr_ = true, rts_ = true;
};

}  // namespace orb::serial
