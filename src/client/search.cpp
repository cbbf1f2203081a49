// Search, both ways: the two signatures together with one quiet period (the
// command line, apply, doctor), or the window's two chained passes.
#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_set>
#include <utility>

#include "client/session.h"
#include "protocol/ipv4.h"

namespace orb::client {

using proto::ConfigFrame;
using proto::Generation;

namespace {

// How a search's transactions (one per link) ended: a socket error is told
// at once, a stop is remembered.
struct Ends {
    std::size_t count = 0;
    bool stopped = false;

    void Note(net::EndReason why, int error, const std::function<void(const Error&)>& fail) {
        ++count;
        if (why == net::EndReason::Stopped) {
            stopped = true;
        } else if (why == net::EndReason::SendError || why == net::EndReason::ReceiveError) {
            fail(EndError(why, error));
        }
    }
    // Stopped, or stopped before every transaction was even sent.
    bool Interrupted(std::size_t transactions) const { return stopped || count < transactions; }
};

}  // namespace

SearchResult Session::Search(const std::function<void(const proto::SearchRow&)>& onRow, const SearchHooks& hooks,
                             const SearchOptions& options) {
    if (options.passes == SearchPasses::Chained) return SearchChained(onRow, hooks);
    return SearchTogether(onRow, hooks, options);
}

bool Session::Admits(const std::string& adapter, const proto::SearchRow& row) const {
    const auto b = broadcastForTargets_.find(adapter);
    if (b == broadcastForTargets_.end() || !b->second) return true;
    const auto t = targets_.find(adapter);
    const auto ip = proto::ParseIpv4Text(row.ip);
    if (t == targets_.end() || !ip) return false;
    return std::find(t->second.begin(), t->second.end(), proto::Ipv4Value(*ip)) != t->second.end();
}

SearchResult Session::SearchTogether(const std::function<void(const proto::SearchRow&)>& onRow,
                                     const SearchHooks& hooks, const SearchOptions& options) {
    using Clock = std::chrono::steady_clock;
    SearchResult result;
    const auto fail = [&](const Error& err) {
        if (hooks.failed) hooks.failed(err);
        if (!result.error) result.error = err;
    };
    std::vector<std::size_t> adapterOf;  // of each link, once they are open
    net::Exchange* running = nullptr;    // while the exchange runs

    // Each adapter keeps its own list: a module heard on two adapters is a
    // row on each, and one adapter's answers never stand for another's.
    std::vector<SearchRows> rows(adapters_.size());
    // Legacy answers wait a receive time-out before they are listed: a module
    // that answers both signatures is listed with its current answer.
    struct Held {
        proto::SearchRow row;
        Clock::time_point due;
        std::size_t link;
    };
    std::deque<Held> held;
    const auto hold = options.quiet ? *options.quiet / 4 : std::chrono::milliseconds(options_.receiveTimeoutMs);
    const auto heldAt = [&](std::size_t k, const std::string& mac) {
        return std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.link == k && h.row.mac == mac; });
    };

    std::unordered_set<std::string> wanted, listed;  // MAC texts; listed: on any adapter
    for (const proto::Mac& mac : options.wanted) wanted.insert(proto::FormatMac(mac));
    std::size_t wantedListed = 0;

    const auto list = [&](std::size_t k, proto::SearchRow row) {
        SearchRows& mine = rows[adapterOf[k]];
        if (!mine.Offer(std::move(row))) return;
        for (proto::SearchRow& r : mine.Take()) {
            r.adapter = adapters_[adapterOf[k]].name;
            if (listed.insert(r.mac).second && wanted.count(r.mac)) ++wantedListed;
            if (onRow) onRow(r);
            result.rows.push_back(std::move(r));
        }
        const bool expected = options.expect > 0 && listed.size() >= options.expect;
        const bool allWanted = !wanted.empty() && wantedListed == wanted.size();
        if ((expected || allWanted) && !result.endedEarly) {
            result.endedEarly = true;
            if (running) running->Finish();
        }
    };
    const auto release = [&](Clock::time_point upTo) {
        while (!held.empty() && held.front().due <= upTo) {
            Held h = std::move(held.front());
            held.pop_front();
            list(h.link, std::move(h.row));
        }
        return held.empty() ? Clock::time_point::max() : held.front().due;
    };

    Ends ends;
    LinkPlan plan;
    plan.openFailed = [&](const std::vector<Error>& errors) {
        for (const Error& err : errors) fail(err);
    };
    const ExchangeRun run = RunExchange(plan, [&](net::Exchange& exchange, const std::vector<std::size_t>& opened) {
        adapterOf = opened;
        running = &exchange;
        if (hooks.passStarted) {
            hooks.passStarted(Generation::Current);
            hooks.passStarted(Generation::Legacy);
        }
        for (std::size_t k = 0; k < adapterOf.size(); ++k) {
            Trace("7");
            net::Transaction t;
            // The companion goes first: the current request leads, as the chained
            // passes send them.
            t.companion = proto::BuildSearchRequest(Generation::Current);
            t.request = proto::BuildSearchRequest(Generation::Legacy);
            t.quiet = options.quiet.value_or(Quiet());
            t.hearsAll = true;
            t.link = k;
            t.handler = [&, k](const ConfigFrame& reply) -> int {
                // The signature says which request it answers, and so its layout.
                const auto g = proto::GenerationOfSignature(reply.bytes());
                if (!g) return net::kKeepListening;
                auto row = *g == Generation::Current ? proto::DecodeCurrentSearchAnswer(reply)
                                                     : proto::DecodeLegacySearchAnswer(reply);
                // Another reply code is no search answer: ignored, never an end.
                if (!row || !Admits(adapters_[adapterOf[k]].name, *row)) return net::kKeepListening;
                if (rows[adapterOf[k]].Lists(*row)) return net::kSeenBefore;
                const auto h = heldAt(k, row->mac);
                if (*g == Generation::Legacy) {
                    if (h != held.end()) return net::kSeenBefore;
                    held.push_back({std::move(*row), Clock::now() + hold, k});
                    return net::kHandled;
                }
                if (h != held.end()) held.erase(h);
                list(k, std::move(*row));
                return net::kHandled;
            };
            t.tick = [&] { return release(Clock::now()); };
            t.ended = [&](net::EndReason why, int error) { ends.Note(why, error, fail); };
            exchange.Add(std::move(t));
        }
    });
    running = nullptr;
    if (!run.ran) return result;
    // Whatever was heard is listed, also after a stop or an early end.
    release(Clock::time_point::max());
    result.unsent = run.sweepUnsent;
    if (ends.Interrupted(adapterOf.size())) result.error = MakeError(ErrorKind::Stopped);
    return result;
}

