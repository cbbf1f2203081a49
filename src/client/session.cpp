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

std::optional<Error> Session::OpenFor(const net::Adapter& adapter, net::Link& link) {
    const net::OpenedLink opened = net::OpenLink(adapter, options_, waker_.Handle());
    if (opened.ok() || opened.failedAt == net::LinkStep::Bind) {
        const proto::Mac mac = net::HostMacOf(adapter);
        char line[100];
        std::snprintf(line, sizeof line, "ip:%s\t\tmac: %02X:%02X:%02X:%02X:%02X:%02X", net::HostIpOf(adapter).c_str(),
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        Trace(line);
    }
    if (!opened.ok())
        return SocketError(opened.failedAt == net::LinkStep::Socket ? "socket error : %d" : "bind error : %d",
                           opened.error);
    link = opened.link;
    if (const auto t = targets_.find(adapter.name); t != targets_.end()) {
        net::SweepPlan plan = net::PlanSweep(adapter, t->second, link.destination);
        link.destinations = std::move(plan.destinations);
        link.pacePerSecond = net::kTargetDatagramsPerSecond;
        broadcastForTargets_[adapter.name] = plan.broadcast;
    }
    return std::nullopt;
}

std::optional<Error> Session::Open() {
    if (pending_.fd >= 0) return std::nullopt;
    return OpenFor(adapter(), pending_);
}

void Session::Close() { net::CloseLink(pending_); }

std::uint16_t Session::BoundPort() const { return pending_.fd >= 0 ? net::detail::LocalPort(pending_.fd) : 0; }

std::optional<Error> Session::TakeLink(net::Link& link) {
    if (auto err = Open()) return err;
    link = pending_;
    pending_ = net::Link{};
    return std::nullopt;
}

void Session::TakeLinks(std::vector<net::Link>& links, std::vector<std::size_t>& adapterOf,
                        std::vector<Error>& errors) {
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        net::Link link;
        std::optional<Error> err = i == 0 ? TakeLink(link) : OpenFor(adapters_[i], link);
        if (err) {
            errors.push_back(*err);
            continue;
        }
        links.push_back(link);
        adapterOf.push_back(i);
    }
}

