// The bridge between a program (a pseudo-terminal, or an RFC 2217 client)
// and a module's serial port over the network, in the port's mode:
//   TCP SERVER  the module listens: connect to its IP and local port, and
//               reconnect with a backoff from 0.2 s to 2 s when it drops;
//   TCP CLIENT  the module connects: listen on its destination port here;
//   UDP SERVER  datagrams to the module's local port;
//   UDP CLIENT  datagrams from the module on its destination port.
// Data the program writes while the module is away is held up to 64 KiB,
// then the oldest is dropped and counted. The line settings the program asks
// for are the ones the bridge keeps: written to the module before any later
// data passes, written again while the module does not answer, and after
// every reconnect the module's port is read and mended when it holds other
// settings. POSIX only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/data_tap.h"
#include "serial/com_port.h"
#include "serial/data_path.h"
#include "serial/framing.h"
#include "serial/module_port.h"
#include "serial/pty.h"

namespace orb::serial {

inline constexpr std::size_t kHeldBytes = 64 * 1024;

// Where an RFC 2217 server listens: "[IPV4:]PORT", 127.0.0.1 by default.
struct ListenAddress {
    std::string ip = "127.0.0.1";
    std::uint16_t port = 0;
};
orb::Result<ListenAddress> ParseListenAddress(std::string_view text);

struct BridgeOptions {
    client::DataTarget target;             // the port's network side, checked (client::DataTargetOf)
    bool follow = true;                    // write the program's framing to the module
    std::optional<ListenAddress> rfc2217;  // served instead of a terminal
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds minBackoff{200}, maxBackoff{2000};
    net::DataTap tap;    // the data both ways (--pcap: a capture, beside the configuration frames)
    PtyAccess terminal;  // the terminal's group and mode
};

// A FIFO of bytes that never moves more than it must.
class ByteQueue {
public:
    std::size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    const std::uint8_t* data() const { return buf_.data() + head_; }
    void Append(std::span<const std::uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
    void Consume(std::size_t n);
    // Keeps the newest `limit` bytes; returns how many were dropped.
    std::size_t Trim(std::size_t limit);
    void Clear() { buf_.clear(), head_ = 0; }

private:
    std::vector<std::uint8_t> buf_;
    std::size_t head_ = 0;
};

class Bridge : private ComPortHost {
public:
    Bridge(BridgeOptions options, ModulePort& port, Notes note);
    ~Bridge() override;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The terminal or the RFC 2217 listener, and the first connection to the
    // module. The reason when either fails (the command then ends with 1).
    // A readable `stopFd` ends the first connection's wait ("interrupted ...").
    orb::Status Start(int stopFd = -1);
    // The terminal's path (empty with RFC 2217).
    std::string TerminalPath() const { return pty_ ? pty_->path() : std::string(); }
    // The RFC 2217 server's address with the port it got ("127.0.0.1:4000").
    std::string ServedAddress() const;
    // Passes data until `stopFd` becomes readable.
    void Run(int stopFd);
    // What the module's port holds as the bridge ends ("the module's port
    // stays at 19200 8N1"), and a change still pending that was not written.
    std::string StateAtEnd() const;
    // Writes `found` (the settings the module had at start) back to its port
    // when they differ; the reason when it did not take them.
    std::optional<std::string> Restore(const Framing& found);

private:
    // ComPortHost
    Framing CurrentFraming() const override { return wanted_; }
    Framing ApplyFraming(const Framing& wanted) override;
    void Data(std::span<const std::uint8_t> bytes) override { Hold(bytes); }
    void Purge(bool receive, bool transmit) override;

    bool Stream() const;
    bool Connected() const;
    void Hold(std::span<const std::uint8_t> bytes);
    // Brings the module's port to the program's settings when it can be
    // reached: read again after a reconnect, written when it differs. Data
    // towards the module waits until it is done.
    void Settle();
    bool Settled() const { return !pending_ && !verify_; }
    void Mend(const Framing& module);
    void Deliver(std::span<const std::uint8_t> bytes);
    void OnTerminalReadable();
    void OnTerminalSettings();
    void OnClientReadable();
    void OnClientConnects();
    void OnModuleConnects();
    void OnNetReadable();
    void SendToNet();
    void FlushToNet(std::chrono::milliseconds within);
    void WriteToProgram();
    void Record(net::Direction d, std::span<const std::uint8_t> bytes);
    void SetConnected(bool on, const std::string& why);
    // 0 when connected at once, EINPROGRESS while it goes on, else the error.
    int StartConnect();
    void RetryLater();
    void ConnectDone();
    void CloseNet(const std::string& why);
    std::optional<std::string> OpenNet(int stopFd);
    void SizeDatagramBuffer();
    void CountOverflow(std::uint32_t total);
    void SayOverflow();

    BridgeOptions options_;
    ModulePort& port_;
    Notes note_;
    std::optional<PseudoTerminal> pty_;
    net::Socket rfcListen_, rfcClient_;
    std::unique_ptr<ComPortServer> server_;
    net::Socket listener_;  // TCP CLIENT: the module connects here
    net::Socket net_;       // the connection or the datagram socket
    bool connecting_ = false, connected_ = false, everConnected_ = false, blocked_ = false;
    Framing wanted_;          // the program's line settings
    bool pending_ = false;    // wanted_ is still to be written
    bool verify_ = false;     // reconnected: the module's port is to be read again
    bool retrySaid_ = false;  // the first failed attempt of a pending change was said
    std::chrono::steady_clock::time_point retryAt_{};
    std::uint32_t overflowSeen_ = 0;  // the kernel's drop count (SO_RXQ_OVFL) as last seen
    std::uint64_t overflowLost_ = 0;  // not said yet
    std::chrono::steady_clock::time_point overflowSaidAt_{};
    std::chrono::steady_clock::time_point nextAttempt_{};
    std::chrono::milliseconds backoff_{};
    std::size_t dropped_ = 0;
    ByteQueue toNet_, toProgram_, toClient_;
    net::DataFlow flow_;  // the live connection's addresses, for the tap
};

}  // namespace orb::serial
