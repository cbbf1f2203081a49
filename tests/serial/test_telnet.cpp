// The Telnet codec against golden bytes: data with IAC doubled, negotiation,
// subnegotiation with IAC inside, every way a sequence can be split between
// reads, and the bounds of what a peer can make it hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "serial/telnet.h"

namespace orb::serial::telnet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One line per item, so a difference shows where the streams part.
std::string Show(const std::vector<Item>& items) {
    // Truncation and empty bodies stay visible in the text: a cut subnegotiation gets the word
    // "truncated", an empty one ends at the colon.
    std::string s;
    char buf[8];
    for (const Item& it : items) {
        switch (it.kind) {
            case Item::Kind::Data: s += "data"; break;
            case Item::Kind::Negotiation:
                s += "neg " + std::to_string(it.code) + " " + std::to_string(it.option);
                break;
            case Item::Kind::Subnegotiation:
                s += "sb " + std::to_string(it.option) + (it.truncated ? " truncated" : "");
                break;
            case Item::Kind::Command: s += "cmd " + std::to_string(it.code); break;
        }
        if (it.kind == Item::Kind::Data || it.kind == Item::Kind::Subnegotiation) {
            s += ":";
            for (std::uint8_t b : it.bytes) {
                // A space, two hex digits and the terminating NUL need 4 of the 8 bytes in buf.
                std::snprintf(buf, sizeof buf, " %02X", b);
                s += buf;
            }
        }
        s += "\n";
    }
    return s;
}

// The mode is set before the first byte because it decides whether the NUL of a CR NUL pair is
// dropped or kept as data.
std::vector<Item> DecodeWhole(const Bytes& in, bool binary) {
    Decoder d;
    d.SetBinary(binary);
    std::vector<Item> out;
    d.Feed(in, out);
    return out;
}

struct DecodeCase {
    const char* what;
    Bytes in;
    bool binary;
    const char* expected;
};

TEST(TelnetDecoder, GoldenStreamsWholeAndSplitAtEveryByte) {
    // In the subnegotiation with a 255 inside, FF FA opens it, 2C is option 44, the doubled FF in
    // the body becomes one FF, and the last FF F0 closes it, leaving 01 00 01 FF 00.
    const DecodeCase cases[] = {
        {"plain data", {0x41, 0x42, 0x00, 0x0D}, true, "data: 41 42 00 0D\n"},
        {"IAC IAC is one 255 in the data", {0x41, 0xFF, 0xFF, 0xFF, 0xFF, 0x42}, true, "data: 41 FF FF 42\n"},
        {"negotiation between data", {0x41, 0xFF, 0xFB, 0x2C, 0x42}, true, "data: 41\nneg 251 44\ndata: 42\n"},
        {"subnegotiation with a 255 inside",
         {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0xFF, 0xF0},
         true,
         "sb 44: 01 00 01 FF 00\n"},
        {"a command", {0xFF, 0xF1, 0x41}, true, "cmd 241\ndata: 41\n"},
        {"CR NUL without binary is CR", {0x0D, 0x00, 0x0D, 0x0A}, false, "data: 0D 0D 0A\n"},
        {"CR NUL with binary is data", {0x0D, 0x00}, true, "data: 0D 00\n"},
        {"CR then IAC IAC without binary", {0x0D, 0xFF, 0xFF}, false, "data: 0D FF\n"},
        {"an unclosed subnegotiation ends at the next command",
         {0xFF, 0xFA, 0x2C, 0x00, 0xFF, 0xFD, 0x01},
         true,
         "sb 44: 00\nneg 253 1\n"},
        {"an empty subnegotiation", {0xFF, 0xFA, 0x2C, 0xFF, 0xF0}, true, "sb 44:\n"},
        {"a stray SE is a command", {0xFF, 0xF0}, true, "cmd 240\n"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Show(DecodeWhole(c.in, c.binary)), c.expected);
        // Byte by byte, and cut in two at every place: the same items.
        Decoder bytewise;
        bytewise.SetBinary(c.binary);
        std::vector<Item> out;
        // These items are compared without joining: the four single-byte feeds of "plain data"
        // must leave one Data item, so the decoder has to extend a run already at the end of out.
        for (std::uint8_t b : c.in) bytewise.Feed(Bytes{b}, out);
        EXPECT_EQ(Show(out), c.expected);
        // The cut runs from 1 to size - 1, so neither part is empty. One decoder takes both, so it
        // must remember a half-read sequence: for "a command" cut at 1, the first part is a lone
        // FF and F1 comes with the second.
        for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
            Decoder d;
            d.SetBinary(c.binary);
            std::vector<Item> two;
            d.Feed(std::span(c.in).first(cut), two);
            d.Feed(std::span(c.in).subspan(cut), two);
            // Data split across reads may come as two Data items: compare joined.
            std::vector<Item> joined;
            for (Item& it : two) {
                // Only neighbouring Data items are merged. Data on either side of a negotiation
                // stays apart, so a wrong order would still fail.
                if (it.kind == Item::Kind::Data && !joined.empty() && joined.back().kind == Item::Kind::Data) {
                    joined.back().bytes.insert(joined.back().bytes.end(), it.bytes.begin(), it.bytes.end());
                } else {
                    joined.push_back(std::move(it));
                }
            }
            EXPECT_EQ(Show(joined), c.expected) << "cut at " << cut;
        }
    }
}

