// How serve holds its connections: a thread for each one admitted, a cap
// with a quick refusal over it, and the idle ones closed at a stop. Built on
// the HTTP library's server and task queue, so it is included only by
// server/server.cpp, after <httplib.h> (the one file that includes it).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "server/door.h"

namespace orb::server {

// What every answer carries, the refusal over the cap included.
inline const httplib::Headers& SecurityHeaders() {
    static const httplib::Headers headers{
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

inline std::string SecurityHeaderLines() {
    std::string out;
    for (const auto& [name, value] : SecurityHeaders()) out += name + ": " + value + "\r\n";
    return out;
}

// What a pool thread does with the connection it is handed.
enum class Handling { Serve, Refuse, CloseAtOnce };
inline thread_local Handling tHandling = Handling::Serve;

// The connections held: how many (the cap), and each one's socket and
// whether it is between requests, so that a stop closes the idle ones at
// once rather than waiting out their idle time.
class Connections {
public:
    explicit Connections(std::size_t most) : most_(std::max<std::size_t>(most, 3)) {}
    std::size_t Most() const { return most_; }

    // The listener's side: whether one more connection is admitted.
    bool Enter() {
        std::lock_guard lock(mutex_);
        if (admitted_ >= most_) return false;
        ++admitted_;
        return true;
    }
    void Leave() {
        std::lock_guard lock(mutex_);
        --admitted_;
    }

    // The connection's own thread, around the library's handling of it.
    void Opened(socket_t sock) {
        std::lock_guard lock(mutex_);
#ifndef _WIN32
        // A socket of its own: the library closes its descriptor before
        // Closed runs, and a stop must never shut down a number reused since.
        open_.push_back({::fcntl(sock, F_DUPFD_CLOEXEC, 0), false});
#else
        open_.push_back({sock, false});
#endif
        tMine = std::prev(open_.end());
        tOpen = true;
    }
    void Closed() {
        std::lock_guard lock(mutex_);
#ifndef _WIN32
        if (tMine->sock >= 0) ::close(tMine->sock);
#endif
        open_.erase(tMine);
        tOpen = false;
    }
    // Between the door and the answer written.
    void Busy(bool busy) {
        std::lock_guard lock(mutex_);
        if (tOpen) tMine->busy = busy;
    }
    // At a stop, once the listener is closed: a connection waiting for its
    // next request is ended now; one answering finishes its answer, after
    // which the library sees the stop and closes it.
    void CloseIdle() {
        std::lock_guard lock(mutex_);
#ifndef _WIN32
        for (const Conn& c : open_)
            if (!c.busy && c.sock >= 0) ::shutdown(c.sock, SHUT_RDWR);
#endif
    }

private:
    struct Conn {
        socket_t sock;
        bool busy;
    };
    using Open = std::list<Conn>;
    // The connection this thread handles, if any.
    static inline thread_local Open::iterator tMine{};
    static inline thread_local bool tOpen = false;
    const std::size_t most_;
    std::mutex mutex_;
    std::size_t admitted_ = 0;
    Open open_;
};

// The library's task queue, one task a connection: a thread for each
// connection admitted, so that none waits in line behind another's idle
// keep-alive. One over the cap goes to the refusing thread, which answers
// 503 and closes it; when even that one is behind, it is closed at once.
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(Connections& connections) : connections_(connections) {
        for (std::size_t i = 0; i < connections.Most(); ++i) threads_.emplace_back([this] { Work(jobs_); });
        threads_.emplace_back([this] {
            tHandling = Handling::Refuse;
            Work(refusals_);
        });
    }
    ~ConnectionPool() override = default;

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (connections_.Enter()) {
                jobs_.push_back([this, fn = std::move(fn)] {
                    fn();
                    connections_.Leave();
                });
                wake_.notify_all();
                return;
            }
            if (refusals_.size() < kWaitingRefusals) {
                refusals_.push_back(std::move(fn));
                wake_.notify_all();
                return;
            }
        }
        tHandling = Handling::CloseAtOnce;
        fn();
        tHandling = Handling::Serve;
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

private:
    static constexpr std::size_t kWaitingRefusals = 16;
    using Queue = std::deque<std::function<void()>>;
    void Work(Queue& queue) {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !queue.empty() || stopping_; });
                if (queue.empty()) return;
                fn = std::move(queue.front());
                queue.pop_front();
            }
            fn();
        }
    }
    Connections& connections_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Queue jobs_, refusals_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The answer to a connection over the cap, written before its request is
// read: it comes from the server, not from a route, so it reaches no module.
inline std::string TooManyAnswer(std::size_t most) {
    const std::string body =
        ErrorBody({503, "too_many_clients", "", "",
                   std::to_string(most) + " connections are open, as many as this server holds; retry in a moment"});
    return "HTTP/1.1 503 Service Unavailable\r\n"
           "Content-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Retry-After: 1\r\n"
           "Connection: close\r\n" +
           SecurityHeaderLines() + "\r\n" + body;
}

// Writes the refusal, then reads what the client sends until it closes
// (a short while at most): closing with its request unread would reset the
// connection and could take the answer with it.
inline void RefuseConnection(socket_t sock, const std::string& answer) {
    char sink[4096];
#ifdef _WIN32
    const bool sent = ::send(sock, answer.data(), static_cast<int>(answer.size()), 0) == int(answer.size());
    const auto more = [&] { return ::recv(sock, sink, int(sizeof sink), 0) > 0; };
    constexpr int kWriteSide = SD_SEND;
#else
    const bool sent = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL) == ssize_t(answer.size());
    const auto more = [&] { return ::recv(sock, sink, sizeof sink, 0) > 0; };
    constexpr int kWriteSide = SHUT_WR;
#endif
    if (sent) {
        ::shutdown(sock, kWriteSide);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until && httplib::detail::select_read(sock, 0, 100'000) > 0 &&
               more()) {
        }
    }
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
}

// The library's server (plain or TLS) with each connection seen: admitted,
// refused, or ended at a stop.
template <class Base>
class Listener final : public Base {
public:
    template <class... Args>
    Listener(Connections& connections, Args&&... args)
        : Base(std::forward<Args>(args)...), connections_(connections), tooMany_(TooManyAnswer(connections.Most())) {}

protected:
    bool process_and_close_socket(socket_t sock) override {
        if (tHandling != Handling::Serve) {
            // Under TLS nothing readable can be said before the handshake: closed.
            if (tHandling == Handling::Refuse && std::is_same_v<Base, httplib::Server>) {
                RefuseConnection(sock, tooMany_);
            } else {
                httplib::detail::shutdown_socket(sock);
                httplib::detail::close_socket(sock);
            }
            return false;
        }
        connections_.Opened(sock);
        const bool ok = Base::process_and_close_socket(sock);
        connections_.Closed();
        return ok;
    }

private:
    Connections& connections_;
    const std::string tooMany_;
};

}  // namespace orb::server
