/*
 * Answers configuration requests for a set of modules held in memory. Handle offers a request to
 * each module in turn, skips those that do not recognise it, are not its target or are still
 * rebooting, and builds the reply, changing the stored configuration on a write or reset. Answer
 * then applies the configured faults and appends the result to the list with a delay. Nothing is
 * sent and no clock is read here: the caller passes the time in and must honour the delays. Random
 * choices come from one seeded generator, so the same calls in the same order repeat.
 */
#include "sim/simulator.h"

#include <algorithm>
#include <string>

#include "config/write_rules.h"
#include "protocol/search_answer.h"

namespace orb::sim {

namespace {

std::uint8_t CommandByte(proto::Command c) { return static_cast<std::uint8_t>(c); }

// A module of the other generation ignores a frame it does not recognise;
// so does every module a frame with an unknown signature.
bool Understands(const SimModule& m, const proto::ConfigFrame& request, bool anySignature) {
    // Even in this mode the signature must belong to a known generation; it just need not be the
    // module's own.
    if (anySignature) return proto::GenerationOfSignature(request.bytes()).has_value();
    return request.signature() == proto::SignatureOf(m.generation);
}

proto::ConfigFrame ReplyHeader(const SimModule& m, const proto::ConfigFrame& request) {
    proto::ConfigFrame f;
    f.setSignature(proto::SignatureOf(m.generation));
    // A reply carries the request's command with the top bit set, so a command of 0x02 would come
    // back as 0x82.
    f.setCommand(request.command() | 0x80);
    f.setTargetMac(m.mac);
    return f;
}

}  // namespace

// state_ has one slot for each module under the same index; it holds the end of the silence, the
// restart count and the last answers.
Simulator::Simulator(std::vector<SimModule> modules, Behaviour behaviour)
    : modules_(std::move(modules)), state_(modules_.size()), behaviour_(behaviour), rng_(behaviour.seed) {}

void Simulator::setBehaviour(const Behaviour& b) {
    behaviour_ = b;
    // Reseeding makes the random choices start afresh, but state_ is kept: a module that is
    // rebooting stays silent.
    rng_.seed(b.seed);
}

// Rates of 0 and 1 are settled without drawing a number, so a fault that is switched off does not
// shift the random sequence of the others.
bool Simulator::Chance(double rate) {
    if (rate <= 0) return false;
    if (rate >= 1) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < rate;
}

Millis Simulator::NextDelay() {
    int jitter = 0;
    if (behaviour_.jitterMs > 0) jitter = std::uniform_int_distribution<int>(0, behaviour_.jitterMs)(rng_);
    // A negative base delay counts as 0. A delay of 20 with a jitter of 5 gives 20 to 25, both
    // ends included.
    return Millis(std::max(0, behaviour_.delayMs) + jitter);
}

std::vector<std::uint8_t> Simulator::Junk() {
    const auto length = std::uniform_int_distribution<std::size_t>(
        1, static_cast<std::size_t>(std::max(1, behaviour_.junkMaxLength)))(rng_);
    std::vector<std::uint8_t> junk(length);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng_());
    // Code 0x00 is no reply code, so junk never passes for an answer.
    if (junk.size() > proto::kCommandOffset) junk[proto::kCommandOffset] = 0;
    return junk;
}

// Called for read and write replies only, so this setting leaves search and reset answers as they
// are. Own needs no work because ReplyHeader has already set that signature.
void Simulator::Sign(proto::ConfigFrame& reply, const SimModule& m, const proto::ConfigFrame& request) const {
    switch (behaviour_.replySignature) {
        case ReplySignature::Own: break;
        case ReplySignature::Request: reply.setSignature(request.signature()); break;
        case ReplySignature::Other:
            reply.setSignature(
                proto::SignatureOf(m.isLegacy() ? proto::Generation::Current : proto::Generation::Legacy));
            break;
    }
}

