/*
 * One thread alternates between matching sockets to the simulator's configuration and serving the
 * sockets that poll reports ready. Each pass copies the configuration into snapshots, closes or
 * opens endpoints to suit, waits, then copies it again before bytes are served. While the thread
 * runs, the endpoints belong to it alone and need no lock; other threads see only the status copy
 * kept under statusMutex_. Start therefore publishes before launching the thread, and Stop joins
 * it before closing the endpoints.
 */
#include "sim/data_path.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "protocol/search_answer.h"
#include "sim/data_endpoint.h"

namespace orb::sim {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 64 * 1024;
constexpr auto kTick = std::chrono::milliseconds(100);

// Held by value, so socket work can go on after WithSimulator has returned without looking at the
// simulator again.
struct Snapshot {
    Wanted net;
    proto::Framing line;
    std::uint64_t restarts = 0;
    bool silent = false;
    Millis silentUntil{0};
};

Snapshot Take(const Simulator& sim, std::size_t i, int port, Millis now) {
    const SimModule& m = sim.modules()[i];
    Snapshot s;
    s.restarts = sim.restarts(i);
    s.silentUntil = sim.silentUntil(i);
    // The end is exclusive: with silentUntil at 3000 ms a port is silent at 2999 and back at 3000.
    s.silent = now < s.silentUntil;
    if (m.isLegacy()) {
        const auto& r = m.legacy;
        s.net = {true, r.netMode(), r.moduleIp(), r.localPort(), proto::FormatIpv4(r.destIp()), r.destPort()};
        s.line = proto::FramingOf(r);
        return s;
    }
    // Port 2 therefore reads record 0. The modules made from a seed give record 1 local port 8001
    // and record 0 local port 8000.
    const proto::PortConfigView p = m.config.port(port == 1 ? 1 : 0);  // "Port 1" is record 1
    // "Port 1" is always there; "Port 2" only while the second port is on.
    const bool active = port == 1 || p.portEnabled();
    s.net = {active,
             p.netMode(),
             m.config.moduleIp(),
             p.localPort(),
             p.useDomain() ? p.domainName() : proto::FormatIpv4(p.destIp()),
             p.destPort()};
    s.line = proto::FramingOf(p);
    return s;
}

}  // namespace

// A port without a serial device gets no endpoint, so a position in endpoints_ says nothing about
// module or port; each endpoint carries both itself.
DataPath::DataPath(SimServer& server) : server_(server) {
    server_.WithSimulator([&](Simulator& sim) {
        for (std::size_t i = 0; i < sim.modules().size(); ++i) {
            const SimModule& m = sim.modules()[i];
            for (int port = 1; port <= (m.isLegacy() ? 1 : 2); ++port) {
                if (!m.serial[static_cast<std::size_t>(port - 1)]) continue;
                auto e = std::make_unique<Endpoint>();
                e->module = i;
                e->port = port;
                e->device = *m.serial[static_cast<std::size_t>(port - 1)];
                // Starting both counts at the simulator's present value keeps restarts made before
                // now from being carried out as new ones.
                e->restarts = e->restartsDone = sim.restarts(i);
                endpoints_.push_back(std::move(e));
            }
        }
    });
}

// A std::thread destroyed while still joinable ends the program, so the join in Stop has to come
// first.
DataPath::~DataPath() { Stop(); }

int DataPath::Start(std::string& error) {
    if (!waker_.Ok()) {
        error = "wake-up pipe";
        return EMFILE;
    }
    // Loop leaves on a wake-up without draining it, so the one from an earlier Stop may still be
    // pending and would end the new thread at its first poll.
    waker_.Drain();
    stop_.store(false);
    Publish();
    thread_ = std::thread([this] { Loop(); });
    return 0;
}

// The flag is set before the wake-up, so a loop woken from poll cannot miss it. A second call,
// such as the destructor's after an explicit Stop, finds nothing to join.
void DataPath::Stop() {
    stop_.store(true);
    waker_.Wake();
    if (thread_.joinable()) thread_.join();
    for (auto& e : endpoints_) e->CloseAll();
}

std::vector<EndpointStatus> DataPath::Status() const {
    std::lock_guard lock(statusMutex_);
    return status_;
}

// The predicate runs with statusMutex_ held, so it must not call Status or WaitFor on the same
// object: the mutex is not recursive.
bool DataPath::WaitFor(const std::function<bool(const std::vector<EndpointStatus>&)>& pred,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(statusMutex_);
    return statusChanged_.wait_for(lock, timeout, [&] { return pred(status_); });
}

void DataPath::Publish() {
    // The list is built before the lock is taken, so readers wait only for a move.
    std::vector<EndpointStatus> now;
    for (const auto& e : endpoints_) now.push_back(e->StatusNow());
    {
        std::lock_guard lock(statusMutex_);
        status_ = std::move(now);
    }
    statusChanged_.notify_all();
}

