/*
 * Writes a pcap file in which configuration datagrams and data traffic appear as IPv4 packets,
 * with made-up IP, UDP and TCP headers around the bytes that were seen. Open must succeed before
 * anything can be recorded. Configuration frames go through Record and RecordAt to WriteLocked,
 * data through RecordData to RecordDataAt, and both paths end in WritePacketLocked. One mutex
 * guards the file and all state; the public calls take it, and the private helpers expect it to be
 * held. Replies that announce a module's address are remembered, so that later packets from that
 * module carry it as their source.
 */
#include "capture/pcap_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/files.h"
#include "capture/packet.h"
#include "protocol/bytes.h"
#include "protocol/device_config.h"
#include "protocol/ipv4.h"
#include "protocol/legacy_config.h"

namespace orb::capture {
namespace {

using namespace packet;

// Packs the six address bytes into the low 48 bits, first byte highest: 02 00 00 00 00 01 gives
// 0x020000000001. Nothing is checked here, so the datagram must hold all six.
std::uint64_t MacKey(std::span<const std::uint8_t> datagram) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 6; ++i) key = key << 8 | datagram[proto::kTargetMacOffset + i];
    return key;
}

bool IsZero(const Ipv4& ip) { return ip == Ipv4{}; }

// The address a frame announces for its module, if it carries one: a search
// answer (binary at 30 from a current module, text from a legacy one) or a
// read reply (the block's or the record's own address).
std::optional<Ipv4> AnnouncedIp(std::span<const std::uint8_t> datagram) {
    // A datagram without four payload bytes cannot hold even a binary address and is refused
    // before it is decoded.
    if (datagram.size() < proto::kPayloadOffset + 4) return std::nullopt;
    const auto frame = proto::ConfigFrame::FromDatagram(datagram);
    const bool legacy = frame.signature() == proto::kLegacySignature;
    const auto payload = frame.payload();
    Ipv4 ip{};
    switch (frame.command()) {
        case proto::ReplyCode(proto::Command::Search):
            if (legacy) {
                std::string text;
                // The text ends at a NUL, after 16 bytes or with the payload, whichever comes
                // first, so a field without a terminator is not overrun.
                for (std::size_t i = 0; i < 16 && i < payload.size() && payload[i] != 0; ++i)
                    text.push_back(static_cast<char>(payload[i]));
                const std::optional<Ipv4> parsed = proto::ParseIpv4Text(text);
                if (!parsed) return std::nullopt;
                ip = *parsed;
            } else {
                std::copy_n(payload.begin(), 4, ip.begin());
            }
            break;
        case proto::ReplyCode(proto::Command::Read):
            // The frame's length picks the layout to decode. A read reply of any other length
            // announces nothing.
            if (frame.length() == proto::kDeviceConfigLength)
                ip = proto::DeviceConfig::FromPayload(payload).moduleIp();
            else if (frame.length() == proto::kLegacyConfigLength)
                ip = proto::LegacyConfig::FromPayload(payload).moduleIp();
            else
                return std::nullopt;
            break;
        default: return std::nullopt;
    }
    // An unconfigured module says 0.0.0.0: no use as a source address.
    if (IsZero(ip)) return std::nullopt;
    return ip;
}

std::string SystemReason(int err) { return std::strerror(err); }

}  // namespace

// Overwrites the password field in place, so WriteLocked passes a copy and the caller's datagram
// stays as it was. Search requests and their replies are left alone; every other command, in
// either direction, is masked at the same offset.
void WithholdSecrets(std::span<std::uint8_t> datagram) {
    if (datagram.size() <= proto::kCommandOffset) return;
    const std::uint8_t code = datagram[proto::kCommandOffset];
    if (code == static_cast<std::uint8_t>(proto::Command::Search) || code == proto::ReplyCode(proto::Command::Search))
        return;
    const std::size_t first = proto::kPayloadOffset + proto::block_offset::kLoginPassword;
    if (datagram.size() <= first) return;
    // A datagram that ends inside the field has just its remaining bytes masked: with three bytes
    // left, three are overwritten.
    const auto password = datagram.subspan(first, std::min<std::size_t>(8, datagram.size() - first));
    // A field of zeros stays as it is, so the fill byte marks only fields that held something.
    if (std::all_of(password.begin(), password.end(), [](std::uint8_t b) { return b == 0; })) return;
    std::fill(password.begin(), password.end(), kWithheldByte);
}

