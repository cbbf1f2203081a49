// Search through the operations library: both passes, each module once, and
// the quiet period that only new answers prolong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "client_fixture.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"

namespace orb::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using proto::Generation;

// The list a front end keeps while rows arrive from several adapters: a
// module heard on two adapters is reachable both ways, so it is a row on each.
TEST(SearchRowsList, AModuleIsListedOncePerAdapterItAnsweredOn) {
    client::SearchRows rows;
    const struct {
        const char* adapter;
        const char* mac;
        bool listed;
    } offers[] = {
        {"eth0", "02:00:00:00:00:01", true},  {"eth1", "02:00:00:00:00:01", true}, {"eth0", "02:00:00:00:00:01", false},
        {"eth1", "02:00:00:00:00:01", false}, {"eth1", "02:00:00:00:00:02", true}, {"", "02:00:00:00:00:02", true},
        {"", "02:00:00:00:00:02", false},
    };
    for (const auto& o : offers)
        EXPECT_EQ(rows.Offer({"M", "10.0.0.1", o.mac, "16", o.adapter}), o.listed) << o.adapter << " " << o.mac;
    EXPECT_EQ(rows.ListedCount(), 4u);
    const std::vector<proto::SearchRow> taken = rows.Take();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[1].adapter, "eth1");
}

TEST_F(SessionTest, SearchListsBothGenerationsOnceInArrivalOrder) {
    sim::Behaviour b;
    b.duplicateRate = 1;  // every answer twice
    Start(b);
    std::vector<std::string> seen;
    const client::SearchResult r = session_->Search([&](const proto::SearchRow& row) { seen.push_back(row.mac); });
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.rows.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        // The simulator answers in module order: current ones, then legacy ones.
        EXPECT_EQ(r.rows[i].mac, proto::FormatMac(modules_[i].mac));
        EXPECT_EQ(r.rows[i].generation(), modules_[i].generation);
        EXPECT_EQ(seen[i], r.rows[i].mac);
    }
}

// A peer that keeps sending one datagram to the session's port until told to
// stop: junk, or a module repeating its search answer. Paced, bounded at 10 s.
class Flood {
public:
    Flood(std::uint16_t port, std::vector<std::uint8_t> datagram) {
        thread_ = std::thread([this, port, d = std::move(datagram)] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const auto end = Clock::now() + 10s;
            auto next = Clock::now();
            while (!stop_ && Clock::now() < end) {
                ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ++sent_;
                next += 5ms;
                std::this_thread::sleep_until(next);  // pacing the sender, not waiting for a result
            }
            ::close(fd);
        });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }
    int sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

struct FloodCase {
    const char* name;
    bool repeatingModule;  // else junk
};

void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class SearchUnderFlood : public SessionTest, public ::testing::WithParamInterface<FloodCase> {};

// Today's modules answer at once; the flood goes on far longer than the
// quiet period, yet each pass ends one quiet period after its last new answer.
TEST_P(SearchUnderFlood, EndsWithinItsQuietPeriodAfterTheLastNewAnswer) {
    Start();
    const int timeoutMs = 100, passes = 2;
    const std::uint16_t localPort = 47000 + static_cast<std::uint16_t>(::getpid() % 1000);
    net::LinkOptions o = LoopbackOptions(server_->Port(), timeoutMs);
    o.localPort = localPort;  // the flood needs to know where to aim
    client::Session session(LoopbackAdapter(), o);

    std::vector<std::uint8_t> datagram(40, 0xEE);
    datagram[proto::kCommandOffset] = 0;  // no reply code: junk
    if (GetParam().repeatingModule) {
        const auto& m = Current();
        const auto f = proto::EncodeCurrentSearchAnswer(m.mac, m.ip(), m.name(), m.version, m.searchLength);
        datagram.assign(f.bytes().begin(), f.bytes().end());
    }
    Flood flood(localPort, datagram);
    const auto start = Clock::now();
    const client::SearchResult r = session.Search();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GT(flood.sent(), 0);
    // Junk is no search answer: the current pass drops it, the legacy pass
    // ends at it (whether the legacy modules were heard first is a race).
    if (GetParam().repeatingModule) {
        EXPECT_EQ(r.rows.size(), modules_.size());
    } else {
        EXPECT_GE(r.rows.size(), 3u);
    }
    // Each pass: one quiet period (4 x 100 ms) after its last new answer; the
    // bound is generous, an endless pass would hit the flood's 10 s.
    EXPECT_LT(elapsed.count(), passes * 4 * timeoutMs * 4);
}

INSTANTIATE_TEST_SUITE_P(Client, SearchUnderFlood,
                         ::testing::Values(FloodCase{"Junk", false}, FloodCase{"RepeatingModule", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orb::test
