// The bytes of a capture's records: pcap's little-endian fields, the
// network-order fields of the made-up IPv4, UDP and TCP headers, and the
// record header. Only for the capture's own sources.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/pcap_writer.h"

namespace orb::capture::packet {

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v);
void PutLe16(std::vector<std::uint8_t>& out, std::uint16_t v);
// Network order inside the made-up headers.
void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t v);
void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// A record's header: time stamp, captured and original length.
void PutRecordHeader(std::vector<std::uint8_t>& out, std::chrono::system_clock::time_point when, std::size_t captured,
                     std::size_t original);

// IPv4 header without options: don't-fragment, TTL 64, its checksum filled in.
std::vector<std::uint8_t> Ipv4Header(const Ipv4& src, const Ipv4& dst, std::uint8_t protocol, std::uint16_t total,
                                     std::uint16_t id);

}  // namespace orb::capture::packet