PcapWriter::~PcapWriter() { Close(); }

Status PcapWriter::Open(const std::string& path, std::string_view localIp, std::uint16_t localPort,
                        std::string_view peerIp, std::uint16_t peerPort, Secrets secrets) {
    // Both addresses are checked before the lock is taken and the old file closed, so a bad one
    // leaves a running capture untouched.
    const std::optional<Ipv4> local = proto::ParseIpv4Text(localIp);
    if (!local)
        return InvalidError("capture " + path + ": local address \"" + std::string(localIp) +
                            "\" is not an IPv4 address");
    const std::optional<Ipv4> peer = proto::ParseIpv4Text(peerIp);
    if (!peer)
        return InvalidError("capture " + path + ": destination address \"" + std::string(peerIp) +
                            "\" is not an IPv4 address");

    std::lock_guard lock(mutex_);
    // The previous capture ends here. If a later step fails, the writer stays closed instead of
    // going on with the old file.
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // A capture that keeps the passwords is its owner's only, as a file that holds one is.
    auto opened = base::OpenStreamForWriting(
        path, secrets == Secrets::Keep ? base::FileAccess::OwnerOnly : base::FileAccess::Usual);
    if (!opened) return FileError("capture file " + opened.error().message, opened.error().sysError);
    std::FILE* f = *opened;

    std::vector<std::uint8_t> header;
    header.reserve(kGlobalHeaderSize);
    PutLe32(header, kPcapMagic);  // written little-endian; readers detect the order from it
    PutLe16(header, 2);           // version 2.4
    PutLe16(header, 4);
    PutLe32(header, 0);  // time zone offset: stamps are UTC
    PutLe32(header, 0);  // accuracy of the stamps
    PutLe32(header, kSnapLength);
    PutLe32(header, kLinkTypeRaw);
    // The flush brings out a write error, such as a full disk, while Open can still report it,
    // instead of at the first record.
    if (std::fwrite(header.data(), 1, header.size(), f) != header.size() || std::fflush(f) != 0) {
        // Saved first, because fclose may change errno.
        const int err = errno;
        std::fclose(f);
        return FileError("cannot write capture file " + path + ": " + SystemReason(err), err);
    }
    // Members are set only once the header is written. Until then the stream is held in f alone,
    // so a failed Open leaves no half-started file for records to go to.
    file_ = f;
    path_ = path;
    localIp_ = *local;
    peerIp_ = *peer;
    // A local port of 0 stands for the usual host port, so the records never show 0 as the host's
    // port unless that constant is 0.
    localPort_ = localPort != 0 ? localPort : net::kHostPort;
    peerPort_ = peerPort;
    ipId_ = 0;
    secrets_ = secrets;
    records_ = 0;
    firstError_.clear();
    moduleIps_.clear();
    return Success();
}

