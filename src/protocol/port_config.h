// One 65-byte serial port record inside the configuration block. The record
// is not copied out: views read and write the block's own bytes in place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/bytes.h"
#include "protocol/text.h"

namespace orb::proto {

// The last field starts at 31 and takes 34 bytes, and 31 + 34 = 65.
inline constexpr std::size_t kPortConfigSize = 65;

// Offsets within a record.
namespace port_offset {
inline constexpr std::size_t kPortIndex = 0;
inline constexpr std::size_t kPortEnabled = 1;
inline constexpr std::size_t kNetMode = 2;
inline constexpr std::size_t kRandomLocalPort = 3;
inline constexpr std::size_t kLocalPort = 4;
// Four address bytes, 6 to 9, so the next field starts at 10.
inline constexpr std::size_t kDestIp = 6;
inline constexpr std::size_t kDestPort = 10;
// Four bytes, 12 to 15: the top listed rate, 921600, would not fit in two.
inline constexpr std::size_t kBaudRate = 12;
inline constexpr std::size_t kDataBits = 16;
inline constexpr std::size_t kStopBits = 17;
inline constexpr std::size_t kParity = 18;
inline constexpr std::size_t kCloseOnLinkLoss = 19;
inline constexpr std::size_t kPackLength = 20;
inline constexpr std::size_t kPackTimeout = 24;
inline constexpr std::size_t kRetryCount = 28;
inline constexpr std::size_t kClearOnConnect = 29;
inline constexpr std::size_t kUseDomain = 30;
inline constexpr std::size_t kDomainName = 31;
}  // namespace port_offset

// The closing true marks the field as NUL-terminated, so 33 of its 34 bytes can carry text.
inline constexpr TextField kDomainNameField{"domainName", port_offset::kDomainName, 34, true};

// Stored values of the coded fields (also the list index for these two).
enum class NetMode : std::uint8_t { TcpServer = 0, TcpClient = 1, UdpServer = 2, UdpClient = 3 };
// A zeroed record therefore reads as odd parity, not as no parity.
enum class Parity : std::uint8_t { Odd = 0, Even = 1, Mark = 2, Space = 3, None = 4 };

// The 14 rates in the order of the baud list.
inline constexpr std::array<std::uint32_t, 14> kBaudRates{300,   600,   1200,  2400,   4800,   9600,   14400,
                                                          19200, 38400, 57600, 115200, 230400, 460800, 921600};
// Finds exact matches only: 9600 gives 5, while 9601 gives nullopt and not the nearest rate.
std::optional<int> BaudIndexOf(std::uint32_t rate);
// The inverse of BaudIndexOf for 0 to 13; a negative index or one from 14 up gives nullopt.
std::optional<std::uint32_t> BaudRateAt(int index);

// A read-only window onto one record. It holds a span and no bytes of its own, so the block must
// outlive it, and a getter decodes what the block holds at the moment of the call.
class PortConfigView {
public:
    // The fixed extent makes the record size part of the type, so the offsets above stay inside it
    // without a check at run time.
    explicit PortConfigView(std::span<const std::uint8_t, kPortConfigSize> bytes) : bytes_(bytes) {}

    std::span<const std::uint8_t, kPortConfigSize> bytes() const { return bytes_; }

