// The pcap writer byte for byte: the file header, each record's header and
// lengths, the made-up IPv4 and UDP headers (checksums verified the way a
// reader does), the source a received frame is given, cut and short
// datagrams, errors as values, and records from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/pcap_writer.h"
#include "protocol/device_config.h"
#include "protocol/ipv4.h"
#include "protocol/legacy_config.h"
#include "protocol/search_answer.h"

namespace orb::capture {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Drives a PcapWriter against a file in a temporary directory, reads the file back from disk and
// takes it apart with a small parser of its own. Records go in through Record, RecordAt,
// RecordData or the tap after an Open; Written then turns the bytes into Packet values, whose
// accessors read fixed offsets counted from the IPv4 header. The parser borrows the header sizes
// and InternetChecksum from the code under test, so the file header and the checksum are also
// compared with literal values. The fixture gives a test its own directory and a writer that
// starts closed, and what a writer has learned from received frames lasts until the next Open.
const proto::Mac kModuleMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x07};
const proto::Mac kOtherMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x08};

// Fields of the pcap headers are little-endian here: d4 c3 b2 a1 reads as 0xa1b2c3d4. Widening
// before the shift keeps a high byte of 0x80 or more out of an int's sign bit, and at() throws
// rather than read past the end.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 | static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}
// Fields inside the packet are in network order, so 0x01 0x39 reads as 313, the total length of a
// full frame.
std::uint16_t Be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1)); }

// One record as a reader sees it.
struct Packet {
    // Captured counts the bytes stored in the file, original the length the packet claims. They
    // differ when a datagram was cut: 600 bytes reported for a 285-byte frame give 313 and 628.
    std::uint32_t seconds = 0, micros = 0, captured = 0, original = 0;
    Bytes data;  // from the IPv4 header on

    // Twenty bytes is an IPv4 header without options. The iterators are unchecked, so the packet
    // must hold at least that much.
    Bytes ip() const { return Bytes(data.begin(), data.begin() + 20); }
    Ipv4 source() const { return {data[12], data[13], data[14], data[15]}; }
    Ipv4 destination() const { return {data[16], data[17], data[18], data[19]}; }
    std::uint16_t sourcePort() const { return Be16(data, 20); }
    std::uint16_t destinationPort() const { return Be16(data, 22); }
    // Skips 20 bytes of IPv4 and 8 of UDP. For a TCP packet this would still include part of the
    // TCP header; its payload starts at 40.
    Bytes datagram() const { return Bytes(data.begin() + 28, data.end()); }
};

// A file that cannot be opened reads as empty, so the failure shows up in the caller's size
// checks. Binary mode keeps line-end bytes untranslated.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every record after the file header; a record that runs past the end of
// the file fails the test.
std::vector<Packet> Records(const Bytes& file) {
    std::vector<Packet> out;
    std::size_t at = kGlobalHeaderSize;
    while (at < file.size()) {
        Packet p;
        // Tested before the four fields are read. ADD_FAILURE does not leave the function, so the
        // break ends the walk and the records parsed so far are still returned.
        if (at + kRecordHeaderSize > file.size()) {
            ADD_FAILURE() << "record header cut at " << at;
            break;
        }
        p.seconds = Le32(file, at);
        p.micros = Le32(file, at + 4);
        p.captured = Le32(file, at + 8);
        p.original = Le32(file, at + 12);
        at += kRecordHeaderSize;
        // The length comes from the file itself, so it is compared with what is left before it is
        // used to build iterators.
        if (at + p.captured > file.size()) {
            ADD_FAILURE() << "record body cut at " << at;
            break;
        }
        p.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                      file.begin() + static_cast<std::ptrdiff_t>(at + p.captured));
        at += p.captured;
        out.push_back(std::move(p));
    }
    return out;
}

// The UDP checksum as a receiver checks it: the sum over the pseudo-header,
// the UDP header and the data, checksum included, is all ones.
bool UdpChecksumHolds(const Packet& p) {
    // The pseudo-header is both addresses (bytes 12 to 19), a zero, protocol 17 and the UDP
    // length. That length is taken from the header at 24, not from the bytes present, so a
    // datagram whose tail is missing is summed with the length it claims.
    Bytes pseudo(p.data.begin() + 12, p.data.begin() + 20);
    pseudo.push_back(0);
    pseudo.push_back(17);
    pseudo.push_back(p.data[24]);
    pseudo.push_back(p.data[25]);
    pseudo.insert(pseudo.end(), p.data.begin() + 20, p.data.end());
    // InternetChecksum returns the complement of the sum, so a sum of all ones comes out as 0.
    return InternetChecksum(pseudo) == 0;
}

