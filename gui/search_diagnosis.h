// Why a search heard nothing: the doctor's checks (port, firewall, adapter,
// two searches of its own), run as a job of the window's runner after an
// empty search. The one finding that explains it arrives once, on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "client/job_runner.h"
#include "doctor/doctor.h"
#include "doctor/report_json.h"
#include "doctor/system_probe.h"
#include "net/adapters.h"

namespace orb::gui {

class OperationRunner;

// The finding worth the operator's eye after a search (the core chooses it).
using doctor::FindingToShow;

class SearchDiagnosis : public QObject {
    Q_OBJECT
public:
    using ProbeFactory = std::function<std::unique_ptr<doctor::SystemProbe>()>;

    // The checks look at the port of the runner's link and search where
    // the window's own operations do.
    explicit SearchDiagnosis(OperationRunner& runner, QObject* parent = nullptr);
    ~SearchDiagnosis() override;  // stop

    void setProbeFactory(ProbeFactory factory) { m_probeFactory = std::move(factory); }

    // The window's link must be closed: the checks bind the same port.
    // A diagnosis already running is stopped first. Each adapter is checked
    // in turn; with several, a finding names its adapter (the doctor's rule).
    void start(std::vector<net::Adapter> adapters, std::size_t shown);
    // Ends the running checks promptly (their search is stopped) and frees
    // the port; nothing of them is delivered.
    void stop();
    bool running() const { return m_job.has_value(); }

signals:
    // Two lines (what is wrong; the fix), or empty when nothing is worth showing.
    void diagnosed(const QString& text);

private:
    QPointer<OperationRunner> m_runner;
    ProbeFactory m_probeFactory;
    std::optional<client::JobId> m_job;  // UI thread only: the run whose finding is still awaited
};

}  // namespace orb::gui
