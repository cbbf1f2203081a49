/*
 * Copies chosen parts of one configuration to a list of modules and shows what became of each.
 * Both buttons go through run(), which builds a plan and hands it to the job; the job's signals
 * bring progress to the status line and the final report to the table. A preview must come before
 * a write: m_previewed opens the Apply button, and changing a part, starting a write or a failed
 * plan closes it again. setRunning() derives the state of the controls from that flag, so the flag
 * has to be set first.
 */
#include "gui/dialogs/apply_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "fleet/copy_plan.h"
#include "gui/apply_job.h"
#include "gui/module_list_model.h"
#include "gui/texts.h"

namespace orb::gui::dialogs {

namespace {

QString outcomeText(fleet::ModuleOutcome o) { return text(fleet::OutcomeText(o)); }

// The changes, one per line, and why it failed or stopped.
QString details(const fleet::ModuleReport& r) {
    // A field f going from 1 to 2 reads "f: 1 → 2". The reason takes the last line; with no
    // changes and no reason the cell stays empty.
    QStringList lines;
    for (const config::Change& c : r.changes)
        lines << QString::fromStdString(c.field + ": " + c.before + " \u2192 " + c.after);
    if (!r.reason.empty()) lines << QString::fromStdString(r.reason);
    return lines.join(QLatin1Char('\n'));
}

QCheckBox* partBox(Text caption, const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(text(caption), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAccessibleName(box->text());
    return box;
}

QPushButton* button(Text caption, const char* objectName, QWidget* parent) {
    auto* b = new QPushButton(text(caption), parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setAccessibleName(b->text());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

ApplyDialog::ApplyDialog(const proto::ModuleConfig& onScreen, std::vector<proto::SearchRow> modules, ApplyJob* job,
                         QWidget* parent)
    : QDialog(parent), m_onScreen(onScreen), m_modules(std::move(modules)), m_job(job) {
    // Replaces whatever parent the caller gave, so the job is deleted with the dialog.
    m_job->setParent(this);
    setObjectName(QStringLiteral("applyDialog"));
    setAccessibleName(QStringLiteral("Apply to Selected Modules"));
    setWindowTitle(text(Text::ApplyDialogTitle));

    m_basic = partBox(Text::BasicGroup, "applyBasic", this);
    m_basic->setToolTip(text(Text::ApplyPartBasic));
    m_port1 = partBox(Text::Port1, "applyPort1", this);
    m_port2 = partBox(Text::Port2, "applyPort2", this);
    m_preview = button(Text::ApplyPreview, "applyPreview", this);
    m_apply = button(Text::ApplyRun, "applyRun", this);
    m_cancel = button(Text::ApplyCancel, "applyCancel", this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("applyProgress"));
    m_progress->setAccessibleName(QStringLiteral("Apply Progress"));
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("applyStatus"));
    m_status->setAccessibleName(QStringLiteral("Apply Status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    m_results = new QStandardItemModel(static_cast<int>(m_modules.size()), ColumnCount, this);
    m_results->setHorizontalHeaderLabels(
        {text(Text::ColumnName), text(Text::ColumnMac), text(Text::ApplyColumnResult), text(Text::ApplyColumnDetails)});
    for (int r = 0; r < static_cast<int>(m_modules.size()); ++r) {
        const proto::SearchRow& m = m_modules[static_cast<std::size_t>(r)];
        // Shown as the list shows it; addressed as the window's operations address it.
        m_results->setItem(r, ColumnName, new QStandardItem(ModuleListModel::cellText(m, ModuleListModel::Name)));
        m_results->setItem(r, ColumnMac, new QStandardItem(ModuleListModel::cellText(m, ModuleListModel::Mac)));
        m_results->setItem(r, ColumnResult, new QStandardItem);
        m_results->setItem(r, ColumnDetails, new QStandardItem);
        m_macs.push_back(moduleMac(m));
        // Rows and m_macs share their index. Should an address occur twice, emplace keeps the
        // first row, and that is where a report's entry lands.
        m_rowOf.emplace(m_macs.back(), r);
    }
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("applyResults"));
    m_table->setAccessibleName(QStringLiteral("Apply Results"));
    m_table->setModel(m_results);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Details is left out because, as the last section, it stretches over the remaining width.
    for (int c : {ColumnName, ColumnMac, ColumnResult})
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->setWordWrap(true);

    auto* parts = new QHBoxLayout;
    for (QCheckBox* box : {m_basic, m_port1, m_port2}) parts->addWidget(box);
    parts->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    for (QPushButton* b : {m_preview, m_apply, m_cancel}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(parts);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    resize(640, 360);  // fits a 1024x768 screen beside the window

    for (QCheckBox* box : {m_basic, m_port1, m_port2}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            m_previewed = false;  // the preview showed other parts
            // A run disables the boxes, so a user's toggle comes while idle; this just works out
            // the buttons again.
            setRunning(false);
        });
    }
    connect(m_preview, &QPushButton::clicked, this, [this] { run(true); });
    connect(m_apply, &QPushButton::clicked, this, [this] { run(false); });
    // Cancel stops the run and leaves its results on show; once nothing
    // runs, the same button closes.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Unlike reject(), this leaves m_closeWhenEnded alone, so a stopped run keeps the dialog
        // open.
        if (m_job->running())
            m_job->cancel();
        else
            QDialog::reject();
    });
    connect(m_job, &ApplyJob::progress, this, &ApplyDialog::say);
    connect(m_job, &ApplyJob::finished, this, [this](const fleet::ApplyReport& report) {
        // showReport() may clear m_previewed, which setRunning() reads for the Apply button, so it
        // goes first. The base class's reject() then closes directly, without the override's check
        // for a running job.
        showReport(report);
        setRunning(false);
        if (m_closeWhenEnded) QDialog::reject();
    });
    connect(m_job, &ApplyJob::failed, this, [this](const QString& message) {
        say(message);
        m_previewed = false;
        setRunning(false);
        if (m_closeWhenEnded) QDialog::reject();
    });
    // Needs the widgets above to exist. The boxes start unchecked and m_previewed false, so
    // Preview and Apply both begin disabled.
    setRunning(false);
}

std::uint8_t ApplyDialog::parts() const {
    // One bit set per ticked box: Basic and Port 2 give kCopyBasic | kCopyPort2. No tick gives 0,
    // which setRunning() takes as nothing to preview.
    return static_cast<std::uint8_t>((m_basic->isChecked() ? fleet::kCopyBasic : 0) |
                                     (m_port1->isChecked() ? fleet::kCopyPort1 : 0) |
                                     (m_port2->isChecked() ? fleet::kCopyPort2 : 0));
}

void ApplyDialog::run(bool dryRun) {
    if (m_job->running()) return;
    // The plan is built afresh for each run, yet a write gets the one previewed: m_onScreen is the
    // dialog's own copy, m_macs is fixed after construction, and a changed part demands a new
    // preview.
    auto plan = fleet::CopyPlan(m_onScreen, parts(), m_macs);
    if (!plan.ok()) {
        say(QString::fromStdString(plan.error().message));
        return;
    }
    // Blanks the rows so that results of the last run do not stand beside this one.
    setOutcomes(std::vector<Outcome>(m_macs.size()));
    say(QString());
    if (!m_job->start(*plan, dryRun)) return;
    // A write sets this to false, so the next write needs another preview.
    m_previewed = dryRun;
    setRunning(true);
}

void ApplyDialog::showReport(const fleet::ApplyReport& report) {
    std::vector<Outcome> shown(m_macs.size());
    // A run that ended before it reached the modules (stopped or a socket
    // failure during the search) wrote none of them: every row says so.
    if (report.fatal) {
        const bool stopped = report.fatal->kind == orb::ErrorKind::Stopped;
        const Outcome none{outcomeText(stopped ? fleet::ModuleOutcome::Interrupted : fleet::ModuleOutcome::Failed),
                           text(Text::ApplyNotWritten)};
        shown.assign(m_macs.size(), none);
    }
    // Entries in the report override the fatal default set above. A module without an entry keeps
    // that default, or a blank row when nothing was fatal; an address not in the table is skipped.
    for (const fleet::ModuleReport& m : report.modules) {
        const auto row = m_rowOf.find(m.mac);
        if (row != m_rowOf.end())
            shown[static_cast<std::size_t>(row->second)] = Outcome{outcomeText(m.outcome), details(m)};
    }
    setOutcomes(shown);
    // A fatal error's message replaces the counts. Otherwise changed 3, ackWrong 1, unchanged 2,
    // failed 1, interrupted 0 and wouldChange 0 fill the text with 4, 2, 1 and 0.
    if (report.fatal)
        say(QString::fromStdString(report.fatal->message));
    else
        say(text(Text::ApplySummary)
                .arg(report.changed + report.ackWrong)
                .arg(report.unchanged)
                .arg(report.failed + report.interrupted)
                .arg(report.wouldChange));
    if (report.wouldChange == 0) m_previewed = false;  // nothing to apply
}

// The line's name stays "Apply Status" so that it can be found; what it says
// is its description, which screen readers read out with the name.
void ApplyDialog::say(const QString& line) {
    m_status->setText(line);
    m_status->setAccessibleDescription(line);
}

// Expects at least one outcome per table row, in row order; the index is not checked. Callers size
// the vector from m_macs, which has one entry per row.
void ApplyDialog::setOutcomes(const std::vector<Outcome>& outcomes) {
    // One change for the whole table: an item's own signal costs the view a
    // pass over every row (some 3 ms each), which for 100 modules held the UI
    // thread for most of a second.
    const int rows = m_results->rowCount();
    m_results->blockSignals(true);
    for (int r = 0; r < rows; ++r) {
        const Outcome& o = outcomes[static_cast<std::size_t>(r)];
        m_results->item(r, ColumnResult)->setText(o.result);
        m_results->item(r, ColumnDetails)->setText(o.details);
    }
    m_results->blockSignals(false);
    // An empty table has no last row to name in the signal.
    if (rows > 0)
        emit m_results->dataChanged(m_results->index(0, ColumnResult), m_results->index(rows - 1, ColumnDetails));
    // Details can run to several lines, so row heights are measured after the new text is in.
    m_table->resizeRowsToContents();
}

// Recomputes every control from running, parts() and m_previewed, so call it after changing any of
// these. A range of 0 to 0 is how QProgressBar shows a busy bar.
void ApplyDialog::setRunning(bool running) {
    m_progress->setRange(0, running ? 0 : 1);  // busy while a run lasts
    for (QCheckBox* box : {m_basic, m_port1, m_port2}) box->setEnabled(!running);
    m_preview->setEnabled(!running && parts() != 0);
    m_apply->setEnabled(!running && m_previewed);
    m_cancel->setText(text(running ? Text::ApplyCancel : Text::ApplyClose));
    m_cancel->setAccessibleName(m_cancel->text());
}

void ApplyDialog::reject() {
    if (m_job->running()) {  // stop, and close once the report is in
        // Set before cancelling, so the handler of the job's end finds it and closes the dialog.
        m_closeWhenEnded = true;
        m_job->cancel();
        return;
    }
    QDialog::reject();
}

}  // namespace orb::gui::dialogs