Bytes FrameBytes(const proto::ConfigFrame& f) { return Bytes(f.bytes().begin(), f.bytes().end()); }

class PcapWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The clock count keeps repeated runs of the same test out of one another's directory; the
        // test name tells which test a leftover directory belongs to.
        dir_ =
            fs::temp_directory_path() / ("orb-pcap-" + std::string(info->name()) + "-" +
                                         std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        path_ = (dir_ / "capture.pcap").string();
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    // The bytes as they are: withholding passwords has its own test.
    void OpenDefault(std::uint16_t localPort = 60000) {
        // Secrets::Keep lets the tests compare a recorded datagram with the frame byte for byte.
        // ASSERT_TRUE needs a void function, and a failure here leaves just this helper: the
        // calling test goes on.
        ASSERT_TRUE(writer_.Open(path_, "192.168.1.10", localPort, "255.255.255.255", 50000, Secrets::Keep).ok());
    }
    // Reads from disk, also while the writer still has the file open, so it depends on a record
    // having reached the file by the time its call returns.
    std::vector<Packet> Written() { return Records(ReadFile(path_)); }

    fs::path dir_;
    std::string path_;
    PcapWriter writer_;
};

TEST(PcapHelpers, ParseIpv4) {
    struct Case {
        const char* text;
        bool ok;
        Ipv4 ip;
    };
    // Exactly four decimal parts from 0 to 255 are accepted, with nothing before or after them. A
    // leading zero does not mean octal: "010" is ten, not eight.
    const Case cases[] = {
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"255.255.255.255", true, {255, 255, 255, 255}},
        {"10.213.0.1", true, {10, 213, 0, 1}},
        {"010.1.1.1", true, {10, 1, 1, 1}},
        {"256.1.1.1", false, {}},
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1..3.4", false, {}},
        {"1.2.3.", false, {}},
        {".1.2.3", false, {}},
        {"1.2.3.4 ", false, {}},
        {"a.b.c.d", false, {}},
        {"1000.1.1.1", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const std::optional<Ipv4> ip = proto::ParseIpv4Text(c.text);
        EXPECT_EQ(ip.has_value(), c.ok) << c.text;
        // EXPECT_EQ above does not stop the test, so the optional is tested again before it is
        // dereferenced.
        if (c.ok && ip) {
            EXPECT_EQ(*ip, c.ip) << c.text;
        }
    }
}