SearchResult Session::SearchChained(const std::function<void(const proto::SearchRow&)>& onRow,
                                    const SearchHooks& hooks) {
    SearchResult result;
    // Each adapter keeps its own list: a module heard on two adapters is a
    // row on each, and one adapter's answers never stand for another's.
    std::vector<SearchRows> rows(adapters_.size());
    const auto fail = [&](const Error& err) {
        if (hooks.failed) hooks.failed(err);
        if (!result.error) result.error = err;
    };
    for (Generation pass : {Generation::Current, Generation::Legacy}) {
        // A socket that cannot be opened on any adapter ends the search; a
        // pass that failed on the wire still leads to the other pass.
        Ends ends;
        LinkPlan plan;
        plan.openFailed = [&](const std::vector<Error>& errors) {
            for (const Error& err : errors) fail(err);
        };
        const ExchangeRun run =
            RunExchange(plan, [&](net::Exchange& exchange, const std::vector<std::size_t>& adapterOf) {
                if (hooks.passStarted) hooks.passStarted(pass);
                for (std::size_t k = 0; k < adapterOf.size(); ++k) {
                    Trace("7");
                    const std::string& name = adapters_[adapterOf[k]].name;
                    net::Transaction t;
                    t.request = proto::BuildSearchRequest(pass);
                    t.quiet = Quiet();
                    t.hearsAll = true;
                    t.link = k;
                    t.handler = [&, pass, k](const ConfigFrame& reply) {
                        SearchRows& mine = rows[adapterOf[k]];
                        const int r = JudgeSearchAnswer(pass, mine, reply);
                        if (r == net::kHandled) {
                            for (proto::SearchRow& row : mine.Take()) {
                                row.adapter = name;
                                if (onRow) onRow(row);
                                result.rows.push_back(std::move(row));
                            }
                        }
                        return r;
                    };
                    t.ended = [&](net::EndReason why, int error) { ends.Note(why, error, fail); };
                    exchange.Add(std::move(t));
                }
            });
        if (!run.ran) break;
        if (ends.Interrupted(run.adapterOf.size())) {
            result.error = MakeError(ErrorKind::Stopped);
            break;
        }
    }
    for (const SearchRows& mine : rows)
        for (const auto& [mac, count] : mine.Unreadable()) result.unreadable[mac] += count;
    return result;
}

}  // namespace orb::client
