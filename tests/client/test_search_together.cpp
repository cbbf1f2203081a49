// The command line's search: both signatures at once, one quiet period for
// both, every answer read in its own signature's layout, and an early end
// once the modules asked for have answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "client_fixture.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"

namespace orb::test {
namespace {

using proto::Generation;

struct TogetherCase {
    const char* name;
    sim::Behaviour behaviour;
};

void PrintTo(const TogetherCase& c, std::ostream* os) { *os << c.name; }

sim::Behaviour With(void (*set)(sim::Behaviour&)) {
    sim::Behaviour b;
    set(b);
    return b;
}

class SearchTogether : public SessionTest, public ::testing::WithParamInterface<TogetherCase> {};

// Both requests leave before any answer is heard, and every module of both
// generations is listed once, current ones as they answer and legacy ones
// after them, whatever else the modules send.
TEST_P(SearchTogether, ListsBothGenerationsFromOneSendOfEachRequest) {
    Start(GetParam().behaviour);
    std::vector<std::uint8_t> sentCommands;
    std::size_t sentBeforeFirstAnswer = 0;
    bool heardAnything = false;
    session_->SetTap([&](net::Direction d, const proto::ConfigFrame& f, std::size_t, std::uint32_t) {
        if (d == net::Direction::Received) heardAnything = true;
        if (d != net::Direction::Sent) return;
        sentCommands.push_back(f.command());
        if (!heardAnything) ++sentBeforeFirstAnswer;
    });
    std::vector<std::string> seen;
    const client::SearchResult r = session_->Search([&](const proto::SearchRow& row) { seen.push_back(row.mac); });

    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_FALSE(r.endedEarly);
    EXPECT_EQ(sentCommands, (std::vector<std::uint8_t>{4, 4}));
    EXPECT_EQ(sentBeforeFirstAnswer, 2u);
    ASSERT_EQ(r.rows.size(), modules_.size());
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        // The simulator lists its current modules first; legacy rows follow them.
        EXPECT_EQ(r.rows[i].mac, proto::FormatMac(modules_[i].mac));
        EXPECT_EQ(r.rows[i].generation(), modules_[i].generation);
        EXPECT_EQ(r.rows[i].ip, proto::FormatIpv4(modules_[i].ip()));
        EXPECT_EQ(seen[i], r.rows[i].mac);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Client, SearchTogether,
    ::testing::Values(TogetherCase{"Plain", {}},
                      // A read answer among the search answers is no search
                      // answer: ignored, it ends nothing (the chained legacy
                      // pass would end at it).
                      TogetherCase{"ForeignReplyCode", With([](sim::Behaviour& b) { b.foreignFirst = true; })},
                      TogetherCase{"EveryAnswerTwice", With([](sim::Behaviour& b) { b.duplicateRate = 1; })},
                      // Answers late, though within the quiet period (400 ms).
                      TogetherCase{"LateAnswers", With([](sim::Behaviour& b) { b.delayMs = 250; })}),
    [](const auto& info) { return std::string(info.param.name); });

struct EarlyCase {
    const char* name;
    std::size_t expect;
    std::vector<int> wanted;  // module indexes; -1: a MAC nobody has
    bool endsEarly;
};

void PrintTo(const EarlyCase& c, std::ostream* os) { *os << c.name; }

class SearchEndsEarly : public SessionTest, public ::testing::WithParamInterface<EarlyCase> {};

// What the user asked for has answered: the search ends then, legacy rows
// held back listed too; one missing: it waits out its quiet period and lists
// everything that answered.
TEST_P(SearchEndsEarly, OnceTheModulesAskedForAnswered) {
    const EarlyCase& c = GetParam();
    sim::Behaviour b;
    b.delayMs = 20;
    Start(b);
    client::SearchOptions options;
    options.expect = c.expect;
    for (int i : c.wanted) {
        proto::Mac mac{0x02, 0x7E, 0x57, 0x00, 0x00, 0x99};
        if (i >= 0) mac = modules_[static_cast<std::size_t>(i)].mac;
        options.wanted.push_back(mac);
    }
    const client::SearchResult r = session_->Search({}, {}, options);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.endedEarly, c.endsEarly);
    if (c.endsEarly) {
        for (int i : c.wanted) {
            const std::string mac = proto::FormatMac(modules_[static_cast<std::size_t>(i)].mac);
            EXPECT_TRUE(std::any_of(r.rows.begin(), r.rows.end(), [&](const auto& row) { return row.mac == mac; }))
                << mac;
        }
        EXPECT_GE(r.rows.size(), c.expect);
    } else {
        EXPECT_EQ(r.rows.size(), modules_.size());  // all that answered, after the quiet period
    }
}

INSTANTIATE_TEST_SUITE_P(Client, SearchEndsEarly,
                         ::testing::Values(EarlyCase{"ExpectAll", 5, {}, true}, EarlyCase{"ExpectTwo", 2, {}, true},
                                           EarlyCase{"ExpectOneTooMany", 6, {}, false},
                                           EarlyCase{"WantedOfBothGenerations", 0, {0, 4}, true},
                                           EarlyCase{"WantedOneMissing", 0, {1, -1}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that answers both signatures, its legacy answer first: listed
// once, with its current answer, as the chained passes list it.
TEST(SearchTogetherPeer, AModuleAnsweringBothSignaturesIsListedByItsCurrentAnswer) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof self), 0);
    socklen_t len = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    const proto::Mac mac{0x02, 0x0D, 0x00, 0x00, 0x00, 0x42};
    const auto current = proto::EncodeCurrentSearchAnswer(mac, {10, 0, 0, 42}, "Both-Current", 7, 18);
    const auto legacy = proto::EncodeLegacySearchAnswer(mac, "10.0.0.99", "Both-Legacy");
    std::thread peer([&] {
        // Both requests first, then the legacy answer, then the current one.
        sockaddr_in from{};
        for (int i = 0; i < 2; ++i) {
            std::uint8_t buf[300];
            socklen_t fromLen = sizeof from;
            if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen) <= 0) return;
        }
        for (const proto::ConfigFrame* f : {&legacy, &current})
            ::sendto(fd, f->bytes().data(), f->bytes().size(), 0, reinterpret_cast<const sockaddr*>(&from),
                     sizeof from);
    });
    client::Session session(LoopbackAdapter(), LoopbackOptions(ntohs(self.sin_port)));
    const client::SearchResult r = session.Search();
    peer.join();
    ::close(fd);
    ASSERT_FALSE(r.error);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].generation(), Generation::Current);
    EXPECT_EQ(r.rows[0].name, "Both-Current");
    EXPECT_EQ(r.rows[0].ip, "10.0.0.42");
}

}  // namespace
}  // namespace orb::test
