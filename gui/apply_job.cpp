#include "gui/apply_job.h"

#include <QMetaObject>

#include "client/session.h"

namespace orb::gui {

ApplyJob::ApplyJob(net::Adapter adapter, net::LinkOptions link, QObject* parent)
    : ApplyJob(std::vector<net::Adapter>{std::move(adapter)}, std::move(link), parent) {}

ApplyJob::ApplyJob(std::vector<net::Adapter> adapters, net::LinkOptions link, QObject* parent)
    : QObject(parent), m_adapters(std::move(adapters)), m_link(std::move(link)) {}

ApplyJob::~ApplyJob() = default;  // the worker stops and is joined first

bool ApplyJob::start(const fleet::Plan& plan, bool dryRun) {
    if (m_running) return false;
    m_running = true;
    fleet::ApplyOptions options = m_options;
    options.dryRun = dryRun;
    options.stopRequested = [this] { return m_worker.stopped(); };
    options.progress = [this](const std::string& line) {
        const QString text = QString::fromStdString(line);
        QMetaObject::invokeMethod(
            this, [this, text] { emit progress(text); }, Qt::QueuedConnection);
    };
    m_worker.start(m_adapters, m_link, [this, plan, options](client::Session& session) {
        auto result = fleet::Apply(session, plan, options);
        // Queued calls to one object run in order: the progress lines come first.
        if (result.ok()) {
            QMetaObject::invokeMethod(
                this,
                [this, report = std::move(result.value())] {
                    m_running = false;
                    emit finished(report);
                },
                Qt::QueuedConnection);
        } else {
            const QString message = QString::fromStdString(result.error().message);
            QMetaObject::invokeMethod(
                this,
                [this, message] {
                    m_running = false;
                    emit failed(message);
                },
                Qt::QueuedConnection);
        }
    });
    return true;
}

void ApplyJob::cancel() { m_worker.stop(); }

}  // namespace orb::gui
