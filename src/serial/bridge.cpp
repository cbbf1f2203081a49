/*
 * Runs a bridge between a program and a module's serial port over the network. The program's side
 * is a pseudo-terminal or one RFC 2217 client, chosen in Start, which has to succeed before Run.
 * Bytes for the program wait in toProgram_ and bytes for the module in toNet_, while Run loops
 * around poll to move them. A change of line settings is noted by ApplyFraming and written to the
 * module by Settle, and data for the module is held until that is done.
 */
#include "serial/bridge.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/parse.h"
#include "net/socket_address.h"
#include "net/tcp.h"
#include "protocol/ipv4.h"
#include "serial/bridge_detail.h"

namespace orb::serial {

using namespace bridge_detail;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

}  // namespace

// Consuming moves head_ and leaves the bytes where they are. Storage is compacted when the used-up
// part exceeds 64 KiB and half the buffer, so an erase moves fewer bytes than it removes: with
// head_ at 70000 of 100000, 30000 are moved. An n beyond size() empties the queue.
void ByteQueue::Consume(std::size_t n) {
    head_ += std::min(n, size());
    if (head_ == buf_.size()) {
        Clear();
    } else if (head_ > 64 * 1024 && head_ * 2 > buf_.size()) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

// Drops from the front, so the newest bytes stay: 70000 bytes with a limit of 65536 lose the
// oldest 4464.
std::size_t ByteQueue::Trim(std::size_t limit) {
    if (size() <= limit) return 0;
    const std::size_t drop = size() - limit;
    Consume(drop);
    return drop;
}

orb::Result<ListenAddress> ParseListenAddress(std::string_view text) {
    const ListenAddress usual;
    const auto at = base::ParseHostPort(text, usual.ip);
    if (!at || !proto::ParseIpv4Text(at->host)) {
        return InvalidError("\"" + std::string(text) + "\": expected [IPV4:]PORT");
    }
    return ListenAddress{at->host, at->port};
}

// Asks the socket and not the options, so a requested port 0 shows up as the port the system
// chose. Empty when no RFC 2217 socket is listening or the query fails.
std::string Bridge::ServedAddress() const {
    sockaddr_in at{};
    socklen_t len = sizeof at;
    if (!rfcListen_ || ::getsockname(rfcListen_.get(), reinterpret_cast<sockaddr*>(&at), &len) != 0) return "";
    proto::Ipv4 ip{};
    // s_addr is in network order, so its bytes already lie in dotted order; the port is a number
    // and needs ntohs.
    std::memcpy(ip.data(), &at.sin_addr.s_addr, 4);
    return proto::FormatIpv4(ip) + ":" + std::to_string(ntohs(at.sin_port));
}

// wanted_ starts as the port's present framing, so ApplyFraming sees a change only once the
// program asks for something else.
Bridge::Bridge(BridgeOptions options, ModulePort& port, Notes note)
    : options_(std::move(options)),
      port_(port),
      note_(std::move(note)),
      wanted_(port_.framing()),
      backoff_(options_.minBackoff) {}

Bridge::~Bridge() = default;

bool Bridge::Stream() const { return options_.target.stream(); }

bool Bridge::Connected() const { return connected_; }

// Gives nullopt when the port is already at these settings or the write worked, else the reason.
// wanted_ and pending_ change only after a successful write, so StateAtEnd still reports an
// unwritten change after a failure.
std::optional<std::string> Bridge::Restore(const Framing& found) {
    if (port_.framing() == found) return std::nullopt;
    note_("putting back the line settings found at start: " + Describe(port_.framing()) + " -> " + Describe(found));
    if (auto why = port_.Write(found)) return why->message;
    wanted_ = found;
    pending_ = false;
    return std::nullopt;
}

std::string Bridge::StateAtEnd() const {
    std::string s = "the module's port stays at " + Describe(port_.framing());
    if (pending_) s += "; the program's " + Describe(wanted_) + " was never written";
    return s;
}

orb::Status Bridge::Start(int stopFd) {
    if (options_.rfc2217) {
        // Never all interfaces for want of an address: this serves a serial line.
        const std::optional<proto::Ipv4> ip = proto::ParseIpv4Text(options_.rfc2217->ip);
        // Stands if the address does not parse; a failed listen replaces it, and the one check
        // below reports either.
        std::string why = "not an IPv4 address";
        if (ip) {
            net::TcpSocket l = net::ListenTcp(net::SocketAddress(*ip, options_.rfc2217->port));
            if (l.ok())
                rfcListen_ = std::move(l.socket);
            else
                why = l.failedAt == net::TcpStep::Socket ? "socket: " + Errno(l.error) : Errno(l.error);
        }
        if (!rfcListen_) {
            return InvalidError("cannot serve RFC 2217 on " + options_.rfc2217->ip + ":" +
                                std::to_string(options_.rfc2217->port) + ": " + why);
        }
    } else {
        auto pty = PseudoTerminal::Open(port_.framing(), options_.terminal);
        if (!pty) return InvalidError("cannot make a pseudo-terminal: " + pty.error().message);
        pty_.emplace(std::move(*pty));
    }
    if (auto why = OpenNet(stopFd)) return InvalidError(*why);
    return orb::Success();
}

// Module data is discarded while blocked_ is set, and also while no RFC 2217 client is there, so a
// client that connects later does not begin with old bytes.
void Bridge::Deliver(std::span<const std::uint8_t> bytes) {
    if (blocked_) return;
    if (pty_) {
        toProgram_.Append(bytes);
    } else if (rfcClient_ && server_) {
        toProgram_.Append(bytes);  // escaped as it goes out (the client may suspend the flow)
    }
}

// The directions are the program's: receive drops what it has not yet been given, transmit what
// has not yet gone to the module.
void Bridge::Purge(bool receive, bool transmit) {
    if (receive) toProgram_.Clear();
    if (transmit) toNet_.Clear();
}

// Returns the framing that holds for the program, so a caller can tell a refusal by comparing it
// with the request. With follow off that is the module's own, and for an unsupported rate the
// previous wanted_. The module's port is not written here: pending_ leaves that to Settle.
Framing Bridge::ApplyFraming(const Framing& wanted) {
    if (!options_.follow) return port_.framing();
    if (wanted == wanted_) return wanted_;
    if (!RateSupported(wanted.baudRate)) {
        note_("the module cannot run at " + std::to_string(wanted.baudRate) + " baud; the line stays at " +
              Describe(wanted_));
        return wanted_;
    }
    // What the program wrote before the change goes out in the old framing;
    // what it writes after waits until the module's port is written (Settle,
    // on the loop's next turn, so the several values of an RFC 2217 open
    // become one write, and so do changes made while the module is away).
    if (Settled() && connected_) FlushToNet(milliseconds(2000));
    wanted_ = wanted;
    blocked_ = false;
    // Going back before Settle has run cancels the write: 9600 to 19200 and back to 9600 leaves
    // pending_ false.
    pending_ = wanted_ != port_.framing();
    retrySaid_ = false;
    // The clock's epoch is in the past, so the wait left by an earlier failure no longer applies.
    retryAt_ = {};
    return wanted_;
}

void Bridge::Mend(const Framing& module) {
    // The module answered, but not as it should: sending it again cannot
    // help. The program is shown the module's settings and nothing passes
    // until it sets the line again.
    pending_ = false;
    blocked_ = true;
    toNet_.Clear();
    wanted_ = module;
    if (pty_) pty_->Revert(module);
}

// Brings the module's port to wanted_. With verify_ set it first reads the port again, and a
// difference sets pending_; a pending framing is then written. When the module gives no answer,
// the flags stay set and the step is tried again after a second, with retrySaid_ keeping the note
// from repeating. An answer that refuses the write goes to Mend, and a stop returns at once.
void Bridge::Settle() {
    if (Settled() || !options_.follow) return;
    if ((Stream() && !connected_) || Clock::now() < retryAt_) return;
    if (verify_) {
        if (auto why = port_.Refresh()) {
            if (why->stopped) return;
            if (!retrySaid_) note_(why->message + "; tried again, data held meanwhile (at most 64 KiB)");
            retrySaid_ = true;
            retryAt_ = Clock::now() + milliseconds(1000);
            return;
        }
        verify_ = false;
        retrySaid_ = false;
        if (port_.framing() != wanted_) {
            note_("the module's port is at " + Describe(port_.framing()) + ", not the program's " + Describe(wanted_));
            pending_ = true;
        }
    }
    if (pending_) {
        note_("line settings " + Describe(port_.framing()) + " -> " + Describe(wanted_) +
              ": writing the module's port");
        if (auto why = port_.Write(wanted_)) {
            if (why->stopped) return;
            if (why->answered) {
                note_(why->message + "; no data passes until the line settings are set again");
                Mend(port_.framing());
                return;
            }
            if (!retrySaid_)
                note_(why->message + "; written again when the module answers, data held meanwhile (at most 64 KiB)");
            retrySaid_ = true;
            retryAt_ = Clock::now() + milliseconds(1000);
            return;
        }
        pending_ = false;
        retrySaid_ = false;
        // A legacy module restarts after its full write: data sent before it
        // goes down would be lost, so the connection is given up now and the
        // data held until it is made again.
        if (port_.config().generation() == proto::Generation::Legacy && Stream() && net_) {
            CloseNet("the module restarts after the write");
            return;
        }
    }
    // Reached with the settings in place, so one note covers the whole outage, and the next starts
    // counting from zero.
    if (dropped_ != 0) {
        note_(std::to_string(dropped_) +
              " bytes written while the module was away or its line settings pending were dropped (at most 64 KiB "
              "are held)");
        dropped_ = 0;
    }
}

void Bridge::OnTerminalSettings() {
    pty_->KeepNotifying();
    if (!options_.follow) return;
    const Framing wanted = pty_->Wanted(wanted_);
    const Framing now = ApplyFraming(wanted);
    if (now != wanted) pty_->Revert(now);  // refused, as a serial driver refuses a rate it cannot set
}

// The master is read in packet mode: a read begins with a control byte, which is TIOCPKT_DATA
// before program bytes and otherwise a set of flags without data. That is why the buffer is one
// byte longer than kChunk.
void Bridge::OnTerminalReadable() {
    std::uint8_t buf[kChunk + 1];
    // The limit on rounds keeps a program that writes without pause from holding up the rest of
    // the loop.
    for (int round = 0; round < 4; ++round) {
        if (connected_ && toNet_.size() >= kHeldBytes) return;  // the module is slower: let the program wait
        const ssize_t n = ::read(pty_->master(), buf, sizeof buf);
        if (n <= 0) return;
        if (buf[0] != TIOCPKT_DATA) {
            // FLUSHREAD means the program's input was flushed and FLUSHWRITE its output. The bytes
            // already taken into the queues here have to go as well, or the program would still
            // get data it had discarded.
            if ((buf[0] & TIOCPKT_FLUSHREAD) != 0) toProgram_.Clear();
            if ((buf[0] & TIOCPKT_FLUSHWRITE) != 0) toNet_.Clear();
            if ((buf[0] & TIOCPKT_IOCTL) != 0) {
                OnTerminalSettings();
                if (!Settled()) return;  // the change is written before more is read
            }
            continue;
        }
        Hold(std::span(buf + 1, static_cast<std::size_t>(n - 1)));
    }
}

// End of file or a real read error ends the client. Its socket, protocol state and both outgoing
// queues go together, so the next client starts afresh; toNet_ is kept, as those bytes are for the
// module.
void Bridge::OnClientReadable() {
    std::uint8_t buf[kChunk];
    const ssize_t n = ::read(rfcClient_.get(), buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        note_("the RFC 2217 client left");
        rfcClient_.reset();
        server_.reset();
        toClient_.Clear();
        toProgram_.Clear();
        return;
    }
    std::vector<std::uint8_t> reply;
    server_->FromClient(std::span(buf, static_cast<std::size_t>(n)), reply);
    // The reply is already in protocol form, so it joins toClient_ and not toProgram_, whose bytes
    // are still to be escaped.
    toClient_.Append(reply);
}

void Bridge::OnClientConnects() {
    sockaddr_in from{};
    net::Socket client = net::AcceptTcp(rfcListen_, &from);
    if (!client) return;
    proto::Ipv4 ip{};
    std::memcpy(ip.data(), &from.sin_addr.s_addr, 4);
    const std::string who = proto::FormatIpv4(ip) + ":" + std::to_string(ntohs(from.sin_port));
    // A second client is accepted and then closed. Left in the backlog, it would keep the
    // listening socket readable and wake poll again and again.
    if (rfcClient_) {
        note_("refused RFC 2217 client " + who + ": one client at a time");
        return;  // closed as it goes out of scope
    }
    rfcClient_ = std::move(client);
    note_("RFC 2217 client " + who + " connected");
    ComPortHost& host = *this;
    server_ = std::make_unique<ComPortServer>(host, "orbtallix tty");
    toClient_.Append(server_->Greeting());
    std::vector<std::uint8_t> out;
    server_->SetCarrier(connected_, out);
    toClient_.Append(out);
}

// Sends as much as the program's side takes now; what is left stays queued, and Run then polls for
// POLLOUT. For an RFC 2217 client there are two stages: raw bytes in toProgram_ and escaped bytes
// in toClient_.
void Bridge::WriteToProgram() {
    if (pty_) {
        while (!toProgram_.empty()) {
            const ssize_t n = ::write(pty_->master(), toProgram_.data(), std::min(toProgram_.size(), kChunk));
            if (n <= 0) return;
            toProgram_.Consume(static_cast<std::size_t>(n));
        }
        return;
    }
    if (!rfcClient_) return;
    // While the client suspends the flow or toClient_ is full, bytes pile up in toProgram_, and at
    // kHeldBytes Run stops reading the module.
    if (server_ && !server_->Suspended() && !toProgram_.empty() && toClient_.size() < kHeldBytes) {
        std::vector<std::uint8_t> out;
        server_->ToClient(std::span(toProgram_.data(), toProgram_.size()), out);
        toProgram_.Clear();
        toClient_.Append(out);
    }
    while (!toClient_.empty()) {
        // MSG_NOSIGNAL makes a broken connection an error return; without it SIGPIPE could end the
        // process.
        const ssize_t n = ::send(rfcClient_.get(), toClient_.data(), std::min(toClient_.size(), kChunk), MSG_NOSIGNAL);
        if (n <= 0) return;
        toClient_.Consume(static_cast<std::size_t>(n));
    }
}

// Each turn first hands on what the last one queued, then polls, then runs the handlers. Settle
// can close the connection, so the poll set is built after it. The loop ends when stopFd reports
// an event or poll fails for a reason other than a signal.
void Bridge::Run(int stopFd) {
    enum Slot { kStop, kPty, kRfcListen, kRfcClient, kListen, kNet, kSlots };
    while (true) {
        WriteToProgram();
        Settle();
        SendToNet();
        pollfd p[kSlots]{};
        // poll skips negative descriptors and reports no events for them, so each slot keeps its
        // fixed place even when unused.
        for (auto& e : p) e.fd = -1;
        p[kStop] = {stopFd, POLLIN, 0};
        if (pty_) {
            // With no room, POLLIN is left out and the program's writes back up in the terminal.
            // While the module is away or its settings are pending, the program is read regardless
            // of the limit.
            const bool room = !connected_ || !Settled() || toNet_.size() < kHeldBytes;
            p[kPty] = {pty_->master(), static_cast<short>((room ? POLLIN : 0) | (toProgram_.empty() ? 0 : POLLOUT)), 0};
        }
        if (rfcListen_) p[kRfcListen] = {rfcListen_.get(), POLLIN, 0};
        if (rfcClient_) {
            const bool room = !connected_ || !Settled() || toNet_.size() < kHeldBytes;
            p[kRfcClient] = {rfcClient_.get(),
                             static_cast<short>((room ? POLLIN : 0) | (toClient_.empty() ? 0 : POLLOUT)), 0};
        }
        if (listener_) p[kListen] = {listener_.get(), POLLIN, 0};
        // While the program does not take what came, the module waits (its
        // socket is not even watched for a hang-up, which would wake the loop
        // at once for ever); a write from the program or its read wakes it.
        if (net_ && (connecting_ || toProgram_.size() < kHeldBytes)) {
            short events = 0;
            if (connecting_) {
                events = POLLOUT;
            } else {
                if (toProgram_.size() < kHeldBytes) events |= POLLIN;
                if (!toNet_.empty() && connected_ && Settled()) events |= POLLOUT;
            }
            p[kNet] = {net_.get(), events, 0};
        }
        // -1 waits without limit; until only shortens it, so of deadlines 250 ms and 1000 ms away
        // the 250 counts, and one already past gives 0.
        int timeout = -1;
        // A module in TcpServer mode is the side that listens, so the bridge has to connect, on a
        // timer.
        const bool waitingToRetry = options_.target.mode == proto::NetMode::TcpServer && !net_;
        const auto until = [&](Clock::time_point at) {
            const auto left = std::chrono::duration_cast<milliseconds>(at - Clock::now()).count();
            const int ms = static_cast<int>(std::max<long long>(0, left));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        };
        if (waitingToRetry) until(nextAttempt_);
        // The same condition as in Settle: with a stream target not connected it could do nothing,
        // and a retryAt_ already past would make the loop spin with timeout 0.
        if (!Settled() && (!Stream() || connected_)) until(retryAt_);
        if (::poll(p, kSlots, timeout) < 0 && errno != EINTR) return;
        if (p[kStop].revents != 0) {
            SayOverflow();  // what the last second lost
            return;
        }
        if (waitingToRetry && Clock::now() >= nextAttempt_) {
            // 0 means connected at once; EINPROGRESS leaves the outcome to a later turn, when the
            // socket becomes writable.
            const int err = StartConnect();
            if (err == 0) {
                ConnectDone();
            } else if (err != EINPROGRESS) {
                RetryLater();
            }
        }
        if (pty_ && (p[kPty].revents & POLLIN) != 0) OnTerminalReadable();
        if (rfcListen_ && (p[kRfcListen].revents & POLLIN) != 0) OnClientConnects();
        // The descriptor is compared because OnClientConnects, just above, may have set a client
        // that was not in this poll. The check on net_ below guards against the same kind of
        // change.
        if (rfcClient_ && p[kRfcClient].fd == rfcClient_.get() &&
            (p[kRfcClient].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            OnClientReadable();
        }
        if (listener_ && (p[kListen].revents & POLLIN) != 0) OnModuleConnects();
        if (net_ && p[kNet].fd == net_.get() && p[kNet].revents != 0) {
            if (connecting_) {
                // A pending connect wakes poll on success and on failure alike, so the socket's
                // error decides which it was.
                if (net::ConnectError(net_) == 0) {
                    ConnectDone();
                } else {
                    RetryLater();
                }
            } else if ((p[kNet].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                OnNetReadable();
            }
        }
    }
}

}  // namespace orb::serial
