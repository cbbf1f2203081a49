#include "client/session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "net/udp_socket.h"

namespace orb::client {

using proto::ConfigFrame;
using proto::Generation;
using proto::ModuleConfig;

namespace {

Error EndError(net::EndReason why, int error) {
    switch (why) {
        case net::EndReason::SendError: return SocketError("sendto error : %d", error);
        case net::EndReason::ReceiveError: return SocketError("recvfrom error : %d", error);
        case net::EndReason::Stopped: return MakeError(ErrorKind::Stopped);
        case net::EndReason::Silence:
        case net::EndReason::Handled: break;
    }
    return MakeError(ErrorKind::NoAnswer);
}

}  // namespace

Session::Session(net::Adapter adapter, net::LinkOptions options)
    : adapter_(std::move(adapter)), options_(std::move(options)) {}

Session::~Session() { Close(); }

void Session::Stop() {
    waker_.Wake();  // async-signal-safe on POSIX
}

void Session::Rearm() { waker_.Drain(); }

proto::Mac Session::HostMac() const { return net::HostMacOf(adapter_); }

std::chrono::milliseconds Session::Quiet() const { return options_.Quiet(); }

void Session::Trace(const std::string& line) const {
    if (trace_) trace_(line);
}

std::optional<Error> Session::Open() {
    if (pending_.fd >= 0) return std::nullopt;
    const net::OpenedLink opened = net::OpenLink(adapter_, options_, waker_.Handle());
    if (opened.ok() || opened.failedAt == net::LinkStep::Bind) {
        const proto::Mac mac = HostMac();
        char line[100];
        std::snprintf(line, sizeof line, "ip:%s\t\tmac: %02X:%02X:%02X:%02X:%02X:%02X", net::HostIpOf(adapter_).c_str(),
                      mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        Trace(line);
    }
    if (!opened.ok())
        return SocketError(opened.failedAt == net::LinkStep::Socket ? "socket error : %d" : "bind error : %d",
                           opened.error);
    pending_ = opened.link;
    return std::nullopt;
}

void Session::Close() { net::CloseLink(pending_); }

std::uint16_t Session::BoundPort() const { return pending_.fd >= 0 ? net::detail::LocalPort(pending_.fd) : 0; }

std::optional<Error> Session::TakeLink(net::Link& link) {
    if (auto err = Open()) return err;
    link = pending_;
    pending_ = net::Link{};
    return std::nullopt;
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

SearchResult Session::Search(const std::function<void(const proto::SearchRow&)>& onRow, const SearchHooks& hooks) {
    SearchResult result;
    SearchRows rows;
    for (Generation pass : {Generation::Current, Generation::Legacy}) {
        std::optional<Error> endError;
        auto handler = [&, pass](const ConfigFrame& reply) {
            const int r = JudgeSearchAnswer(pass, rows, reply);
            if (r == net::kHandled) {
                for (proto::SearchRow& row : rows.Take()) {
                    if (onRow) onRow(row);
                    result.rows.push_back(std::move(row));
                }
            }
            return r;
        };
        // A socket that cannot be opened ends the search; a pass that
        // failed on the wire still leads to the other pass.
        std::optional<Error> err = Open();
        if (!err) {
            if (hooks.passStarted) hooks.passStarted(pass);
            err = RunOne(proto::BuildSearchRequest(pass), handler, endError);
        }
        if (err) {
            if (hooks.failed) hooks.failed(*err);
            if (!result.error) result.error = *err;
            break;
        }
        if (endError && endError->kind == ErrorKind::Stopped) {
            result.error = endError;
            break;
        }
        if (endError && endError->kind == ErrorKind::Socket) {
            if (hooks.failed) hooks.failed(*endError);
            if (!result.error) result.error = endError;
        }
    }
    result.unreadable = rows.Unreadable();
    return result;
}

Outcome<ModuleConfig> Session::Read(Generation g, const proto::Mac& target) {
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

Outcome<ModuleConfig> Session::ReadAny(const proto::Mac& target) {
    const ConfigFrame current = proto::BuildReadRequest(Generation::Current, target);
    const ConfigFrame legacy = proto::BuildReadRequest(Generation::Legacy, target);
    std::optional<ModuleConfig> config;
    std::optional<Error> judged, endError;
    bool heard[2] = {false, false};
    auto handler = [&](const ConfigFrame& reply) {
        if (reply.command() != proto::ReplyCode(proto::Command::Read) || reply.targetMac() != target)
            return static_cast<int>(net::kKeepListening);
        // The signature tells which request this answers; its judge decides.
        const auto g = proto::GenerationOfSignature(reply.bytes());
        if (!g) return static_cast<int>(net::kKeepListening);
        heard[*g == Generation::Current ? 0 : 1] = true;
        if (heard[0] && heard[1]) {
            judged = MakeError(ErrorKind::TwoGenerations);
            return static_cast<int>(net::kEndNow);
        }
        ReadStep step = JudgeRead(*g == Generation::Current ? current : legacy, *g, reply);
        if (step.error && !config) judged = step.error;
        if (step.config && !config && !judged) config = std::move(step.config);
        // Either way the read listens out its settle time for the other
        // generation's answer.
        return static_cast<int>(net::kHandled);
    };
    const auto settle = std::chrono::milliseconds(options_.receiveTimeoutMs);
    if (auto err = RunOne(current, handler, endError, legacy, settle)) return *err;
    if (judged) return *judged;
    if (config) return std::move(*config);
    return endError ? *endError : MakeError(ErrorKind::NoAnswer);
}

Outcome<std::uint8_t> Session::Write(const ModuleConfig& config, std::uint8_t command, const proto::Mac& target) {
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

Outcome<std::uint8_t> Session::Reset(const proto::Mac& target) {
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
    net::Link link;
    if (auto err = TakeLink(link)) return err;
    net::Exchange exchange(link, options.maxInFlight);
    exchange.SetTap(tap_);
    const proto::Mac host = HostMac();
    const std::chrono::milliseconds quiet = options.quiet.value_or(Quiet());

    for (std::size_t i = 0; i < items.size(); ++i) {
        BatchItem& item = items[i];
        static_cast<ManyAnswers&>(item) = ManyAnswers{};
        item.finished = false;
        item.sent = false;

        net::Transaction t;
        t.quiet = quiet;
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
    net::CloseLink(link);
    return std::nullopt;
}

}  // namespace orb::client