TEST(PcapHelpers, InternetChecksumOfKnownHeader) {
    // A textbook IPv4 header (checksum zeroed) and its checksum.
    const Bytes header{0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                       0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
    // The ten words add up to 0x2479c; folding the carry back in gives 0x479c + 2 = 0x479e, whose
    // complement is 0xb861.
    EXPECT_EQ(InternetChecksum(header), 0xb861);
    // An odd length counts the last byte as the high half of a word.
    EXPECT_EQ(InternetChecksum(Bytes{0x01}), static_cast<std::uint16_t>(~0x0100));
}

// The other tests skip kGlobalHeaderSize bytes without looking at them, so a wrong header field
// would show up here alone. Literal bytes also pin the byte order, whatever machine runs the test.
TEST_F(PcapWriterTest, FileHeaderIsClassicPcapOfRawIp) {
    OpenDefault();
    const Bytes file = ReadFile(path_);  // already on disk: written when opened
    ASSERT_EQ(file.size(), kGlobalHeaderSize);
    const Bytes expected{0xd4, 0xc3, 0xb2, 0xa1,              // magic, microseconds, little-endian
                         0x02, 0x00, 0x04, 0x00,              // version 2.4
                         0,    0,    0,    0,    0, 0, 0, 0,  // zone, accuracy
                         0xff, 0xff, 0x00, 0x00,              // snap length 65535
                         101,  0,    0,    0};                // LINKTYPE_RAW
    EXPECT_EQ(file, expected);
}

TEST_F(PcapWriterTest, SentFrameGoesFromLocalToDestination) {
    OpenDefault();
    const auto request = proto::BuildReadRequest(proto::Generation::Current, kModuleMac);
    // RecordAt takes the time from the caller, which makes the stamp predictable: it has to split
    // into 1700000000 whole seconds and 123456 microseconds.
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::seconds(1700000000) + std::chrono::microseconds(123456));
    ASSERT_TRUE(writer_.RecordAt(net::Direction::Sent, request.bytes(), proto::kFrameSize, when).ok());

    const auto packets = Written();
    ASSERT_EQ(packets.size(), 1u);
    const Packet& p = packets[0];
    EXPECT_EQ(p.seconds, 1700000000u);
    EXPECT_EQ(p.micros, 123456u);
    EXPECT_EQ(p.captured, 20u + 8u + 285u);
    EXPECT_EQ(p.original, 20u + 8u + 285u);

    const Bytes ip = p.ip();
    EXPECT_EQ(ip[0], 0x45) << "version 4, header 5 words";
    EXPECT_EQ(Be16(ip, 2), 20 + 8 + 285) << "total length";
    EXPECT_EQ(ip[8], 64) << "TTL";
    EXPECT_EQ(ip[9], 17) << "UDP";
    // The field must have been filled in, and the header summed with it included must give 0; the
    // second check alone does not say that a checksum was stored.
    EXPECT_NE(Be16(ip, 10), 0);
    EXPECT_EQ(InternetChecksum(ip), 0) << "header checksum";
    EXPECT_EQ(p.source(), (Ipv4{192, 168, 1, 10}));
    EXPECT_EQ(p.destination(), (Ipv4{255, 255, 255, 255}));

    EXPECT_EQ(p.sourcePort(), 60000);
    EXPECT_EQ(p.destinationPort(), 50000);
    EXPECT_EQ(Be16(p.data, 24), 8 + 285) << "UDP length";
    EXPECT_TRUE(UdpChecksumHolds(p));
    EXPECT_EQ(p.datagram(), FrameBytes(request));
    EXPECT_EQ(writer_.RecordsWritten(), 1u);
}

