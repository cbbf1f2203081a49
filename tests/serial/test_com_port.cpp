// The COM port server against golden bytes: each command a client can send,
// the answer it must get, and what reaches the bridge behind it, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/com_port.h"

namespace orb::serial {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace telnet;

// Records every call; takes any framing whose rate is in the modules' list.
class FakeHost : public ComPortHost {
public:
    Framing CurrentFraming() const override { return framing; }
    Framing ApplyFraming(const Framing& wanted) override {
        calls.push_back("apply " + Describe(wanted));
        if (RateSupported(wanted.baudRate)) framing = wanted;
        return framing;
    }
    void Data(std::span<const std::uint8_t> bytes) override {
        std::string s = "data";
        for (std::uint8_t b : bytes) s += " " + std::to_string(b);
        calls.push_back(s);
    }
    void Purge(bool rx, bool tx) override {
        calls.push_back(std::string("purge") + (rx ? " rx" : "") + (tx ? " tx" : ""));
    }

    Framing framing{115200, 8, static_cast<std::uint8_t>(proto::Parity::None), 1};
    std::vector<std::string> calls;
};

Bytes Sb(Bytes body) {
    Bytes out{0xFF, 0xFA, 44};
    for (std::uint8_t b : body) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0xFF);
    }
    out.insert(out.end(), {0xFF, 0xF0});
    return out;
}

struct Case {
    const char* what;
    Bytes fromClient;
    Bytes reply;
    std::vector<std::string> calls;
};

