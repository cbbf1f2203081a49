// One socket or several (one per adapter), any number of transactions: each
// request is sent (again on silence, when allowed) on its own link, every
// datagram that arrives is offered to the transactions of the link it came in
// on that it may answer, and each transaction ends on its own: when its
// handler is done, when its quiet period runs out, or when the socket fails.
// The window's one-at-a-time engine runs one transaction through this loop;
// batches run many. Runs on the calling thread. Plain C++: no Qt here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/socket.h"
#include "net/udp_socket.h"
#include "protocol/frame.h"

namespace orb::net {

inline constexpr std::uint16_t kModulePort = 50000, kHostPort = 60000;

// What a reply handler answers for one received frame.
enum HandlerResult : int {
    kKeepListening = 1,  // not an answer to this request: judged and dropped
    kHandled = 0,        // used: ends the transaction, except a search, whose quiet period starts again
    kEndNow = -1,        // any value other than 0, 1 and 2 ends it now
    kSeenBefore = 2,     // an answer already used (a module repeating itself): dropped like kKeepListening
};
// The frame is zero beyond the datagram and only valid during the call.
using ReplyHandler = std::function<int(const proto::ConfigFrame& reply)>;

// Where requests go and replies come from. It owns its socket: closed when
// the link goes (links move, they are never copied).
struct Link {
    Socket socket;                            // open, bound UDP socket
    std::string sourceIp;                     // the adapter's address: requests leave from it
    int ifindex = 0;                          // out of and only from this interface (0: any)
    std::uint32_t destination = 0xFFFFFFFFu;  // network byte order
    std::uint16_t destinationPort = kModulePort;
    int wakeFd = -1;  // readable: stop at once
    // Not empty: every request goes by unicast to each of these instead
    // (network byte order, to destinationPort), at most pacePerSecond
    // datagrams a second on this link (0: unpaced). A transaction's quiet
    // period starts when its last datagram has gone out.
    std::vector<std::uint32_t> destinations;
    int pacePerSecond = 0;
};

enum class EndReason {
    Handled,       // the handler used an answer, or ended the transaction
    Silence,       // the quiet period ran out
    SendError,     // error: errno of sendto
    ReceiveError,  // error: errno of recvfrom (ends every transaction of the exchange)
    Stopped,       // the wake descriptor fired
};

// A sent or received datagram, for captures and traces. `destination`: where
// a sent one went (network byte order: the broadcast address, or the one
// target of a sweep it was sent to); 0 for a received one.
enum class Direction { Sent, Received };
using Tap =
    std::function<void(Direction, const proto::ConfigFrame& frame, std::size_t length, std::uint32_t destination)>;

struct Transaction {
    proto::ConfigFrame request;
    ReplyHandler handler;
    // Silence that ends the transaction: counted from the send, and for a
    // search again from each answer it used. Datagrams that it did not use
    // never extend it, so foreign traffic cannot keep it alive.
    std::chrono::milliseconds quiet{2000};
    int resends = 0;  // sent again this many times at most when nothing useful came back
    // Sent just before the request, each time it is sent: the same module
    // asked in another form (a read in both generations' signatures when the
    // generation is unknown). Its answers reach this transaction's handler.
    std::optional<proto::ConfigFrame> companion;
    bool hearsAll = false;  // offered every datagram, not only those naming its module
    // After the first answer the handler used, the transaction stays in
    // flight this much longer (0: it ends at once), so that what else the
    // module sends for this request (a duplicate, a different second answer)
    // reaches this handler rather than the module's next request: the
    // protocol has no sequence numbers. Not for searches.
    std::chrono::milliseconds settle{0};
    std::function<void(EndReason, int error)> ended;  // called once, on the running thread
    // Optional, on the running thread: called after each datagram the
    // handler saw and whenever the time it last returned has come; it does
    // what is due (a search releasing rows it held back) and returns when it
    // wants to be called next (time_point::max(): only after a datagram).
    std::function<std::chrono::steady_clock::time_point()> tick;
    // Which of the exchange's links it is sent on; only datagrams that came
    // in on that link reach its handler.
    std::size_t link = 0;
};

// Which transactions in flight a datagram may answer: those offered every
// datagram, and the one addressed to the module the datagram names. Also
// keeps a module to one transaction in flight at a time, so that an answer
// names exactly one. Pure bookkeeping, no I/O.
class ReplyRouter {
public:
    using Id = std::uint64_t;

