/*
 * Runs the doctor's checks over the given adapters as one runner job and reports a single finding
 * from the merged result. start() copies what the worker needs into the job, the worker writes its
 * text into a shared string, and the end handler emits it through diagnosed(). m_job links the two
 * sides: an end whose id no longer matches is dropped, so stop() silences a run without waiting
 * for it.
 */
#include "gui/search_diagnosis.h"

#include <memory>

#include "client/session.h"
#include "config/fix_words.h"
#include "gui/language.h"
#include "gui/operation_runner.h"
#include "gui/texts.h"

namespace orb::gui {

SearchDiagnosis::SearchDiagnosis(OperationRunner& runner, QObject* parent)
    : QObject(parent), m_runner(&runner), m_probeFactory(doctor::MakeSystemProbe) {}

SearchDiagnosis::~SearchDiagnosis() { stop(); }

void SearchDiagnosis::start(std::vector<net::Adapter> adapters, std::size_t shown) {
    stop();
    if (!m_runner || adapters.empty()) return;
    // Chosen here, on the UI thread, so the worker needs nothing of the window.
    const bool chinese = isChinese();
    auto line = std::make_shared<QString>();  // filled on the worker, read when the end is delivered
    client::Job job;
    job.name = "diagnosis";
    job.needsPort = false;  // the checks look at who holds the port themselves
    // The job gets just the first adapter; the loop in the work moves the session to each one in
    // turn.
    job.adapters = std::vector<net::Adapter>{adapters.front()};
    job.work = [adapters, shown, chinese, line, factory = m_probeFactory,
                options = m_runner->linkOptions()](client::JobContext& context) {
        const std::unique_ptr<doctor::SystemProbe> probe = factory();
        std::vector<doctor::AdapterReport> reports;
        for (const net::Adapter& adapter : adapters) {
            // Leaving here skips the merge, so the shared line stays empty.
            if (context.Stopped()) return;
            client::Session& session = context.session();
            // Closed before the checks, since they bind the same port the previous adapter's
            // search used.
            session.Close();
            session.SetAdapter(adapter);  // each adapter's searches on it alone
            doctor::AdapterReport r{adapter, {}, {}};
            // The rows of each search are gathered in r.heard while the result itself goes back to
            // the doctor. The callback refers to r, so r is moved into the list after Diagnose has
            // returned.
            r.report = doctor::Diagnose(adapter, std::nullopt, *probe, options, [&session, &r] {
                client::SearchResult result = session.Search();
                for (const proto::SearchRow& row : result.rows) r.heard.push_back(row);
                return result;
            });
            reports.push_back(std::move(r));
        }
        const doctor::Report report = doctor::MergeReports(std::move(reports));
        if (const auto f = FindingToShow(report, shown)) {
            *line = QString::fromStdString(f->text);
            if (!f->fix.empty())
                *line += QLatin1Char('\n') + textIn(Text::DiagnosisFix, chinese) +
                         QString::fromStdString(
                             config::FixWords(f->fix, chinese ? config::Language::Chinese : config::Language::English));
        }
    };
    job.ended = [this, line](const client::JobEnd& end) {
        if (!m_job || *m_job != end.id) return;  // stopped: a later run's turn, or none
        m_job.reset();
        if (!end.stopped) emit diagnosed(*line);
    };
    // Without an id m_job stays empty: running() is false and diagnosed() is not emitted.
    if (const auto id = m_runner->run(std::move(job), this)) m_job = *id;
}

void SearchDiagnosis::stop() {
    if (!m_job) return;
    if (m_runner) m_runner->stop(*m_job);
    m_job.reset();
}

}  // namespace orb::gui