TEST_F(PcapWriterTest, ReceivedFrameComesFromTheModuleItsAnswersNamed) {
    // Three replies from kModuleMac follow: one whose payload holds the current block with an
    // address in it, one with the legacy record and a different address, and one that carries no
    // address. Distinct addresses show which source the writer used.
    proto::DeviceConfig block;
    block.setModuleIp({10, 213, 0, 9});
    proto::ConfigFrame readReply;
    readReply.setSignature(proto::kCurrentSignature);
    readReply.setCommand(proto::ReplyCode(proto::Command::Read));
    readReply.setTargetMac(kModuleMac);
    readReply.setLength(proto::kDeviceConfigLength);
    std::copy(block.bytes().begin(), block.bytes().end(), readReply.payload().begin());

    proto::LegacyConfig record;
    record.setModuleIp({10, 214, 0, 3});
    proto::ConfigFrame legacyReply;
    legacyReply.setSignature(proto::kLegacySignature);
    legacyReply.setCommand(proto::ReplyCode(proto::Command::Read));
    legacyReply.setTargetMac(kModuleMac);
    legacyReply.setLength(proto::kLegacyConfigLength);
    std::copy(record.bytes().begin(), record.bytes().end(), legacyReply.payload().begin());

    proto::ConfigFrame ack;  // names the module, announces nothing
    ack.setCommand(proto::ReplyCode(proto::Command::WriteAll));
    ack.setTargetMac(kModuleMac);

    // The peer address that OpenDefault hands to Open, which is what the writer falls back on
    // while it has no usable address for the module.
    const Ipv4 peer{255, 255, 255, 255};
    struct Case {
        const char* what;
        std::vector<proto::ConfigFrame> before;  // received first
        proto::ConfigFrame frame;
        Ipv4 source;
    };
    const Case cases[] = {
        {"unknown module: the destination address", {}, ack, peer},
        {"current search answer",
         {proto::EncodeCurrentSearchAnswer(kModuleMac, {10, 213, 0, 7}, "A", 3, 25)},
         ack,
         {10, 213, 0, 7}},
        {"legacy search answer (IP as text)",
         {proto::EncodeLegacySearchAnswer(kModuleMac, "10.214.0.2", "L")},
         ack,
         {10, 214, 0, 2}},
        {"legacy answer with an unreadable IP text",
         {proto::EncodeLegacySearchAnswer(kModuleMac, "10.214.x.2", "L")},
         ack,
         peer},
        {"read reply of the block", {}, readReply, {10, 213, 0, 9}},
        {"read reply of the legacy record", {}, legacyReply, {10, 214, 0, 3}},
        {"an answer of 0.0.0.0 is not an address",
         {proto::EncodeCurrentSearchAnswer(kModuleMac, {0, 0, 0, 0}, "A", 3, 25)},
         ack,
         peer},
        {"another module's answer does not count",
         {proto::EncodeCurrentSearchAnswer(kOtherMac, {10, 213, 0, 8}, "B", 3, 25)},
         ack,
         peer},
        {"the latest answer wins",
         {proto::EncodeCurrentSearchAnswer(kModuleMac, {10, 213, 0, 7}, "A", 3, 25),
          proto::EncodeCurrentSearchAnswer(kModuleMac, {10, 213, 0, 17}, "A", 3, 25)},
         ack,
         {10, 213, 0, 17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDefault();  // reopening forgets what was learned
        for (const auto& f : c.before) ASSERT_TRUE(writer_.Record(net::Direction::Received, f, proto::kFrameSize).ok());
        // The two read replies have nothing before them yet expect their own address as source, so
        // the writer must learn from a frame before it builds that frame's record.
        ASSERT_TRUE(writer_.Record(net::Direction::Received, c.frame, proto::kFrameSize).ok());
        const auto packets = Written();
        ASSERT_EQ(packets.size(), c.before.size() + 1);
        const Packet& p = packets.back();
        EXPECT_EQ(p.source(), c.source);
        EXPECT_EQ(p.destination(), (Ipv4{192, 168, 1, 10}));
        // For a received frame the ports swap along with the addresses: the peer port 50000
        // becomes the source and the local port the destination.
        EXPECT_EQ(p.sourcePort(), 50000);
        EXPECT_EQ(p.destinationPort(), 60000);
        EXPECT_EQ(InternetChecksum(p.ip()), 0);
        EXPECT_TRUE(UdpChecksumHolds(p));
        EXPECT_EQ(p.datagram(), FrameBytes(c.frame));
    }
}

TEST_F(PcapWriterTest, DatagramLengths) {
    proto::ConfigFrame frame;
    // Since 7 is odd, the values 1, 8, 15 and so on repeat only after 256 bytes, so data copied
    // from a wrong offset would not match.
    for (std::size_t i = 0; i < proto::kFrameSize; ++i) frame.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    struct Case {
        std::size_t length;  // as the tap reports it
        std::uint32_t captured, original;
        bool udpChecksum;  // present and correct; 0 when bytes are missing
    };
    // Captured is 28 plus the smaller of the reported length and 285; original is 28 plus the
    // reported length, capped at 65535. So 600 gives 313 and 628, and 70000 gives 313 and 65535
    // instead of 70028.
    const Case cases[] = {
        {285, 28 + 285, 28 + 285, true},
        {100, 28 + 100, 28 + 100, true},  // a short datagram: only its own bytes
        {0, 28, 28, true},
        {600, 28 + 285, 28 + 600, false},  // cut by the receiver: marked as cut
        {70000, 28 + 285, 65535, false},   // cannot be longer than IPv4 allows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        OpenDefault();
        ASSERT_TRUE(writer_.Record(net::Direction::Received, frame, c.length).ok());
        const auto packets = Written();
        ASSERT_EQ(packets.size(), 1u);
        const Packet& p = packets[0];
        EXPECT_EQ(p.captured, c.captured);
        EXPECT_EQ(p.original, c.original);
        EXPECT_EQ(Be16(p.data, 2), c.original) << "IPv4 total length";
        EXPECT_EQ(Be16(p.data, 24), c.original - 20) << "UDP length";
        EXPECT_EQ(InternetChecksum(p.ip()), 0);
        if (c.udpChecksum) {
            EXPECT_TRUE(UdpChecksumHolds(p));
        } else {
            // In UDP over IPv4 a zero field means that no checksum was computed, so a reader has
            // nothing to find wrong in a cut datagram.
            EXPECT_EQ(Be16(p.data, 26), 0) << "no UDP checksum";
        }
        const Bytes datagram = p.datagram();
        // Compares as many bytes as were recorded: a short datagram must equal the start of the
        // frame, and an empty one matches trivially.
        EXPECT_TRUE(std::equal(datagram.begin(), datagram.end(), frame.bytes().begin()));
    }
}

// Open is given 0 and the record must still show 60000, so a capture opened before the local port
// is known has a usable source port.
TEST_F(PcapWriterTest, LocalPortZeroIsRecordedAsTheHostPort) {
    OpenDefault(0);
    ASSERT_TRUE(writer_.Record(net::Direction::Sent, proto::BuildSearchRequest(proto::Generation::Current), 285).ok());
    const auto packets = Written();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].sourcePort(), 60000);
}

