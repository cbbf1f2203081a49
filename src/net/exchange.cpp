#include "net/exchange.h"

#include <algorithm>

#include "net/udp_socket.h"

namespace orb::net {

namespace {

bool IsSearch(const proto::ConfigFrame& request) {
    return request.command() == static_cast<std::uint8_t>(proto::Command::Search);
}

}  // namespace

bool ReplyRouter::Addressed(const proto::ConfigFrame& request) { return !IsSearch(request); }

std::uint64_t ReplyRouter::Key(const proto::Mac& mac) {
    std::uint64_t k = 0;
    for (std::uint8_t b : mac) k = (k << 8) | b;
    return k;
}

bool ReplyRouter::Free(const proto::ConfigFrame& request) const {
    return !Addressed(request) || !byModule_.count(Key(request.targetMac()));
}

void ReplyRouter::Admit(Id id, const proto::ConfigFrame& request, bool hearsAll) {
    ++count_;
    if (hearsAll) hearAll_.push_back(id);
    if (Addressed(request)) byModule_[Key(request.targetMac())] = {id, hearsAll};
}

void ReplyRouter::Release(Id id, const proto::ConfigFrame& request, bool hearsAll) {
    --count_;
    if (hearsAll) hearAll_.erase(std::remove(hearAll_.begin(), hearAll_.end(), id), hearAll_.end());
    if (Addressed(request)) {
        const auto m = byModule_.find(Key(request.targetMac()));
        if (m != byModule_.end() && m->second.first == id) byModule_.erase(m);
    }
}

void ReplyRouter::Route(const proto::ConfigFrame& reply, std::vector<Id>& ids) const {
    ids.assign(hearAll_.begin(), hearAll_.end());
    const auto it = byModule_.find(Key(reply.targetMac()));
    if (it != byModule_.end() && !it->second.second) ids.push_back(it->second.first);
}

Exchange::Exchange(Link link, std::size_t maxInFlight)
    : link_(std::move(link)), maxInFlight_(std::max<std::size_t>(1, maxInFlight)) {}

void Exchange::Add(Transaction t) { queue_.push_back(std::move(t)); }

bool Exchange::Run() {
    proto::ConfigFrame reply;
    for (;;) {
        if (detail::ReadableNow(link_.wakeFd)) {  // stopped: nothing more goes out
            EndAll(EndReason::Stopped, 0);
            Sweep();
            queue_.clear();
            return false;
        }
        Launch();
        if (active_.empty()) return true;  // queue empty too: Launch sends whenever there is room

        Clock::time_point next = active_.front()->deadline;
        for (const auto& a : active_) next = std::min(next, a->deadline);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();

        reply.clear();  // a short datagram reads as if padded with zeros
        const detail::Received r = detail::ReceiveDatagram(
            link_.fd, link_.wakeFd, static_cast<int>(std::max<long long>(0, wait)), link_.ifindex, reply.bytes());
        switch (r.status) {
            case detail::ReceiveStatus::Woken:
                EndAll(EndReason::Stopped, 0);
                queue_.clear();
                return false;
            case detail::ReceiveStatus::Error:
                // The socket is of no further use to anyone waiting on it.
                EndAll(EndReason::ReceiveError, r.error);
                break;
            case detail::ReceiveStatus::Datagram:
                ++received_;
                if (tap_) tap_(Direction::Received, reply, r.length);
                // Junk of any size is judged here, once for every handler: it
                // ends nothing and keeps nothing alive.
                if (proto::IsFrameDatagram(reply, r.length, r.truncated))
                    Dispatch(reply);
                else
                    ++junk_;
                break;
            case detail::ReceiveStatus::Timeout: break;
        }
        Expire();
        Sweep();
    }
}

void Exchange::Launch() {
    // From the front each time: an ended callback may have queued more. A
    // transaction listening out its settle time has had its answer: it keeps
    // its module (one request per module) but not a place among those
    // awaiting one, or every batch of reads would wait a settle per window.
    const auto awaiting = [this] {
        return static_cast<std::size_t>(
            std::count_if(active_.begin(), active_.end(), [](const auto& a) { return !a->settling; }));
    };
    while (awaiting() < maxInFlight_) {
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [this](const Transaction& t) { return router_.Free(t.request); });
        if (it == queue_.end()) return;
        auto a = std::make_unique<Active>();
        a->t = std::move(*it);
        a->id = nextId_++;
        queue_.erase(it);
        Active& ref = *a;
        active_.push_back(std::move(a));
        byId_[ref.id] = &ref;
        router_.Admit(ref.id, ref.t.request, ref.t.hearsAll);
        Send(ref);
        Sweep();  // a failed send ends it at once
    }
}

void Exchange::Send(Active& a) {
    a.useful = false;
    a.deadline = Clock::now() + a.t.quiet;
    for (const proto::ConfigFrame* frame : {a.t.companion ? &*a.t.companion : nullptr, &a.t.request}) {
        if (!frame) continue;
        if (tap_) tap_(Direction::Sent, *frame, proto::kFrameSize);
        if (int err = detail::SendDatagram(link_.fd, link_.sourceIp, link_.ifindex, link_.destination,
                                           link_.destinationPort, frame->bytes())) {
            End(a, EndReason::SendError, err);
            return;
        }
    }
}

void Exchange::Dispatch(const proto::ConfigFrame& reply) {
    router_.Route(reply, routed_);
    for (ReplyRouter::Id id : routed_) {
        Active& a = *byId_.at(id);
        if (!a.done) Offer(a, reply);
    }
}

void Exchange::Offer(Active& a, const proto::ConfigFrame& reply) {
    const int result = a.t.handler(reply);
    if (result == kKeepListening || result == kSeenBefore) return;
    if (result == kHandled) {
        a.useful = true;
        if (IsSearch(a.t.request)) {
            a.deadline = Clock::now() + a.t.quiet;
            return;
        }
        if (a.t.settle.count() > 0) {
            if (!a.settling) a.deadline = Clock::now() + a.t.settle;  // from the first answer, never extended
            a.settling = true;
            return;
        }
    }
    End(a, EndReason::Handled, 0);
}

void Exchange::Expire() {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < active_.size(); ++i) {
        Active& a = *active_[i];
        if (a.done || a.deadline > now) continue;
        if (a.settling) {
            End(a, EndReason::Handled, 0);
            continue;
        }
        if (a.t.resends > 0 && !a.useful) {
            --a.t.resends;
            Send(a);
            continue;
        }
        End(a, EndReason::Silence, 0);
    }
}

void Exchange::EndAll(EndReason why, int error) {
    for (std::size_t i = 0; i < active_.size(); ++i)
        if (!active_[i]->done) End(*active_[i], why, error);
}

void Exchange::End(Active& a, EndReason why, int error) {
    if (a.done) return;
    a.done = true;
    if (a.t.ended) a.t.ended(why, error);
    a.t.handler = nullptr;  // drop what it holds before the next one starts
}

void Exchange::Sweep() {
    for (auto it = active_.begin(); it != active_.end();) {
        Active& a = **it;
        if (!a.done) {
            ++it;
            continue;
        }
        router_.Release(a.id, a.t.request, a.t.hearsAll);
        byId_.erase(a.id);
        it = active_.erase(it);
    }
}

}  // namespace orb::net