    bool Free(const proto::ConfigFrame& request) const;  // no other request for its module in flight
    void Admit(Id id, const proto::ConfigFrame& request, bool hearsAll);
    void Release(Id id, const proto::ConfigFrame& request, bool hearsAll);
    // The ids that may judge `reply`: every hears-all one (in admission
    // order), then the one addressed to the module it names. Into `ids`
    // (cleared first), so that a busy loop allocates nothing per datagram.
    void Route(const proto::ConfigFrame& reply, std::vector<Id>& ids) const;
    std::size_t InFlight() const { return count_; }

private:
    static bool Addressed(const proto::ConfigFrame& request);
    static std::uint64_t Key(const proto::Mac& mac);

    std::unordered_map<std::uint64_t, std::pair<Id, bool>> byModule_;  // key -> id, hears all
    std::vector<Id> hearAll_;
    std::size_t count_ = 0;
};

class Exchange {
public:
    // The exchange borrows its links: they stay with the caller and must
    // outlive it. maxInFlight: transactions sent and awaiting their answer,
    // at most (at least 1); one listening out its settle time no longer
    // counts. Two transactions for the same module are never in flight
    // together, so an answer names exactly one of them.
    Exchange(const Link& link, std::size_t maxInFlight);
    // Several links waited on together (one wait for all, so adapters side
    // by side take the time of one); the first link's wake descriptor stops
    // it. A receive error ends the transactions of its link only, and that
    // link is heard no more.
    Exchange(std::span<const Link> links, std::size_t maxInFlight);

    void Add(Transaction t);  // queued in order; sent by Run
    // From a handler or tick of this exchange: every transaction in flight
    // ends as handled once the current call returns, and those queued are
    // never sent (a search that heard every module it was asked to find).
    void Finish() { finishing_ = true; }
    void SetTap(Tap tap) { tap_ = std::move(tap); }

    // Until every transaction has ended. False when the wake descriptor
    // fired (those in flight ended with Stopped; queued ones were never
    // sent and do not end). A wake that fired before Run sends nothing.
    bool Run();

    std::uint64_t DatagramsReceived() const { return received_; }
    // Datagrams that were no frame (too short or long, foreign signature):
    // dropped before any handler saw them.
    std::uint64_t JunkDropped() const { return junk_; }
    // Datagrams of sweeps that could not go to their destination (the send
    // buffer full of datagrams waiting for neighbours that do not answer, a
    // host or network unreachable): counted, the sweep went on.
    std::uint64_t SweepUnsent() const { return sweepUnsent_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Active {
        Transaction t;
        ReplyRouter::Id id = 0;
        Clock::time_point deadline;
        bool useful = false;    // an answer was used since the last send
        bool settling = false;  // answered; listening out its settle time
        bool done = false;
        bool sweeping = false;    // still sending to the link's destinations
        std::size_t sentTo = 0;   // of them, sent so far
        std::size_t sweptOk = 0;  // of them, sent without an error
        int sweepError = 0;       // the last destination's error
        Clock::time_point tickAt = Clock::time_point::max();
    };
    struct LinkState {
        const Link* link;
        ReplyRouter router;
        int receiveError = 0;          // not 0: failed, heard no more
        Clock::time_point paceNext{};  // the next datagram may go out then
    };

    void Launch();
    void Send(Active& a);
    // Sends what the pace allows of every sweep; the time the next is due
    // (max: none waiting).
    Clock::time_point Pace();
    bool SendOne(Active& a, std::uint32_t destination);
    void Dispatch(std::size_t link, const proto::ConfigFrame& reply);
    void Offer(Active& a, const proto::ConfigFrame& reply);
    void Expire();
    void EndAll(EndReason why, int error);
    void EndLink(std::size_t link, int error);
    void End(Active& a, EndReason why, int error);
    void Sweep();
    void Tick(Active& a);
    void TickDue();

    std::vector<LinkState> links_;
    std::vector<detail::Listened> listened_;  // the links still heard, and which each is
    std::vector<std::size_t> listenedLink_;
    std::size_t nextFirst_ = 0;
    std::size_t maxInFlight_;
    std::deque<Transaction> queue_;
    std::vector<std::unique_ptr<Active>> active_;
    std::unordered_map<ReplyRouter::Id, Active*> byId_;
    std::vector<ReplyRouter::Id> routed_;
    ReplyRouter::Id nextId_ = 1;
    std::uint64_t received_ = 0;
    std::uint64_t junk_ = 0;
    bool finishing_ = false;
    std::uint64_t sweepUnsent_ = 0;
    Tap tap_;
};

}  // namespace orb::net