std::optional<Error> Session::RunOne(const ConfigFrame& request, net::ReplyHandler handler,
                                     std::optional<Error>& endError, std::optional<ConfigFrame> companion,
                                     std::chrono::milliseconds settle) {
    net::Link link;
    if (auto err = TakeLink(link)) return err;
    Trace("7");
    net::Exchange exchange(link, 1);
    exchange.SetTap(tap_);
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
    exchange.Add(std::move(t));
    exchange.Run();
    net::CloseLink(link);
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
    auto handler = [&](const ConfigFrame& reply) {
        ReadStep step = JudgeRead(request, g, reply);
        if (step.config) config = std::move(step.config);
        if (step.error) judged = step.error;
        return step.result;
    };
    if (auto err = RunOne(request, handler, endError)) return *err;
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
    std::vector<net::Link> links;
    std::vector<std::size_t> adapterOf;
    std::vector<Error> openErrors;
    TakeLinks(links, adapterOf, openErrors);
    if (links.empty()) return openErrors.front();
    std::vector<Heard> heard(links.size());
    std::vector<std::size_t> believedOrder;  // links in the order their answer was believed
    net::Exchange exchange(links, links.size());
    exchange.SetTap(tap_);
    for (std::size_t k = 0; k < links.size(); ++k) {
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
        t.handler = [&, k](const ConfigFrame& reply) {
            if (reply.command() != proto::ReplyCode(proto::Command::Read) || reply.targetMac() != target)
                return static_cast<int>(net::kKeepListening);
            // The signature tells which request this answers; its judge decides.
            const auto g = proto::GenerationOfSignature(reply.bytes());
            if (!g) return static_cast<int>(net::kKeepListening);
            h.generation[*g == Generation::Current ? 0 : 1] = true;
            if (h.generation[0] && h.generation[1]) {
                h.judged = MakeError(ErrorKind::TwoGenerations);
                return static_cast<int>(net::kEndNow);
            }
            ReadStep step = JudgeRead(*g == Generation::Current ? current : legacy, *g, reply);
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
    exchange.Run();
    for (net::Link& link : links) net::CloseLink(link);

    for (std::size_t k : believedOrder) {
        Heard& h = heard[k];
        if (h.judged) continue;  // a second answer spoiled it
        if (answeredOn) *answeredOn = adapters_[adapterOf[k]];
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
    for (const Heard& h : heard)
        if (h.endError && h.endError->kind != ErrorKind::NoAnswer) return *h.endError;
    if (!openErrors.empty()) return openErrors.front();
    return MakeError(ErrorKind::NoAnswer);
}

Result<std::uint8_t> Session::Write(const ModuleConfig& config, std::uint8_t command, const proto::Mac& target) {
    const proto::Mac host = HostMac();
    const ConfigFrame request = proto::BuildWriteRequest(config.generation(), command, target, host, config.bytes());
    std::uint8_t ack = 0;
    std::optional<Error> judged, endError;
    auto handler = [&](const ConfigFrame& reply) {
        const WriteStep step = JudgeWrite(request, host, reply);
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
    if (acknowledged) return proto::ReplyCode(proto::Command::FactoryReset);
    if (answered) return MakeError(ErrorKind::NotAcknowledged);
    return endError ? *endError : MakeError(ErrorKind::NoAnswer);
}

std::optional<Error> Session::RunBatch(std::vector<BatchItem>& items, const BatchOptions& options) {
    // A link for each adapter an item names (the first adapter's always).
    std::vector<net::Link> links;
    std::vector<std::size_t> adapterOf;
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
        const bool used = i == 0 || std::any_of(items.begin(), items.end(), [&](const BatchItem& item) {
                              return item.adapter == adapters_[i].name;
                          });
        if (!used) continue;
        net::Link link;
        if (auto err = i == 0 ? TakeLink(link) : OpenFor(adapters_[i], link)) {
            for (net::Link& l : links) net::CloseLink(l);
            return err;
        }
        links.push_back(link);
        adapterOf.push_back(i);
    }
    const auto linkOf = [&](const std::string& name) -> std::size_t {
        if (name.empty()) return 0;
        for (std::size_t k = 0; k < links.size(); ++k)
            if (adapters_[adapterOf[k]].name == name) return k;
        return links.size();  // no such adapter: the exchange refuses to send it
    };
    net::Exchange exchange(links, options.maxInFlight);
    exchange.SetTap(tap_);
    const std::chrono::milliseconds quiet = options.quiet.value_or(Quiet());

    for (std::size_t i = 0; i < items.size(); ++i) {
        BatchItem& item = items[i];
        static_cast<ManyAnswers&>(item) = ManyAnswers{};
        item.finished = false;
        item.sent = false;

        net::Transaction t;
        t.quiet = quiet;
        t.link = linkOf(item.adapter);
        const proto::Mac host = net::HostMacOf(adapters_[t.link < links.size() ? adapterOf[t.link] : std::size_t{0}]);
        switch (item.op) {
            case BatchOp::Read:
                t.request = proto::BuildReadRequest(item.generation, item.target);
                t.resends = options.readResends;
                t.settle = options.readSettle;
                t.handler = [&item, request = t.request](const ConfigFrame& reply) {
                    return JudgeReadAmongMany(request, item.generation, reply, item);
                };
                break;
            case BatchOp::Write:
                t.request = proto::BuildWriteRequest(item.generation, item.command, item.target, host, item.payload);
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
            if (!answered && !item.error) item.error = EndError(why, error);
            item.sent = why != net::EndReason::SendError;
            item.finished = true;
            if (options.onFinished) options.onFinished(i);
        };
        exchange.Add(std::move(t));
    }
    exchange.Run();
    for (net::Link& link : links) net::CloseLink(link);
    return std::nullopt;
}

}  // namespace orb::client
