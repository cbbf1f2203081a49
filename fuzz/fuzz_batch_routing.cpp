// Reply matching in batch mode. The input is a script: admit a request
// (read, write, reset or search, to one of eight modules, heard-all or not),
// release one in flight, or route a reply (code, module, host MAC, length,
// an echo flip) and judge it with every routed request's judge. Checked
// against a plain model: a module has at most one request in flight; a reply
// reaches exactly the heard-all requests and the one addressed to its
// module; a judge accepts only what answers its own request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "client/judges.h"
#include "fuzz_check.h"
#include "net/exchange.h"
#include "protocol/frame.h"

using namespace orb;
using proto::ConfigFrame;

namespace {

struct Model {
    ConfigFrame request;
    bool hearsAll;
    int kind;  // 0 read, 1 write, 2 reset, 3 search
    proto::Generation generation;
};

const proto::Mac kHost{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

proto::Mac ModuleMac(std::uint8_t i) { return {0x02, 0x5A, 0, 0, 0, static_cast<std::uint8_t>(i & 7)}; }

class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> in) : in_(in) {}
    bool more() const { return at_ < in_.size(); }
    std::uint8_t next() { return at_ < in_.size() ? in_[at_++] : 0; }

private:
    std::span<const std::uint8_t> in_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Cursor in(std::span<const std::uint8_t>(data, size));
    net::ReplyRouter router;
    std::map<net::ReplyRouter::Id, Model> flight;
    net::ReplyRouter::Id nextId = 1;
    std::vector<std::uint8_t> payload(204);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);

    while (in.more()) {
        const std::uint8_t op = in.next() % 3;
        if (op == 0) {  // admit
            const std::uint8_t b = in.next();
            Model m;
            m.kind = b & 3;
            m.hearsAll = (b & 4) != 0;
            m.generation = (b & 8) ? proto::Generation::Legacy : proto::Generation::Current;
            const proto::Mac mac = ModuleMac(in.next());
            switch (m.kind) {
                case 0: m.request = proto::BuildReadRequest(m.generation, mac); break;
                case 1: {
                    static constexpr std::uint8_t kWrites[] = {1, 5, 6, 7};
                    m.request = proto::BuildWriteRequest(m.generation, kWrites[(b >> 4) % 4], mac, kHost, payload);
                    break;
                }
                case 2: m.request = proto::BuildResetRequest(mac); break;
                default: m.request = proto::BuildSearchRequest(m.generation); break;
            }
            bool busy = false;
            for (const auto& [id, other] : flight)
                busy = busy || (m.kind != 3 && other.kind != 3 && other.request.targetMac() == mac);
            FUZZ_CHECK(router.Free(m.request) == !busy);
            if (!busy) {
                router.Admit(nextId, m.request, m.hearsAll);
                flight[nextId++] = m;
            }
        } else if (op == 1) {  // release
            if (flight.empty()) continue;
            auto it = flight.begin();
            std::advance(it, in.next() % flight.size());
            router.Release(it->first, it->second.request, it->second.hearsAll);
            flight.erase(it);
        } else {  // route a reply
            const std::uint8_t code = in.next();
            const proto::Mac mac = ModuleMac(in.next());
            const std::uint8_t hostFlip = in.next();
            const std::uint8_t length = in.next();
            const std::uint8_t echoFlip = in.next();
            ConfigFrame reply;
            reply.setCommand(code);
            reply.setTargetMac(mac);
            proto::Mac host = kHost;
            host[5] ^= hostFlip;
            reply.setHostMac(host);
            reply.setLength(length);
            std::copy(payload.begin(), payload.end(), reply.payload().begin());
            reply.payload()[echoFlip % 204] ^= static_cast<std::uint8_t>(echoFlip >> 7);

            std::vector<net::ReplyRouter::Id> expected;
            for (const auto& [id, m] : flight)
                if (m.hearsAll) expected.push_back(id);
            for (const auto& [id, m] : flight)
                if (!m.hearsAll && m.kind != 3 && m.request.targetMac() == mac) expected.push_back(id);
            std::vector<net::ReplyRouter::Id> routed;
            router.Route(reply, routed);
            FUZZ_CHECK(router.InFlight() == flight.size());
            std::sort(routed.begin(), routed.end());
            std::sort(expected.begin(), expected.end());
            FUZZ_CHECK(routed == expected);

            for (net::ReplyRouter::Id id : routed) {
                const Model& m = flight.at(id);
                const bool mine = reply.targetMac() == m.request.targetMac();
                if (m.kind == 0) {
                    const client::ReadStep s = client::JudgeRead(m.request, m.generation, reply);
                    if (s.config) FUZZ_CHECK(mine && code == 0x82);
                    if (s.config) FUZZ_CHECK(length == (m.generation == proto::Generation::Current ? 204 : 55));
                } else if (m.kind == 1) {
                    const client::WriteStep s = client::JudgeWrite(m.request, kHost, reply);
                    if (s.result == net::kHandled) {
                        const bool echoBroken = (echoFlip >> 7) != 0 && echoFlip % 204 < m.request.length();
                        FUZZ_CHECK(mine && host == kHost && !echoBroken);
                        FUZZ_CHECK(s.ack == 0x81 || s.ack == 0x85 || s.ack == 0x86 || s.ack == 0x87);
                    }
                } else if (m.kind == 2) {
                    if (client::JudgeReset(m.request, reply).acknowledged) FUZZ_CHECK(mine && code == 0x83);
                }
            }
        }
    }
    return 0;
}
