#include "net/exchange.h"

#include <algorithm>
#include <cerrno>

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

Exchange::Exchange(const Link& link, std::size_t maxInFlight)
    : Exchange(std::span<const Link>(&link, 1), maxInFlight) {}

Exchange::Exchange(std::span<const Link> links, std::size_t maxInFlight)
    : maxInFlight_(std::max<std::size_t>(1, maxInFlight)) {
    for (const Link& l : links) links_.push_back(LinkState{&l, {}, 0});
}

void Exchange::Add(Transaction t) { queue_.push_back(std::move(t)); }

bool Exchange::Run() {
    proto::ConfigFrame reply;
    const int wakeFd = links_.empty() ? -1 : links_.front().link->wakeFd;
    for (;;) {
        if (detail::ReadableNow(wakeFd)) {  // stopped: nothing more goes out
            EndAll(EndReason::Stopped, 0);
            Sweep();
            queue_.clear();
            return false;
        }
        if (finishing_) {
            EndAll(EndReason::Handled, 0);
            Sweep();
            queue_.clear();
            return true;
        }
        Launch();
        if (active_.empty()) return true;  // queue empty too: Launch sends whenever there is room

        Clock::time_point next = Pace();
        Sweep();  // a failed send ends its transaction
        if (active_.empty()) continue;
        for (const auto& a : active_) next = std::min({next, a->deadline, a->tickAt});
        const auto wait = next == Clock::time_point::max()
                              ? 60000
                              : std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();

        listened_.clear();
        listenedLink_.clear();
        for (std::size_t i = 0; i < links_.size(); ++i) {
            if (links_[i].receiveError != 0) continue;
            listened_.push_back({links_[i].link->socket.get(), links_[i].link->ifindex});
            listenedLink_.push_back(i);
        }
        reply.clear();  // a short datagram reads as if padded with zeros
        const detail::Received r = detail::ReceiveAny(listened_, wakeFd, static_cast<int>(std::max<long long>(0, wait)),
                                                      reply.bytes(), nextFirst_++);
        const std::size_t from = r.index < listenedLink_.size() ? listenedLink_[r.index] : 0;
        switch (r.status) {
            case detail::ReceiveStatus::Woken:
                EndAll(EndReason::Stopped, 0);
                queue_.clear();
                return false;
            case detail::ReceiveStatus::Error:
                // The socket is of no further use to anyone waiting on it.
                EndLink(from, r.error);
                break;
            case detail::ReceiveStatus::Datagram:
                ++received_;
                if (tap_) tap_(Direction::Received, reply, r.length, 0);
                // Junk of any size is judged here, once for every handler: it
                // ends nothing and keeps nothing alive.
                if (proto::IsFrameDatagram(reply, r.length, r.truncated))
                    Dispatch(from, reply);
                else
                    ++junk_;
                break;
            case detail::ReceiveStatus::Timeout: break;
        }
        TickDue();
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
        auto it = std::find_if(queue_.begin(), queue_.end(), [this](const Transaction& t) {
            return t.link >= links_.size() || links_[t.link].router.Free(t.request);
        });
        if (it == queue_.end()) return;
        auto a = std::make_unique<Active>();
        a->t = std::move(*it);
        a->id = nextId_++;
        queue_.erase(it);
        Active& ref = *a;
        active_.push_back(std::move(a));
        byId_[ref.id] = &ref;
        if (ref.t.link >= links_.size()) {  // no such link: nothing can be sent
            End(ref, EndReason::SendError, EINVAL);
            Sweep();
            continue;
        }
        LinkState& link = links_[ref.t.link];
        link.router.Admit(ref.id, ref.t.request, ref.t.hearsAll);
        if (link.receiveError != 0)
            End(ref, EndReason::ReceiveError, link.receiveError);
        else
            Send(ref);
        Sweep();  // a failed send ends it at once
    }
}

void Exchange::Send(Active& a) {
    a.useful = false;
    const Link& link = *links_[a.t.link].link;
    if (!link.destinations.empty()) {
        a.sweptOk = 0;
        a.sweepError = 0;
        // A sweep: sent as the pace allows; no quiet period until the last
        // datagram is out, so a long sweep is never cut short by silence.
        a.sweeping = true;
        a.sentTo = 0;
        a.deadline = Clock::time_point::max();
        return;
    }
    a.deadline = Clock::now() + a.t.quiet;
    SendOne(a, link.destination);
}

