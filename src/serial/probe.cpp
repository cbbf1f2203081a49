/*
 * Measures a line that echoes by sending a fixed pattern and comparing what returns. RunProbe
 * first sends single bytes in lockstep for the latency, then the rest with a bounded amount in
 * flight for the throughput, and derives the verdict from the counts. Both phases share one
 * report, in which received is also the position of the next expected byte. The remaining
 * functions turn the finished report into percentiles, operator text and a suggested change.
 */
#include "serial/probe.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace orb::serial {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes that are not a counting sequence, so a device that answers with a
// stale or shifted copy does not pass for an echo.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t mask) {
    std::vector<std::uint8_t> v(n);
    // The state must start nonzero, since the shifts and XORs below would turn 0 into 0 forever. A
    // fixed start gives the same pattern on each run.
    std::uint32_t x = 0x2545F491u;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24) & mask;
    }
    return v;
}

std::uint8_t DataMask(const proto::Framing& line) {
    // 7 data bits give (1 << 7) - 1 = 0x7F. A value outside 5 to 7 leaves all eight bits in use.
    return line.dataBits >= 5 && line.dataBits < 8 ? static_cast<std::uint8_t>((1u << line.dataBits) - 1u) : 0xFF;
}

// Waits until fd is ready for events, at most until deadline; the events seen (0: time-out).
short Wait(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Computed anew after an interrupted poll, so signals do not stretch the wait. Rounding up
        // matters: 0.4 ms left becomes 1 ms, where cutting it to 0 would give up before the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (n > 0) return p.revents;
        // A poll error other than EINTR looks like a time-out to the caller.
        if (n == 0 || errno != EINTR) return 0;
    }
}

}  // namespace

double ProbeReport::Percentile(double p) const {
    if (roundTripsMs.empty()) return 0;
    std::vector<double> sorted = roundTripsMs;
    std::sort(sorted.begin(), sorted.end());
    // Four samples at p = 50 give rank 2, the second smallest. The clamp below makes p = 0 the
    // smallest sample rather than an index before the start.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

ProbeReport RunProbe(const DataConnection& connection, bool stream, const proto::Framing& line,
                     const ProbeOptions& options) {
    const int fd = connection.socket.get();
    const net::DataFlow flow = options.tap ? FlowOf(connection, stream) : net::DataFlow{};
    const std::vector<std::uint8_t> pattern = Pattern(options.bytes, DataMask(line));
    ProbeReport r;
    std::uint8_t buffer[65536];
    bool gone = false;  // the peer closed, or the socket failed
    auto take = [&](const std::uint8_t* data, std::size_t n) {
        // Compares by position and ignores whatever arrives beyond the end of the pattern.
        for (std::size_t i = 0; i < n && r.received < pattern.size(); ++i, ++r.received)
            if (data[i] != pattern[r.received]) ++r.corrupted;
    };
    auto receive = [&]() {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (options.tap) options.tap(flow, net::Direction::Received, {buffer, static_cast<std::size_t>(n)});
            take(buffer, static_cast<std::size_t>(n));
            return true;
        }
        // A result of 0 is the end of a stream but just an empty datagram on UDP. Nothing to read
        // and an interrupted call leave the connection in use; other errors end the probe.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone = stream || n < 0;
        return false;
    };

    // One byte at a time: the round trip of the line.
    const std::size_t single = std::min(options.roundTrips, pattern.size());
    for (std::size_t i = 0; i < single && !gone; ++i) {
        const auto start = Clock::now();
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the process.
        if (::send(fd, &pattern[i], 1, MSG_NOSIGNAL) != 1) {
            gone = true;
            break;
        }
        ++r.sent;
        if (options.tap) options.tap(flow, net::Direction::Sent, {&pattern[i], 1});
        // One deadline for the byte's whole round trip, counted from before the send.
        const auto deadline = start + options.wait;
        while (r.received <= i && !gone && Wait(fd, POLLIN, deadline) != 0) receive();
        if (r.received <= i) break;  // nothing came back in time
        // A byte that came back changed is timed too, because take advances received whether or
        // not it matches.
        r.roundTripsMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }

    // The rest with many bytes in flight: the throughput.
    if (r.received == single && single < pattern.size() && !gone) {
        // The window caps the bytes sent but not yet returned, so the probe does not pile up data
        // faster than the line can echo it.
        const std::size_t window = stream ? 32 * 1024 : 8 * 1024;
        const std::size_t chunk = stream ? 16 * 1024 : 1024;  // a datagram stays well under any MTU
        const std::size_t bulkStart = r.received;
        const auto start = Clock::now();
        auto lastProgress = start, lastReceive = start;
        while (r.received < pattern.size() && !gone) {
            // POLLOUT is asked for just when there is something to send. A writable socket would
            // otherwise make Wait return at once, and the loop would spin while the window is
            // full.
            const bool more = r.sent < pattern.size() && r.sent - r.received < window;
            const short ready =
                Wait(fd, static_cast<short>(POLLIN | (more ? POLLOUT : 0)), lastProgress + options.wait);
            if (ready == 0) break;  // silence for too long
            if ((ready & POLLOUT) && more) {
                // With 3996 bytes left and nothing in flight, a stream offers all 3996 at once,
                // while datagrams go out as 1024, 1024, 1024 and 924.
                const std::size_t n = std::min({chunk, pattern.size() - r.sent, window - (r.sent - r.received)});
                const ssize_t sent = ::send(fd, &pattern[r.sent], n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent > 0) {
                    if (options.tap)
                        options.tap(flow, net::Direction::Sent, {&pattern[r.sent], static_cast<std::size_t>(sent)});
                    r.sent += static_cast<std::size_t>(sent);
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) {
                    // A full send buffer is tried again after the next Wait. ECONNREFUSED is let
                    // pass because a connected datagram socket can report the refusal of an
                    // earlier datagram on a later send.
                    gone = true;
                }
            }
            // Hang-up and error also lead to a read, since recv is what notices them and sets
            // gone; poll would otherwise keep returning at once.
            if (ready & (POLLIN | POLLHUP | POLLERR)) {
                const std::size_t before = r.received;
                while (receive()) {
                }
                // Received bytes alone push the silence deadline back. Sending does not, so a line
                // that swallows data still ends the loop.
                if (r.received > before) lastProgress = lastReceive = Clock::now();
            }
        }
        // Timed up to the last byte received, so the final wait for lost bytes does not lower the
        // rate.
        const double seconds = std::chrono::duration<double>(lastReceive - start).count();
        const std::size_t bulk = r.received - bulkStart;
        if (bulk > 0 && seconds > 0) r.throughputMiBps = static_cast<double>(bulk) / (1024.0 * 1024.0) / seconds;
    }

    // The order decides mixed cases: 4000 of 4096 bytes back with 3 of them wrong is Changed, not
    // Lost. An empty pattern ends as Silent.
    if (r.received == 0)
        r.verdict = ProbeVerdict::Silent;
    else if (r.corrupted > 0)
        r.verdict = ProbeVerdict::Changed;
    else if (r.received < pattern.size())
        r.verdict = ProbeVerdict::Lost;
    else
        r.verdict = ProbeVerdict::Clean;
    return r;
}