void DataPath::Loop() {
    const Endpoint::Log say = [this](const std::string& line) {
        if (log_) log_(line);
    };
    std::vector<Snapshot> snaps(endpoints_.size());
    auto takeAll = [&] {
        server_.WithSimulator([&](Simulator& sim) {
            const Millis now = server_.Elapsed();
            for (std::size_t k = 0; k < endpoints_.size(); ++k)
                snaps[k] = Take(sim, endpoints_[k]->module, endpoints_[k]->port, now);
        });
    };
    // True when the sockets no longer match what the module's configuration asks.
    auto stale = [&](std::size_t k) {
        const Endpoint& e = *endpoints_[k];
        const Snapshot& s = snaps[k];
        if (s.restarts != e.restartsDone || s.silent) return e.open || s.restarts != e.restartsDone;
        if (!s.net.active) return e.open;
        return !e.open || !(s.net == e.net);
    };

    std::vector<pollfd> fds;
    std::vector<std::uint8_t> buffer(kChunk);
    std::vector<std::pair<std::size_t, int>> owners;  // per pollfd: endpoint, connection (-1 listen/udp)
    while (!stop_.load()) {
        takeAll();
        bool changed = false;
        const auto now = Clock::now();
        for (std::size_t k = 0; k < endpoints_.size(); ++k) {
            Endpoint& e = *endpoints_[k];
            const Snapshot& s = snaps[k];
            // Comparing counts rather than a flag catches a restart whose silence is already over.
            // Several restarts between two passes, say 2 to 4, lead to one drop.
            if (s.restarts != e.restartsDone) {
                say(e.Name() + "module restarting, connections dropped");
                e.CloseAll();
                e.restartsDone = s.restarts;
                changed = true;
            }
            if (s.silent || !s.net.active) {
                if (e.open) changed = true;
                e.CloseAll();
                continue;
            }
            if ((!e.open || !(s.net == e.net)) && now >= e.retryAt) {
                e.Open(s.net, say);
                // Open returns no result, so the status is published after every attempt, failed
                // or not.
                changed = true;
            }
            if (e.open && e.TcpClient() && e.conns.empty() && now >= e.retryAt) e.ConnectClient(say);
        }
        if (changed) Publish();

        fds.clear();
        owners.clear();
        // The waker is entry 0, which is why serving starts at 1. Its dummy owner keeps fds and
        // owners aligned index by index.
        fds.push_back({waker_.Handle(), POLLIN, 0});
        owners.emplace_back(0, -2);
        // A configuration write does not wake poll; only Stop does. The tick bounds how long a
        // write can go unnoticed.
        auto deadline = now + kTick;
        for (std::size_t k = 0; k < endpoints_.size(); ++k) {
            Endpoint& e = *endpoints_[k];
            const bool lagging = e.Lagging();
            for (const int fd : {e.listenSocket.get(), e.udpSocket.get()}) {
                if (fd < 0) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.emplace_back(k, -1);
            }
            for (std::size_t c = 0; c < e.conns.size(); ++c) {
                const Conn& conn = e.conns[c];
                // POLLOUT is asked for only when there is something to finish or send; an idle
                // connection is nearly always writable and would make poll return at once. Leaving
                // out POLLIN while lagging lets TCP slow the peers down.
                short events = conn.connecting || !conn.out.empty() ? POLLOUT : 0;
                if (!conn.connecting && !lagging) events |= POLLIN;
                fds.push_back({conn.socket.get(), events, 0});
                owners.emplace_back(k, static_cast<int>(c));
            }
            if (!e.open || (e.conns.empty() && e.TcpClient())) deadline = std::min(deadline, std::max(e.retryAt, now));
            const Millis silentLeft = snaps[k].silentUntil - server_.Elapsed();
            if (snaps[k].silent) deadline = std::min(deadline, now + std::max(silentLeft, Millis(0)));
        }
        // Rounding up turns 0.4 ms into 1 ms instead of a zero wait that would spin. The clamp to
        // 0 matters because poll takes a negative timeout as no limit.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) break;

        // The configuration as it is now, so a port write made while waiting
        // rules the bytes that woke us; a change of sockets goes round first.
        takeAll();
        bool restructure = false;
        for (std::size_t k = 0; k < endpoints_.size(); ++k) restructure = restructure || stale(k);
        if (restructure) continue;

        changed = false;
        // Closed connections are dropped only after this loop, since owners holds connection
        // indices that an earlier removal would shift.
        for (std::size_t f = 1; f < fds.size(); ++f) {
            if (fds[f].revents == 0) continue;
            Endpoint& e = *endpoints_[owners[f].first];
            const proto::Framing& line = snaps[owners[f].first].line;
            const int ci = owners[f].second;
            if (ci < 0) {
                // The call stands left of || so that it still runs when changed is already true.
                changed = e.ServeSocket(fds[f].fd, line, buffer) || changed;
            } else {
                changed = e.ServeConnection(static_cast<std::size_t>(ci), fds[f].revents, line, say, buffer) || changed;
            }
        }
        // Flush the others that were given echo, and drop closed connections.
        for (auto& e : endpoints_) changed = e->FlushAndPrune() || changed;
        if (changed) Publish();
    }
}

}  // namespace orb::sim