// Queues one answer along with the faults around it. All of them share one delay, so the order in
// the list is the order of arrival, provided the caller keeps equal delays in sequence.
void Simulator::Answer(std::vector<Reply>& out, proto::ConfigFrame frame, std::size_t index) {
    const Millis delay = NextDelay();
    auto shaped = [this](const proto::ConfigFrame& f) {
        std::vector<std::uint8_t> d(f.bytes().begin(), f.bytes().end());
        // Cutting comes before padding, so a short length of 10 with an oversize of 5 gives 15
        // bytes, the last five 0xEE.
        if (behaviour_.shortLength > 0) d.resize(std::min<std::size_t>(d.size(), behaviour_.shortLength));
        if (behaviour_.oversize > 0) d.resize(d.size() + static_cast<std::size_t>(behaviour_.oversize), 0xEE);
        return d;
    };
    for (int i = 0; i < behaviour_.junkCount; ++i) out.push_back({Junk(), delay});
    if (behaviour_.foreignFirst) {
        proto::ConfigFrame foreign = frame;
        proto::Mac other = frame.targetMac();
        other[5] ^= 0xFF;  // a module nobody asked
        foreign.setTargetMac(other);
        // For a search, a stray read answer rather than a phantom module.
        if (foreign.command() == proto::ReplyCode(proto::Command::Search))
            foreign.setCommand(proto::ReplyCode(proto::Command::Read));
        out.push_back({shaped(foreign), delay});
    }
    const bool search = frame.command() == proto::ReplyCode(proto::Command::Search);
    if (behaviour_.otherMacFirst && !search && modules_.size() > 1) {
        // The same answer under the MAC of a module that exists and may be
        // waiting for its own: only the request it answers may take it.
        proto::ConfigFrame posing = frame;
        // Takes the next module and wraps at the end: with three modules, index 2 borrows the MAC
        // of index 0. The size test above ensures that this is another module.
        posing.setTargetMac(modules_[(index + 1) % modules_.size()].mac);
        out.push_back({shaped(posing), delay});
    }
    // The low three bits of the reply code choose the slot, so a stale answer has the same kind as
    // the new one. The first answer of a kind has no predecessor and goes out alone.
    auto& last = state_[index].lastByCode[frame.command() & 7];
    if (behaviour_.staleFirst && !last.empty()) out.push_back({last, delay});
    // Remembered before the drop is decided, so an answer that was never sent can turn up later as
    // the stale one.
    last = shaped(frame);
    if (Chance(behaviour_.dropRate)) return;
    out.push_back({shaped(frame), delay});
    if (Chance(behaviour_.duplicateRate)) out.push_back({shaped(frame), delay});
}

proto::ConfigFrame Simulator::SearchAnswer(const SimModule& m) const {
    if (m.isLegacy()) return proto::EncodeLegacySearchAnswer(m.mac, proto::FormatIpv4(m.ip()), m.name());
    return proto::EncodeCurrentSearchAnswer(m.mac, m.ip(), m.name(), m.version, m.searchLength);
}

proto::ConfigFrame Simulator::ReadReply(const SimModule& m, const proto::ConfigFrame& request) const {
    proto::ConfigFrame f = ReplyHeader(m, request);
    Sign(f, m, request);
    const std::vector<std::uint8_t> bytes = m.configBytes();
    std::copy(bytes.begin(), bytes.end(), f.payload().begin());
    std::uint8_t length = static_cast<std::uint8_t>(bytes.size());
    // Only the length field is wrong: it claims the other generation's size, while the payload
    // keeps the right bytes.
    if (behaviour_.wrongLength) length = m.isLegacy() ? proto::kDeviceConfigLength : proto::kLegacyConfigLength;
    f.setLength(length);
    return f;
}

