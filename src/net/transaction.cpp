/*
 * Runs one request at a time on a worker thread and tells the host when it ends. The owner stores
 * an adapter, opens the socket and fills the frame; Start then raises busy_ and launches Run,
 * which passes socket, frame and handler to an Exchange. EndTransaction closes the socket and
 * empties the frame, so both must be set up again before the next Start. The adapter slot has its
 * own mutex; the other plain members rely on busy_ for their hand-over.
 */
#include "net/transaction.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "net/udp_socket.h"

namespace orb::net {

namespace {

// The format must hold exactly one %d. The longest text used here takes 17 characters plus at most
// 11 for the number, well within the 64 bytes.
std::string Formatted(const char* format, int code) {
    char text[64];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

}  // namespace

TransactionEngine::TransactionEngine(TransactionHost& host, EngineConfig cfg) : host_(host), cfg_(std::move(cfg)) {
    // An unparsable destination makes every send fail with its message.
    if (!detail::ParseIpv4(cfg_.destinationIp, destination_)) destination_ = 0xFFFFFFFFu;
}

TransactionEngine::~TransactionEngine() {
    // The join comes first: CloseSocket refuses while busy_ is up, and the worker uses the members
    // about to be destroyed.
    StopAndJoin();
    CloseSocket();
}

void TransactionEngine::StoreAdapter(const Adapter& adapter) {
    std::lock_guard lock(adapterMutex_);
    adapter_ = AdapterSlot{};
    // The address is kept as a 16-byte zero-terminated text.
    adapter_.hostIp = adapter.ipv4.substr(0, 15);
    // The slot was reset above, so a shorter hardware address leaves zeros in the remaining bytes.
    for (std::size_t i = 0; i < adapter_.hostMac.size() && i < adapter.hardwareAddress.size(); ++i)
        adapter_.hostMac[i] = adapter.hardwareAddress[i];
    adapter_.name = adapter.name;
    adapter_.ifindex = adapter.ifindex;
}

void TransactionEngine::ClearAdapter() {
    std::lock_guard lock(adapterMutex_);
    adapter_ = AdapterSlot{};
}

std::string TransactionEngine::HostIp() const { return AdapterSnapshot().hostIp; }
proto::Mac TransactionEngine::HostMac() const { return AdapterSnapshot().hostMac; }

// Copies the whole slot under one lock, so address, name and index belong to the same adapter and
// no lock is held during socket calls.
TransactionEngine::AdapterSlot TransactionEngine::AdapterSnapshot() const {
    std::lock_guard lock(adapterMutex_);
    return adapter_;
}

void TransactionEngine::SetTraceHook(TraceHook hook) {
    if (!Busy()) trace_ = std::move(hook);
}

void TransactionEngine::Trace(const std::string& line) const {
    if (trace_) trace_(line);
}

int TransactionEngine::OpenSocket() {
    if (Busy()) return -1;  // the worker owns the socket until it ends
    if (SocketOpen()) return 0;

    int fd = -1;
    if (int err = detail::CreateUdpSocket(fd)) {
        host_.ReportStatus(Formatted("socket error : %d", err));
        return -1;
    }
    detail::SetReceiveTimeout(fd, cfg_.receiveTimeoutMs);
    if (cfg_.receiveBufferBytes > 0) detail::EnlargeReceiveBuffer(fd, cfg_.receiveBufferBytes);

    const AdapterSlot a = AdapterSnapshot();
    char line[100];
    std::snprintf(line, sizeof line, "ip:%s\t\tmac: %02X:%02X:%02X:%02X:%02X:%02X", a.hostIp.c_str(), a.hostMac[0],
                  a.hostMac[1], a.hostMac[2], a.hostMac[3], a.hostMac[4], a.hostMac[5]);
    Trace(line);

    if (int err = detail::BindTransactionSocket(fd, a.hostIp, a.name, cfg_.localPort)) {
        detail::CloseFd(fd);
        host_.ReportStatus(Formatted("bind error : %d", err));
        return -1;
    }
    detail::AllowBroadcast(fd);

    // Written before the release store of socket_, so a thread that sees the descriptor through an
    // acquire load also sees the address, interface and port that go with it.
    boundIp_ = a.hostIp;
    boundIfindex_ = a.ifindex;
    boundPort_.store(detail::LocalPort(fd), std::memory_order_release);
    socket_.store(fd, std::memory_order_release);
    return 0;
}

bool TransactionEngine::CloseSocket() {
    if (Busy()) return false;
    int fd = socket_.exchange(-1, std::memory_order_acq_rel);
    detail::CloseFd(fd);
    boundPort_.store(0, std::memory_order_release);
    return true;
}

bool TransactionEngine::Start(ReplyHandler handler) {
    if (!handler) return false;
    int idle = 0;
    // Only one caller can change 0 to 1; the loser leaves without touching the handler. From here
    // on each failing path has to lower busy_ again.
    if (!busy_.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) return false;
    // The previous worker has cleared busy; at most it is returning from
    // TransactionEnded, so this join is short.
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {  // Start from TransactionEnded
            busy_.store(0, std::memory_order_release);
            return false;
        }
        worker_.join();
    }
    handler_ = std::move(handler);
    stop_.store(false, std::memory_order_release);
    // A wake left over from an earlier stop would otherwise rouse the new worker.
    waker_.Drain();
    try {
        worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        handler_ = nullptr;
        busy_.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void TransactionEngine::StopAndJoin() {
    // The flag goes up before the wake, so the woken worker finds it set. It stays up until the
    // next Start.
    stop_.store(true, std::memory_order_release);
    waker_.Wake();
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
    waker_.Drain();
}

void TransactionEngine::SetTap(Tap tap) {
    if (!Busy()) tap_ = std::move(tap);
}

void TransactionEngine::Run() {
    Trace("7");

    // Facts of the request, noted before anything is sent.
    TransactionEnd end{};
    end.current = frame_.signature() == proto::kCurrentSignature;
    end.search = frame_.command() == static_cast<std::uint8_t>(proto::Command::Search);
    end.legacySearch = end.search && !end.current;

    bool stopped = false;
    Exchange exchange(Link{socket_.load(std::memory_order_acquire), boundIp_, boundIfindex_, destination_,
                           cfg_.destinationPort, waker_.Handle()},
                      1);
    exchange.SetTap(tap_);
    Transaction t;
    t.request = frame_;
    t.handler = std::move(handler_);
    // With the defaults, 500 ms * 4 gives 2000 ms of silence. The cast precedes the
    // multiplication, so large settings do not overflow int.
    t.quiet = std::chrono::milliseconds(static_cast<long long>(cfg_.receiveTimeoutMs) * cfg_.timeoutsToEnd);
    t.hearsAll = true;  // every datagram goes to the handler, whoever it names
    t.ended = [&](EndReason why, int error) {
        if (why == EndReason::SendError) host_.ReportStatus(Formatted("sendto error : %d", error));
        if (why == EndReason::ReceiveError) host_.ReportStatus(Formatted("recvfrom error : %d", error));
        if (why == EndReason::Stopped) stopped = true;
    };
    exchange.Add(std::move(t));
    exchange.Run();
    // A stop may arrive while the exchange is ending for another reason; the flag catches it, and
    // the host then gets no TransactionEnded.
    if (stop_.load(std::memory_order_acquire)) stopped = true;
    EndTransaction(end, stopped);
}

void TransactionEngine::EndTransaction(const TransactionEnd& facts, bool stopped) {
    const TransactionEnd end = facts;

    detail::CloseFd(socket_.exchange(-1, std::memory_order_acq_rel));
    boundPort_.store(0, std::memory_order_release);
    frame_.clear();
    handler_ = nullptr;  // drop what the handler holds before handing back
    // Lowered last, as its release hands socket, frame and handler back. Another thread may call
    // Start from here on, so only the local copy and host_ are used below. That Start joins this
    // thread and waits until TransactionEnded returns.
    busy_.store(0, std::memory_order_release);

    if (!stopped) host_.TransactionEnded(end);
}

}  // namespace orb::net
