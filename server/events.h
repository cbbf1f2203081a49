// The event stream's memory: every event published (a search row, a job's
// progress, a job's end) gets the next id and is kept in a bounded ring, so
// that a client that reconnects with the last id it saw gets what came
// since. A client whose place has left the ring is told what it missed,
// never skipped silently. No HTTP library in here: the route only frames and
// writes what Next hands it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::server {

// Events kept for clients that resume: a search of a few thousand modules
// and its end fit.
inline constexpr std::size_t kEventRing = 4096;
// Streaming clients at once: each holds one of the server's threads for as
// long as it listens, so they are capped below the pool's size.
inline constexpr std::size_t kEventClients = 8;

struct Event {
    std::uint64_t id = 0;
    std::string type;  // "row", "progress", "end"
    std::string data;  // JSON on one line
};

// The events after `last` up to (not including) `next` are gone: the client
// had `last`, and the next one it gets is `next`.
struct Missed {
    std::uint64_t last = 0;
    std::uint64_t next = 0;
};

struct EventBatch {
    std::optional<Missed> missed;
    std::vector<Event> events;
    std::uint64_t position = 0;  // the client's place after these: the last id it has
    bool closed = false;         // the server stops: end the stream
};

class EventRing {
public:
    explicit EventRing(std::size_t capacity = kEventRing, std::size_t clients = kEventClients);
    EventRing(const EventRing&) = delete;
    EventRing& operator=(const EventRing&) = delete;

    // Any thread; never waits for a client. The event's id.
    std::uint64_t Publish(std::string type, std::string data);
    // The id of the newest event, 0 before the first: a new client's place.
    std::uint64_t LastId() const;

    // What a client whose last event is `position` gets next: the events
    // after it, waiting up to `wait` for one; first the missed span when its
    // place has left the ring, or when `position` is not of this run (a
    // larger id than was ever published: the server was restarted).
    EventBatch Next(std::uint64_t position, std::chrono::milliseconds wait);

    // Ends every wait now and every later one at once (the server stops).
    void Close();

    // A place among the streaming clients, freed when the last copy goes;
    // null when all `clients` places are taken.
    std::shared_ptr<void> Join();
    std::size_t Clients() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable published_;
    const std::size_t capacity_;
    const std::size_t maxClients_;
    std::deque<Event> ring_;
    std::uint64_t lastId_ = 0;
    std::size_t clients_ = 0;
    bool closed_ = false;
};

// The text/event-stream framing: "id:", "event:", one "data:" line a line of
// the data, and a blank line.
std::string FormatEvent(const Event& event);
// The "missed" event; it carries no id, so that the client's place stays
// the last event it really got.
std::string FormatMissed(const Missed& missed);
// A comment line that keeps the connection (and any proxy on the way) from
// falling idle, and shows a client that went away.
inline constexpr std::string_view kHeartbeat = ": heartbeat\n\n";
// The Last-Event-ID header as a place; nullopt when it is no id of ours.
std::optional<std::uint64_t> ParseEventId(std::string_view text);

}  // namespace orb::server
