// The operations' reply handlers as plain functions: each judges one received
// frame with the protocol's judges and says what the transaction does next
// (the engine's handler results) and what the operation learned. The window,
// the command line and the batches all judge through these.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "client/outcome.h"
#include "net/exchange.h"
#include "protocol/frame.h"
#include "protocol/search_answer.h"

namespace orb::client {

// The rows of a search, both passes: each module once, keyed by its MAC text
// (a set lookup, so thousands of answers cost no scan). New rows wait in a
// batch that a front end takes whole: the first row into an empty batch calls
// `wake` once (outside the lock), later ones ride along. Thread-safe.
class SearchRows {
public:
    explicit SearchRows(std::function<void()> wake = {});

    void Reset();                          // a new search: nothing listed, nothing pending
    bool Offer(proto::SearchRow row);      // false: a module with this MAC is listed already
    std::vector<proto::SearchRow> Take();  // the pending rows in arrival order
    std::size_t ListedCount() const;

private:
    mutable std::mutex mutex_;
    std::unordered_set<std::string> macs_;
    std::vector<proto::SearchRow> pending_;
    std::function<void()> wake_;
};

// A search pass. The current pass ignores frames that are no search answer;
// the legacy pass ends at one. A new row is a used answer (kHandled); a
// module already listed is kSeenBefore and does not prolong the pass.
int JudgeSearchAnswer(proto::Generation pass, SearchRows& rows, const proto::ConfigFrame& reply);

struct ReadStep {
    int result = net::kKeepListening;
    std::optional<ModuleConfig> config;  // kHandled
    std::optional<Error> error;          // WrongLength, with kEndNow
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

// The acknowledgement codes that mean "the module reboots now".
inline bool AckReboots(std::uint8_t ack) {
    return ack == proto::ReplyCode(proto::Command::WriteAll) || ack == proto::ReplyCode(proto::Command::WriteBasic);
}

}  // namespace orb::client