// Stores the configuration first and then echoes the request. The acknowledgement does not depend
// on the storing: a length that the module does not accept changes nothing but is echoed all the
// same.
proto::ConfigFrame Simulator::WriteAck(SimModule& m, const proto::ConfigFrame& request) {
    const auto payload = request.payload();
    if (m.isLegacy()) {
        // A legacy module has one record; every write command replaces it.
        if (request.length() == proto::kLegacyConfigLength)
            std::copy_n(payload.begin(), proto::kLegacyConfigSize, m.legacy.bytes().begin());
    } else if (request.length() == proto::kDeviceConfigLength || behaviour_.anySignature) {
        // A module that takes any signature also takes any length: a short
        // record overwrites its block with the zeros that follow it.
        // The block's bytes this command stores, as the tool's own write ranges say.
        if (const config::WriteScope* r = config::WriteScopeOfCommand(request.command())) {
            // The scope's last index is inclusive, hence the + 1: a first of 4 and a last of 9
            // copy six bytes. They land at the same offsets in the block.
            std::copy(payload.begin() + static_cast<std::ptrdiff_t>(r->first),
                      payload.begin() + static_cast<std::ptrdiff_t>(r->last + 1),
                      m.config.bytes().begin() + static_cast<std::ptrdiff_t>(r->first));
        }
    }
    proto::ConfigFrame f = ReplyHeader(m, request);
    Sign(f, m, request);
    f.setHostMac(request.hostMac());
    f.setLength(request.length());
    std::copy(payload.begin(), payload.end(), f.payload().begin());
    if (behaviour_.badEcho) {
        // Flips the last byte that the length covers, so a length of 55 changes payload byte 54,
        // and a length of 0 changes byte 0. The stored configuration keeps the bytes as received.
        const std::size_t last = request.length() > 0 ? request.length() - 1u : 0u;
        f.payload()[last] ^= 0xFF;
    }
    return f;
}

proto::ConfigFrame Simulator::ResetAck(SimModule& m, const proto::ConfigFrame& request) {
    m.config = m.factoryConfig;  // only current modules take the reset's signature
    return ReplyHeader(m, request);
}

std::vector<Reply> Simulator::Handle(const proto::ConfigFrame& request, Millis now) {
    std::vector<Reply> out;
    const std::uint8_t command = request.command();
    const bool search = command == CommandByte(proto::Command::Search);
    const proto::Mac target = request.targetMac();
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        SimModule& m = modules_[i];
        if (!Understands(m, request, behaviour_.anySignature)) continue;
        // A search is for every module, while other commands reach only the module whose MAC they
        // name.
        if (!search && m.mac != target) continue;
        // Tested before any command runs, so a write that arrives during the silence is lost and
        // changes nothing.
        if (now < state_[i].silentUntil) continue;  // rebooting
        switch (static_cast<proto::Command>(command)) {
            case proto::Command::Search: Answer(out, SearchAnswer(m), i); break;
            case proto::Command::Read: Answer(out, ReadReply(m, request), i); break;
            case proto::Command::FactoryReset: Answer(out, ResetAck(m, request), i); break;
            case proto::Command::WriteAll:
            case proto::Command::WriteBasic:
            case proto::Command::WritePortIndex1:
            case proto::Command::WritePortIndex0:
                // WriteAck runs before Answer decides on a drop, so the write takes effect even if
                // its acknowledgement never leaves.
                Answer(out, WriteAck(m, request), i);
                if (command == CommandByte(proto::Command::WriteAll) ||
                    command == CommandByte(proto::Command::WriteBasic)) {
                    // Set after the acknowledgement is queued, so that one still goes out. The
                    // silence counts from the request's time, not from when the reply is sent.
                    // Port writes and a reset start none.
                    state_[i].silentUntil = now + Millis(m.rebootMs >= 0 ? m.rebootMs : behaviour_.rebootMs);
                    ++state_[i].restarts;
                }
                break;
            default: break;  // unknown commands go unanswered
        }
    }
    return out;
}

}  // namespace orb::sim
