// One fleet run (a preview or the writes) as a job of the window's runner:
// progress lines and the one result arrive on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "client/job_runner.h"
#include "fleet/apply.h"
#include "fleet/plan.h"
#include "net/adapters.h"

namespace orb::gui {

class OperationRunner;

class ApplyJob : public QObject {
    Q_OBJECT
public:
    // The search covers every adapter given and each module is written
    // through the adapter it answered on.
    ApplyJob(OperationRunner& runner, std::vector<net::Adapter> adapters, QObject* parent = nullptr);
    ~ApplyJob() override;  // a run still going is stopped and waited for

    // Waits and pacing of the run (tests shorten the reboot wait).
    void setOptions(const fleet::ApplyOptions& options) { m_options = options; }

    // False while one runs, or when the runner holds another job.
    bool start(const fleet::Plan& plan, bool dryRun);
    // The run ends at its next step: a write is one datagram, so a module
    // was written whole or not at all, and the report says which.
    void cancel();
    bool running() const { return m_job.has_value(); }

signals:
    void progress(const QString& line);
    void finished(const fleet::ApplyReport& report);
    void failed(const QString& message);  // the plan does not fit the modules found; nothing was written

private:
    QPointer<OperationRunner> m_runner;
    std::vector<net::Adapter> m_adapters;
    fleet::ApplyOptions m_options;
    std::optional<client::JobId> m_job;  // UI thread only: the run until its end is delivered
};

}  // namespace orb::gui
