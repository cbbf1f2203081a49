// One fleet run (a preview or the writes) on a worker thread, on its own
// session: progress lines and the one result arrive on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "fleet/apply.h"
#include "fleet/plan.h"
#include "gui/session_worker.h"
#include "net/adapters.h"
#include "net/link.h"

namespace orb::gui {

class ApplyJob : public QObject {
    Q_OBJECT
public:
    ApplyJob(net::Adapter adapter, net::LinkOptions link, QObject* parent = nullptr);
    // Several adapters: the search covers them all and each module is
    // written through the adapter it answered on.
    ApplyJob(std::vector<net::Adapter> adapters, net::LinkOptions link, QObject* parent = nullptr);
    ~ApplyJob() override;  // cancel, and the worker joined

    // Waits and pacing of the run (tests shorten the reboot wait).
    void setOptions(const fleet::ApplyOptions& options) { m_options = options; }

    // False while one runs.
    bool start(const fleet::Plan& plan, bool dryRun);
    // The run ends at its next step: a write is one datagram, so a module
    // was written whole or not at all, and the report says which.
    void cancel();
    bool running() const { return m_running; }

signals:
    void progress(const QString& line);
    void finished(const fleet::ApplyReport& report);
    void failed(const QString& message);  // the plan does not fit the modules found; nothing was written

private:
    std::vector<net::Adapter> m_adapters;
    net::LinkOptions m_link;
    fleet::ApplyOptions m_options;
    bool m_running = false;  // UI thread only
    SessionWorker m_worker;  // last: joined before the rest goes
};

}  // namespace orb::gui
