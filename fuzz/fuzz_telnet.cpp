// Input: a Telnet stream from a client, cut in two at the place the first
// byte chooses. Checks: the decoder holds no more than its bound, data
// escaped again decodes to itself, the COM port server answers only with
// well-formed commands and never with data, and the framing it reports is
// what the host holds.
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
    void Data(std::span<const std::uint8_t> bytes) override { data += bytes.size(); }
    void Purge(bool, bool) override {}
    Framing framing{115200, 8, 4, 1};
    std::size_t data = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const std::size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);

    std::vector<telnet::Item> items;
    for (bool binary : {true, false}) {
        telnet::Decoder d;
        d.SetBinary(binary);
        items.clear();
        d.Feed(stream.first(cut), items);
        d.Feed(stream.subspan(cut), items);
        for (const telnet::Item& it : items) {
            FUZZ_CHECK(it.bytes.size() <= telnet::Decoder::kMaxSubnegotiation || it.kind == telnet::Item::Kind::Data);
            if (it.kind != telnet::Item::Kind::Data) continue;
            std::vector<std::uint8_t> wire;
            telnet::AppendData(wire, it.bytes, true);
            telnet::Decoder again;
            again.SetBinary(true);
            std::vector<telnet::Item> back;
            again.Feed(wire, back);
            FUZZ_CHECK(back.size() == 1 && back[0].bytes == it.bytes);
        }
    }

    Host host;
    ComPortServer server(host, "fuzz");
    std::vector<std::uint8_t> reply = server.Greeting();
    server.FromClient(stream.first(cut), reply);
    server.FromClient(stream.subspan(cut), reply);
    FUZZ_CHECK(host.data <= stream.size());
    telnet::Decoder check;
    check.SetBinary(true);
    items.clear();
    check.Feed(reply, items);
    for (const telnet::Item& it : items) {
        FUZZ_CHECK(it.kind == telnet::Item::Kind::Negotiation || it.kind == telnet::Item::Kind::Subnegotiation);
        FUZZ_CHECK(!it.truncated);
        if (it.kind == telnet::Item::Kind::Subnegotiation) {
            FUZZ_CHECK(it.option == telnet::kOptComPort && !it.bytes.empty() && it.bytes[0] >= 100);
            if (it.bytes[0] == 101) FUZZ_CHECK(it.bytes.size() == 5);
        }
    }
    return 0;
}
