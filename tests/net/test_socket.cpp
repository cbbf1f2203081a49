// The one socket owner: every way a descriptor changes hands closes it
// exactly once, and no failed set-up (TCP or UDP) leaves one open.
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "net/link.h"
#include "net/socket.h"
#include "net/socket_address.h"
#include "net/tcp.h"
#include "net/udp_socket.h"

namespace orb::test {
namespace {

// Checks descriptor ownership by counting and probing real descriptors of the test process. The
// helpers open loopback sockets, read back the ports the kernel chose, and compare the number of
// open descriptors before and after each action. Two tests work on net::Socket alone: one drives a
// table of hand-overs, the other reuses a closed number to expose a late second close. The other
// two go through the TCP, link and simulator set-up calls, first failing, then succeeding. The
// count covers the whole process, so nothing else may open or close a descriptor between two
// counts that are compared.
int OpenCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n - 1;  // the directory's own descriptor
}

// Asks only whether the number is in use now; a number closed and given out again also counts as
// open.
bool IsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; }

int NewDescriptor() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// Port 0 lets the kernel pick a free port at bind; PortOf then reads which one it was.
sockaddr_in Loopback(std::uint16_t port) { return net::SocketAddress({127, 0, 0, 1}, port); }

std::uint16_t PortOf(const net::Socket& s) { return net::detail::LocalPort(s.get()); }

// Each way a socket changes hands: who holds the descriptor afterwards
// (nobody: it is closed, unless released to the caller).
TEST(Socket, EveryHandOverLeavesOneOwnerOrNone) {
    struct Case {
        const char* name;
        // Returns the socket that owns the descriptor afterwards, or nullopt if none does; only
        // the release case sets the int.
        std::function<std::optional<net::Socket>(net::Socket&, int& released)> act;
        bool open;  // the descriptor is still open afterwards
    };
    const Case cases[] = {
        {"destroyed",
         [](net::Socket& s, int&) -> std::optional<net::Socket> {
             { net::Socket gone = std::move(s); }
             // The inner scope has already ended here, so the destructor of the temporary owner
             // has run before the caller checks the descriptor.
             return std::nullopt;
         },
         false},
        {"reset",
         [](net::Socket& s, int&) -> std::optional<net::Socket> {
             s.reset();
             return std::nullopt;
         },
         false},
        {"moved into another",
         [](net::Socket& s, int&) -> std::optional<net::Socket> { return net::Socket(std::move(s)); }, true},
        {"moved onto one that held another",
         [](net::Socket& s, int&) -> std::optional<net::Socket> {
             net::Socket other(NewDescriptor());
             // Noted before the assignment, since afterwards other.get() gives the descriptor
             // taken from s.
             const int old = other.get();
             other = std::move(s);
             EXPECT_FALSE(IsOpen(old)) << "the overwritten descriptor stays open";
             return other;
         },
         true},
        {"moved onto itself",
         [](net::Socket& s, int&) -> std::optional<net::Socket> {
             net::Socket& alias = s;
             // A move assignment that closed its own descriptor before taking the source's would
             // lose it here; s must still hold it for the return below.
             s = std::move(alias);
             return std::move(s);
         },
         true},
        {"released",
         [](net::Socket& s, int& released) -> std::optional<net::Socket> {
             released = s.release();
             return std::nullopt;
         },
         true},
    };
    for (const Case& c : cases) {
        // Taken before the descriptor is opened, so the final comparison also requires that this
        // one is gone.
        const int before = OpenCount();
        const int fd = NewDescriptor();
        ASSERT_GE(fd, 0);
        int released = -1;
        {
            net::Socket s(fd);
            std::optional<net::Socket> holder = c.act(s, released);
            // The optional stores a Socket of its own, so its address never equals that of s and
            // the expected value is -1 in each case, self-move included, because that case moves s
            // out on return.
            EXPECT_EQ(s.get(), holder && &*holder == &s ? fd : -1) << c.name << ": the source still names it";
            EXPECT_EQ(IsOpen(fd), c.open) << c.name;
            if (holder) {
                EXPECT_EQ(holder->get(), fd) << c.name;
            }
        }
        // No Socket owns a released number any more, so leaving the scope above did not close it
        // and the test has to.
        if (released >= 0) {
            EXPECT_EQ(released, fd) << c.name;
            EXPECT_TRUE(IsOpen(fd)) << c.name << ": a released descriptor is the caller's";
            ::close(released);
        }
        EXPECT_FALSE(IsOpen(fd)) << c.name;
        EXPECT_EQ(OpenCount(), before) << c.name;
    }
}