TEST_F(PcapWriterTest, IdentificationCountsUp) {
    OpenDefault();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            writer_.Record(net::Direction::Sent, proto::BuildSearchRequest(proto::Generation::Legacy), 285).ok());
    const auto packets = Written();
    ASSERT_EQ(packets.size(), 3u);
    // Bytes 4 and 5 are the IPv4 identification. Differences are compared, so the starting value
    // is left open; the sum is an int and does not wrap at 65535.
    EXPECT_EQ(Be16(packets[1].data, 4), Be16(packets[0].data, 4) + 1);
    EXPECT_EQ(Be16(packets[2].data, 4), Be16(packets[1].data, 4) + 1);
}

TEST_F(PcapWriterTest, EachRecordIsOnDiskBeforeTheNextCall) {
    OpenDefault();
    auto tap = writer_.AsTap();
    for (int i = 1; i <= 3; ++i) {
        tap(i % 2 ? net::Direction::Sent : net::Direction::Received,
            proto::BuildSearchRequest(proto::Generation::Current), proto::kFrameSize, 0);
        // Read back while the writer still holds the file open.
        EXPECT_EQ(ReadFile(path_).size(), kGlobalHeaderSize + static_cast<std::size_t>(i) * (16 + 28 + 285));
    }
    // The calls through the tap are not checked one by one, so a failed write would be seen here.
    EXPECT_EQ(writer_.FirstError(), "");
}

