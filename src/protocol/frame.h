// The 285-byte request/reply frame exchanged with the modules, the command
// and reply codes, and the request builders and reply judges that every
// operation uses. Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orb::proto {

inline constexpr std::size_t kFrameSize = 285;
inline constexpr std::size_t kSignatureOffset = 0;
inline constexpr std::size_t kSignatureSize = 16;
inline constexpr std::size_t kCommandOffset = 16;
inline constexpr std::size_t kTargetMacOffset = 17;
inline constexpr std::size_t kHostMacOffset = 23;
inline constexpr std::size_t kLengthOffset = 29;
inline constexpr std::size_t kPayloadOffset = 30;
inline constexpr std::size_t kPayloadSize = kFrameSize - kPayloadOffset;  // 255

inline constexpr std::string_view kCurrentSignature = "VQ5580_CFG_FLAG";
inline constexpr std::string_view kLegacySignature = "ORB_TALLIX_COMM";

// Payload lengths carried in the length byte.
inline constexpr std::uint8_t kDeviceConfigLength = 204;
inline constexpr std::uint8_t kLegacyConfigLength = 55;

using Mac = std::array<std::uint8_t, 6>;

enum class Generation { Current, Legacy };

std::string_view SignatureOf(Generation g);
// The generation whose signature a received frame carries: the 15 characters
// and the NUL exactly; anything else (foreign equipment, junk) is neither.
std::optional<Generation> GenerationOfSignature(std::span<const std::uint8_t> frame);

enum class Command : std::uint8_t {
    WriteAll = 1,
    Read = 2,
    FactoryReset = 3,
    Search = 4,
    WriteBasic = 5,
    WritePortIndex1 = 6,  // the record shown as "Port 1"
    WritePortIndex0 = 7,  // the record shown as "Port 2"
};

// A reply's code is its request's command with the high bit set.
constexpr std::uint8_t ReplyCode(Command c) { return static_cast<std::uint8_t>(c) | 0x80; }
bool IsWriteCommand(std::uint8_t command);

// A frame as a value: 285 bytes, always complete. Accessors read and write at
// the fixed offsets; nothing is cast from packed structures.
class ConfigFrame {
public:
    using Bytes = std::array<std::uint8_t, kFrameSize>;

    ConfigFrame() { bytes_.fill(0); }
    explicit ConfigFrame(const Bytes& b) : bytes_(b) {}

    // A received datagram: copied into a zeroed frame; a shorter datagram
    // reads as if padded with zero bytes, a longer one is cut at 285.
    static ConfigFrame FromDatagram(std::span<const std::uint8_t> datagram);

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    // The zero-terminated text at offset 0, read no further than 16 bytes.
    std::string_view signature() const;
    void setSignature(std::string_view text);  // text and a NUL, at most 15 bytes kept

    std::uint8_t command() const { return bytes_[kCommandOffset]; }
    void setCommand(std::uint8_t c) { bytes_[kCommandOffset] = c; }

    Mac targetMac() const;
    void setTargetMac(const Mac& m);
    Mac hostMac() const;
    void setHostMac(const Mac& m);

    std::uint8_t length() const { return bytes_[kLengthOffset]; }
    void setLength(std::uint8_t n) { bytes_[kLengthOffset] = n; }

    std::span<const std::uint8_t, kPayloadSize> payload() const {
        return std::span<const std::uint8_t, kPayloadSize>(bytes_.data() + kPayloadOffset, kPayloadSize);
    }
    std::span<std::uint8_t, kPayloadSize> payload() {
        return std::span<std::uint8_t, kPayloadSize>(bytes_.data() + kPayloadOffset, kPayloadSize);
    }

    bool isAllZero() const;
    void clear() { bytes_.fill(0); }

    friend bool operator==(const ConfigFrame&, const ConfigFrame&) = default;

private:
    Bytes bytes_;
};

// Whether a received datagram is a frame at all, before any handler judges
// it: at least the header, at most 285 bytes (truncated: it was longer),
// one of the two signatures, and every payload byte its length byte claims
// (so nothing of an answer is made up from the zero padding). Anything
// else is junk, whatever its size, and is dropped unseen.
bool IsFrameDatagram(const ConfigFrame& received, std::size_t datagramLength, bool truncated);

// ---- Requests ------------------------------------------------------------

ConfigFrame BuildSearchRequest(Generation g);
ConfigFrame BuildReadRequest(Generation g, const Mac& target);
// Always sent with the current signature, also to legacy modules.
ConfigFrame BuildResetRequest(const Mac& target);
// command is one of 1, 5, 6, 7 and is written unchanged; payload is the
// 204-byte block or the 55-byte legacy record, its size goes into length.
ConfigFrame BuildWriteRequest(Generation g, std::uint8_t command, const Mac& target, const Mac& host,
                              std::span<const std::uint8_t> payload);

// ---- Reply judges (the results map onto the reply-handler contract) --------

enum class ReadVerdict { NotMine, OtherGeneration, WrongLength, Ok };
// code 0x82, then targetMac equal to the request's, then the signature of
// the request's generation (the generation comes from the signature, never
// from a length), then length 204 or 55 for that generation.
ReadVerdict JudgeReadReply(const ConfigFrame& request, const ConfigFrame& reply, Generation g);

enum class WriteVerdict { NotMine, EchoMismatch, Ok };
// code one of 0x81/0x85/0x86/0x87 (any of them for any write), targetMac,
// hostMac equal to the adapter's, then the first request.length() payload
// bytes echoed. On Ok the reply's own code chooses the message.
WriteVerdict JudgeWriteReply(const ConfigFrame& request, const ConfigFrame& reply, const Mac& adapterMac);

enum class ResetVerdict { NotOurs, Ok };
// code 0x83 and targetMac; anything else ends the reset silently.
ResetVerdict JudgeResetReply(const ConfigFrame& request, const ConfigFrame& reply);

bool IsSearchAnswer(const ConfigFrame& reply);  // code 0x84

}  // namespace orb::proto
