// Why a search heard nothing: the doctor's checks (port, firewall, adapter,
// two searches of its own), run off the UI thread after an empty search.
// The one finding that explains it arrives once, on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "doctor/doctor.h"
#include "doctor/system_probe.h"
#include "gui/session_worker.h"
#include "net/adapters.h"
#include "net/link.h"

namespace orb::gui {

// The finding worth the operator's eye after a search that listed `shown`
// modules: the first blocking one; failing that, when the search listed
// nothing or fewer than the doctor heard, the first warning. None when the
// modules were found and nothing is wrong.
std::optional<doctor::Finding> FindingToShow(const doctor::Report& report, std::size_t shown);

class SearchDiagnosis : public QObject {
    Q_OBJECT
public:
    using ProbeFactory = std::function<std::unique_ptr<doctor::SystemProbe>()>;

    // options: the link the window's own operations open (the port the
    // checks look at, where the doctor's searches go).
    explicit SearchDiagnosis(net::LinkOptions options, QObject* parent = nullptr);
    ~SearchDiagnosis() override;  // stop

    void setProbeFactory(ProbeFactory factory) { m_probeFactory = std::move(factory); }

    // The window's link must be closed: the checks bind the same port.
    // A diagnosis already running is stopped first.
    void start(const net::Adapter& adapter, std::size_t shown);
    // Ends the running checks promptly (their search is stopped) and frees
    // the port; nothing of them is delivered.
    void stop();
    bool running() const { return m_running; }

signals:
    // Two lines (what is wrong; the fix), or empty when nothing is worth showing.
    void diagnosed(const QString& text);

private:
    void finish(std::uint64_t generation, const QString& text);

    net::LinkOptions m_options;
    ProbeFactory m_probeFactory;
    std::uint64_t m_generation = 0;  // UI thread only: a stopped run's late result is dropped
    bool m_running = false;
    SessionWorker m_worker;  // last: joined before the rest goes
};

}  // namespace orb::gui
