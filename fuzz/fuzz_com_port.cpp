// Input: a script of what an RFC 2217 client does (negotiations, COM port
// commands with any body, data, the carrier changing), turned into a
// well-formed Telnet stream and fed to the server in pieces cut anywhere,
// even inside a command. Random bytes seldom make a whole subnegotiation;
// this target reaches every command with every value. Checks against a
// model of the client's side: each command is answered once and in order,
// the framing answered last is the one the host holds, the data reaches the
// host byte for byte, the options and the flow state follow the last word
// of the client, and a carrier change is told only when the option is on
// and the mask lets it through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "serial/com_port.h"
#include "serial/telnet.h"

using namespace orb::serial;

namespace {

class Host : public ComPortHost {
public:
    Framing CurrentFraming() const override { return framing; }
    Framing ApplyFraming(const Framing& wanted) override {
        FUZZ_CHECK(wanted.dataBits >= 5 && wanted.dataBits <= 8);
        FUZZ_CHECK(wanted.stopBits == 1 || wanted.stopBits == 2);
        if (RateSupported(wanted.baudRate)) framing = wanted;
        return framing;
    }
    void Data(std::span<const std::uint8_t> bytes) override { data.insert(data.end(), bytes.begin(), bytes.end()); }
    void Purge(bool receive, bool transmit) override { FUZZ_CHECK(receive || transmit); }
    Framing framing{115200, 8, 4, 1};
    std::vector<std::uint8_t> data;
};

// Reads the script; past its end every byte is 0.
class Script {
public:
    explicit Script(std::span<const std::uint8_t> in) : in_(in) {}
    bool More() const { return at_ < in_.size(); }
    std::uint8_t Next() { return at_ < in_.size() ? in_[at_++] : 0; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

// Commands the server answers with code + 100 (an empty SIGNATURE asks for
// the server's; a client's own signature is not answered).
bool Answered(std::uint8_t code, std::size_t bodySize) {
    if (code == comport::kSignature) return bodySize == 0;
    return (code >= comport::kSetBaudRate && code <= comport::kNotifyModemState) ||
           (code >= comport::kSetLineStateMask && code <= comport::kPurgeData);
}

constexpr std::uint8_t kOptions[] = {telnet::kOptBinary, telnet::kOptSga, telnet::kOptComPort, telnet::kOptEcho};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script(std::span(data, size));
    Host host;
    ComPortServer server(host, "fuzz");
    std::vector<std::uint8_t> reply = server.Greeting();

    // The client's side, as the script has it so far.
    std::vector<std::uint8_t> stream, sentData;
    std::size_t fed = 0;
    std::vector<std::uint8_t> expected;  // answer codes, in order
    bool remote[256] = {}, suspended = false, carrier = false;
    // A COM port command without the client's WILL also turns the option on
    // (a client whose negotiation crossed ours); the modem state is told
    // once, when the option comes on either way.
    bool commandSeen = false;
    const auto enabled = [&] { return remote[telnet::kOptComPort] || commandSeen; };
    std::uint8_t modemMask = 0xFF;

    auto feed = [&](std::size_t upTo) {
        server.FromClient(std::span(stream).subspan(fed, upTo - fed), reply);
        fed = upTo;
    };

    while (script.More()) {
        const std::uint8_t op = script.Next();
        switch (op % 6) {
            case 0: {  // WILL, WONT, DO or DONT
                const std::uint8_t verb = static_cast<std::uint8_t>(telnet::kWill + script.Next() % 4);
                const std::uint8_t pick = script.Next();
                const std::uint8_t option = pick < 200 ? kOptions[pick % 4] : pick;
                telnet::AppendNegotiation(stream, verb, option);
                if (verb == telnet::kWill || verb == telnet::kWont) {
                    const bool allowed =
                        option == telnet::kOptBinary || option == telnet::kOptSga || option == telnet::kOptComPort;
                    const bool before = enabled();
                    remote[option] = verb == telnet::kWill && allowed;
                    if (!before && enabled()) expected.push_back(comport::kNotifyModemState + comport::kServerOffset);
                }
                break;
            }
            case 1:
            case 2: {  // a COM port command; now and then longer than a command may be
                const std::uint8_t pick = script.Next();
                const std::uint8_t code = pick < 240 ? pick % 14 : pick;
                const std::uint8_t len = script.Next();
                const std::size_t n = len < 240 ? len % 6 : 240 + 2 * std::size_t{len - 240u};
                std::vector<std::uint8_t> body{code};
                for (std::size_t i = 0; i < n; ++i) body.push_back(script.Next());
                telnet::AppendSubnegotiation(stream, telnet::kOptComPort, body);
                const std::size_t rest = body.size() - 1;
                if (body.size() > telnet::Decoder::kMaxSubnegotiation) break;  // cut short: no command
                if (!enabled()) {
                    commandSeen = true;
                    expected.push_back(comport::kNotifyModemState + comport::kServerOffset);
                }
                if (Answered(code, rest)) expected.push_back(static_cast<std::uint8_t>(code + comport::kServerOffset));
                const std::uint8_t first = rest > 0 ? body[1] : 0;
                if (code == comport::kFlowControlSuspend) suspended = true;
                if (code == comport::kFlowControlResume) suspended = false;
                if (code == comport::kSetModemStateMask) modemMask = first;
                break;
            }
            case 3: {  // data, without CR so that the line mode does not matter
                const std::size_t n = script.Next() % 24;
                std::vector<std::uint8_t> bytes;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t b = script.Next();
                    bytes.push_back(b == 13 ? 14 : b);
                }
                telnet::AppendData(stream, bytes, true);
                sentData.insert(sentData.end(), bytes.begin(), bytes.end());
                break;
            }
            case 4: {  // the network delivers what was sent, up to a few bytes back
                const std::size_t back = script.Next() % 8;
                const std::size_t upTo = stream.size() - std::min(back, stream.size() - fed);
                feed(upTo);
                break;
            }
            case 5: {  // everything sent so far arrives; then the carrier changes
                feed(stream.size());
                const bool on = !carrier;
                std::vector<std::uint8_t> out;
                server.SetCarrier(on, out);
                carrier = on;
                FUZZ_CHECK(server.ComPortEnabled() == enabled());
                const std::uint8_t state = static_cast<std::uint8_t>(((on ? 0x80 : 0) | 0x08) & modemMask);
                if (!enabled() || (state & 0x88) == 0) {
                    FUZZ_CHECK(out.empty());
                } else {
                    std::vector<std::uint8_t> escaped;
                    telnet::AppendSubnegotiation(escaped, telnet::kOptComPort, std::vector<std::uint8_t>{107, state});
                    FUZZ_CHECK(out == escaped);
                }
                break;
            }
        }
    }
    feed(stream.size());