TEST(ComPortServer, AnswersEveryCommand) {
    const Case cases[] = {
        {"SET-BAUDRATE 9600", Sb({1, 0x00, 0x00, 0x25, 0x80}), Sb({101, 0x00, 0x00, 0x25, 0x80}), {"apply 9600 8N1"}},
        {"a rate not in the list answers the old one",
         Sb({1, 0x00, 0x00, 0x30, 0x39}),
         Sb({101, 0x00, 0x01, 0xC2, 0x00}),
         {"apply 12345 8N1"}},
        {"rate 0 asks for the current one", Sb({1, 0, 0, 0, 0}), Sb({101, 0x00, 0x01, 0xC2, 0x00}), {}},
        {"SET-DATASIZE 7", Sb({2, 7}), Sb({102, 7}), {"apply 115200 7N1"}},
        {"SET-DATASIZE 9 is out of range", Sb({2, 9}), Sb({102, 8}), {}},
        {"SET-PARITY EVEN", Sb({3, 3}), Sb({103, 3}), {"apply 115200 8E1"}},
        {"SET-PARITY request", Sb({3, 0}), Sb({103, 1}), {}},
        {"SET-STOPSIZE 2", Sb({4, 2}), Sb({104, 2}), {"apply 115200 8N2"}},
        {"SET-STOPSIZE 1.5 is not the module's", Sb({4, 3}), Sb({104, 1}), {}},
        {"SIGNATURE request", Sb({0}), Sb({100, 'o', 'r', 'b'}), {}},
        {"a client's own signature is not answered", Sb({0, 'x'}), {}, {}},
        {"DTR off then asked",
         [] {
             Bytes b = Sb({5, 9});
             Bytes q = Sb({5, 7});
             b.insert(b.end(), q.begin(), q.end());
             return b;
         }(),
         [] {
             Bytes b = Sb({105, 9});
             Bytes q = Sb({105, 9});
             b.insert(b.end(), q.begin(), q.end());
             return b;
         }(),
         {}},
        {"BREAK ON: no break reaches the module", Sb({5, 5}), Sb({105, 6}), {}},
        {"hardware flow control: none is what there is", Sb({5, 3}), Sb({105, 1}), {}},
        {"PURGE both", Sb({12, 3}), Sb({112, 3}), {"purge rx tx"}},
        {"PURGE receive", Sb({12, 1}), Sb({112, 1}), {"purge rx"}},
        {"SET-LINESTATE-MASK", Sb({10, 0x60}), Sb({110, 0x60}), {}},
        {"NOTIFY-MODEMSTATE poll, no carrier", Sb({7}), Sb({107, 0}), {}},
        {"an unknown command gets no answer", Sb({99, 1}), {}, {}},
        {"another option's subnegotiation is ignored", {0xFF, 0xFA, 24, 1, 0xFF, 0xF0}, {}, {}},
        {"data around a rate change stays in order, 255 unescaped",
         [] {
             Bytes b{'a', 0xFF, 0xFF};
             Bytes s = Sb({1, 0x00, 0x00, 0x4B, 0x00});
             b.insert(b.end(), s.begin(), s.end());
             b.push_back('b');
             return b;
         }(),
         Sb({101, 0x00, 0x00, 0x4B, 0x00}),
         {"data 97 255", "apply 19200 8N1", "data 98"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHost host;
        ComPortServer server(host, "orb");
        Bytes reply;
        // The client agreed to COM-PORT first: the modem state comes at once.
        server.FromClient(Bytes{0xFF, kWill, kOptComPort}, reply);
        ASSERT_EQ(reply, (Bytes{0xFF, kDo, kOptComPort, 0xFF, 0xFA, kOptComPort, 107, 0x00, 0xFF, 0xF0}));
        reply.clear();
        server.FromClient(c.fromClient, reply);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(host.calls, c.calls);
    }
}

// pyserial may take the server's DO as the answer to its own WILL and so
// never send WILL: its first command is the sign it uses the option, and the
// modem state comes before the command's answer, once.
TEST(ComPortServer, AClientThatNeverSaysWillGetsTheModemStateWithItsFirstCommand) {
    FakeHost host;
    ComPortServer server(host, "orb");
    server.Greeting();
    std::vector<std::uint8_t> out;
    server.SetCarrier(true, out);
    EXPECT_TRUE(out.empty());  // not yet agreed: nothing to say
    EXPECT_FALSE(server.ComPortEnabled());
    Bytes reply;
    server.FromClient(Sb({7}), reply);
    Bytes expected = Sb({107, 0x80});
    const Bytes answer = Sb({107, 0x80});
    expected.insert(expected.end(), answer.begin(), answer.end());
    EXPECT_EQ(reply, expected);
    EXPECT_TRUE(server.ComPortEnabled());
    reply.clear();
    server.FromClient(Sb({2, 7}), reply);
    EXPECT_EQ(reply, Sb({102, 7}));
    out.clear();
    server.SetCarrier(false, out);  // and changes are notified from now on
    EXPECT_EQ(out, Sb({107, 0x08}));
}

TEST(ComPortServer, AnswerWithA255InTheRateIsEscaped) {
    // A host that takes any rate: 0x0001C2FF travels as 00 01 C2 FF FF.
    class AnyRate : public FakeHost {
        Framing ApplyFraming(const Framing& wanted) override { return framing = wanted; }
    } host;
    ComPortServer server(host, "orb");
    Bytes reply;
    server.FromClient(Bytes{0xFF, kWill, kOptComPort}, reply);  // agreed: the modem state is said then
    reply.clear();
    server.FromClient(Bytes{0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 0xFF, 0xF0}, reply);
    EXPECT_EQ(reply, (Bytes{0xFF, 0xFA, 44, 101, 0x00, 0x01, 0xC2, 0xFF, 0xFF, 0xFF, 0xF0}));
    EXPECT_EQ(host.framing.baudRate, 0x0001C2FFu);
}

TEST(ComPortServer, NegotiatesAndNotifiesTheCarrier) {
    FakeHost host;
    ComPortServer server(host, "orb");
    EXPECT_EQ(server.Greeting(), (Bytes{0xFF, kWill, kOptBinary, 0xFF, kDo, kOptBinary, 0xFF, kWill, kOptSga, 0xFF, kDo,
                                        kOptSga, 0xFF, kDo, kOptComPort}));
    // The client agrees to all and asks for ECHO, which a serial line does not do.
    Bytes reply;
    server.FromClient(Bytes{0xFF, kDo, kOptBinary, 0xFF, kWill, kOptBinary, 0xFF, kWill, kOptComPort, 0xFF, kDo,
                            kOptEcho, 0xFF, kDo, kOptSga, 0xFF, kWill, kOptSga},
                      reply);
    // COM-PORT agreed: the modem state (no carrier yet) at once, then ECHO refused.
    Bytes expected = Sb({107, 0x00});
    expected.insert(expected.end(), {0xFF, kWont, kOptEcho});
    EXPECT_EQ(reply, expected);
    EXPECT_TRUE(server.ComPortEnabled());

    // Binary both ways: a CR travels alone, a 255 doubled.
    Bytes out;
    server.ToClient(Bytes{0x0D, 0xFF}, out);
    EXPECT_EQ(out, (Bytes{0x0D, 0xFF, 0xFF}));

    out.clear();
    server.SetCarrier(true, out);
    EXPECT_EQ(out, Sb({107, 0x88}));
    out.clear();
    server.SetCarrier(true, out);  // no change, no notice
    EXPECT_TRUE(out.empty());
    reply.clear();
    server.FromClient(Sb({11, 0x00}), reply);  // the client wants no modem notices
    server.SetCarrier(false, out);
    EXPECT_TRUE(out.empty());

    server.FromClient(Sb({8}), reply);
    EXPECT_TRUE(server.Suspended());
    server.FromClient(Sb({9}), reply);
    EXPECT_FALSE(server.Suspended());
}

// BINARY takes effect at the negotiation, not at the end of the segment that
// carried it: the client's bytes reach the line alike however TCP cut them.
TEST(ComPortServer, DataAfterBinaryIsAgreedIsBinaryInTheSameSegment) {
    const Bytes agree{0xFF, kWill, kOptBinary}, data{'a', 0x0D, 0x00, 'b'};
    for (const bool oneSegment : {true, false}) {
        SCOPED_TRACE(oneSegment ? "one segment" : "two segments");
        FakeHost host;
        ComPortServer server(host, "orb");
        server.Greeting();
        Bytes reply, all = agree;
        all.insert(all.end(), data.begin(), data.end());
        if (oneSegment) {
            server.FromClient(all, reply);
        } else {
            server.FromClient(agree, reply);
            server.FromClient(data, reply);
        }
        EXPECT_EQ(host.calls, (std::vector<std::string>{"data 97 13 0 98"}));
    }
}

}  // namespace
}  // namespace orb::serial
