/*
 * Appends integers, byte runs and headers to growing byte vectors, in the order in which they will
 * stand in the file. Integers are split by shifts, so the result does not depend on the machine's
 * byte order. Ipv4Header builds on these helpers and on InternetChecksum, which also serves the
 * UDP and TCP checksums.
 */
#include "capture/packet.h"

namespace orb::capture {

// Adds the bytes as big-endian 16-bit words, folds the carries back in and inverts. FF FF 00 02
// adds up to 0x10001, folds to 0x0002 and gives 0xFFFD. The 32-bit sum has ample room for the
// carries of a 65535-byte packet.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // An odd last byte is the high half of a word padded with zero: 0x12 adds 0x1200.
    if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(bytes.back() << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

namespace packet {

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutRecordHeader(std::vector<std::uint8_t>& out, std::chrono::system_clock::time_point when, std::size_t captured,
                     std::size_t original) {
    const auto since = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Only the part below a second: 1.25 s is stored as 1 and 250000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
    PutLe32(out, static_cast<std::uint32_t>(seconds.count()));
    PutLe32(out, static_cast<std::uint32_t>(micros.count()));
    PutLe32(out, static_cast<std::uint32_t>(captured));
    PutLe32(out, static_cast<std::uint32_t>(original));
}

std::vector<std::uint8_t> Ipv4Header(const Ipv4& src, const Ipv4& dst, std::uint8_t protocol, std::uint16_t total,
                                     std::uint16_t id) {
    std::vector<std::uint8_t> ip;
    ip.reserve(kIpv4HeaderSize);
    ip.push_back(0x45);  // version 4, header of 5 words
    ip.push_back(0);     // type of service
    PutBe16(ip, total);
    PutBe16(ip, id);
    PutBe16(ip, 0x4000);  // don't fragment, offset 0
    ip.push_back(64);     // TTL
    ip.push_back(protocol);
    PutBe16(ip, 0);  // checksum, filled in below
    PutBytes(ip, src);
    PutBytes(ip, dst);
    // Summed while bytes 10 and 11 are still zero, since the checksum must not include itself.
    const std::uint16_t sum = InternetChecksum(ip);
    ip[10] = static_cast<std::uint8_t>(sum >> 8);
    ip[11] = static_cast<std::uint8_t>(sum);
    return ip;
}

}  // namespace packet
}  // namespace orb::capture