// A sweep's datagrams go by unicast to each target: the record shows the
// address each went to; without one (0) the peer address, the broadcast.
TEST_F(PcapWriterTest, SentDatagramsShowWhereTheyWent) {
    ASSERT_TRUE(writer_.Open(path_, "10.213.2.2", 60000, "255.255.255.255", 50000).ok());
    auto tap = writer_.AsTap();
    const auto request = proto::BuildSearchRequest(proto::Generation::Current);
    const std::uint8_t target[4] = {10, 213, 3, 7};
    std::uint32_t networkOrder = 0;
    // Copying the bytes keeps 10 at the lowest address on any machine, which is what network order
    // means; building the number with shifts would depend on the host's byte order.
    std::memcpy(&networkOrder, target, 4);
    tap(net::Direction::Sent, request, proto::kFrameSize, networkOrder);
    tap(net::Direction::Sent, request, proto::kFrameSize, 0);
    writer_.Close();
    const auto packets = Written();
    ASSERT_EQ(packets.size(), 2u);
    const std::vector<std::uint8_t> dst0(packets[0].data.begin() + 16, packets[0].data.begin() + 20);
    const std::vector<std::uint8_t> dst1(packets[1].data.begin() + 16, packets[1].data.begin() + 20);
    EXPECT_EQ(dst0, (std::vector<std::uint8_t>{10, 213, 3, 7}));
    EXPECT_EQ(dst1, (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST_F(PcapWriterTest, ErrorsNameTheFileAndTheReason) {
    const std::string missing = (dir_ / "no-such-folder" / "x.pcap").string();
    const Status r = writer_.Open(missing, "127.0.0.1", 60000, "127.0.0.1", 50000);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(missing), std::string::npos) << r.error().message;
    // The expected reason is taken from the C library at run time, so the test does not depend on
    // the platform's wording.
    EXPECT_NE(r.error().message.find(std::strerror(ENOENT)), std::string::npos) << r.error().message;
    EXPECT_FALSE(writer_.IsOpen());

    struct Case {
        const char* local;
        const char* peer;
        const char* named;
    };
    // Host names are not resolved, so "localhost" is refused like a malformed address, and the
    // message must quote whichever of the two addresses was at fault.
    const Case cases[] = {{"localhost", "127.0.0.1", "localhost"}, {"127.0.0.1", "255.255.255.256", "255.255.255.256"}};
    for (const auto& c : cases) {
        const Status bad = writer_.Open(path_, c.local, 60000, c.peer, 50000);
        ASSERT_FALSE(bad.ok()) << c.named;
        EXPECT_NE(bad.error().message.find(c.named), std::string::npos) << bad.error().message;
        // Both addresses have to be checked before the file is created. The earlier failed Open
        // used another path, so nothing else could have made this one.
        EXPECT_FALSE(fs::exists(path_)) << "nothing created for a bad address";
    }

    // Records without an open file fail as values, and the tap keeps the first.
    const Status closed = writer_.Record(net::Direction::Sent, proto::ConfigFrame{}, 285);
    EXPECT_FALSE(closed.ok());
    writer_.AsTap()(net::Direction::Sent, proto::ConfigFrame{}, 285, 0);
    EXPECT_NE(writer_.FirstError(), "");
}

// Every frame that carries a configuration loses its password bytes unless
// the capture keeps secrets; frames whose payload is no configuration keep
// theirs, and an empty password stays empty.
TEST_F(PcapWriterTest, PasswordsAreWithheldUnlessKept) {
    proto::DeviceConfig block;
    ASSERT_EQ(block.setLoginPassword("s3cret!"), proto::TextResult::Ok);
    // A view into block, not a copy: block must stay alive and unchanged until the frames below
    // are built.
    const auto payload = std::span<const std::uint8_t>(block.bytes());
    proto::ConfigFrame readReply;
    readReply.setSignature(proto::kCurrentSignature);
    readReply.setCommand(proto::ReplyCode(proto::Command::Read));
    readReply.setTargetMac(kModuleMac);
    readReply.setLength(proto::kDeviceConfigLength);
    std::copy(payload.begin(), payload.end(), readReply.payload().begin());
    const auto write = proto::BuildWriteRequest(proto::Generation::Current, 5, kModuleMac, kOtherMac, payload);
    // The same payload under another command code, so withholding must not depend on the request's
    // code alone.
    proto::ConfigFrame echo = write;
    echo.setCommand(0x85);
    proto::ConfigFrame empty = readReply;
    std::fill_n(empty.payload().begin() + proto::block_offset::kLoginPassword, 8, std::uint8_t{0});
    // A search answer whose name runs over the password's place.
    const auto answer = proto::EncodeCurrentSearchAnswer(kModuleMac, {10, 0, 0, 1}, std::string(40, 'N'), 1, 60);
    proto::LegacyConfig record;
    ASSERT_EQ(record.setModuleName("Old"), proto::TextResult::Ok);
    // The legacy record has a different layout, so the bytes at the block's password offset are
    // ordinary data there and must survive.
    const auto legacyWrite =
        proto::BuildWriteRequest(proto::Generation::Legacy, 1, kModuleMac, kOtherMac, record.bytes());

    // The password's place within the whole datagram: where the payload starts in the frame plus
    // the field's offset in the block.
    const std::size_t at = proto::kPayloadOffset + proto::block_offset::kLoginPassword;
    const Bytes withheld(8, kWithheldByte);
    const auto passwordOf = [&](const Bytes& datagram) {
        // Needs a datagram of at least at + 8 bytes, which holds because the frames below are
        // recorded at full size.
        return Bytes(datagram.begin() + at, datagram.begin() + at + 8);
    };
    struct Case {
        const char* what;
        proto::ConfigFrame frame;
        bool blanked;
    };
    const std::vector<Case> cases = {{"read reply", readReply, true},  {"write basic", write, true},
                                     {"its echo", echo, true},         {"empty password", empty, false},
                                     {"search answer", answer, false}, {"legacy write", legacyWrite, false}};
    for (const Secrets secrets : {Secrets::Withhold, Secrets::Keep}) {
        ASSERT_TRUE(writer_.Open(path_, "192.168.1.10", 60000, "255.255.255.255", 50000, secrets).ok());
        for (const Case& c : cases)
            ASSERT_TRUE(writer_.Record(net::Direction::Received, c.frame, proto::kFrameSize).ok());
        writer_.Close();
        const auto packets = Written();
        ASSERT_EQ(packets.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            const Bytes sent = FrameBytes(cases[i].frame);
            const Bytes got = packets[i].datagram();
            const bool blank = secrets == Secrets::Withhold && cases[i].blanked;
            EXPECT_EQ(passwordOf(got), blank ? withheld : passwordOf(sent));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + at, sent.begin()));
            EXPECT_TRUE(std::equal(got.begin() + at + 8, got.end(), sent.begin() + at + 8)) << "only those bytes";
            // The checksum has to be computed after the password bytes are replaced; one taken
            // from the original frame would not match the recorded bytes.
            EXPECT_TRUE(UdpChecksumHolds(packets[i])) << "summed over the bytes recorded";
        }
        const Bytes file = ReadFile(path_);
        const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
        // Searching the whole file also finds a copy of the password outside the expected field.
        // With Keep it must be there, which shows that the search can find it at all.
        EXPECT_EQ(text.find("s3cret!") != std::string_view::npos, secrets == Secrets::Keep);
#ifndef _WIN32
        if (secrets == Secrets::Keep) {
            // A capture that keeps passwords must be readable and writable by its owner and nobody
            // else. Windows does not map these permission bits the same way, hence the condition.
            EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        }
#endif
        // Lets the Keep round create the file itself, so its permissions are not those of a file
        // left by the Withhold round.
        fs::remove(path_);
    }
}