    FUZZ_CHECK(host.data == sentData);
    FUZZ_CHECK(server.Suspended() == suspended);
    FUZZ_CHECK(server.ComPortEnabled() == enabled());

    // The replies: negotiations and COM port answers only, the answers one
    // per command in the order asked, each value what the host holds.
    telnet::Decoder check;
    check.SetBinary(true);
    std::vector<telnet::Item> items;
    check.Feed(reply, items);
    std::vector<std::uint8_t> answered;
    std::uint32_t lastBaud = host.framing.baudRate;
    std::uint8_t lastDataBits = host.framing.dataBits, lastStopBits = host.framing.stopBits;
    for (const telnet::Item& it : items) {
        FUZZ_CHECK(it.kind == telnet::Item::Kind::Negotiation || it.kind == telnet::Item::Kind::Subnegotiation);
        if (it.kind != telnet::Item::Kind::Subnegotiation) continue;
        FUZZ_CHECK(!it.truncated && it.option == telnet::kOptComPort && !it.bytes.empty());
        const std::uint8_t code = it.bytes[0];
        answered.push_back(code);
        const std::size_t n = it.bytes.size() - 1;
        if (code == 100) FUZZ_CHECK(n == 4);
        if (code == 101) {
            FUZZ_CHECK(n == 4);
            lastBaud = (std::uint32_t{it.bytes[1]} << 24) | (std::uint32_t{it.bytes[2]} << 16) |
                       (std::uint32_t{it.bytes[3]} << 8) | it.bytes[4];
        }
        if (code >= 102 && code <= 112 && code != 108 && code != 109) FUZZ_CHECK(n == 1);
        if (code == 102) lastDataBits = it.bytes[1];
        if (code == 104) lastStopBits = it.bytes[1];
        if (code == 103) FUZZ_CHECK(it.bytes[1] >= 1 && it.bytes[1] <= 5);
        if (code == 106) FUZZ_CHECK(it.bytes[1] == 0);
        if (code == 107) FUZZ_CHECK((it.bytes[1] & 0x7F) == 0);
    }
    FUZZ_CHECK(answered == expected);
    FUZZ_CHECK(lastBaud == host.framing.baudRate);
    FUZZ_CHECK(lastDataBits == host.framing.dataBits);
    FUZZ_CHECK(lastStopBits == host.framing.stopBits);

    // The line's data towards the client decodes to itself.
    std::vector<std::uint8_t> out;
    server.ToClient(sentData, out);
    telnet::Decoder back;
    back.SetBinary(true);
    items.clear();
    back.Feed(out, items);
    std::vector<std::uint8_t> got;
    for (const telnet::Item& it : items) {
        FUZZ_CHECK(it.kind == telnet::Item::Kind::Data);
        got.insert(got.end(), it.bytes.begin(), it.bytes.end());
    }
    FUZZ_CHECK(got == sentData);
    return 0;
}