// Closed once and only once: a moved-from or reset socket, destroyed later,
// must not close the descriptor that took its old number.
TEST(Socket, AMovedFromOrResetSocketClosesNothingLater) {
    const int fd = NewDescriptor();
    ASSERT_GE(fd, 0);
    // Held in optionals so that each destructor can be run at a chosen moment, after the number
    // has been reused.
    std::optional<net::Socket> movedFrom(std::in_place, fd);
    std::optional<net::Socket> owner(std::in_place, std::move(*movedFrom));
    // Resets the Socket inside the optional and closes fd; owner.reset() further down destroys the
    // Socket itself.
    owner->reset();
    owner->reset();  // twice: still one close
    const int reused = NewDescriptor();
    ASSERT_EQ(reused, fd) << "the lowest free number is given again";
    movedFrom.reset();
    owner.reset();
    EXPECT_TRUE(IsOpen(reused));
    ::close(reused);
}

// A set-up that fails says why and leaves no descriptor behind.
TEST(Socket, AFailedSetUpLeavesNothingOpen) {
    // These sockets stay open for the whole test: they keep their ports occupied, and they are
    // part of both counts of each case.
    net::TcpSocket taken = net::ListenTcp(Loopback(0));
    ASSERT_TRUE(taken.ok());
    const std::uint16_t takenPort = PortOf(taken.socket);
    net::Socket udpTaken;
    ASSERT_EQ(net::detail::CreateUdpSocket(udpTaken), 0);
    ASSERT_EQ(net::detail::BindTransactionSocket(udpTaken.get(), "127.0.0.1", "", 0), 0);
    const std::uint16_t udpPort = PortOf(udpTaken);
    // A free port nobody listens on: bound, never listening.
    net::Socket closedPort(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(::bind(closedPort.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    const std::uint16_t refusing = PortOf(closedPort);

    struct Case {
        const char* name;
        std::function<int()> attempt;  // the error it gave
        int expected;
    };
    // From a block reserved for documentation, so the host is not expected to have it; here it
    // serves as the local end of a connect.
    const sockaddr_in notOurs = net::SocketAddress({192, 0, 2, 1}, 0);
    const Case cases[] = {
        {"listen on a port taken", [&] { return net::ListenTcp(Loopback(takenPort)).error; }, EADDRINUSE},
        {"listen on an address not ours",
         [&] {
             // The returned temporary is destroyed once its error is read, before the descriptors
             // are counted again.
             return net::ListenTcp(net::SocketAddress({192, 0, 2, 1}, 4000)).error;
         },
         EADDRNOTAVAIL},
        {"connect to a port nobody listens on",
         [&] { return net::ConnectTcp(Loopback(refusing), std::chrono::seconds(5)).error; }, ECONNREFUSED},
        {"connect from an address not ours", [&] { return net::StartConnect(Loopback(takenPort), &notOurs).error; },
         EADDRNOTAVAIL},
        {"link on a port taken",
         [&] {
             net::LinkOptions o = LoopbackConfig(50000);
             // The clash is on the local port; the port given to LoopbackConfig is only the
             // destination, and nothing is sent.
             o.localPort = udpPort;
             return net::OpenLink(LoopbackAdapter(), o).error;
         },
         EADDRINUSE},
        {"simulator on a port taken",
         [&] {
             net::Socket s;
             net::detail::ModuleSocketStep step{};
             const int err = net::detail::OpenModuleSocket(s, "127.0.0.1", udpPort, step);
             // The errno alone does not tell which step failed; this pins it to the bind.
             EXPECT_EQ(step, net::detail::ModuleSocketStep::Bind);
             return err;
         },
         EADDRINUSE},
    };
    for (const Case& c : cases) {
        const int before = OpenCount();
        EXPECT_EQ(c.attempt(), c.expected) << c.name;
        EXPECT_EQ(OpenCount(), before) << c.name;
    }
}

// The TCP set-up end to end on loopback: a connection made within its time,
// accepted with its peer, and both ends closed by their owners.
TEST(Socket, AConnectionIsMadeAcceptedAndClosedByItsOwners) {
    const int before = OpenCount();
    {
        net::TcpSocket listener = net::ListenTcp(Loopback(0));
        ASSERT_TRUE(listener.ok()) << listener.error;
        // Connecting before anyone accepts works in one thread, because the kernel completes the
        // handshake for a listening socket and queues the connection.
        net::TcpSocket client = net::ConnectTcp(Loopback(PortOf(listener.socket)), std::chrono::seconds(5));
        ASSERT_TRUE(client.ok()) << client.error;
        ASSERT_TRUE(net::WaitReadable(listener.socket, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
        sockaddr_in from{};
        net::Socket accepted = net::AcceptTcp(listener.socket, &from);
        ASSERT_TRUE(accepted.valid());
        // The peer address arrives in network byte order; matching the client's own port shows
        // that this is the client's connection.
        EXPECT_EQ(ntohs(from.sin_port), PortOf(client.socket));
        // With the queue empty this call has to return at once; an accept that blocked would hang
        // the test.
        EXPECT_FALSE(net::AcceptTcp(listener.socket).valid()) << "nothing else waits";
        // The listener, the client and the accepted socket, one descriptor each.
        EXPECT_EQ(OpenCount(), before + 3);
    }
    EXPECT_EQ(OpenCount(), before);
}

}  // namespace
}  // namespace orb::test