TEST_F(PcapWriterTest, ClosedWriterRefusesRecordsAndLeavesTheFileWhole) {
    OpenDefault();
    ASSERT_TRUE(writer_.Record(net::Direction::Sent, proto::ConfigFrame{}, 285).ok());
    writer_.Close();
    EXPECT_FALSE(writer_.IsOpen());
    EXPECT_FALSE(writer_.Record(net::Direction::Sent, proto::ConfigFrame{}, 285).ok());
    // The refused record must leave no bytes behind: a partial one would also make Records report
    // a cut.
    EXPECT_EQ(Written().size(), 1u);
}

TEST_F(PcapWriterTest, RecordsFromManyThreadsStayWhole) {
    OpenDefault();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            auto tap = writer_.AsTap();
            proto::ConfigFrame f;
            // Fill and length both name the thread: thread 2 writes 102 bytes of 0x12, so mixed
            // records show up in the content or in the size.
            f.bytes().fill(static_cast<std::uint8_t>(0x10 + t));
            for (int i = 0; i < kEach; ++i)
                tap(t % 2 ? net::Direction::Sent : net::Direction::Received, f, 100 + static_cast<std::size_t>(t), 0);
        });
    }
    for (auto& th : threads) th.join();
    const auto packets = Written();
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(kThreads * kEach));
    std::vector<int> perThread(kThreads, 0);
    std::vector<std::uint16_t> ids;
    for (const auto& p : packets) {
        const Bytes d = p.datagram();
        // These asserts come before the uses they guard: d[0] needs a byte, and t indexes
        // perThread further down.
        ASSERT_FALSE(d.empty());
        const int t = d[0] - 0x10;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // No record holds bytes of another: one thread's fill, its own length.
        EXPECT_EQ(d.size(), 100u + static_cast<std::size_t>(t));
        EXPECT_TRUE(std::all_of(d.begin(), d.end(), [&](std::uint8_t b) { return b == d[0]; }));
        EXPECT_EQ(InternetChecksum(p.ip()), 0);
        ++perThread[static_cast<std::size_t>(t)];
        ids.push_back(Be16(p.data, 4));
    }
    for (int n : perThread) EXPECT_EQ(n, kEach);
    // Records must lie in the file in the order of their identification, so taking the number and
    // writing the record have to be one step under the writer's lock. The cast lets 65535 be
    // followed by 0.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<std::uint16_t>(ids[i - 1] + 1));
    EXPECT_EQ(writer_.FirstError(), "");
}

}  // namespace
}  // namespace orb::capture

