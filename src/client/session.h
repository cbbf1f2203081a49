// The operations of every front end: search (both passes), read, write and
// factory reset of one module, and batches of many reads, writes and resets
// in flight together over one socket. Everything runs on the calling thread
// through the Exchange loop with the shared judges; AsyncSession runs the same
// operations on a worker for the window. The socket is opened for each
// operation (or just before it, by Open) and closed after it, so port 60000
// is free between operations. Plain C++: no Qt here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "client/judges.h"
#include "config/option_words.h"
#include "net/adapters.h"
#include "net/exchange.h"
#include "net/link.h"
#include "net/waker.h"
#include "protocol/module_config.h"

namespace orb::client {

struct SearchResult {
    // Arrival order, each module once per adapter it answered on, each row
    // naming its adapter.
    std::vector<proto::SearchRow> rows;
    std::optional<Error> error;  // the first socket error of either pass
    // Search answers that could not be read in their pass's layout, by the
    // MAC text they name, with how many: never rows.
    std::map<std::string, std::size_t> unreadable;
    // It ended because the modules asked for (SearchOptions) were listed,
    // before its quiet period ran out.
    bool endedEarly = false;
    // Datagrams of a --target sweep that could not be sent (addresses that
    // cannot be reached): counted, the sweep went on.
    std::uint64_t unsent = 0;
};

// How a search asks. Every answer is judged in its own signature's layout
// either way, and a module is listed once per adapter.
enum class SearchPasses {
    // Both signatures' requests go out together and one quiet period ends
    // the search: as fast as the modules answer. A legacy answer is listed a
    // receive time-out after it came (or at the end), so that a module which
    // answers both signatures is listed with its current answer, as the
    // chained passes list it. A frame that is no search answer is ignored.
    Together,
    // The window's two passes, one after the other, each with its own quiet
    // period: the legacy pass ends at a frame that is no search answer.
    Chained,
};

// The bounds of a search's options, as every front end takes them: the
// silence that ends it (--wait) and the modules it waits for (--expect).
inline constexpr config::OptionBound kSearchWait{0.1, 60, true};
inline constexpr config::OptionBound kSearchExpect{1, 100000, false};

struct SearchOptions {
    SearchPasses passes = SearchPasses::Together;
    // Together only: the search ends as soon as this many modules (counted
    // once, whatever adapter) are listed (0: it hears every module)...
    std::size_t expect = 0;
    // ...or as soon as each of these is listed (empty: no such end).
    std::vector<proto::Mac> wanted;
    // Together only: the silence that ends the search instead of the link's
    // (a front end's --wait); a legacy answer is then held a quarter of it,
    // as four receive time-outs make the link's silence.
    std::optional<std::chrono::milliseconds> quiet;
};

// What a search tells as it goes, besides its rows.
struct SearchHooks {
    // A pass is about to send: its link is open.
    std::function<void(proto::Generation pass)> passStarted;
    // Each socket error as it happens (either pass, or the second pass's
    // link that could not be opened); a stop is not reported here.
    std::function<void(const Error&)> failed;
};

enum class BatchOp { Read, Write, Reset };

// One request of a batch; what it took is in its ManyAnswers part.
struct BatchItem : ManyAnswers {
    BatchOp op = BatchOp::Read;
    proto::Generation generation = proto::Generation::Current;
    proto::Mac target{};
    std::uint8_t command = 1;           // Write: 1, 5, 6, 7
    std::vector<std::uint8_t> payload;  // Write: the block (204) or record (55)
    // The session's adapter it goes out on, by name ("": the first); a write
    // carries that adapter's MAC. An adapter the session lacks: SendError.
    std::string adapter;