bool Exchange::SendOne(Active& a, std::uint32_t destination) {
    const Link& link = *links_[a.t.link].link;
    // A sweep's datagram that cannot go to its destination is counted and
    // the sweep goes on; only a broadcast's failure ends the transaction.
    const bool sweep = a.sweeping;
    const auto wait = sweep ? detail::SendWait::Never : detail::SendWait::Block;
    for (const proto::ConfigFrame* frame : {a.t.companion ? &*a.t.companion : nullptr, &a.t.request}) {
        if (!frame) continue;
        if (tap_) tap_(Direction::Sent, *frame, proto::kFrameSize, destination);
        const int err = detail::SendDatagram(link.socket.get(), link.sourceIp, link.ifindex, destination,
                                             link.destinationPort, frame->bytes(), wait);
        if (err == 0) continue;
        if (sweep && detail::IsDestinationSendError(err)) {
            ++sweepUnsent_;
            a.sweepError = err;
            return true;
        }
        End(a, EndReason::SendError, err);
        return false;
    }
    if (sweep) ++a.sweptOk;
    return true;
}

Exchange::Clock::time_point Exchange::Pace() {
    Clock::time_point next = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    for (std::size_t l = 0; l < links_.size(); ++l) {
        LinkState& ls = links_[l];
        const int rate = ls.link->pacePerSecond;
        const auto interval = rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / rate
                                       : Clock::duration::zero();
        // The schedule is absolute, so the rate never runs ahead of the pace;
        // a wait that woke a little late catches up (8 datagrams at most). An
        // idle link, or one that fell further behind, starts now: no burst
        // makes up for time nothing was sent.
        if (ls.paceNext < now - 8 * interval) ls.paceNext = now;
        for (std::size_t i = 0; i < active_.size(); ++i) {
            Active& a = *active_[i];
            if (a.done || !a.sweeping || a.t.link != l) continue;
            const auto& to = ls.link->destinations;
            while (a.sentTo < to.size() && (rate <= 0 || ls.paceNext <= now)) {
                if (!SendOne(a, to[a.sentTo])) break;
                ++a.sentTo;
                ls.paceNext += interval;
            }
            if (a.done) continue;
            if (a.sentTo == to.size()) {
                a.sweeping = false;
                if (a.sweptOk == 0 && a.sweepError != 0) {  // nothing went anywhere
                    End(a, EndReason::SendError, a.sweepError);
                    continue;
                }
                // From the last datagram, or from the answer that already
                // ended the wait for a settling transaction.
                if (!a.settling) a.deadline = Clock::now() + a.t.quiet;
            } else {
                next = std::min(next, ls.paceNext);
            }
        }
    }
    return next;
}

void Exchange::Dispatch(std::size_t link, const proto::ConfigFrame& reply) {
    // Only the transactions of the link it came in on: an answer heard on one
    // adapter never answers the request another adapter sent.
    links_[link].router.Route(reply, routed_);
    for (ReplyRouter::Id id : routed_) {
        Active& a = *byId_.at(id);
        if (!a.done) Offer(a, reply);
    }
}

void Exchange::Offer(Active& a, const proto::ConfigFrame& reply) {
    const int result = a.t.handler(reply);
    Tick(a);
    if (result == kKeepListening || result == kSeenBefore) return;
    if (result == kHandled) {
        a.useful = true;
        if (IsSearch(a.t.request)) {
            if (!a.sweeping) a.deadline = Clock::now() + a.t.quiet;  // a sweep's starts at its end
            return;
        }
        if (a.t.settle.count() > 0) {
            if (!a.settling) a.deadline = Clock::now() + a.t.settle;  // from the first answer, never extended
            a.settling = true;
            a.sweeping = false;  // answered: the rest of a sweep is not needed
            return;
        }
    }
    End(a, EndReason::Handled, 0);
}

void Exchange::Tick(Active& a) {
    if (a.t.tick && !a.done) a.tickAt = a.t.tick();
}

void Exchange::TickDue() {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < active_.size(); ++i)
        if (active_[i]->tickAt <= now) Tick(*active_[i]);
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

void Exchange::EndLink(std::size_t link, int error) {
    links_[link].receiveError = error != 0 ? error : -1;
    for (std::size_t i = 0; i < active_.size(); ++i)
        if (!active_[i]->done && active_[i]->t.link == link) End(*active_[i], EndReason::ReceiveError, error);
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
        if (a.t.link < links_.size()) links_[a.t.link].router.Release(a.id, a.t.request, a.t.hearsAll);
        byId_.erase(a.id);
        it = active_.erase(it);
    }
}

}  // namespace orb::net
