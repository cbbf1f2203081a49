// The event ring: ids, what a client at a given place gets, the missed span
// when its place left the ring or is not of this run, the framing, the cap
// on clients and the stop that ends every wait.
#include <gtest/gtest.h>

#include <future>

#include "server/events.h"

namespace orb::server {
namespace {

using std::chrono::milliseconds;

std::vector<std::uint64_t> Ids(const EventBatch& batch) {
    std::vector<std::uint64_t> ids;
    for (const Event& e : batch.events) ids.push_back(e.id);
    return ids;
}

TEST(EventRing, ResumesFromAPlaceAndSaysWhatWasMissed) {
    EventRing ring(4);
    EXPECT_EQ(ring.LastId(), 0u);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(ring.Publish("row", "{\"n\":" + std::to_string(i) + "}"), std::uint64_t(i));
    // The ring holds 3..6.
    const struct {
        std::uint64_t position;
        std::vector<std::uint64_t> ids;
        std::optional<std::uint64_t> missedNext;  // the missed event's "next", when one comes
    } cases[] = {
        {6, {}, std::nullopt},            // up to date: nothing (after the wait)
        {5, {6}, std::nullopt},           // resume: exactly what came since
        {2, {3, 4, 5, 6}, std::nullopt},  // the oldest held follows: nothing lost
        {1, {3, 4, 5, 6}, 3},             // 2 is gone: told so
        {0, {3, 4, 5, 6}, 3},             // a client that had none of this run
        {9, {3, 4, 5, 6}, 3},             // an id of an earlier run: all held, and told
    };
    for (const auto& c : cases) {
        const EventBatch batch = ring.Next(c.position, milliseconds(0));
        EXPECT_EQ(Ids(batch), c.ids) << c.position;
        ASSERT_EQ(batch.missed.has_value(), c.missedNext.has_value()) << c.position;
        if (batch.missed) {
            EXPECT_EQ(batch.missed->last, c.position);
            EXPECT_EQ(batch.missed->next, *c.missedNext);
        }
        EXPECT_EQ(batch.position, 6u) << c.position;
        EXPECT_FALSE(batch.closed);
    }
    EXPECT_EQ(ring.Next(5, milliseconds(0)).events[0].data, "{\"n\":6}");
}

TEST(EventRing, AClientThatFallsBehindIsToldOnce) {
    EventRing ring(2);
    std::uint64_t place = ring.LastId();
    ring.Publish("row", "a");
    EventBatch batch = ring.Next(place, milliseconds(0));
    EXPECT_FALSE(batch.missed);
    place = batch.position;
    for (int i = 0; i < 5; ++i) ring.Publish("row", "b");  // 2..6 while it was not reading; 5, 6 held
    batch = ring.Next(place, milliseconds(0));
    ASSERT_TRUE(batch.missed);
    EXPECT_EQ(batch.missed->last, 1u);
    EXPECT_EQ(batch.missed->next, 5u);
    EXPECT_EQ(Ids(batch), (std::vector<std::uint64_t>{5, 6}));
    ring.Publish("end", "c");
    batch = ring.Next(batch.position, milliseconds(0));
    EXPECT_FALSE(batch.missed);
    EXPECT_EQ(Ids(batch), (std::vector<std::uint64_t>{7}));
}

TEST(EventRing, AWaitEndsWithAnEventOrTheClose) {
    EventRing ring;
    auto waiting = std::async(std::launch::async, [&] { return ring.Next(0, milliseconds(60'000)); });
    ring.Publish("row", "x");
    const EventBatch got = waiting.get();
    EXPECT_EQ(Ids(got), (std::vector<std::uint64_t>{1}));

    auto stopped = std::async(std::launch::async, [&] { return ring.Next(1, milliseconds(60'000)); });
    ring.Close();
    EXPECT_TRUE(stopped.get().closed);
    EXPECT_TRUE(ring.Next(1, milliseconds(60'000)).closed);  // later waits end at once
}

TEST(EventRing, CapsItsClients) {
    EventRing ring(8, 2);
    auto a = ring.Join(), b = ring.Join();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(ring.Join());
    auto copy = a;  // a place is freed when its last holder lets go
    a.reset();
    EXPECT_FALSE(ring.Join());
    copy.reset();
    EXPECT_EQ(ring.Clients(), 1u);
    EXPECT_TRUE(ring.Join());
}

TEST(EventRing, Framing) {
    EXPECT_EQ(FormatEvent({7, "row", "{\"mac\":\"02:0C\"}"}), "id: 7\nevent: row\ndata: {\"mac\":\"02:0C\"}\n\n");
    // A line break in the data cannot end the event early.
    EXPECT_EQ(FormatEvent({8, "end", "{\n}"}), "id: 8\nevent: end\ndata: {\ndata: }\n\n");
    const std::string missed = FormatMissed({3, 9});
    EXPECT_EQ(missed.rfind("event: missed\ndata: {", 0), 0u) << missed;
    EXPECT_EQ(missed.find("id:"), std::string::npos);  // the client's place stays its last real event
    EXPECT_NE(missed.find("\"last\":3"), std::string::npos);
    EXPECT_NE(missed.find("\"next\":9"), std::string::npos);
    EXPECT_EQ(missed.substr(missed.size() - 2), "\n\n");

    const struct {
        const char* text;
        std::optional<std::uint64_t> id;
    } ids[] = {{"0", 0},
               {"42", 42},
               {"", std::nullopt},
               {"-1", std::nullopt},
               {"4x", std::nullopt},
               {" 4", std::nullopt},
               {"99999999999999999999", std::nullopt}};
    for (const auto& c : ids) EXPECT_EQ(ParseEventId(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace orb::server
