// The simulator's two logs on loopback: every request received, and every
// reply as sent with the wall-clock time a bench compares with its own.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "sim/server.h"

namespace orb::test {
namespace {

// Starts a simulator with both logs switched on, sends it one search over UDP and compares the
// files with what was really received. Lines reads a log back without its blank lines, and
// EpochMicros supplies the wall-clock times that each logged time must lie between. The server has
// to be stopped before the files are read, as only then are they complete.
std::vector<std::string> Lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The system clock and not the steady one, because the result is compared with times the server
// wrote to its log.
long long EpochMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(SimServerLogs, EachReplyIsLoggedAsSentWithTheWallClockBeforeItsArrival) {
    // The process id keeps test programs running at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("orbsimlog." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    options.logPath = (dir / "received.log").string();
    options.sentLogPath = (dir / "sent.log").string();
    sim::Behaviour spread;
    spread.jitterMs = 30;  // the three answers leave at different times
    sim::SimServer server(sim::Simulator(sim::MakeModules(7, 3, 0), spread), options);
    std::string error;
    ASSERT_EQ(server.Start(error), 0) << error;

    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    // Ends a recv after five seconds, so a lost answer fails the test instead of blocking it.
    timeval deadline{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &deadline, sizeof deadline);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const proto::ConfigFrame request = proto::BuildSearchRequest(proto::Generation::Current);
    // Taken before the request leaves, which makes it a lower bound for every reply's logged time.
    const long long before = EpochMicros();
    ASSERT_EQ(
        ::sendto(fd, request.bytes().data(), request.bytes().size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(request.bytes().size()));
    // Each answer as it arrived, with the wall clock just after.
    std::vector<std::pair<std::string, long long>> arrived;
    for (int i = 0; i < 3; ++i) {
        // Sixteen bytes more than a frame, so an answer that is too long shows up in the
        // comparison instead of being cut to the right size.
        std::uint8_t buffer[proto::kFrameSize + 16];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "answer " << i;
        arrived.emplace_back(sim::HexLine(buffer, static_cast<std::size_t>(n)), EpochMicros());
    }
    ::close(fd);
    server.Stop();  // the logs are closed, complete

    EXPECT_EQ(Lines(dir / "received.log"),
              std::vector<std::string>{sim::HexLine(request.bytes().data(), request.bytes().size())});
    const auto sent = Lines(dir / "sent.log");
    // Must hold before the loop below uses one index for both lists.
    ASSERT_EQ(sent.size(), arrived.size());
    std::set<std::string> macs;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        std::istringstream line(sent[i]);
        long long at = 0;
        std::string hex;
        // A line is the time in microseconds, a space and the datagram in hex.
        line >> at >> hex;
        EXPECT_EQ(hex, arrived[i].first) << "reply " << i << ": logged in the order sent, as sent";
        EXPECT_GE(at, before) << "reply " << i;
        EXPECT_LE(at, arrived[i].second) << "reply " << i << ": the time is taken before the send";
        // Two hex digits per byte: the offset is doubled, and twelve digits are the six bytes of
        // the MAC.
        macs.insert(hex.substr(2 * proto::kTargetMacOffset, 12));
    }
    EXPECT_EQ(macs.size(), 3u) << "one answer from each module";
    // Skipped when an ASSERT has ended the test, which leaves the logs behind for a look.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orb::test