// The bytes past the limit are dropped, but the decoder still reads on to FF F0. If it left the
// subnegotiation at the limit, the remaining 0x41 bytes would come out as data before the 0x42.
TEST(TelnetDecoder, AnOverlongSubnegotiationIsCutAndMarked) {
    Bytes in{0xFF, 0xFA, 0x2C};
    in.insert(in.end(), 10000, 0x41);
    in.insert(in.end(), {0xFF, 0xF0, 0x42});
    const auto items = DecodeWhole(in, true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].bytes.size(), Decoder::kMaxSubnegotiation);
    EXPECT_TRUE(items[0].truncated);
    EXPECT_EQ(Show({items[1]}), "data: 42\n");
}

TEST(TelnetEncoder, GoldenBytes) {
    Bytes out;
    AppendData(out, Bytes{0x41, 0xFF, 0x0D, 0x00});
    EXPECT_EQ(out, (Bytes{0x41, 0xFF, 0xFF, 0x0D, 0x00}));
    out.clear();
    // Without binary each CR gets a NUL after it, even before LF: 0D 0A 0D goes out as 0D 00 0A 0D
    // 00. The bytes are sent as raw data, not as line ends.
    AppendData(out, Bytes{0x0D, 0x0A, 0x0D}, /*binary=*/false);
    EXPECT_EQ(out, (Bytes{0x0D, 0x00, 0x0A, 0x0D, 0x00}));
    out.clear();
    AppendSubnegotiation(out, kOptComPort, Bytes{101, 0x00, 0x00, 0xFF, 0x80});
    EXPECT_EQ(out, (Bytes{0xFF, 0xFA, 0x2C, 101, 0x00, 0x00, 0xFF, 0xFF, 0x80, 0xFF, 0xF0}));
    out.clear();
    AppendNegotiation(out, kWill, kOptBinary);
    EXPECT_EQ(out, (Bytes{0xFF, 0xFB, 0x00}));
}

TEST(TelnetEncoder, EveryByteValueSurvivesTheRoundTrip) {
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    // The tail adds the awkward neighbours: two 255s in a row, a CR followed by a real NUL, and a
    // CR as the last byte. Without binary the pair 0D 00 travels as 0D 00 00, and the decoder must
    // drop just one NUL.
    all.insert(all.end(), {0xFF, 0xFF, 0x0D, 0x00, 0x0D});
    for (bool binary : {true, false}) {
        Bytes wire;
        AppendData(wire, all, binary);
        const auto items = DecodeWhole(wire, binary);
        // A single item means that no 255 in the data was taken for the start of a command.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].bytes, all) << "binary " << binary;
    }
}

TEST(TelnetOptions, AnswersOnceAndRefusesWhatItDoesNotOffer) {
    // The first list holds what this side agrees to do when asked with DO, the second what it lets
    // the peer do after WILL. An option is accepted in one direction only: COM-PORT here is for
    // the peer.
    const std::uint8_t local[] = {kOptBinary};
    const std::uint8_t remote[] = {kOptComPort};
    Options o(local, remote);
    struct Step {
        std::uint8_t verb, option;
        Bytes answer;
    };
    // The steps share one Options object, so their order matters: a repeated DO is silent because
    // the first switched the option on, and the second DONT because the one before switched it
    // off.
    const Step steps[] = {
        {kDo, kOptBinary, {0xFF, kWill, kOptBinary}},    // agreed
        {kDo, kOptBinary, {}},                           // already on: no answer, no loop
        {kDo, kOptEcho, {0xFF, kWont, kOptEcho}},        // not offered
        {kWill, kOptComPort, {0xFF, kDo, kOptComPort}},  // accepted
        {kWill, kOptSga, {0xFF, kDont, kOptSga}},        // not accepted
        {kDont, kOptBinary, {0xFF, kWont, kOptBinary}},  // switched off, confirmed
        {kDont, kOptBinary, {}},                         // already off
        {kWont, kOptEcho, {}},                           // never on
    };
    for (const Step& s : steps) {
        Bytes out;
        o.Receive(s.verb, s.option, out);
        EXPECT_EQ(out, s.answer) << int(s.verb) << " " << int(s.option);
    }
    // BINARY has to be off at this point, or the request below would have nothing to ask for.
    EXPECT_FALSE(o.Local(kOptBinary));
    EXPECT_TRUE(o.Remote(kOptComPort));

    // Our own request: sent once; the peer's agreement is not answered again.
    Bytes out;
    o.RequestLocal(kOptBinary, out);
    // Sent while the first request is still unanswered; out collects both calls, so the comparison
    // below fails if this one adds a second WILL.
    o.RequestLocal(kOptBinary, out);
    EXPECT_EQ(out, (Bytes{0xFF, kWill, kOptBinary}));
    out.clear();
    // The same DO was answered with WILL in the first step. Here it is itself the answer to our
    // WILL, so it only switches the option on; replying again could keep two peers answering each
    // other.
    o.Receive(kDo, kOptBinary, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(o.Local(kOptBinary));
}

}  // namespace
}  // namespace orb::serial::telnet
