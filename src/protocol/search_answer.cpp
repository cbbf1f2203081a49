/*
 * Turns search answer frames into device-list rows and builds such frames. A decoder first checks
 * the frame with IsSearchAnswer and then reads its texts through Tail, which stays inside the
 * frame; an encoder starts from AnswerHeader and adds the payload. The current payload has a
 * binary address, a name and a version byte placed by the length byte, while the legacy one is two
 * texts in a row.
 */
#include "protocol/search_answer.h"

#include <algorithm>
#include <span>

#include "protocol/mac.h"
#include "protocol/text.h"

namespace orb::proto {

namespace {
constexpr std::size_t kCurrentIpOffset = kPayloadOffset;        // 30
constexpr std::size_t kCurrentNameOffset = kPayloadOffset + 4;  // 34
constexpr std::size_t kLegacyIpTextOffset = kPayloadOffset;     // 30

// An offset at or past the end gives an empty span, which ReadText turns into an empty string;
// subspan itself must not be called with an offset beyond the end.
std::span<const std::uint8_t> Tail(const ConfigFrame& f, std::size_t offset) {
    if (offset >= kFrameSize) return {};
    return std::span<const std::uint8_t>(f.bytes()).subspan(offset);
}

// Writes text and a NUL at offset, cut so the NUL stays inside the frame;
// returns the offset just past the NUL (kFrameSize when nothing fitted).
std::size_t PutText(ConfigFrame& f, std::size_t offset, std::string_view text) {
    if (offset >= kFrameSize) return kFrameSize;
    // One byte is kept back for the NUL: at the frame's last byte room is 0 and the NUL alone is
    // written.
    const std::size_t room = kFrameSize - offset - 1;
    const std::size_t n = std::min(text.size(), room);
    for (std::size_t i = 0; i < n; ++i) f.bytes()[offset + i] = static_cast<std::uint8_t>(text[i]);
    f.bytes()[offset + n] = 0;
    return offset + n + 1;
}

ConfigFrame AnswerHeader(Generation g, const Mac& mac) {
    ConfigFrame f;
    f.setSignature(SignatureOf(g));
    f.setCommand(ReplyCode(Command::Search));
    f.setTargetMac(mac);
    return f;
}
}  // namespace

std::string FormatIpv4(const Ipv4& ip) {
    std::string out;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        if (i != 0) out.push_back('.');
        out += std::to_string(ip[i]);
    }
    return out;
}

std::optional<SearchRow> DecodeCurrentSearchAnswer(const ConfigFrame& frame) {
    if (!IsSearchAnswer(frame)) return std::nullopt;
    ByteReader in(frame.bytes());
    SearchRow row;
    // The length byte does not bound the name, which runs to the first NUL or the end of the
    // frame.
    row.name = ReadText(Tail(frame, kCurrentNameOffset));
    row.ip = FormatIpv4(in.ipv4(kCurrentIpOffset));
    row.mac = FormatMac(frame.targetMac());
    // A length byte of 10 puts the version at 30 + 10 = 40.
    const std::size_t versionOffset = kPayloadOffset + frame.length();
    row.version = in.fits(versionOffset, 1) ? std::to_string(in.u8(versionOffset)) : std::string(kUnknownVersionText);
    return row;
}

std::optional<SearchRow> DecodeLegacySearchAnswer(const ConfigFrame& frame) {
    if (!IsSearchAnswer(frame)) return std::nullopt;
    SearchRow row;
    row.ip = ReadText(Tail(frame, kLegacyIpTextOffset));
    // An IP text without its NUL runs to the end of the frame: no name then.
    row.name = ReadText(Tail(frame, kLegacyIpTextOffset + row.ip.size() + 1));
    row.mac = FormatMac(frame.targetMac());
    row.version = std::string(kLegacyVersionText);
    return row;
}

ConfigFrame EncodeCurrentSearchAnswer(const Mac& mac, const Ipv4& ip, std::string_view name, std::uint8_t version,
                                      std::uint8_t payloadLength) {
    ConfigFrame f = AnswerHeader(Generation::Current, mac);
    f.setLength(payloadLength);
    ByteWriter(f.bytes()).ipv4(kCurrentIpOffset, ip);
    PutText(f, kCurrentNameOffset, name);
    ByteWriter out(f.bytes());
    const std::size_t versionOffset = kPayloadOffset + payloadLength;
    // Comes after the name so that the version wins where they meet: with payloadLength 6 it lands
    // on 36, the name's third byte.
    if (out.fits(versionOffset, 1)) out.u8(versionOffset, version);
    return f;
}

ConfigFrame EncodeLegacySearchAnswer(const Mac& mac, std::string_view ipText, std::string_view name) {
    ConfigFrame f = AnswerHeader(Generation::Legacy, mac);
    // The IP text keeps one byte for the name's NUL after its own.
    const std::size_t ipRoom = kFrameSize - kLegacyIpTextOffset - 2;
    // A cut IP text has its NUL on the last byte but one, so nameAt is still inside the frame.
    const std::size_t nameAt = PutText(f, kLegacyIpTextOffset, ipText.substr(0, std::min(ipText.size(), ipRoom)));
    const std::size_t end = PutText(f, nameAt, name);
    f.setLength(static_cast<std::uint8_t>(end - kPayloadOffset));
    return f;
}

}  // namespace orb::proto
