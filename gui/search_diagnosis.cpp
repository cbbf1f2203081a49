#include "gui/search_diagnosis.h"

#include <QMetaObject>
#include <algorithm>

#include "client/session.h"
#include "gui/language.h"
#include "gui/texts.h"

namespace orb::gui {

std::optional<doctor::Finding> FindingToShow(const doctor::Report& report, std::size_t shown) {
    const auto first = [&](doctor::Severity s) -> std::optional<doctor::Finding> {
        const auto it = std::find_if(report.findings.begin(), report.findings.end(),
                                     [s](const doctor::Finding& f) { return f.severity == s; });
        if (it == report.findings.end()) return std::nullopt;
        return *it;
    };
    if (auto blocking = first(doctor::Severity::Blocking)) return blocking;
    if (shown == 0 || report.modulesHeard > shown) return first(doctor::Severity::Warning);
    return std::nullopt;
}

SearchDiagnosis::SearchDiagnosis(net::LinkOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_probeFactory(doctor::MakeSystemProbe) {}

SearchDiagnosis::~SearchDiagnosis() { stop(); }

void SearchDiagnosis::start(const net::Adapter& adapter, std::size_t shown) {
    stop();
    m_running = true;
    const std::uint64_t generation = ++m_generation;
    // Chosen here, on the UI thread, so the worker needs nothing of the window.
    const bool chinese = isChinese();
    m_worker.start(
        adapter, m_options,
        [this, adapter, shown, generation, chinese, factory = m_probeFactory,
         options = m_options](client::Session& session) {
            if (m_worker.stopped()) return;
            const std::unique_ptr<doctor::SystemProbe> probe = factory();
            const doctor::Report report =
                doctor::Diagnose(adapter, std::nullopt, *probe, options, [&session] { return session.Search(); });
            if (m_worker.stopped()) return;
            QString line;
            if (const auto f = FindingToShow(report, shown)) {
                line = QString::fromStdString(f->text);
                if (!f->fix.empty())
                    line += QLatin1Char('\n') + textIn(Text::DiagnosisFix, chinese) + QString::fromStdString(f->fix);
            }
            QMetaObject::invokeMethod(
                this, [this, generation, line] { finish(generation, line); }, Qt::QueuedConnection);
        });
}

void SearchDiagnosis::stop() {
    m_worker.stop();
    m_worker.join();
    m_running = false;
}

void SearchDiagnosis::finish(std::uint64_t generation, const QString& text) {
    if (generation != m_generation || !m_running) return;  // stopped, or a later run's turn
    m_running = false;
    emit diagnosed(text);
}

}  // namespace orb::gui