// Calling it again does nothing, as file_ is then null. The record count and the first error
// survive, so they can still be read after the capture has ended.
void PcapWriter::Close() {
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool PcapWriter::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

std::uint64_t PcapWriter::RecordsWritten() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::string PcapWriter::FirstError() const {
    std::lock_guard lock(mutex_);
    return firstError_;
}

Status PcapWriter::Record(net::Direction direction, const proto::ConfigFrame& frame, std::size_t length,
                          std::uint32_t destination) {
    // The reported length may exceed what the frame holds. Only the bytes at hand are passed on,
    // with the full length beside them, so that the record shows as cut short.
    const std::size_t kept = std::min(length, proto::kFrameSize);
    return RecordAt(direction, std::span<const std::uint8_t>(frame.bytes().data(), kept), length,
                    std::chrono::system_clock::now(), destination);
}

Status PcapWriter::RecordAt(net::Direction direction, std::span<const std::uint8_t> datagram,
                            std::size_t originalLength, std::chrono::system_clock::time_point when,
                            std::uint32_t destination) {
    std::lock_guard lock(mutex_);
    Status r = WriteLocked(direction, datagram, originalLength, when, destination);
    // Kept for the taps, which have nobody to return a status to. Later failures do not replace
    // it; a successful Open clears it.
    if (!r.ok() && firstError_.empty()) firstError_ = r.error().message;
    return r;
}

// The returned function holds a plain pointer to this writer, so the writer must outlive it. The
// same goes for AsDataTap.
net::Tap PcapWriter::AsTap() {
    return [this](net::Direction direction, const proto::ConfigFrame& frame, std::size_t length,
                  std::uint32_t destination) {
        (void)Record(direction, frame, length, destination);  // a failure is kept in FirstError()
    };
}

net::DataTap PcapWriter::AsDataTap() {
    return [this](const net::DataFlow& flow, net::Direction direction, std::span<const std::uint8_t> bytes) {
        (void)RecordData(flow, direction, bytes);  // a failure is kept in FirstError()
    };
}

// The address last announced for the module named in the datagram, or the peer address given to
// Open when none is known or the datagram is too short to name one.
Ipv4 PcapWriter::SourceOf(std::span<const std::uint8_t> datagram) const {
    if (datagram.size() >= proto::kTargetMacOffset + 6) {
        auto it = moduleIps_.find(MacKey(datagram));
        if (it != moduleIps_.end()) return it->second;
    }
    return peerIp_;
}

void PcapWriter::Learn(std::span<const std::uint8_t> datagram) {
    // A newer announcement replaces the older one, so a module that changes its address is
    // followed from that reply on.
    if (auto ip = AnnouncedIp(datagram)) moduleIps_[MacKey(datagram)] = *ip;
}

Status PcapWriter::WriteLocked(net::Direction direction, std::span<const std::uint8_t> datagram,
                               std::size_t originalLength, std::chrono::system_clock::time_point when,
                               std::uint32_t destination) {
    if (file_ == nullptr)
        return FileError("capture file " + (path_.empty() ? std::string("(none)") : path_) + " is not open");

    // IPv4 and UDP length fields are 16 bits: a datagram cannot be longer.
    constexpr std::size_t kMaxPayload = 65535 - kIpv4HeaderSize - kUdpHeaderSize;
    // The original length is raised to what is at hand and then capped. Ten bytes reported as 4
    // count as 10; a reported 70000 becomes 65507, which is 65535 less 20 and 8 bytes of headers.
    originalLength = std::min(std::max(originalLength, datagram.size()), kMaxPayload);
    if (datagram.size() > originalLength) datagram = datagram.first(originalLength);
    // Masking works on this copy. It must live to the end of the method, because datagram views it
    // from here on. Masking also comes before the checksum, which therefore matches the bytes in
    // the file.
    std::vector<std::uint8_t> kept(datagram.begin(), datagram.end());
    if (secrets_ == Secrets::Withhold) WithholdSecrets(kept);
    datagram = kept;

    Ipv4 src = localIp_, dst = peerIp_;
    // The four bytes are copied as they lie in memory, so destination must hold the address in
    // network order. 0 means the peer given to Open.
    if (destination != 0 && direction == net::Direction::Sent) std::memcpy(dst.data(), &destination, 4);
    std::uint16_t srcPort = localPort_, dstPort = peerPort_;
    if (direction == net::Direction::Received) {
        // Learning comes before the lookup, so the very reply that announces an address is already
        // shown as coming from it.
        Learn(datagram);
        src = SourceOf(datagram);
        dst = localIp_;
        std::swap(srcPort, dstPort);
    }

    // Both length fields state the original size, even when fewer bytes are kept: 100 original
    // bytes give 108 and 128.
    const auto udpLength = static_cast<std::uint16_t>(kUdpHeaderSize + originalLength);
    const auto ipLength = static_cast<std::uint16_t>(kIpv4HeaderSize + udpLength);

    const std::vector<std::uint8_t> ip = Ipv4Header(src, dst, 17, ipLength, ipId_++);

    std::vector<std::uint8_t> udp;
    udp.reserve(kUdpHeaderSize);
    PutBe16(udp, srcPort);
    PutBe16(udp, dstPort);
    PutBe16(udp, udpLength);
    // The UDP checksum over the pseudo-header, when every byte is at hand;
    // 0 ("none") for a datagram that was cut.
    std::uint16_t udpSum = 0;
    // The sum covers the addresses, a zero byte, the protocol, the UDP length, the header and the
    // data. Only six header bytes exist at this point, so two zeros stand in for the checksum
    // itself.
    if (datagram.size() == originalLength) {
        std::vector<std::uint8_t> pseudo;
        pseudo.reserve(12 + kUdpHeaderSize + datagram.size());
        PutBytes(pseudo, src);
        PutBytes(pseudo, dst);
        pseudo.push_back(0);
        pseudo.push_back(17);
        PutBe16(pseudo, udpLength);
        PutBytes(pseudo, udp);
        PutBe16(pseudo, 0);
        PutBytes(pseudo, datagram);
        udpSum = InternetChecksum(pseudo);
        if (udpSum == 0) udpSum = 0xFFFF;  // 0 would mean "no checksum"
    }
    PutBe16(udp, udpSum);

    std::vector<std::uint8_t> out;
    out.reserve(kRecordHeaderSize + kIpv4HeaderSize + kUdpHeaderSize + datagram.size());
    // Captured and original length differ only for a cut datagram: 200 of 300 bytes kept gives 228
    // and 328.
    PutRecordHeader(out, when, kIpv4HeaderSize + kUdpHeaderSize + datagram.size(), ipLength);
    PutBytes(out, ip);
    PutBytes(out, udp);
    PutBytes(out, datagram);
    return WritePacketLocked(out);
}

// `record` is the record header and the packet; flushed per record, so that
// a run that is killed leaves a readable file.
Status PcapWriter::WritePacketLocked(std::span<const std::uint8_t> record) {
    // The caller holds the mutex and has checked that the file is open. fwrite may merely fill the
    // buffer, so a full disk can show up only in fflush; a record counts once both have succeeded.
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() || std::fflush(file_) != 0) {
        const int err = errno;
        return FileError("cannot write capture file " + path_ + ": " + SystemReason(err), err);
    }
    ++records_;
    return Success();
}

