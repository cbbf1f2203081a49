// Traffic with the modules as a classic pcap file that Wireshark and tshark
// open: each datagram sent or received becomes one raw IPv4 packet with a
// UDP header in front of the frame. The tap of the exchange loop gives where
// each datagram was sent, but not where a received one came from, so the rest
// of those headers is made up from what the caller knows (docs/CAPTURE.md).
// Plain C++: no Qt.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "base/result.h"
#include "net/data_tap.h"
#include "net/exchange.h"
#include "protocol/frame.h"

namespace orb::capture {

// Classic pcap, microsecond time stamps, packets that start at the IPv4
// header (LINKTYPE_RAW: tshark decodes it as IPv4 without a link layer).
inline constexpr std::uint32_t kPcapMagic = 0xa1b2c3d4;
inline constexpr std::uint32_t kLinkTypeRaw = 101;
inline constexpr std::uint32_t kSnapLength = 65535;
inline constexpr std::size_t kGlobalHeaderSize = 24;
inline constexpr std::size_t kRecordHeaderSize = 16;
inline constexpr std::size_t kIpv4HeaderSize = 20;
inline constexpr std::size_t kUdpHeaderSize = 8;

using Ipv4 = std::array<std::uint8_t, 4>;

// Whether the login passwords the frames carry reach the file.
enum class Secrets {
    Withhold,  // every password byte of a configuration becomes kWithheldByte; the file as usual
    Keep,      // the bytes as sent and received; the file readable by its owner only (0600)
};
// A withheld password: all eight bytes this value (never a typed text's
// byte in the modules' code page), so a reader can tell it from an empty one.
// An empty password (eight zeros) is left as it is: nothing to withhold.
inline constexpr std::uint8_t kWithheldByte = 0xFF;

// Blanks the password of the configuration a datagram carries (every frame
// but search requests and answers, whose payload is no configuration).
void WithholdSecrets(std::span<std::uint8_t> datagram);

// The ones' complement sum over the bytes, as the IPv4 header carries it.
std::uint16_t InternetChecksum(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t kTcpHeaderSize = 20;

class PcapWriter {
public:
    PcapWriter() = default;
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Creates (or empties) `path` and writes the file header. localIp and
    // localPort: the adapter's address and the port requests leave from (0,
    // "any free port", is recorded as 60000, the port modules answer to, so
    // that the dissector finds the frames). peerIp and peerPort: where
    // requests go (the broadcast address and 50000 in production). A writer
    // already open is closed first.
    Status Open(const std::string& path, std::string_view localIp, std::uint16_t localPort, std::string_view peerIp,
                std::uint16_t peerPort, Secrets secrets = Secrets::Withhold);
    void Close();
    bool IsOpen() const;

    // One datagram, stamped with the current time. `length` is the datagram's
    // real size: bytes beyond the 285 of the frame were not kept, so such a
    // record is marked as cut (captured length below the original).
    // `destination` (network byte order, sent datagrams): where it really
    // went, so that a sweep's unicasts show as such; 0: the peer address.
    Status Record(net::Direction direction, const proto::ConfigFrame& frame, std::size_t length,
                  std::uint32_t destination = 0);
    // The same with the time given and the bytes as they are (tests).
    Status RecordAt(net::Direction direction, std::span<const std::uint8_t> datagram, std::size_t originalLength,
                    std::chrono::system_clock::time_point when, std::uint32_t destination = 0);

    // The serial data path's payload (a bridge's or probe's TCP or UDP traffic
    // with a module), so that one capture shows configuration and data. The
    // addresses and ports are the connection's own; the TCP header is made
    // up: no handshake, flags PSH+ACK, sequence and acknowledgement numbers
    // counting each direction's bytes from 1. A payload longer than one
    // packet holds is recorded as several.
    Status RecordData(const net::DataFlow& flow, net::Direction direction, std::span<const std::uint8_t> payload);
    Status RecordDataAt(const net::DataFlow& flow, net::Direction direction, std::span<const std::uint8_t> payload,
                        std::chrono::system_clock::time_point when);

    // For Session::SetTap / Exchange::SetTap. The writer must outlive every
    // use of the tap. A failed record is kept in FirstError(); later records
    // are still attempted.
    net::Tap AsTap();
    // For the serial data path's tap (a bridge's or probe's), the same way.
    net::DataTap AsDataTap();

    std::uint64_t RecordsWritten() const;
    std::string FirstError() const;  // empty while nothing failed

private:
    // Where a received frame claims to come from: the module's own address
    // when a search answer or a read reply told it, else the peer address.
    Ipv4 SourceOf(std::span<const std::uint8_t> datagram) const;
    void Learn(std::span<const std::uint8_t> datagram);
    Status WriteLocked(net::Direction direction, std::span<const std::uint8_t> datagram, std::size_t originalLength,
                       std::chrono::system_clock::time_point when, std::uint32_t destination);

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::string path_;
    Ipv4 localIp_{}, peerIp_{};
    std::uint16_t localPort_ = 0, peerPort_ = 0;
    std::uint16_t ipId_ = 0;
    Secrets secrets_ = Secrets::Withhold;
    std::uint64_t records_ = 0;
    std::string firstError_;
    std::unordered_map<std::uint64_t, Ipv4> moduleIps_;  // MAC -> address it announced
    // Bytes recorded so far per data flow and direction: the made-up TCP
    // sequence numbers.
    std::map<std::tuple<Ipv4, std::uint16_t, Ipv4, std::uint16_t>, std::uint32_t> dataSent_, dataReceived_;
    Status WritePacketLocked(std::span<const std::uint8_t> record);
};

}  // namespace orb::capture
