// The modules' side of the protocol as a pure function: one request frame in,
// the datagrams the modules send back out (each with its delay). No sockets
// and no clock of its own: the caller passes the time, so a test can step
// through a reboot silence.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "protocol/frame.h"
#include "sim/module.h"

namespace orb::sim {

using Millis = std::chrono::milliseconds;

// Which signature a module's answers carry.
enum class ReplySignature { Own, Request, Other };

// Faults and timing, applied to every reply. All off by default.
struct Behaviour {
    int delayMs = 0;            // every reply waits this long
    int jitterMs = 0;           // plus a uniform 0..jitterMs (spreads many modules)
    double dropRate = 0;        // chance that a reply is not sent
    double duplicateRate = 0;   // chance that a reply is sent twice
    bool foreignFirst = false;  // a frame from a module that does not exist comes first
    bool wrongLength = false;   // read replies carry the other generation's length
    bool badEcho = false;       // write acknowledgements change the last echoed byte
    int junkCount = 0;          // junk datagrams before each reply
    int junkMaxLength = 285;    // each junk datagram is 1 to this many bytes (more than 285: oversize junk too)
    int shortLength = 0;        // >0: every reply datagram is cut to this many bytes
    int oversize = 0;           // >0: every reply datagram gets this many extra bytes
    // Answers that are not what they seem (faulty or foreign equipment):
    bool otherMacFirst = false;  // each answer to an addressed request goes first under the next module's MAC
    bool staleFirst = false;     // before each answer, the module's previous answer of that code again
    bool anySignature = false;   // modules take requests in either generation's signature
    ReplySignature replySignature = ReplySignature::Own;
    int rebootMs = 3000;     // silence after a full or basic write
    std::uint32_t seed = 1;  // jitter, drops, duplicates and junk are repeatable
};

struct Reply {
    std::vector<std::uint8_t> datagram;
    Millis delay{0};
};

class Simulator {
public:
    explicit Simulator(std::vector<SimModule> modules, Behaviour behaviour = {});

    // Replies in the order they are produced; the caller sends each after its
    // delay (stable among equal delays). A request that no module takes (an
    // unknown signature, a MAC nobody has, a silent module) gives none.
    std::vector<Reply> Handle(const proto::ConfigFrame& request, Millis now);

    const std::vector<SimModule>& modules() const { return modules_; }
    std::vector<SimModule>& modules() { return modules_; }
    const Behaviour& behaviour() const { return behaviour_; }
    void setBehaviour(const Behaviour& b);
    // Module i's restarts so far (full and basic writes) and the end of its
    // silence, on the clock Handle is given: the data path follows both.
    std::uint64_t restarts(std::size_t i) const { return state_[i].restarts; }
    Millis silentUntil(std::size_t i) const { return state_[i].silentUntil; }

private:
    struct State {
        Millis silentUntil{0};
        std::uint64_t restarts = 0;
        std::vector<std::vector<std::uint8_t>> lastByCode = std::vector<std::vector<std::uint8_t>>(8);
    };

    void Answer(std::vector<Reply>& out, proto::ConfigFrame frame, std::size_t index);
    void Sign(proto::ConfigFrame& reply, const SimModule& m, const proto::ConfigFrame& request) const;
    proto::ConfigFrame SearchAnswer(const SimModule& m) const;
    proto::ConfigFrame ReadReply(const SimModule& m, const proto::ConfigFrame& request) const;
    proto::ConfigFrame WriteAck(SimModule& m, const proto::ConfigFrame& request);
    proto::ConfigFrame ResetAck(SimModule& m, const proto::ConfigFrame& request);
    std::vector<std::uint8_t> Junk();
    Millis NextDelay();
    bool Chance(double rate);

    std::vector<SimModule> modules_;
    std::vector<State> state_;
    Behaviour behaviour_;
    std::mt19937 rng_;
};

}  // namespace orb::sim
