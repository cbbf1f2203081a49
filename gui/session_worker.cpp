/*
 * Runs work on a thread whose client session lives on that thread's own stack. The session is
 * published in m_session once built and withdrawn under the mutex before it is destroyed, so
 * stop() cannot reach a dead one.
 */
#include "gui/session_worker.h"

#include "client/session.h"

namespace orb::gui {

SessionWorker::~SessionWorker() {
    stop();
    join();
}

void SessionWorker::start(net::Adapter adapter, net::LinkOptions options, std::function<void(client::Session&)> work) {
    start(std::vector<net::Adapter>{std::move(adapter)}, std::move(options), std::move(work));
}

void SessionWorker::start(std::vector<net::Adapter> adapters, net::LinkOptions options,
                          std::function<void(client::Session&)> work) {
    // Waits for earlier work to end without stopping it. The flag is cleared after this wait,
    // because clearing it sooner could hide a stop from a run still building its session.
    join();
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
    }
    m_thread =
        std::thread([this, adapters = std::move(adapters), options = std::move(options), work = std::move(work)] {
            client::Session session(adapters, options);
            {
                std::lock_guard lock(m_mutex);
                m_session = &session;
                if (m_stopped) session.Stop();
            }
            work(session);
            std::lock_guard lock(m_mutex);
            m_session = nullptr;
        });
}

void SessionWorker::stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    if (m_session) m_session->Stop();
}

bool SessionWorker::stopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void SessionWorker::join() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace orb::gui
