// Reply matching in batch mode. The input is a script: admit a request
// (read, write, reset or search, to one of eight modules, heard-all or not),
// release one in flight, route a reply (code, module, signature, host MAC,
// length, an echo flip, a payload change) and judge it with every routed
// request's judge and its among-many judge, route the previous reply again
// (repeats), or offer a datagram of any size to the frame check. Checked
// against a plain model: a module has at most one request in flight; a reply
// reaches exactly the heard-all requests and the one addressed to its
// module; a judge accepts only what answers its own request, in its own
// generation's signature; among many, a read believes an answer only while
// every answer it took since is identical, a write takes only a true echo;
// no datagram longer than a frame, shorter than its header or its length,
// or of a foreign signature is a frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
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
    client::ManyAnswers many;                           // what the among-many judge took
    std::optional<std::vector<std::uint8_t>> believed;  // read: the payload of every answer taken so far
    bool contradicted = false;                          // read: two different answers taken
    bool trueAck = false;                               // write: a correct acknowledgement was routed
    bool ended = false;                                 // its among-many judge ended it
};

const std::string_view kSignatures[] = {proto::kCurrentSignature, proto::kLegacySignature, "VQ5580_CFG_FLAX", ""};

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

    ConfigFrame last;
    bool haveLast = false;
    while (in.more()) {
        const std::uint8_t op = in.next() % 5;
        if (op == 4) {  // a datagram of any size: a frame only if whole and signed
            const std::size_t size = static_cast<std::size_t>(in.next()) * 3;
            const bool truncated = (in.next() & 1) != 0;
            ConfigFrame f;
            f.setSignature(kSignatures[in.next() % 4]);
            f.setLength(in.next());
            const bool frame = proto::IsFrameDatagram(f, size, truncated);
            if (frame) {
                FUZZ_CHECK(!truncated && size >= proto::kPayloadOffset && size <= proto::kFrameSize);
                FUZZ_CHECK(size >= proto::kPayloadOffset + f.length());
                FUZZ_CHECK(proto::GenerationOfSignature(f.bytes()).has_value());
            }
            continue;
        }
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
        } else {  // route a reply, new (op 2) or the previous one again (op 3)
            ConfigFrame reply;
            if (op == 3 && haveLast) {
                reply = last;
            } else {
                const std::uint8_t code = in.next();
                const proto::Mac mac = ModuleMac(in.next());
                const std::uint8_t hostFlip = in.next();
                const std::uint8_t length = in.next();
                const std::uint8_t echoFlip = in.next();
                const std::uint8_t shape = in.next();
                reply.setSignature(kSignatures[shape & 3]);
                reply.setCommand(code);
                reply.setTargetMac(mac);
                proto::Mac host = kHost;
                host[5] ^= hostFlip;
                reply.setHostMac(host);
                reply.setLength(length);
                std::copy(payload.begin(), payload.end(), reply.payload().begin());
                reply.payload()[echoFlip % 204] ^= static_cast<std::uint8_t>(echoFlip >> 7);
                reply.payload()[(shape >> 2) % 204] ^= static_cast<std::uint8_t>(shape >> 6);  // another block
            }
            last = reply;
            haveLast = true;
            const std::uint8_t code = reply.command();
            const proto::Mac mac = reply.targetMac();
            const proto::Mac host = reply.hostMac();
            const std::uint8_t length = reply.length();
            const auto signed_ = proto::GenerationOfSignature(reply.bytes());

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
                Model& m = flight.at(id);
                const bool mine = reply.targetMac() == m.request.targetMac();
                const std::size_t n = m.request.length();
                const bool echoIntact = std::equal(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n),
                                                   reply.payload().begin());
                if (m.kind == 0) {
                    const client::ReadStep s = client::JudgeRead(m.request, m.generation, reply);
                    const bool answer = mine && code == 0x82 && signed_ == m.generation &&
                                        length == (m.generation == proto::Generation::Current ? 204 : 55);
                    FUZZ_CHECK(s.config.has_value() == answer);
                    if (m.hearsAll || m.ended) continue;  // among many only, until it ends
                    const bool hadConfig = m.many.config.has_value();
                    m.ended = client::JudgeReadAmongMany(m.request, m.generation, reply, m.many) == net::kEndNow;
                    if (answer) {
                        const std::vector<std::uint8_t> bytes(reply.payload().begin(),
                                                              reply.payload().begin() + length);
                        if (m.believed && *m.believed != bytes) m.contradicted = true;
                        if (!m.believed) m.believed = bytes;
                    } else if (mine && code == 0x82 && hadConfig) {
                        m.contradicted = true;  // a wrong answer after the one taken
                    }
                    if (m.contradicted) FUZZ_CHECK(!m.many.config);
                    if (m.many.config) {
                        const auto got = m.many.config->bytes();
                        FUZZ_CHECK(m.believed &&
                                   std::equal(got.begin(), got.end(), m.believed->begin(), m.believed->end()));
                    }
                } else if (m.kind == 1) {
                    const client::WriteStep s = client::JudgeWrite(m.request, kHost, reply);
                    const bool ackCode = code == 0x81 || code == 0x85 || code == 0x86 || code == 0x87;
                    const bool good = ackCode && mine && host == kHost && echoIntact;
                    if (s.result == net::kHandled) {
                        FUZZ_CHECK(good);
                        FUZZ_CHECK(s.ack == 0x81 || s.ack == 0x85 || s.ack == 0x86 || s.ack == 0x87);
                    }
                    if (m.hearsAll) continue;
                    if (m.many.ack != 0) continue;  // ended at its acknowledgement
                    const int r = client::JudgeWriteAmongMany(m.request, kHost, reply, m.many);
                    m.trueAck = m.trueAck || good;
                    FUZZ_CHECK(r != net::kEndNow);  // a bad echo never ends a write among many
                    if (m.many.ack != 0) FUZZ_CHECK(m.trueAck && !m.many.error);
                } else if (m.kind == 2) {
                    if (client::JudgeReset(m.request, reply).acknowledged) FUZZ_CHECK(mine && code == 0x83);
                    if (m.hearsAll) continue;
                    if (m.many.ack != 0) continue;  // ended at its acknowledgement
                    const int r = client::JudgeResetAmongMany(m.request, reply, m.many);
                    if (code != 0x83) FUZZ_CHECK(r == net::kKeepListening);
                    if (m.many.ack != 0) FUZZ_CHECK(mine && code == 0x83);
                }
            }
        }
    }
    return 0;
}
