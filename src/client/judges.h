// The operations' reply handlers as plain functions: each judges one received
// frame with the protocol's judges and says what the transaction does next
// (the engine's handler results) and what the operation learned. The window,
// the command line and the batches all judge through these.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "net/exchange.h"
#include "protocol/frame.h"
#include "protocol/module_config.h"
#include "protocol/search_answer.h"

namespace orb::client {

// The rows of a search, both passes: each module once, keyed by its MAC text
// (a set lookup, so thousands of answers cost no scan). New rows wait in a
// batch that a front end takes whole: the first row into an empty batch calls
// `wake` once (outside the lock), later ones ride along. Thread-safe.
class SearchRows {
public:
    explicit SearchRows(std::function<void()> wake = {});

    void Reset();                      // a new search: nothing listed, nothing pending
    bool Offer(proto::SearchRow row);  // false: a module with this MAC is listed already (on the row's adapter)
    bool Lists(const proto::SearchRow& row) const;  // a module with this MAC is listed (on the row's adapter)
    std::vector<proto::SearchRow> Take();           // the pending rows in arrival order
    std::size_t ListedCount() const;
    // Search answers that could not be read in their pass's layout (the
    // other generation's signature), by the MAC text they name.
    void NoteUnreadable(const std::string& mac);
    std::map<std::string, std::size_t> Unreadable() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> macs_;
    std::vector<proto::SearchRow> pending_;
    std::map<std::string, std::size_t> unreadable_;
    std::function<void()> wake_;
};

// What the end of a transaction means for an operation that got no answer:
// the socket's error, a stop, or no answer.
Error EndError(net::EndReason why, int error);

// A search pass. The current pass ignores frames that are no search answer;
// the legacy pass ends at one. Each pass reads only answers in its own
// generation's signature: one in the other's is noted as unreadable and
// dropped, never decoded in the wrong layout. A new row is a used answer
// (kHandled); a module already listed is kSeenBefore and does not prolong
// the pass.
int JudgeSearchAnswer(proto::Generation pass, SearchRows& rows, const proto::ConfigFrame& reply);

struct ReadStep {
    int result = net::kKeepListening;
    std::optional<proto::ModuleConfig> config;  // kHandled
    std::optional<Error> error;                 // WrongLength or OtherGeneration, with kEndNow
};
ReadStep JudgeRead(const proto::ConfigFrame& request, proto::Generation g, const proto::ConfigFrame& reply);

struct WriteStep {
    int result = net::kKeepListening;
    std::uint8_t ack = 0;        // kHandled: the acknowledgement's own code (0x81, 0x85, 0x86, 0x87)
    std::optional<Error> error;  // EchoMismatch, with kEndNow
};
WriteStep JudgeWrite(const proto::ConfigFrame& request, const proto::Mac& adapterMac, const proto::ConfigFrame& reply);

struct ResetStep {
    int result = net::kEndNow;  // the first frame decides
    bool acknowledged = false;
};
ResetStep JudgeReset(const proto::ConfigFrame& request, const proto::ConfigFrame& reply);

// ---- Requests among many in flight (batches) ----------------------------
// Only frames naming the module reach these (the router), but the module
// named is not necessarily the sender, and a late answer to an earlier
// request to it looks like an answer to this one. So they are stricter than
// the one-at-a-time judges, and say what they refused.
struct ManyAnswers {
    std::optional<proto::ModuleConfig> config;  // read: the answer believed
    std::uint8_t ack = 0;                       // write, reset: the acknowledgement's code
    std::optional<Error> error;
    // Answers naming the module that were refused for this request, and
    // identical repeats of the answer taken.
    std::size_t strange = 0, repeats = 0;
};
// The first answer its judge takes, then (while the read settles) a repeat
// is kSeenBefore and a differing answer ends it believing neither
// (Inconsistent). A wrong length or the other generation's signature ends it.
int JudgeReadAmongMany(const proto::ConfigFrame& request, proto::Generation g, const proto::ConfigFrame& reply,
                       ManyAnswers& taken);
// An acknowledgement that echoes something else may be another module's
// under this one's MAC: noted (EchoMismatch) and the wait goes on; the
// module's own correct acknowledgement, if it comes, is taken.
int JudgeWriteAmongMany(const proto::ConfigFrame& request, const proto::Mac& adapterMac,
                        const proto::ConfigFrame& reply, ManyAnswers& taken);
// A frame with another code is a late answer to an earlier request to the
// module: dropped, not the end of the reset.
int JudgeResetAmongMany(const proto::ConfigFrame& request, const proto::ConfigFrame& reply, ManyAnswers& taken);

// A read configuration that does not say what the same module said of
// itself in its search answer: another name (bytes) or another address.
// Among many requests in flight such a block may be another module's sent
// under this one's MAC. The block's own MAC field is no evidence either way:
// modules configured from another module's file carry that module's MAC.
bool ContradictsSearchRow(const proto::ModuleConfig& config, const proto::SearchRow& row);

// The acknowledgement codes that mean "the module reboots now".
inline bool AckReboots(std::uint8_t ack) {
    return ack == proto::ReplyCode(proto::Command::WriteAll) || ack == proto::ReplyCode(proto::Command::WriteBasic);
}

}  // namespace orb::client
