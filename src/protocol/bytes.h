// Bounds-checked little-endian access to byte buffers. Every protocol field is
// read and written through these helpers at its fixed offset; nothing is cast
// from packed structures.
//
// Out-of-range rule: an access that does not fit inside the span touches no
// memory. A read returns 0 (or all-zero bytes), a write does nothing, and the
// helper's ok() turns false and stays false. Callers that work on fixed-size
// layouts never trip it; decoders of untrusted data check ok() where it matters.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orb::proto {

using Ipv4 = std::array<std::uint8_t, 4>;  // first octet first, as on the wire

class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ok() const { return ok_; }
    std::size_t size() const { return data_.size(); }

    // True when [offset, offset + width) lies inside the buffer.
    bool fits(std::size_t offset, std::size_t width) const {
        return offset <= data_.size() && width <= data_.size() - offset;
    }

    std::uint8_t u8(std::size_t offset) {
        if (!check(offset, 1)) return 0;
        return data_[offset];
    }
    std::uint16_t u16(std::size_t offset) {
        if (!check(offset, 2)) return 0;
        return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    }
    std::uint32_t u32(std::size_t offset) {
        if (!check(offset, 4)) return 0;
        return static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
    }
    template <std::size_t N>
    std::array<std::uint8_t, N> raw(std::size_t offset) {
        std::array<std::uint8_t, N> out{};
        if (!check(offset, N)) return out;
        for (std::size_t i = 0; i < N; ++i) out[i] = data_[offset + i];
        return out;
    }
    Ipv4 ipv4(std::size_t offset) { return raw<4>(offset); }
    std::array<std::uint8_t, 6> mac(std::size_t offset) { return raw<6>(offset); }

private:
    bool check(std::size_t offset, std::size_t width) {
        if (fits(offset, width)) return true;
        ok_ = false;
        return false;
    }

    std::span<const std::uint8_t> data_;
    bool ok_ = true;
};

class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> data) : data_(data) {}

    bool ok() const { return ok_; }
    std::size_t size() const { return data_.size(); }

    bool fits(std::size_t offset, std::size_t width) const {
        return offset <= data_.size() && width <= data_.size() - offset;
    }

    void u8(std::size_t offset, std::uint8_t v) {
        if (!check(offset, 1)) return;
        data_[offset] = v;
    }
    void u16(std::size_t offset, std::uint16_t v) {
        if (!check(offset, 2)) return;
        data_[offset] = static_cast<std::uint8_t>(v);
        data_[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::size_t offset, std::uint32_t v) {
        if (!check(offset, 4)) return;
        for (std::size_t i = 0; i < 4; ++i) data_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void bytes(std::size_t offset, std::span<const std::uint8_t> src) {
        if (!check(offset, src.size())) return;
        for (std::size_t i = 0; i < src.size(); ++i) data_[offset + i] = src[i];
    }
    void ipv4(std::size_t offset, const Ipv4& ip) { bytes(offset, ip); }
    void mac(std::size_t offset, const std::array<std::uint8_t, 6>& m) { bytes(offset, m); }

private:
    bool check(std::size_t offset, std::size_t width) {
        if (fits(offset, width)) return true;
        ok_ = false;
        return false;
    }

    std::span<std::uint8_t> data_;
    bool ok_ = true;
};

}  // namespace orb::proto
