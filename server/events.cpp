/*
 * Keeps published events in a bounded, mutex-guarded ring, hands each client what follows its
 * place, and writes events as text/event-stream frames. Publish appends and wakes the waiters in
 * Next; Next returns a batch whose position the client passes to its next call. The ring stores no
 * client's position, only how many places Join has given out. After Close, Next still returns the
 * events a client lacks, with closed set.
 */
#include "server/events.h"

#include <algorithm>

#include "config/json_form.h"

namespace orb::server {

// At least one event is kept: with a capacity of 0, Publish would call pop_front on an empty
// deque.
EventRing::EventRing(std::size_t capacity, std::size_t clients)
    : capacity_(std::max<std::size_t>(capacity, 1)), maxClients_(clients) {}

std::uint64_t EventRing::Publish(std::string type, std::string data) {
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // Ids start at 1 and have no gaps, so 0 can stand for a client that has had nothing.
        id = ++lastId_;
        if (ring_.size() == capacity_) ring_.pop_front();
        ring_.push_back({id, std::move(type), std::move(data)});
    }
    published_.notify_all();
    return id;
}

std::uint64_t EventRing::LastId() const {
    std::lock_guard lock(mutex_);
    return lastId_;
}

EventBatch EventRing::Next(std::uint64_t position, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Only a client that is up to date waits; the predicate also covers a Close or Publish that
    // came before the wait. A timeout gives an empty batch.
    if (position == lastId_) published_.wait_for(lock, wait, [&] { return closed_ || lastId_ != position; });
    EventBatch batch;
    batch.closed = closed_;
    const std::uint64_t oldest = ring_.empty() ? lastId_ + 1 : ring_.front().id;
    // A place ahead of every id: another run's. The client had nothing of
    // this one, and is told so rather than waiting for ids to catch up.
    const std::uint64_t from = position > lastId_ ? 0 : position;
    // With ids 905 to 5000 kept, position 904 misses nothing, while 900 gives Missed{900, 905}.
    // The first test also keeps position + 1 from overflowing in the second.
    if (position > lastId_ || position + 1 < oldest) batch.missed = Missed{position, oldest};
    for (const Event& e : ring_)
        if (e.id > from) batch.events.push_back(e);
    // A place from another run must not be returned, even with no events to send, or the next call
    // would report it missed again.
    batch.position = batch.events.empty() ? (position > lastId_ ? lastId_ : position) : batch.events.back().id;
    return batch;
}

void EventRing::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    published_.notify_all();
}

std::shared_ptr<void> EventRing::Join() {
    std::lock_guard lock(mutex_);
    if (clients_ >= maxClients_) return nullptr;
    ++clients_;
    // The pointer owns only the count, not the ring: its deleter locks the ring's mutex, so the
    // ring must outlive every copy.
    return std::shared_ptr<void>(this, [](EventRing* ring) {
        std::lock_guard lock(ring->mutex_);
        --ring->clients_;
    });
}

std::size_t EventRing::Clients() const {
    std::lock_guard lock(mutex_);
    return clients_;
}

namespace {

void AppendData(std::string& out, std::string_view data) {
    // A line break inside the data would end the field: each line is a
    // "data:" line of its own, joined again by the client.
    std::size_t i = 0;
    // Runs once even for empty data, and "a\n" gives two lines, the second empty.
    do {
        const auto end = data.find('\n', i);
        out += "data: ";
        out += data.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        out += '\n';
        i = end == std::string_view::npos ? data.size() + 1 : end + 1;
    } while (i <= data.size());
}

}  // namespace

std::string FormatEvent(const Event& event) {
    std::string out = "id: " + std::to_string(event.id) + "\nevent: " + event.type + "\n";
    AppendData(out, event.data);
    return out + "\n";
}

std::string FormatMissed(const Missed& missed) {
    const config::Json data{
        {"last", missed.last},
        {"next", missed.next},
        {"text", "the events after " + std::to_string(missed.last) + " and before " + std::to_string(missed.next) +
                     " are no longer kept: read the state again (GET /api/v1/modules, /api/v1/jobs/ID)"},
    };
    std::string out = "event: missed\n";
    AppendData(out, data.dump());
    return out + "\n";
}

std::optional<std::uint64_t> ParseEventId(std::string_view text) {
    // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so the sum below
    // cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + std::uint64_t(c - '0');
    }
    return id;
}

}  // namespace orb::server
