/*
 * Runs a fleet plan as one job on the shared runner and reports it through Qt signals. The worker
 * writes its result into a shared slot, and the end callback turns that slot into either finished
 * or failed. One job at a time is held, from a successful start until its end is delivered.
 */
#include "gui/apply_job.h"

#include <memory>

#include "client/session.h"
#include "gui/operation_runner.h"

namespace orb::gui {

ApplyJob::ApplyJob(OperationRunner& runner, std::vector<net::Adapter> adapters, QObject* parent)
    : QObject(parent), m_runner(&runner), m_adapters(std::move(adapters)) {}

ApplyJob::~ApplyJob() {
    // The job's callbacks capture this, so a job still held is stopped before the object goes
    // away.
    if (m_job && m_runner) m_runner->stop(*m_job);
}

bool ApplyJob::start(const fleet::Plan& plan, bool dryRun) {
    if (m_job || !m_runner) return false;
    fleet::ApplyOptions options = m_options;
    options.dryRun = dryRun;
    // Filled on the worker, read when the end is delivered (after it).
    auto outcome = std::make_shared<std::optional<Result<fleet::ApplyReport>>>();
    client::Job job;
    job.name = "apply";
    job.adapters = m_adapters;
    // Plan and options are captured by value, so the job does not depend on the caller's plan
    // outliving start.
    job.work = [plan, options, outcome](client::JobContext& context) mutable {
        options.stopRequested = [&context] { return context.Stopped(); };
        options.progress = [&context](const std::string& line) { context.Progress(line); };
        *outcome = fleet::Apply(context.session(), plan, options);
    };
    job.progress = [this](const std::string& line) { emit progress(QString::fromStdString(line)); };
    job.ended = [this, outcome](const client::JobEnd& end) {
        // Cleared before the signals, so a slot connected to them can call start again.
        m_job.reset();
        if (!*outcome) {  // it never ran: stopped in line, or the port was not had
            emit failed(QString::fromStdString(end.error ? end.error->message : std::string()));
        } else if ((*outcome)->ok()) {
            emit finished((*outcome)->value());
        } else {
            emit failed(QString::fromStdString((*outcome)->error().message));
        }
    };
    const auto id = m_runner->run(std::move(job), this);
    if (!id) return false;
    m_job = *id;
    return true;
}

void ApplyJob::cancel() {
    if (m_job && m_runner) m_runner->requestStop(*m_job);
}

}  // namespace orb::gui
