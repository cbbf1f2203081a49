// Socket plumbing of the transaction engine: binding so that both unicast
// and broadcast replies reach the socket while the request still leaves from
// the chosen adapter, sending from that adapter, and one bounded receive.
// The simulator sends its replies with SendFrom too. Every function returns
// the system's errno (0: success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "net/socket.h"

struct sockaddr_in;

namespace orb::net::detail {

// A datagram socket in `out` (close-on-exec; Winsock started where it must be).
int CreateUdpSocket(Socket& out);
void SetReceiveTimeout(int fd, int milliseconds);  // failure ignored
void AllowBroadcast(int fd);                       // failure ignored
void EnlargeReceiveBuffer(int fd, int bytes);      // failure ignored
int ReceiveBufferSize(int fd);                     // SO_RCVBUF as the kernel reports it; 0 unknown

// Linux: hostIp must be one of the host's addresses (EADDRNOTAVAIL otherwise,
// also for text that is no address); the socket is then bound to the wildcard
// address so that datagrams to 255.255.255.255 arrive too, pinned to the
// interface when the system permits (SO_BINDTODEVICE) and asked to report the
// arrival interface. Elsewhere: bound to hostIp itself.
int BindTransactionSocket(int fd, const std::string& hostIp, const std::string& ifname, std::uint16_t port);

std::uint16_t LocalPort(int fd);

// The simulated modules' socket, bound to bindIp:port: broadcast allowed, a
// send buffer for thousands of answers in a burst, each arrival's interface
// reported (Linux), and receives that never wait (Windows: non-blocking, as
// its recvfrom has no per-call flag). 0 or the error, the step in failedAt.
enum class ModuleSocketStep { Socket, Address, Bind };
int OpenModuleSocket(Socket& out, const std::string& bindIp, std::uint16_t port, ModuleSocketStep& failedAt);

// The system's words for an error number of these calls.
std::string ErrorText(int error);

// The error a bind gives when another socket holds the port.
bool AddressInUse(int error);

// The destination in network byte order; false when the text is no address.
bool ParseIpv4(const std::string& text, std::uint32_t& networkOrder);

// How a send may wait. A unicast to a neighbour that answers no ARP is held
// by the kernel, charged to the socket, for about 3 s: a sweep of many such
// addresses fills the send buffer, and a waiting send would then block the
// whole exchange. A sweep never waits; what it could not send it counts.
enum class SendWait { Block, Never };

// Sends from the source address (network byte order) out of interface
// ifindex; 0 for either leaves it to routing.
int SendFrom(int fd, std::uint32_t source, int ifindex, const sockaddr_in& to, std::span<const std::uint8_t> data,
             SendWait wait = SendWait::Block);
// Sends from hostIp out of interface ifindex (0: chosen by routing).
int SendDatagram(int fd, const std::string& hostIp, int ifindex, std::uint32_t destination, std::uint16_t port,
                 std::span<const std::uint8_t> data, SendWait wait = SendWait::Block);
// An error that concerns one destination, not the socket: the send buffer
// full (of datagrams waiting for a neighbour), a host or network that cannot
// be reached. A sweep goes on past it.
bool IsDestinationSendError(int error);

enum class ReceiveStatus { Datagram, Timeout, Woken, Error };

struct Received {
    ReceiveStatus status = ReceiveStatus::Timeout;
    std::size_t length = 0;  // bytes stored (Datagram)
    int error = 0;           // errno (Error)
    // Datagram: it was longer than the buffer and its rest is gone (EMSGSIZE,
    // WSAEMSGSIZE). Any host can send one; it is junk for the caller to
    // drop, never a reason to stop listening.
    bool truncated = false;
    std::size_t index = 0;  // Datagram, Error: which of the sockets waited on (ReceiveAny)
};

// One socket of those a wait listens on, with the interface its datagrams
// must have arrived on (0: any).
struct Listened {
    int fd = -1;
    int ifindex = 0;
};

// Waits up to timeoutMs for one datagram on fd, or for wakeFd to become
// readable. Datagrams that arrived on another interface than ifindex (when
// ifindex is not 0) are dropped without ending the wait.
Received ReceiveDatagram(int fd, int wakeFd, int timeoutMs, int ifindex, std::span<std::uint8_t> buffer);
// The same over several sockets at once (at most 64): one wait, the first
// datagram on any of them, its socket's position in `index`. When several are
// readable the search starts at `first` (mod the count), so that a busy
// socket cannot keep another's datagrams waiting.
Received ReceiveAny(std::span<const Listened> sockets, int wakeFd, int timeoutMs, std::span<std::uint8_t> buffer,
                    std::size_t first = 0);

// True when fd is readable now (a wake descriptor that fired); no wait.
bool ReadableNow(int fd);

}  // namespace orb::net::detail
