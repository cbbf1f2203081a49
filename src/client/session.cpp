/*
 * Runs requests to modules over UDP links and turns what comes back into a value or an Error.
 * Read, Write and Reset each hand one transaction to RunOne, while ReadAny and RunBatch queue
 * theirs on RunExchange directly; RunOne goes through RunExchange too. RunExchange opens the
 * links, lets its caller queue transactions, runs the exchange until it is done and closes the
 * links as it returns. The judges' verdicts reach the operation through callbacks that write into
 * its locals or the caller's items by reference, which holds because the run finishes before those
 * go away. A link opened ahead of time waits in pending_ until the next operation takes it.
 */
#include "client/session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "net/sweep_plan.h"
#include "net/targets.h"
#include "net/udp_socket.h"

namespace orb::client {

using proto::ConfigFrame;
using proto::Generation;
using proto::ModuleConfig;

Session::Session(net::Adapter adapter, net::LinkOptions options)
    : adapters_{std::move(adapter)}, options_(std::move(options)) {}

Session::Session(std::vector<net::Adapter> adapters, net::LinkOptions options)
    : adapters_(std::move(adapters)), options_(std::move(options)) {
    // adapter() and the index 0 in RunExchange rely on at least one entry.
    if (adapters_.empty()) adapters_.emplace_back();  // no address: every bind fails with its message
}

Session::~Session() { Close(); }

void Session::Stop() {
    waker_.Wake();  // async-signal-safe on POSIX
}

void Session::Rearm() { waker_.Drain(); }

proto::Mac Session::HostMac() const { return net::HostMacOf(adapter()); }

std::chrono::milliseconds Session::Quiet() const { return options_.Quiet(); }

void Session::Trace(const std::string& line) const {
    if (trace_) trace_(line);
}

// Opens a link on one adapter and applies its targets, if it has any. On failure the caller's link
// is left untouched, so pending_ stays without a socket and a later Open tries again.
std::optional<Error> Session::OpenFor(const net::Adapter& adapter, net::Link& link) {
    net::OpenedLink opened = net::OpenLink(adapter, options_, waker_.Handle());
    // A failed bind is still traced, because the line shows which address could not be bound; a
    // failed socket call is not.
    if (opened.ok() || opened.failedAt == net::LinkStep::Bind) {
        const proto::Mac mac = net::HostMacOf(adapter);
        // With a 15-character dotted address the line takes 42 characters (3 + 15 + 2 + 5 + 17);
        // snprintf would cut anything beyond 99.
        char line[100];
        std::snprintf(line, sizeof line, "ip:%s\t\tmac: %02X:%02X:%02X:%02X:%02X:%02X", net::HostIpOf(adapter).c_str(),
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        Trace(line);
    }
    if (!opened.ok())
        return SocketError(opened.failedAt == net::LinkStep::Socket ? "socket error : %d" : "bind error : %d",
                           opened.error);
    link = std::move(opened.link);
    // An adapter without an entry keeps the destination OpenLink gave it, and no pacing is set
    // here.
    if (const auto t = targets_.find(adapter.name); t != targets_.end()) {
        net::SweepPlan plan = net::PlanSweep(adapter, t->second, link.destination);
        link.destinations = std::move(plan.destinations);
        link.pacePerSecond = net::kTargetDatagramsPerSecond;
        // Written again at each opening, so the entry matches the latest plan; SetTargets clears
        // the map.
        broadcastForTargets_[adapter.name] = plan.broadcast;
    }
    return std::nullopt;
}

std::optional<Error> Session::Open() {
    if (pending_.socket) return std::nullopt;
    return OpenFor(adapter(), pending_);
}

void Session::Close() { pending_ = net::Link{}; }

std::uint16_t Session::BoundPort() const { return pending_.socket ? net::detail::LocalPort(pending_.socket.get()) : 0; }

// Works the same whether Open was called beforehand or not: Open does nothing when a socket is
// pending and otherwise opens one, and either way the link is then in pending_.
std::optional<Error> Session::TakeLink(net::Link& link) {
    if (auto err = Open()) return err;
    link = std::move(pending_);
    // A fresh link replaces the moved-from one, so that LinkOpen, BoundPort and the next Open see
    // no socket.
    pending_ = net::Link{};
    return std::nullopt;
}

// Control passes through in a fixed order: open links, report the failures, let add queue its
// transactions, then run. If it returns before add is called, ran stays false and nothing was
// sent.
Session::ExchangeRun Session::RunExchange(
    const LinkPlan& plan, const std::function<void(net::Exchange&, const std::vector<std::size_t>&)>& add) {
    ExchangeRun run;
    std::vector<net::Link> links;  // closed as this returns
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        // The first adapter is used whatever plan.uses says. RunOne counts on this: its predicate
        // refuses every index, which leaves adapter 0 alone.
        if (i != 0 && plan.uses && !plan.uses(i)) continue;
        net::Link link;
        // Only the first adapter can have a link waiting from Open; the others are opened here.
        if (auto err = i == 0 ? TakeLink(link) : OpenFor(adapters_[i], link)) {
            run.openErrors.push_back(*err);
            if (plan.allOrNothing) break;
            continue;
        }
        links.push_back(std::move(link));
        // Grows in step with links. If adapters 0, 1 and 2 are tried and 1 fails to open,
        // adapterOf is {0, 2}, so link 1 is adapter 2; link and adapter indexes must not be mixed.
        run.adapterOf.push_back(i);
    }
    if (!run.openErrors.empty() && plan.openFailed) plan.openFailed(run.openErrors);
    // With allOrNothing, links that did open before the failure are closed again by this return.
    if (links.empty() || (plan.allOrNothing && !run.openErrors.empty())) return run;
    // Declared after links, so the exchange is destroyed before the links it was built on.
    net::Exchange exchange(links, plan.maxInFlight != 0 ? plan.maxInFlight : links.size());
    exchange.SetTap(tap_);
    add(exchange, run.adapterOf);
    exchange.Run();
    run.sweepUnsent = exchange.SweepUnsent();
    run.ran = true;
    return run;
}

// The return value carries only a failure to open. Why the wait ended goes to endError, which
// stays empty when the handler settled the matter, so callers look at what their handler recorded
// first.
std::optional<Error> Session::RunOne(const ConfigFrame& request, net::ReplyHandler handler,
                                     std::optional<Error>& endError, std::optional<ConfigFrame> companion,
                                     std::chrono::milliseconds settle) {
    net::Transaction t;
    t.request = request;
    t.handler = std::move(handler);
    t.quiet = Quiet();
    t.hearsAll = true;  // as in the window: every datagram is judged
    t.companion = std::move(companion);
    t.settle = settle;
    bool ended = false;
    t.ended = [&](net::EndReason why, int error) {
        ended = true;
        if (why != net::EndReason::Handled) endError = EndError(why, error);
    };
    LinkPlan firstAdapter;
    firstAdapter.uses = [](std::size_t) { return false; };
    firstAdapter.allOrNothing = true;
    firstAdapter.maxInFlight = 1;
    const ExchangeRun run = RunExchange(firstAdapter, [&](net::Exchange& exchange, const std::vector<std::size_t>&) {
        Trace("7");
        // Moving t out of the captured variable works because RunExchange calls add at most once.
        exchange.Add(std::move(t));
    });
    // With allOrNothing an open error means nothing was queued, so this has to be told apart
    // before ended is read as a stop.
    if (!run.openErrors.empty()) return run.openErrors.front();
    if (!ended) {  // stopped before it was sent
        endError = MakeError(ErrorKind::Stopped);
        endError->unsent = true;
    }
    return std::nullopt;
}

Result<ModuleConfig> Session::Read(Generation g, const proto::Mac& target) {
    const ConfigFrame request = proto::BuildReadRequest(g, target);
    std::optional<ModuleConfig> config;
    std::optional<Error> judged, endError;
    // RunOne gets a copy of this handler, but the captures are references, so verdicts still land
    // in the locals here.
    auto handler = [&](const ConfigFrame& reply) {
        ReadStep step = JudgeRead(request, g, reply);
        if (step.config) config = std::move(step.config);
        if (step.error) judged = step.error;
        return step.result;
    };
    if (auto err = RunOne(request, handler, endError)) return *err;
    // A configuration outranks an error judged from another reply, and both outrank the reason the
    // wait ended.
    if (config) return std::move(*config);
    if (judged) return *judged;
    return endError ? *endError : MakeError(ErrorKind::NoAnswer);
}

Result<ModuleConfig> Session::ReadAny(const proto::Mac& target, net::Adapter* answeredOn) {
    const ConfigFrame current = proto::BuildReadRequest(Generation::Current, target);
    const ConfigFrame legacy = proto::BuildReadRequest(Generation::Legacy, target);
    // What one adapter's link heard, judged apart from every other's.
    struct Heard {
        std::optional<ModuleConfig> config;
        std::optional<Error> judged, endError;
        bool generation[2] = {false, false};
        bool ended = false;
    };
    std::vector<Heard> heard;
    std::vector<std::size_t> believedOrder;  // links in the order their answer was believed
    const ExchangeRun run = RunExchange({}, [&](net::Exchange& exchange, const std::vector<std::size_t>& adapterOf) {
        // Sized once, before any callback refers to an element; growing the vector later would
        // leave those references dangling.
        heard.resize(adapterOf.size());
        for (std::size_t k = 0; k < adapterOf.size(); ++k) {
            Trace("7");
            net::Transaction t;
            t.request = current;
            t.companion = legacy;
            t.quiet = Quiet();
            t.hearsAll = true;  // as in the window: every datagram is judged
            // Either way the read listens out its settle time for the other
            // generation's answer.
            t.settle = std::chrono::milliseconds(options_.receiveTimeoutMs);
            t.link = k;
            Heard& h = heard[k];
            // k is copied because the loop has moved on by the time replies arrive; h refers to an
            // element of heard, which outlives the run.
            t.handler = [&, k](const ConfigFrame& reply) {
                if (reply.command() != proto::ReplyCode(proto::Command::Read) || reply.targetMac() != target)
                    return static_cast<int>(net::kKeepListening);
                // The signature tells which request this answers; its judge decides.
                const auto g = proto::GenerationOfSignature(reply.bytes());
                if (!g) return static_cast<int>(net::kKeepListening);
                h.generation[*g == Generation::Current ? 0 : 1] = true;
                // If a current answer was believed and a legacy one follows, both flags are set
                // and judged is filled beside the config. The link stays in believedOrder, and the
                // loop after the run passes over it because of judged.
                if (h.generation[0] && h.generation[1]) {
                    h.judged = MakeError(ErrorKind::TwoGenerations);
                    return static_cast<int>(net::kEndNow);
                }
                ReadStep step = JudgeRead(*g == Generation::Current ? current : legacy, *g, reply);
                // The first verdict on a link stands: an error after a believed configuration is
                // dropped, and a configuration after an error is not believed. Only the
                // two-generation case above overrides it.
                if (step.error && !h.config) h.judged = step.error;
                if (step.config && !h.config && !h.judged) {
                    h.config = std::move(step.config);
                    believedOrder.push_back(k);
                }
                return static_cast<int>(net::kHandled);
            };
            t.ended = [&h](net::EndReason why, int error) {
                h.ended = true;
                if (why != net::EndReason::Handled) h.endError = EndError(why, error);
            };
            exchange.Add(std::move(t));
        }
    });
    // Without allOrNothing the exchange is skipped only when no link opened. The first adapter is
    // tried each time, so there is at least one error for front().
    if (!run.ran) return run.openErrors.front();

    for (std::size_t k : believedOrder) {
        Heard& h = heard[k];
        if (h.judged) continue;  // a second answer spoiled it
        // Goes through adapterOf because an adapter that failed to open shifts the link numbers.
        // Written only on success.
        if (answeredOn) *answeredOn = adapters_[run.adapterOf[k]];
        return std::move(*h.config);
    }
    // Nothing believed: what the first adapter to hear anything says, else
    // why its wait ended.
    for (const Heard& h : heard)
        if (h.judged) return *h.judged;
    for (const Heard& h : heard) {
        if (!h.ended) {  // stopped before it was sent
            Error e = MakeError(ErrorKind::Stopped);
            e.unsent = true;
            return e;
        }
    }
    // Silence is the weakest reason and is passed over here. If one adapter stayed silent and
    // another could not be bound, the caller gets the bind error, not NoAnswer.
    for (const Heard& h : heard)
        if (h.endError && h.endError->kind != ErrorKind::NoAnswer) return *h.endError;
    if (!run.openErrors.empty()) return run.openErrors.front();
    return MakeError(ErrorKind::NoAnswer);
}

// The first adapter's MAC goes into the request and also to the judge, so both must come from the
// same host value.
Result<std::uint8_t> Session::Write(const ModuleConfig& config, std::uint8_t command, const proto::Mac& target) {
    const proto::Mac host = HostMac();
    const ConfigFrame request = proto::BuildWriteRequest(config.generation(), command, target, host, config.bytes());
    std::uint8_t ack = 0;
    std::optional<Error> judged, endError;
    auto handler = [&](const ConfigFrame& reply) {
        const WriteStep step = JudgeWrite(request, host, reply);
        // Zero stands for no acknowledgement yet, so the code is kept only from a reply the judge
        // settled on.
        if (step.result == net::kHandled) ack = step.ack;
        if (step.error) judged = step.error;
        return step.result;
    };
    if (auto err = RunOne(request, handler, endError)) return *err;
    if (ack != 0) return ack;
    if (judged) return *judged;
    return endError ? *endError : MakeError(ErrorKind::NoAnswer);
}

Result<std::uint8_t> Session::Reset(const proto::Mac& target) {
    const ConfigFrame request = proto::BuildResetRequest(target);
    bool acknowledged = false, answered = false;
    std::optional<Error> endError;
    auto handler = [&](const ConfigFrame& reply) {
        const ResetStep step = JudgeReset(request, reply);
        answered = true;
        acknowledged = step.acknowledged;
        return step.result;
    };
    if (auto err = RunOne(request, handler, endError)) return *err;
    // The code returned is the constant for this command, not a byte taken from the reply.
    if (acknowledged) return proto::ReplyCode(proto::Command::FactoryReset);
    if (answered) return MakeError(ErrorKind::NotAcknowledged);
    return endError ? *endError : MakeError(ErrorKind::NoAnswer);
}

// Results are written into items in place, and the callbacks hold references to its elements, so
// onFinished must not add or remove items while the batch runs.
std::optional<Error> Session::RunBatch(std::vector<BatchItem>& items, const BatchOptions& options) {
    // A link for each adapter an item names (the first adapter's always).
    LinkPlan plan;
    plan.uses = [&](std::size_t i) {
        return std::any_of(items.begin(), items.end(),
                           [&](const BatchItem& item) { return item.adapter == adapters_[i].name; });
    };
    plan.allOrNothing = true;
    plan.maxInFlight = std::max<std::size_t>(1, options.maxInFlight);  // as the exchange reads 0
    const std::chrono::milliseconds quiet = options.quiet.value_or(Quiet());
    const ExchangeRun run = RunExchange(plan, [&](net::Exchange& exchange, const std::vector<std::size_t>& adapterOf) {
        // Turns an adapter name into a link index. With adapters A, B and C and items naming only
        // C, adapterOf is {0, 2} and C is link 1; an unknown name gives 2, one past the last link.
        const auto linkOf = [&](const std::string& name) -> std::size_t {
            if (name.empty()) return 0;
            for (std::size_t k = 0; k < adapterOf.size(); ++k)
                if (adapters_[adapterOf[k]].name == name) return k;
            return adapterOf.size();  // no such adapter: the exchange refuses to send it
        };
        for (std::size_t i = 0; i < items.size(); ++i) {
            BatchItem& item = items[i];
            // Clears only the answers of an earlier run; the request fields stay, so the same
            // items can be run again.
            static_cast<ManyAnswers&>(item) = ManyAnswers{};
            item.finished = false;
            item.sent = false;

            net::Transaction t;
            t.quiet = quiet;
            t.link = linkOf(item.adapter);
            // An unknown adapter has no entry in adapterOf, so the first adapter's MAC fills in
            // and the index stays in range.
            const proto::Mac host =
                net::HostMacOf(adapters_[t.link < adapterOf.size() ? adapterOf[t.link] : std::size_t{0}]);
            switch (item.op) {
                case BatchOp::Read:
                    t.request = proto::BuildReadRequest(item.generation, item.target);
                    t.resends = options.readResends;
                    t.settle = options.readSettle;
                    // The judge needs the request after t has been moved into the exchange, so the
                    // handler keeps its own copy.
                    t.handler = [&item, request = t.request](const ConfigFrame& reply) {
                        return JudgeReadAmongMany(request, item.generation, reply, item);
                    };
                    break;
                case BatchOp::Write:
                    t.request =
                        proto::BuildWriteRequest(item.generation, item.command, item.target, host, item.payload);
                    t.handler = [&item, request = t.request, host](const ConfigFrame& reply) {
                        return JudgeWriteAmongMany(request, host, reply, item);
                    };
                    break;
                case BatchOp::Reset:
                    t.request = proto::BuildResetRequest(item.target);
                    t.handler = [&item, request = t.request](const ConfigFrame& reply) {
                        return JudgeResetAmongMany(request, reply, item);
                    };
                    break;
            }
            t.ended = [&item, &options, i](net::EndReason why, int error) {
                const bool answered = item.config || item.ack != 0;
                // A judged error is more precise than the reason the wait ended and is not
                // overwritten; an item with an answer gets no error here.
                if (!answered && !item.error) item.error = EndError(why, error);
                item.sent = why != net::EndReason::SendError;
                item.finished = true;
                // Called last, so the callback sees the item with its final error, sent and
                // finished values.
                if (options.onFinished) options.onFinished(i);
            };
            exchange.Add(std::move(t));
        }
    });
    // After an open error the items were not touched, not even cleared, and may still hold an
    // earlier run's answers.
    if (!run.openErrors.empty()) return run.openErrors.front();
    return std::nullopt;
}

}  // namespace orb::client