namespace orb::capture {
namespace {

// The transport checksum as a receiver checks it (TCP 6 or UDP 17).
bool TransportChecksumHolds(const Packet& p, std::uint8_t protocol) {
    // TCP has no length field of its own, so unlike UdpChecksumHolds this takes the length from
    // the packet: all bytes after the 20 of IPv4, for example 25 for a TCP header and "hello".
    Bytes pseudo(p.data.begin() + 12, p.data.begin() + 20);
    const auto length = static_cast<std::uint16_t>(p.data.size() - 20);
    pseudo.push_back(0);
    pseudo.push_back(protocol);
    pseudo.push_back(static_cast<std::uint8_t>(length >> 8));
    pseudo.push_back(static_cast<std::uint8_t>(length));
    pseudo.insert(pseudo.end(), p.data.begin() + 20, p.data.end());
    return InternetChecksum(pseudo) == 0;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(Be16(b, at)) << 16 | Be16(b, at + 2);
}

TEST_F(PcapWriterTest, DataPathPayloadBesideTheFramesWithItsOwnAddressesAndSequence) {
    OpenDefault();
    ASSERT_TRUE(writer_.Record(net::Direction::Sent, proto::BuildSearchRequest(proto::Generation::Current), 285).ok());
    // True selects TCP and false UDP; the host's address and port come first, then the module's.
    // Both differ from the addresses given to Open, so a record that used those would be noticed.
    const net::DataFlow tcp{true, {10, 213, 0, 2}, 40000, {10, 213, 0, 11}, 8001};
    const net::DataFlow udp{false, {10, 213, 0, 2}, 40001, {10, 213, 0, 12}, 8002};
    const Bytes hello{'h', 'e', 'l', 'l', 'o'}, echo{'h', 'e'}, big(70000, 0xA5);
    ASSERT_TRUE(writer_.RecordData(tcp, net::Direction::Sent, hello).ok());
    ASSERT_TRUE(writer_.RecordData(tcp, net::Direction::Received, echo).ok());
    ASSERT_TRUE(writer_.RecordData(tcp, net::Direction::Sent, big).ok());  // more than one packet holds
    ASSERT_TRUE(writer_.RecordData(udp, net::Direction::Received, hello).ok());

    const auto packets = Written();
    // One search frame, two small TCP payloads, two packets for the big one and one UDP datagram.
    // The frame is packets[0], which is why the checks and the loop below start at 1.
    ASSERT_EQ(packets.size(), 6u);
    const Packet& sent = packets[1];
    EXPECT_EQ(sent.data[9], 6) << "TCP";
    EXPECT_EQ(sent.source(), tcp.hostIp);
    EXPECT_EQ(sent.destination(), tcp.moduleIp);
    EXPECT_EQ(sent.sourcePort(), 40000);
    EXPECT_EQ(sent.destinationPort(), 8001);
    // Offsets count from the IPv4 header: TCP starts at 20, so the sequence is at 24, the
    // acknowledgement at 28, the flags at 33 and, without options, the payload at 40.
    EXPECT_EQ(Be32(sent.data, 24), 1u) << "sequence from 1";
    EXPECT_EQ(sent.data[33], 0x18) << "PSH, ACK";
    EXPECT_EQ(Bytes(sent.data.begin() + 40, sent.data.end()), hello);
    const Packet& back = packets[2];
    EXPECT_EQ(back.source(), tcp.moduleIp);
    EXPECT_EQ(back.sourcePort(), 8001);
    EXPECT_EQ(Be32(back.data, 24), 1u);
    // The two directions count separately. The module's own sequence is still 1, while its
    // acknowledgement is 1 + 5 = 6 after the host's "hello".
    EXPECT_EQ(Be32(back.data, 28), 1u + hello.size()) << "acknowledges what the host sent";
    // 70000 bytes: two packets, the second continuing the sequence.
    EXPECT_EQ(Be32(packets[3].data, 24), 1u + hello.size());
    // Eighty is two sets of 40 header bytes, so the payloads must add up to 70000 with nothing
    // lost or repeated. Where the split falls is left open.
    EXPECT_EQ(packets[3].data.size() + packets[4].data.size() - 80, big.size());
    // The first part starts at 6, so the second must start at 6 plus the first part's payload; a
    // reader can then join them without a gap.
    EXPECT_EQ(Be32(packets[4].data, 24), 1u + hello.size() + (packets[3].data.size() - 40));
    const Packet& datagram = packets[5];
    EXPECT_EQ(datagram.data[9], 17);
    EXPECT_EQ(datagram.source(), udp.moduleIp);
    EXPECT_EQ(datagram.datagram(), hello);
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(InternetChecksum(packets[i].ip()), 0) << i;
        EXPECT_TRUE(TransportChecksumHolds(packets[i], packets[i].data[9])) << i;
        // A large payload must be split into whole packets, not stored as one that is marked as
        // cut.
        EXPECT_EQ(packets[i].captured, packets[i].original) << i;
        EXPECT_EQ(Be16(packets[i].data, 2), packets[i].data.size()) << i;
    }
}

}  // namespace
}  // namespace orb::capture