    std::uint8_t portIndex() const { return u8(port_offset::kPortIndex); }
    // Any non-zero byte counts as on, but setSwitch stores 0 or 1. Reading a switch and setting it
    // back can thus turn a stored 2 into 1.
    bool portEnabled() const { return u8(port_offset::kPortEnabled) != 0; }
    // Given as the raw byte and not as NetMode, so a stored value outside 0 to 3 reaches the
    // caller unchanged. Parity is handled the same way.
    std::uint8_t netMode() const { return u8(port_offset::kNetMode); }
    bool randomLocalPort() const { return u8(port_offset::kRandomLocalPort) != 0; }
    std::uint16_t localPort() const { return reader().u16(port_offset::kLocalPort); }
    Ipv4 destIp() const { return reader().ipv4(port_offset::kDestIp); }
    std::uint16_t destPort() const { return reader().u16(port_offset::kDestPort); }
    std::uint32_t baudRate() const { return reader().u32(port_offset::kBaudRate); }
    std::uint8_t dataBits() const { return u8(port_offset::kDataBits); }
    std::uint8_t stopBits() const { return u8(port_offset::kStopBits); }
    std::uint8_t parity() const { return u8(port_offset::kParity); }
    bool closeOnLinkLoss() const { return u8(port_offset::kCloseOnLinkLoss) != 0; }
    std::uint32_t packLength() const { return reader().u32(port_offset::kPackLength); }
    std::uint32_t packTimeout() const { return reader().u32(port_offset::kPackTimeout); }
    std::uint8_t retryCount() const { return u8(port_offset::kRetryCount); }
    bool clearOnConnect() const { return u8(port_offset::kClearOnConnect) != 0; }
    bool useDomain() const { return u8(port_offset::kUseDomain) != 0; }
    std::string domainName() const;  // raw bytes up to the NUL, at most 34

private:
    // Fields wider than a byte are decoded by ByteReader; the getters do no shifting or swapping
    // themselves.
    ByteReader reader() const { return ByteReader(bytes_); }
    std::uint8_t u8(std::size_t offset) const { return bytes_[offset]; }

    std::span<const std::uint8_t, kPortConfigSize> bytes_;
};

// Adds writing to the view. The setters are const because they change the block and not the span
// held here, so even a const PortConfigRef can write.
class PortConfigRef : public PortConfigView {
public:
    // Both spans cover the same record, so a getter called after a setter sees the new value.
    explicit PortConfigRef(std::span<std::uint8_t, kPortConfigSize> bytes) : PortConfigView(bytes), bytes_(bytes) {}

    std::span<std::uint8_t, kPortConfigSize> mutableBytes() const { return bytes_; }
    void assign(const PortConfigView& other) const;  // copies all 65 bytes

    void setPortIndex(std::uint8_t v) const { bytes_[port_offset::kPortIndex] = v; }
    void setPortEnabled(bool on) const { setSwitch(port_offset::kPortEnabled, on); }
    // Stored as given, with no check against NetMode; keeping to its values is up to the caller.
    void setNetMode(std::uint8_t v) const { bytes_[port_offset::kNetMode] = v; }
    void setRandomLocalPort(bool on) const { setSwitch(port_offset::kRandomLocalPort, on); }
    void setLocalPort(std::uint16_t v) const { writer().u16(port_offset::kLocalPort, v); }
    void setDestIp(const Ipv4& ip) const { writer().ipv4(port_offset::kDestIp, ip); }
    void setDestPort(std::uint16_t v) const { writer().u16(port_offset::kDestPort, v); }
    // Not looked up in kBaudRates: a rate outside the list is stored too.
    void setBaudRate(std::uint32_t v) const { writer().u32(port_offset::kBaudRate, v); }
    void setDataBits(std::uint8_t v) const { bytes_[port_offset::kDataBits] = v; }
    void setStopBits(std::uint8_t v) const { bytes_[port_offset::kStopBits] = v; }
    void setParity(std::uint8_t v) const { bytes_[port_offset::kParity] = v; }
    void setCloseOnLinkLoss(bool on) const { setSwitch(port_offset::kCloseOnLinkLoss, on); }
    void setPackLength(std::uint32_t v) const { writer().u32(port_offset::kPackLength, v); }
    void setPackTimeout(std::uint32_t v) const { writer().u32(port_offset::kPackTimeout, v); }
    void setRetryCount(std::uint8_t v) const { bytes_[port_offset::kRetryCount] = v; }
    void setClearOnConnect(bool on) const { setSwitch(port_offset::kClearOnConnect, on); }
    void setUseDomain(bool on) const { setSwitch(port_offset::kUseDomain, on); }
    // At most 33 bytes; a longer text is refused and the field kept.
    TextResult setDomainName(std::string_view text) const;

private:
    ByteWriter writer() const { return ByteWriter(bytes_); }
    void setSwitch(std::size_t offset, bool on) const { bytes_[offset] = on ? 1 : 0; }

    // Hides the base's bytes_, which sees the same record as const and cannot be written through.
    std::span<std::uint8_t, kPortConfigSize> bytes_;
};

}  // namespace orb::proto
