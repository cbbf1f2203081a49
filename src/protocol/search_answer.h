// Search answers (reply code 0x84) of both generations, decoded into the
// device-list row they produce, and encoded for the module simulator.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace orb::proto {

// Version column of every legacy module; a row showing exactly this text is
// treated as legacy by read, write and reset.
inline constexpr std::string_view kLegacyVersionText = "1.0";
// Version column when the answer's length byte puts the version byte past
// the end of the frame (L = 255).
inline constexpr std::string_view kUnknownVersionText = "?";

inline bool IsLegacyVersion(std::string_view versionText) { return versionText == kLegacyVersionText; }

struct SearchRow {
    std::string name;  // raw bytes as the module sent them
    std::string ip;
    std::string mac;
    std::string version;
    // The interface it was heard on: not on the wire, set by the one who searched.
    std::string adapter;

    // Exact: a current module's version is the decimal of one byte.
    Generation generation() const { return IsLegacyVersion(version) ? Generation::Legacy : Generation::Current; }

    friend bool operator==(const SearchRow&, const SearchRow&) = default;
};

// "%d.%d.%d.%d"
std::string FormatIpv4(const Ipv4& ip);

// Current answer: MAC at 17, L at 29, IPv4 at 30, name at 34, version byte at
// 30 + L. Safe for any frame content; nullopt unless the code is 0x84.
std::optional<SearchRow> DecodeCurrentSearchAnswer(const ConfigFrame& frame);
// Legacy answer: MAC at 17, IP as text at 30, the name right after its NUL;
// the version is always "1.0". nullopt unless the code is 0x84.
std::optional<SearchRow> DecodeLegacySearchAnswer(const ConfigFrame& frame);

// The simulator's side. The name is cut where it would not fit before the
// end of the frame; a version byte placed inside the name overwrites it, as it
// would on a module; with payloadLength 255 no version byte is written.
ConfigFrame EncodeCurrentSearchAnswer(const Mac& mac, const Ipv4& ip, std::string_view name, std::uint8_t version,
                                      std::uint8_t payloadLength);
// The IP text and the name are each followed by a NUL; both are cut so that
// they end inside the frame. The length byte holds the payload bytes used.
ConfigFrame EncodeLegacySearchAnswer(const Mac& mac, std::string_view ipText, std::string_view name);

}  // namespace orb::proto
