// Telnet as the COM port option carries it: a byte stream in which IAC (255)
// starts a command, option negotiation (WILL/WONT/DO/DONT), subnegotiation
// (IAC SB ... IAC SE) and data in which a 255 byte travels as IAC IAC.
// A pure codec: the decoder is a state machine fed any slices of the stream
// and gives back data and commands in the order they came; nothing it is fed
// can make it read or grow past its bounds. No sockets here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orb::serial::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptBinary = 0;
inline constexpr std::uint8_t kOptEcho = 1;
inline constexpr std::uint8_t kOptSga = 3;
inline constexpr std::uint8_t kOptComPort = 44;

// One piece of the decoded stream.
struct Item {
    enum class Kind {
        Data,            // bytes: the data, IAC IAC undone
        Negotiation,     // code: WILL, WONT, DO or DONT; option
        Subnegotiation,  // option; bytes: the body after the option, IAC IAC undone
        Command,         // code: any other command byte after IAC (NOP, BRK, AYT, ...)
    };
    Kind kind = Kind::Data;
    std::uint8_t code = 0;
    std::uint8_t option = 0;
    std::vector<std::uint8_t> bytes;
    bool truncated = false;  // Subnegotiation: longer than kMaxSubnegotiation; the rest was dropped
};

class Decoder {
public:
    // No COM port subnegotiation needs more than a few bytes (a signature
    // text is the longest); anything beyond this is dropped, never stored.
    static constexpr std::size_t kMaxSubnegotiation = 256;

    // Appends to `out` what the bytes complete; consecutive data joins one
    // Data item. A sequence split between calls is completed by a later call.
    void Feed(std::span<const std::uint8_t> in, std::vector<Item>& out);
    // The same, but it stops right after a negotiation (then the last item)
    // and returns how many bytes it took: the bytes after it may have to be
    // read in another mode (SetBinary) once the negotiation is answered.
    std::size_t FeedToNegotiation(std::span<const std::uint8_t> in, std::vector<Item>& out);

    // Without BINARY from the peer, a CR is sent as CR NUL or CR LF; the NUL
    // is dropped then. With it, every byte is data.
    void SetBinary(bool on) { binary_ = on; }

private:
    enum class State { Data, Cr, Iac, Verb, SbOption, SbData, SbIac };

    void PushData(std::uint8_t b, std::vector<Item>& out);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    bool binary_ = false;
    Item sub_;
};

// Data for the stream: every 255 doubled; without BINARY towards the peer a
// lone CR becomes CR NUL.
void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data, bool binary = true);
// IAC verb option.
void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// IAC SB option body IAC SE, with every 255 of the body doubled.
void AppendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option, std::span<const std::uint8_t> body);

// Which options each side has on, negotiated without loops (the "Q method"
// of RFC 1143, without its queue: a change of mind while a request is out is
// not needed by a server that asks once). `local` options are ours (WILL/WONT
// from us, DO/DONT from the peer), remote ones the peer's.
class Options {
public:
    // The options this side agrees to: ours to enable, the peer's to accept.
    Options(std::span<const std::uint8_t> localAllowed, std::span<const std::uint8_t> remoteAllowed);

    // Asks for an option to be enabled; appends the request unless it is
    // already on or asked for.
    void RequestLocal(std::uint8_t option, std::vector<std::uint8_t>& out);
    void RequestRemote(std::uint8_t option, std::vector<std::uint8_t>& out);
    // A WILL/WONT/DO/DONT from the peer: appends the answer when one is due.
    void Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out);

    bool Local(std::uint8_t option) const { return local_[option] == Q::Yes; }
    bool Remote(std::uint8_t option) const { return remote_[option] == Q::Yes; }

private:
    enum class Q : std::uint8_t { No, Yes, WantNo, WantYes };
    std::array<Q, 256> local_{}, remote_{};
    std::array<bool, 256> localAllowed_{}, remoteAllowed_{};
};

}  // namespace orb::serial::telnet
