// The stages of fleet::Apply, each a function of its own: discover (the
// search judged against the plan), read, prepare (what changes where,
// checked whole), write, verify. Apply runs them in order; they are here so
// that each can be tried on a small fixture. A stage that lost the socket
// says so in `fatal`, and Apply stops there. Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "client/session.h"
#include "fleet/apply.h"
#include "fleet/plan.h"

namespace orb::fleet::stages {

// The one request of a batch for a module: out on the adapter it was heard
// on, in its own generation's layout. A write carries the block it stores
// under the command given.
client::BatchItem BatchItemFor(const ModuleReport& module, client::BatchOp op);
client::BatchItem WriteItemFor(const ModuleReport& module, std::uint8_t command, const proto::ModuleConfig& block);

// Discover: the selected modules as the search found them.
struct Discovered {
    std::vector<ModuleReport> modules;   // in the order of the search (or of the plan's list)
    std::vector<proto::SearchRow> rows;  // each module's search answer, by index
    std::optional<orb::Error> fatal;     // the search was cut short: nothing judged, no modules
};
// A module heard on several adapters is worked on through the first one it
// answered on. An error result is a bad plan for this network
// (CheckAgainstSearch).
orb::Result<Discovered> Discover(const Plan& plan, const client::SearchResult& found);

// Read: one answer for each module, by index. A module whose answers were
// strange, or whose block contradicts its own search answer, is noted and
// asked again alone (until a stop is asked for).
struct ReadAnswers {
    std::vector<client::BatchItem> items;
    std::optional<orb::Error> fatal;
};
ReadAnswers Read(client::Session& session, std::span<ModuleReport> modules, std::span<const proto::SearchRow> rows,
                 const ApplyOptions& options);

// A module to be written: what it should hold, and what its write brought.
struct Work {
    std::size_t module = 0;  // index into the modules
    proto::ModuleConfig planned;
    std::vector<const config::Field*> fields;  // the plan's fields for it, verified after the write
    std::optional<orb::Error> writeError;
    bool rebooting = true;
    bool sent = false;
    std::uint8_t ack = 0;
};

// Prepare: each module's outcome as far as the read tells (failed, unchanged,
// changed or would change, with its changes) and the writes due, none on a
// dry run. Every planned write is checked before the first is sent: an
// error result names every refusal, one per line, and nothing is written.
orb::Result<std::vector<Work>> Prepare(const Plan& plan, std::span<ModuleReport> modules,
                                       std::span<const client::BatchItem> reads, bool dryRun);

// Write: each once. Fills each Work's answer; on a socket failure every
// module is failed as not written.
struct Written {
    bool anyReboot = false;  // a module that was sent its write may be restarting
    std::optional<orb::Error> fatal;
};
Written Write(client::Session& session, const Plan& plan, std::span<ModuleReport> modules, std::span<Work> work,
              const ApplyOptions& options);

// A stop after the writes went out: what each module was sent, as its
// reason; nothing is verified.
void InterruptAfterWrite(std::span<ModuleReport> modules, std::span<const Work> work);

// Verify: a read of every module that was sent its write (`sent`, by index),
// each that is strange or does not hold the plan asked again alone. A module
// whose write did not go out is failed here.
struct VerifyAnswers {
    std::vector<Work*> sent;
    std::vector<client::BatchItem> items;
    std::optional<orb::Error> error;  // the socket failed
};
VerifyAnswers VerifyReads(client::Session& session, std::span<ModuleReport> modules, std::span<Work> work,
                          const ApplyOptions& options);
// The verdict on one written module from its verify read: a planned field
// that did not stick, another identity, silence or a stop are reported;
// a change the acknowledgement did not echo is told apart.
void JudgeVerify(ModuleReport& module, const Work& work, const client::BatchItem& read,
                 const std::optional<orb::Error>& verifyError, bool stopped);

}  // namespace orb::fleet::stages