const char* VerdictWord(ProbeVerdict v) {
    switch (v) {
        case ProbeVerdict::Clean: return "clean";
        case ProbeVerdict::Changed: return "changed";
        case ProbeVerdict::Silent: return "silent";
        case ProbeVerdict::Lost: return "lost";
    }
    return "?";
}

std::string DescribeVerdict(const ProbeReport& r, const proto::Framing& line) {
    switch (r.verdict) {
        case ProbeVerdict::Clean:
            return "every byte came back unchanged: the line echoes at " + proto::FormatFraming(line);
        case ProbeVerdict::Changed:
            return "bytes come back changed (" + std::to_string(r.corrupted) + " of " + std::to_string(r.received) +
                   "): the module's line is " + proto::FormatFraming(line) + " and the device's is not";
        case ProbeVerdict::Silent:
            return "nothing comes back: the serial line does not echo (no loopback plug, the device is off or "
                   "does not answer, or a cable is loose)";
        case ProbeVerdict::Lost:
            // Counted against the bytes sent, which can be fewer than the pattern because sending
            // stops once the line stays silent.
            return std::to_string(r.received) + " of " + std::to_string(r.sent) +
                   " bytes came back, all unchanged: the rest was lost (datagrams dropped, or the device stopped "
                   "answering)";
    }
    return {};
}

config::Fix VerdictFix(const ProbeReport& r, const std::string& group) {
    if (r.verdict != ProbeVerdict::Changed) return {};
    const std::string field = group.empty() ? "" : group + ".";
    config::Fix fix{.advice = "set the module to the device's framing"};
    // The values stay empty: the probe shows that the framings differ, not which one the device
    // uses.
    for (const char* key : {"baudRate", "dataBits", "parity", "stopBits"})
        fix.changes.push_back({field + key, config::Wanted::DeviceSetting, {}});
    return fix;
}

}  // namespace orb::serial