    // Filled in by RunBatch, besides the answers.
    bool finished = false;  // false after a stop: never sent
    bool sent = false;      // the request went out (a stopped write may have been taken)
};

struct BatchOptions {
    std::size_t maxInFlight = 64;
    int readResends = 2;                             // a read is sent again on silence; writes and resets are sent once
    std::optional<std::chrono::milliseconds> quiet;  // per request; default: the session's
    // A read listens this long after its answer: a repeat is dropped, a
    // different second answer fails the read (Inconsistent), and neither can
    // reach the module's next request in the batch.
    std::chrono::milliseconds readSettle{50};
    std::function<void(std::size_t index)> onFinished;  // each item once, as it ends
};

class Session {
public:
    explicit Session(net::Adapter adapter, net::LinkOptions options = {});
    // Several adapters at once: Search and ReadAny go out on each (a link per
    // adapter, one wait for all); the other operations use the first.
    Session(std::vector<net::Adapter> adapters, net::LinkOptions options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the link for the next operation now, so that a front end knows
    // before it starts anything that the socket can be bound. Open already:
    // nothing happens. The next operation takes it over and closes it.
    std::optional<Error> Open();
    void Close();  // an opened link that no operation took
    bool LinkOpen() const { return pending_.socket.valid(); }
    std::uint16_t BoundPort() const;  // of the opened link; 0 without
    // Only between operations; an opened link keeps its binding.
    void SetAdapter(net::Adapter adapter) { adapters_.assign(1, std::move(adapter)); }
    // Several at once (none: as one adapter without an address).
    void SetAdapters(std::vector<net::Adapter> adapters) {
        adapters_ = std::move(adapters);
        if (adapters_.empty()) adapters_.emplace_back();
    }
    // Debug lines: "ip:...\t\tmac: ..." for each link opened, "7" for each
    // transaction. Only between operations.
    void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
    // Modules behind a router: requests on the named adapters go by unicast
    // to these addresses (host order, net::ResolveTargets) instead of the
    // broadcast destination, paced (net::kTargetDatagramsPerSecond). Answers
    // are judged as ever, against the request of the link they came in on.
    // Adapters not named keep the broadcast. Only between operations.
    // Targets on an adapter's own segment are reached by its broadcast
    // instead (net::PlanSweep), and only modules at a target are listed.
    void SetTargets(std::map<std::string, std::vector<std::uint32_t>> byAdapter) {
        targets_ = std::move(byAdapter);
        broadcastForTargets_.clear();
    }
    const std::map<std::string, std::vector<std::uint32_t>>& targets() const { return targets_; }

    // Every module on the adapters' segments (or at the targets); onRow gets
    // each new row as it is listed.
    SearchResult Search(const std::function<void(const proto::SearchRow&)>& onRow = {}, const SearchHooks& hooks = {},
                        const SearchOptions& options = {});
    Result<proto::ModuleConfig> Read(proto::Generation g, const proto::Mac& target);
    // A module of either generation: both read requests go out together and
    // the signature of the answer tells the generation (for a MAC typed by a
    // person). Only an answer in its request's signature is believed, and
    // answers in both signatures within one receive time-out of the first
    // fail the read (TwoGenerations). With several adapters it goes out on
    // each, each adapter's answers judged on their own; the first adapter
    // whose answer is believed wins, and `answeredOn` (when given) names it.
    Result<proto::ModuleConfig> ReadAny(const proto::Mac& target, net::Adapter* answeredOn = nullptr);
    // The acknowledgement's code (0x81, 0x85, 0x86 or 0x87). The signature
    // follows the configuration's generation.
    Result<std::uint8_t> Write(const proto::ModuleConfig& config, std::uint8_t command, const proto::Mac& target);
    // Always sent with the current signature, as to every module. 0x83.
    Result<std::uint8_t> Reset(const proto::Mac& target);

    // Every item ends with a value or an error. The result is an error only
    // when the socket could not be opened (then nothing was sent).
    std::optional<Error> RunBatch(std::vector<BatchItem>& items, const BatchOptions& options = {});

    // From any thread or a signal handler: the running operation ends with
    // ErrorKind::Stopped, and so does every later one until Rearm.
    void Stop();
    void Rearm();  // between operations: the next one runs again
    void SetTap(net::Tap tap) { tap_ = std::move(tap); }

    const net::Adapter& adapter() const { return adapters_.front(); }
    const std::vector<net::Adapter>& adapters() const { return adapters_; }
    proto::Mac HostMac() const;
    std::chrono::milliseconds Quiet() const;

private:
    // One transaction through a fresh socket; the handler judges, `ended`
    // learns why it ended.
    std::optional<Error> RunOne(const proto::ConfigFrame& request, net::ReplyHandler handler,
                                std::optional<Error>& endError,
                                std::optional<proto::ConfigFrame> companion = std::nullopt,
                                std::chrono::milliseconds settle = std::chrono::milliseconds(0));
    // The opened link, or a fresh one.
    std::optional<Error> TakeLink(net::Link& link);
    std::optional<Error> OpenFor(const net::Adapter& adapter, net::Link& link);
    // Which adapters an exchange goes out on, and what a link that cannot be
    // opened does: left out (its error kept), or the end of it all.
    struct LinkPlan {
        std::function<bool(std::size_t adapter)> uses;  // empty: every adapter
        bool allOrNothing = false;                      // the first open error ends it before anything is sent
        std::size_t maxInFlight = 0;                    // 0: one per link
        // Told the links that could not be opened, once all were tried and
        // before anything is sent.
        std::function<void(const std::vector<Error>&)> openFailed;
    };
    struct ExchangeRun {
        std::vector<std::size_t> adapterOf;  // the adapter of each link the exchange had, in link order
        std::vector<Error> openErrors;
        std::uint64_t sweepUnsent = 0;
        bool ran = false;  // links were opened and the exchange ran
    };
    // Opens the links the plan asks for (the first adapter's as TakeLink
    // gives it), lets `add` queue transactions on an exchange over them (link
    // k is adapterOf[k]'s), runs it, and closes the links before it returns.
    ExchangeRun RunExchange(const LinkPlan& plan,
                            const std::function<void(net::Exchange&, const std::vector<std::size_t>& adapterOf)>& add);
    SearchResult SearchChained(const std::function<void(const proto::SearchRow&)>& onRow, const SearchHooks& hooks);
    SearchResult SearchTogether(const std::function<void(const proto::SearchRow&)>& onRow, const SearchHooks& hooks,
                                const SearchOptions& options);
    // A search row heard on this adapter may be listed: when targets on its
    // segment were reached by its broadcast, only a module at a target is.
    bool Admits(const std::string& adapter, const proto::SearchRow& row) const;
    void Trace(const std::string& line) const;

    std::vector<net::Adapter> adapters_;  // at least one
    net::LinkOptions options_;
    net::Waker waker_;
    net::Tap tap_;
    net::Link pending_;                                          // opened by Open, not yet taken
    std::map<std::string, std::vector<std::uint32_t>> targets_;  // by adapter name
    std::map<std::string, bool> broadcastForTargets_;            // by adapter name: PlanSweep's broadcast
    std::function<void(const std::string&)> trace_;
};

}  // namespace orb::client
