// One worker thread running one piece of work on a client session of its
// own, which the UI thread can stop at any moment: a stop that comes before
// the session exists reaches it as soon as it does, so a stopped run ends at
// its next step whenever the stop came. The window's fleet runs and its
// empty-search diagnosis both run this way.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/adapters.h"
#include "net/link.h"

namespace orb::client {
class Session;
}

namespace orb::gui {

class SessionWorker {
public:
    SessionWorker() = default;
    SessionWorker(const SessionWorker&) = delete;
    SessionWorker& operator=(const SessionWorker&) = delete;
    ~SessionWorker();  // stop, then join

    // Runs work(session) on a new thread, the last one joined first. The
    // work delivers its own results (queued to the UI thread).
    void start(net::Adapter adapter, net::LinkOptions options, std::function<void(client::Session&)> work);
    // A session over several adapters (a search goes out on each).
    void start(std::vector<net::Adapter> adapters, net::LinkOptions options,
               std::function<void(client::Session&)> work);
    // The running session stops; any thread.
    void stop();
    // True once stop() was called since the last start(); any thread.
    bool stopped() const;
    void join();

private:
    std::thread m_thread;
    mutable std::mutex m_mutex;  // guards m_session and m_stopped between the UI thread and the worker
    client::Session* m_session = nullptr;
    bool m_stopped = false;
};

}  // namespace orb::gui