Status PcapWriter::RecordData(const net::DataFlow& flow, net::Direction direction,
                              std::span<const std::uint8_t> payload) {
    return RecordDataAt(flow, direction, payload, std::chrono::system_clock::now());
}

Status PcapWriter::RecordDataAt(const net::DataFlow& flow, net::Direction direction,
                                std::span<const std::uint8_t> payload, std::chrono::system_clock::time_point when) {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr)
        return FileError("capture file " + (path_.empty() ? std::string("(none)") : path_) + " is not open");
    const bool sent = direction == net::Direction::Sent;
    const Ipv4 src = sent ? flow.hostIp : flow.moduleIp, dst = sent ? flow.moduleIp : flow.hostIp;
    const std::uint16_t srcPort = sent ? flow.hostPort : flow.modulePort;
    const std::uint16_t dstPort = sent ? flow.modulePort : flow.hostPort;
    const std::size_t transportHeader = flow.stream ? kTcpHeaderSize : kUdpHeaderSize;
    // The most data one packet can carry under the 16-bit total length: 65495 bytes for TCP and
    // 65507 for UDP.
    const std::size_t most = 65535 - kIpv4HeaderSize - transportHeader;
    const auto key = std::make_tuple(flow.hostIp, flow.hostPort, flow.moduleIp, flow.modulePort);
    // Running byte totals for each flow and direction, starting at zero for a new flow. seq is a
    // reference, so adding to it below moves the stored total; ack is a copy of the opposite
    // direction's total.
    std::uint32_t& seq = (sent ? dataSent_ : dataReceived_)[key];
    const std::uint32_t ack = (sent ? dataReceived_ : dataSent_)[key];
    std::size_t at = 0;
    // The body runs at least once, so an empty payload still gives one record. Larger payloads are
    // split: 100000 bytes of TCP become 65495 and 34505.
    do {
        const auto part = payload.subspan(at, std::min(most, payload.size() - at));
        at += part.size();
        const auto total = static_cast<std::uint16_t>(kIpv4HeaderSize + transportHeader + part.size());
        const std::vector<std::uint8_t> ip = Ipv4Header(src, dst, flow.stream ? 6 : 17, total, ipId_++);

        std::vector<std::uint8_t> header;
        PutBe16(header, srcPort);
        PutBe16(header, dstPort);
        if (flow.stream) {
            // Numbering starts at 1, as after a SYN numbered 0. With 10 bytes already sent and 4
            // received, the next sent part has sequence 11 and acknowledgement 5. Both wrap at
            // 2^32, as TCP's own do.
            const std::uint32_t s = 1 + seq, a = 1 + ack;
            for (const std::uint32_t v : {s, a}) {
                PutBe16(header, static_cast<std::uint16_t>(v >> 16));
                PutBe16(header, static_cast<std::uint16_t>(v));
            }
            header.push_back(0x50);  // 5 words, no options
            header.push_back(0x18);  // PSH, ACK
            PutBe16(header, 65535);  // window
            PutBe16(header, 0);      // checksum, below
            PutBe16(header, 0);      // urgent pointer
            // Moves on for each part, so the next one continues the stream without a gap. UDP has
            // no such field and leaves the total alone.
            seq += static_cast<std::uint32_t>(part.size());
        } else {
            PutBe16(header, static_cast<std::uint16_t>(kUdpHeaderSize + part.size()));
            PutBe16(header, 0);
        }
        std::vector<std::uint8_t> pseudo;
        PutBytes(pseudo, src);
        PutBytes(pseudo, dst);
        pseudo.push_back(0);
        pseudo.push_back(flow.stream ? 6 : 17);
        PutBe16(pseudo, static_cast<std::uint16_t>(header.size() + part.size()));
        PutBytes(pseudo, header);
        PutBytes(pseudo, part);
        std::uint16_t sum = InternetChecksum(pseudo);
        if (!flow.stream && sum == 0) sum = 0xFFFF;  // 0 would mean "no checksum" in UDP
        // Where the checksum lies in the header: byte 16 in TCP, byte 6 in UDP. It was zero while
        // the sum was taken.
        const std::size_t sumAt = flow.stream ? 16 : 6;
        header[sumAt] = static_cast<std::uint8_t>(sum >> 8);
        header[sumAt + 1] = static_cast<std::uint8_t>(sum);

        std::vector<std::uint8_t> out;
        PutRecordHeader(out, when, total, total);
        PutBytes(out, ip);
        PutBytes(out, header);
        PutBytes(out, part);
        // The first failure ends the loop, and parts already written stay in the file.
        // WritePacketLocked does not keep the message itself, so it is stored here, as RecordAt
        // does for configuration frames.
        if (Status r = WritePacketLocked(out); !r.ok()) {
            if (firstError_.empty()) firstError_ = r.error().message;
            return r;
        }
    } while (at < payload.size());
    return Success();
}

}  // namespace orb::capture
