// /proc texts as the kernel writes them.
#include <gtest/gtest.h>

#include "doctor/proc_parse.h"

namespace orb::doctor {
namespace {

// Each address is the hex of a 32-bit word from a little-endian host, so its bytes read backwards:
// 0200D50A is 0A D5 00 02, or 10.213.0.2. Ports are plain hex, EA60 being 60000, while uid and
// inode are decimal.
constexpr const char* kUdp =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
    "drops\n"
    "  312: 00000000:EA60 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 48213 2 "
    "0000000000000000 0\n"
    " 1045: 0200D50A:C350 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 991 2 "
    "0000000000000000 0\n"
    "  99: 0100007F:0035 00000000:0000 07 00000000:00000000 00:00000000 00000000   101        0 77 2 "
    "0000000000000000 0\n"
    "  7: torn line\n";

// Four rows give three entries in the order of the text: the torn row is skipped without spoiling
// the others.
TEST(ProcParse, UdpSocketsWithAddressPortOwnerAndInode) {
    const auto e = ParseProcNetUdp(kUdp);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].localAddress, "0.0.0.0");
    EXPECT_EQ(e[0].localPort, 60000);
    EXPECT_EQ(e[0].uid, 0u);
    EXPECT_EQ(e[0].inode, 48213u);
    EXPECT_EQ(e[1].localAddress, "10.213.0.2");
    EXPECT_EQ(e[1].localPort, 50000);
    EXPECT_EQ(e[1].uid, 1000u);
    EXPECT_EQ(e[1].inode, 991u);
    EXPECT_EQ(e[2].localAddress, "127.0.0.1");
    EXPECT_EQ(e[2].localPort, 53);
}

// The 32 hex digits of an IPv6 address are kept undecoded, while the port after the colon is still
// converted.
TEST(ProcParse, Udp6LinesKeepTheirAddressAsHex) {
    const auto e = ParseProcNetUdp(
        "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
        "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
        "  5: 00000000000000000000000000000000:EA60 00000000000000000000000000000000:0000 07 00000000:00000000 "
        "00:00000000 00000000     0        0 5150 2 0000000000000000 0\n");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].localPort, 60000);
    EXPECT_EQ(e[0].inode, 5150u);
    EXPECT_EQ(e[0].localAddress.size(), 32u);
}

TEST(ProcParse, HeaderAloneOrNothing) {
    EXPECT_TRUE(ParseProcNetUdp("").empty());
    EXPECT_TRUE(ParseProcNetUdp("   sl  local_address rem_address   st tx_queue\n").empty());
}

// Each rejected text breaks one rule: the socket:[ prefix, at least one digit, nothing but digits,
// or the closing bracket.
TEST(ProcParse, SocketLinks) {
    struct Case {
        const char* link;
        std::optional<std::uint64_t> inode;
    };
    for (const Case& c :
         {Case{"socket:[48213]", 48213}, Case{"socket:[]", std::nullopt}, Case{"pipe:[48213]", std::nullopt},
          Case{"/dev/null", std::nullopt}, Case{"socket:[12x]", std::nullopt}, Case{"socket:[1", std::nullopt}}) {
        EXPECT_EQ(ParseSocketLink(c.link), c.inode) << c.link;
    }
}

// The trailing newline is optional for a number and dropped from a name. Empty or non-numeric text
// gives nullopt, which a caller can tell from a real 0.
TEST(ProcParse, NumberFilesAndComm) {
    EXPECT_EQ(ParseNumberFile("212992\n"), 212992u);
    EXPECT_EQ(ParseNumberFile("4194304"), 4194304u);
    EXPECT_EQ(ParseNumberFile(""), std::nullopt);
    EXPECT_EQ(ParseNumberFile("big\n"), std::nullopt);
    EXPECT_EQ(ParseComm("python3\n"), "python3");
    EXPECT_EQ(ParseComm("orbtallix-modsi\n"), "orbtallix-modsi");
}

}  // namespace
}  // namespace orb::doctor
