// The UDP transaction engine: one request frame sent once from the chosen
// adapter, the replies handed one by one to a reply handler on a worker
// thread, until the handler is done, the modules fall silent (four receive
// time-outs after the last answer the handler used) or the socket fails.
// The worker runs one transaction through the shared Exchange loop.
// Plain C++: no Qt here.
//
// Threads. The owner (the UI thread) calls every member function. The request
// frame, the handler and the trace hook are written by the owner only while
// Busy() is false; from Start() until the worker clears busy,
// only the worker touches the frame and the socket. The busy flag is the
// hand-over (release on one side, acquire on the other).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/adapters.h"
#include "net/exchange.h"
#include "net/waker.h"
#include "protocol/frame.h"

namespace orb::net {

// Debug trace lines ("7" per worker, the "ip:...\t\tmac: ..." line per bind).
using TraceHook = std::function<void(const std::string& line)>;

struct EngineConfig {  // production defaults; tests point it at loopback
    std::string destinationIp = "255.255.255.255";
    std::uint16_t destinationPort = kModulePort;
    std::uint16_t localPort = kHostPort;  // 0: any free port (tests)
    int receiveTimeoutMs = 500;
    int timeoutsToEnd = 4;
    // Room for a burst of answers (about 1 KiB each in the kernel), so that
    // thousands of modules answering within 200 ms are not dropped while the
    // worker waits for the CPU. Capped by the system unless privileged;
    // 0 keeps the system's default.
    int receiveBufferBytes = 4 << 20;
};

// Facts about the request that ended, for the host's follow-up (chain the
// second search pass, "Searching Finished!"). What to enable again is the
// front end's to remember.
struct TransactionEnd {
    bool search;        // command 4
    bool current;       // signature "VQ5580_CFG_FLAG"
    bool legacySearch;  // search and not current
};

class TransactionHost {  // implemented by the GUI (queues to the UI thread) and by tests
public:
    virtual ~TransactionHost() = default;
    // "socket error : %d", "bind error : %d", "sendto error : %d",
    // "recvfrom error : %d" with the system's errno (English-only texts).
    // Called on the owner thread from OpenSocket, on the worker otherwise.
    virtual void ReportStatus(std::string message) = 0;
    // On the worker, after the socket was closed, the frame cleared and busy
    // cleared, so a new transaction may start at once. Not called for a
    // transaction ended by StopAndJoin (the owner is going away).
    virtual void TransactionEnded(const TransactionEnd& end) = 0;
};

class TransactionEngine {  // one per main window; holds the transaction state
public:
    explicit TransactionEngine(TransactionHost& host, EngineConfig cfg = {});
    ~TransactionEngine();  // stops and joins a running worker (within a second)

    TransactionEngine(const TransactionEngine&) = delete;
    TransactionEngine& operator=(const TransactionEngine&) = delete;

    bool Busy() const { return busy_.load(std::memory_order_acquire); }

    // The chosen adapter: hostIp (dotted text, at most 15 characters kept),
    // hostMac (first 6 bytes), interface name and index for the socket.
    // Safe from any thread; a socket already open keeps its binding until
    // it is closed.
    void StoreAdapter(const Adapter& adapter);
    void ClearAdapter();
    std::string HostIp() const;
    proto::Mac HostMac() const;  // readable by handlers on the worker

    // 0 when the socket is open (also when it already was), -1 on failure
    // after host.ReportStatus("socket error : %d" / "bind error : %d").
    // Refused (-1, no message) while a transaction runs.
    int OpenSocket();
    // Refuses (returns false, socket untouched) while a transaction runs: the
    // worker owns the socket then, and closes it itself at the end. Callers
    // defer an adapter change until Busy() is false.
    bool CloseSocket();
    bool SocketOpen() const { return socket_.load(std::memory_order_acquire) != -1; }
    std::uint16_t BoundPort() const { return boundPort_.load(std::memory_order_acquire); }  // 0: closed

    proto::ConfigFrame& RequestFrame() { return frame_; }  // owner, only while !Busy()
    void SetTraceHook(TraceHook hook);  // owner, only while !Busy()

    // false when busy or without a handler; otherwise raises busy and starts
    // the worker, which sends RequestFrame() once to the destination.
    // Handler results: see HandlerResult.
    bool Start(ReplyHandler handler);
    // Window closing: the worker stops after its current receive (at once
    // when waiting) and is joined; the state is left idle.
    void StopAndJoin();

    const EngineConfig& Config() const { return cfg_; }
    // Every datagram sent and received, on the worker (captures). Owner, only while !Busy().
    void SetTap(Tap tap);

private:
    struct AdapterSlot {
        std::string hostIp;
        proto::Mac hostMac{};
        std::string name;
        int ifindex = 0;
    };

    void Run();
    void EndTransaction(const TransactionEnd& end, bool stopped);
    void Trace(const std::string& line) const;
    AdapterSlot AdapterSnapshot() const;

    TransactionHost& host_;
    const EngineConfig cfg_;

    mutable std::mutex adapterMutex_;
    AdapterSlot adapter_;

    std::atomic<int> busy_{0};
    std::atomic<int> socket_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<std::uint16_t> boundPort_{0};
    int boundIfindex_ = 0;  // arrival filter of the open socket, handed over with it
    std::string boundIp_;   // source address of the open socket, handed over with it
    std::uint32_t destination_ = 0;       // network byte order
    Waker waker_;  // wakes a waiting worker on stop

    proto::ConfigFrame frame_;
    ReplyHandler handler_;
    TraceHook trace_;
    Tap tap_;
    std::thread worker_;  // joined by the next Start (it has ended or is ending) or by StopAndJoin
};

}  // namespace orb::net
