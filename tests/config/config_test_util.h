// Blocks and records for the configuration tests: a golden pair written out
// byte for byte, and random ones from a seeded generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "config/fields.h"
#include "protocol/hex.h"
#include "protocol/module_config.h"

namespace orb::proto {
inline void PrintTo(proto::Generation g, std::ostream* os) { *os << proto::GenerationName(g); }
}  // namespace orb::proto

namespace orb::config::test {

// A current block region by region (offsets in the comments).
inline constexpr std::string_view kGoldenBlockHex =
    "1102030405"                                  // 0 identity
    "4c696e652d32000000000000000000000000000000"  // 5 name "Line-2"
    "001a2b3c4d5e"                                // 26 MAC
    "c0a80132"
    "c0a80101"
    "ffffff00"  // 32 ip, gateway, mask
    "00"
    "0000"  // 44 dhcp, reserved
    "61646d696e000000"
    "01"
    "7365637265740000"  // 47 user, login on, password
    "00"
    "01"
    "0000000000000000"                                                       // 64 reserved, negotiation, reserved
    "00010100f601c0a801c88c238025000008010401000200000a000000030000"         // 74 record 0 ("port2")
    "00000000000000000000000000000000000000000000000000000000000000000000"   // 105 its domain
    "01000001a10f0a000009000000c20100070201000004000005000000000101"         // 139 record 1 ("port1")
    "706c632e6578616d706c650000000000000000000000000000000000000000000000";  // 170 its domain "plc.example"

inline constexpr std::string_view kGoldenRecordHex =
    "4f6c642d31000000000000000000000000000000"
    "00"  // 0 name "Old-1"
    "01"  // 21 mode TCP CLIENT
    "c0a80007"
    "ffffff00"
    "c0a80001"  // 22 ip, mask, gateway
    "00c20100"
    "04"
    "08"
    "01"        // 34 baud 115200, parity None, data 8, stop 1
    "14000000"  // 41 pack timeout 20
    "f601"
    "c0a801c8"
    "8c23"  // 45 local 502, dest 192.168.1.200:9100
    "05"
    "01";  // 53 retries 5, clear on connect

inline proto::ModuleConfig FromHexText(std::string_view hex) {
    const auto bytes = orb::test::Hex(hex);
    return *proto::ModuleConfig::FromBytes(bytes);
}
inline proto::ModuleConfig GoldenBlock() { return FromHexText(kGoldenBlockHex); }
inline proto::ModuleConfig GoldenRecord() { return FromHexText(kGoldenRecordHex); }

// Every byte random: values outside every list, texts without NULs, bytes
// that decode neither as UTF-8 nor as GB18030.
inline proto::ModuleConfig RandomConfig(proto::Generation g, std::mt19937& rng) {
    proto::ModuleConfig c = proto::ModuleConfig::Blank(g);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : c.bytes()) b = static_cast<std::uint8_t>(byte(rng));
    return c;
}

// Fills a field's bytes with short texts the way people write them: ASCII,
// Chinese in GBK, an early NUL with stale bytes behind it.
inline void PutRandomText(std::span<std::uint8_t> field, std::mt19937& rng) {
    static constexpr std::string_view kPieces[] = {"A",        "z",        "-",        "7",       " ",
                                                   "\xd6\xd0", "\xce\xc4", "\xc9\xe8", "\xb1\xb8"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string text;
    while (true) {
        const auto piece = kPieces[pick(rng)];
        if (text.size() + piece.size() >= field.size()) break;
        text += piece;
        if (pick(rng) == 0) break;
    }
    std::copy(text.begin(), text.end(), field.begin());
    field[text.size()] = 0;
}

// Random bytes, then every field given a value its list or range allows and
// every text a short clean one, so that each value can also be written.
inline proto::ModuleConfig RandomValidConfig(proto::Generation g, std::mt19937& rng) {
    proto::ModuleConfig c = RandomConfig(g, rng);
    for (const Field& f : Fields(g)) {
        auto bytes = c.bytes().subspan(f.offset, f.width);
        std::uint64_t value = 0;
        switch (f.kind) {
            case FieldKind::Text: PutRandomText(bytes, rng); continue;
            case FieldKind::Choice: value = rng() % f.choices.size(); break;
            case FieldKind::Baud: value = proto::kBaudRates[rng() % proto::kBaudRates.size()]; break;
            case FieldKind::UInt: value = f.minValue + rng() % (std::uint64_t{f.maxValue} - f.minValue + 1); break;
            default: continue;
        }
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(value);
            value >>= 8;
        }
    }
    return c;
}

}  // namespace orb::config::test
