/*
 * Builds the 285-byte request frames and sorts what comes back. A builder starts from a zeroed
 * ConfigFrame and fills the header fields its command needs, so whatever it leaves alone goes out
 * as zero. For a received datagram, FromDatagram makes a full-size frame, IsFrameDatagram decides
 * whether it is a frame at all, and a judge then compares it with the request it may answer. The
 * judges keep no state between calls; the caller must hold on to the request until the reply is
 * judged.
 */
#include "protocol/frame.h"

#include <algorithm>

#include "protocol/bytes.h"

namespace orb::proto {

std::string_view SignatureOf(Generation g) { return g == Generation::Current ? kCurrentSignature : kLegacySignature; }

std::optional<Generation> GenerationOfSignature(std::span<const std::uint8_t> frame) {
    // Guards the reads below: the compare touches bytes 0 to 14 and the NUL test byte 15, so 16
    // bytes must be there.
    if (frame.size() < kSignatureSize) return std::nullopt;
    for (Generation g : {Generation::Current, Generation::Legacy}) {
        const std::string_view text = SignatureOf(g);
        if (std::equal(text.begin(), text.end(), frame.begin(),
                       [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; }) &&
            frame[text.size()] == 0)
            return g;
    }
    return std::nullopt;
}

// Needs the length as received, because the frame itself is always 285 bytes and its zero padding
// looks like data.
bool IsFrameDatagram(const ConfigFrame& received, std::size_t datagramLength, bool truncated) {
    if (truncated || datagramLength > kFrameSize || datagramLength < kPayloadOffset) return false;
    if (!GenerationOfSignature(received.bytes())) return false;
    // A length byte of 204 needs at least 30 + 204 = 234 received bytes, one of 55 needs 85. Extra
    // bytes after the claimed payload are accepted.
    return datagramLength >= kPayloadOffset + received.length();
}

bool IsWriteCommand(std::uint8_t command) {
    // Command has a fixed underlying type, so casting a byte that names no enumerator is well
    // defined and lands in default.
    switch (static_cast<Command>(command)) {
        case Command::WriteAll:
        case Command::WriteBasic:
        case Command::WritePortIndex1:
        case Command::WritePortIndex0: return true;
        default: return false;
    }
}

ConfigFrame ConfigFrame::FromDatagram(std::span<const std::uint8_t> datagram) {
    ConfigFrame f;
    const std::size_t n = std::min(datagram.size(), kFrameSize);
    std::copy_n(datagram.begin(), n, f.bytes_.begin());
    return f;
}

// The view points into this frame's own bytes: it must not outlive the frame, and a later
// setSignature changes what it shows.
std::string_view ConfigFrame::signature() const {
    const auto* first = reinterpret_cast<const char*>(bytes_.data() + kSignatureOffset);
    std::string_view field(first, kSignatureSize);
    // Without a NUL find gives npos, and the min turns that into the full 16 characters.
    return field.substr(0, std::min(field.find('\0'), field.size()));
}

void ConfigFrame::setSignature(std::string_view text) {
    // The field is 16 bytes and the text always keeps a NUL inside it.
    std::fill_n(bytes_.begin() + kSignatureOffset, kSignatureSize, std::uint8_t{0});
    // Stopping at 15 leaves byte 15 as the zero written by the fill, which GenerationOfSignature
    // insists on.
    const std::size_t n = std::min(text.size(), kSignatureSize - 1);
    for (std::size_t i = 0; i < n; ++i) bytes_[kSignatureOffset + i] = static_cast<std::uint8_t>(text[i]);
}

Mac ConfigFrame::targetMac() const { return ByteReader(bytes_).mac(kTargetMacOffset); }
void ConfigFrame::setTargetMac(const Mac& m) { ByteWriter(bytes_).mac(kTargetMacOffset, m); }
Mac ConfigFrame::hostMac() const { return ByteReader(bytes_).mac(kHostMacOffset); }
void ConfigFrame::setHostMac(const Mac& m) { ByteWriter(bytes_).mac(kHostMacOffset, m); }

bool ConfigFrame::isAllZero() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

// ---- Requests ------------------------------------------------------------

namespace {
// Both MACs, the length and the payload stay zero from the constructor; callers add the target
// where the command has one.
ConfigFrame Header(std::string_view signature, Command command) {
    ConfigFrame f;
    f.setSignature(signature);
    f.setCommand(static_cast<std::uint8_t>(command));
    return f;
}
}  // namespace

// The target MAC stays all zero, since no module is known yet.
ConfigFrame BuildSearchRequest(Generation g) { return Header(SignatureOf(g), Command::Search); }

ConfigFrame BuildReadRequest(Generation g, const Mac& target) {
    ConfigFrame f = Header(SignatureOf(g), Command::Read);
    f.setTargetMac(target);
    return f;
}

ConfigFrame BuildResetRequest(const Mac& target) {
    ConfigFrame f = Header(kCurrentSignature, Command::FactoryReset);
    f.setTargetMac(target);
    return f;
}

ConfigFrame BuildWriteRequest(Generation g, std::uint8_t command, const Mac& target, const Mac& host,
                              std::span<const std::uint8_t> payload) {
    ConfigFrame f;
    f.setSignature(SignatureOf(g));
    f.setCommand(command);
    f.setTargetMac(target);
    f.setHostMac(host);
    // The payload area holds 255 bytes; a longer span is cut so that length
    // and payload always agree.
    const std::size_t n = std::min(payload.size(), kPayloadSize);
    // The cast loses nothing: n is at most 255, the largest value a byte holds.
    f.setLength(static_cast<std::uint8_t>(n));
    std::copy_n(payload.begin(), n, f.payload().begin());
    return f;
}

// ---- Reply judges --------------------------------------------------------

ReadVerdict JudgeReadReply(const ConfigFrame& request, const ConfigFrame& reply, Generation g) {
    // Command and MAC come first, so a reply meant for another request is NotMine and is not
    // reported as a wrong generation or length.
    if (reply.command() != ReplyCode(Command::Read)) return ReadVerdict::NotMine;
    if (reply.targetMac() != request.targetMac()) return ReadVerdict::NotMine;
    // An empty optional also differs from g, so an unknown signature ends here too.
    if (GenerationOfSignature(reply.bytes()) != g) return ReadVerdict::OtherGeneration;
    const std::uint8_t want = g == Generation::Current ? kDeviceConfigLength : kLegacyConfigLength;
    if (reply.length() != want) return ReadVerdict::WrongLength;
    return ReadVerdict::Ok;
}

WriteVerdict JudgeWriteReply(const ConfigFrame& request, const ConfigFrame& reply, const Mac& adapterMac) {
    const std::uint8_t code = reply.command();
    if (code != ReplyCode(Command::WriteAll) && code != ReplyCode(Command::WriteBasic) &&
        code != ReplyCode(Command::WritePortIndex1) && code != ReplyCode(Command::WritePortIndex0)) {
        return WriteVerdict::NotMine;
    }
    if (reply.targetMac() != request.targetMac()) return WriteVerdict::NotMine;
    if (reply.hostMac() != adapterMac) return WriteVerdict::NotMine;
    // The length byte can never point past the 255-byte payload area.
    const std::size_t n = request.length();
    const auto sent = request.payload();
    const auto echoed = reply.payload();
    // Only the request's first n bytes count: with length 55, payload bytes 0 to 54 must match and
    // the rest is ignored. A request of length 0 matches any echo.
    if (!std::equal(sent.begin(), sent.begin() + n, echoed.begin())) return WriteVerdict::EchoMismatch;
    return WriteVerdict::Ok;
}

ResetVerdict JudgeResetReply(const ConfigFrame& request, const ConfigFrame& reply) {
    if (reply.command() != ReplyCode(Command::FactoryReset)) return ResetVerdict::NotOurs;
    if (reply.targetMac() != request.targetMac()) return ResetVerdict::NotOurs;
    return ResetVerdict::Ok;
}

// Looks at the code alone, as a search names no target to compare with.
bool IsSearchAnswer(const ConfigFrame& reply) { return reply.command() == ReplyCode(Command::Search); }

}  // namespace orb::proto
