// "Apply to Selected…": the configuration on screen copied to the modules
// selected in the list, over simulated modules of both generations.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

#include "gui/apply_job.h"
#include "gui/dialogs/apply_dialog.h"
#include "gui/pages/port_page.h"
#include "window_fixture.h"

namespace orb::test {
namespace {

using gui::dialogs::ApplyDialog;

class ApplyDialogTest : public WindowTest {
protected:
    // Two current modules (the second never comes back from a restart) and
    // a legacy one; the first read, its Port 1 destination port changed on
    // screen, every row selected, the dialog open with short waits.
    ApplyDialog& openDialog() {
        m_modules = {sim::MakeCurrentModule(41, 0), sim::MakeCurrentModule(41, 1), sim::MakeLegacyModule(41, 0)};
        m_modules[0].config.port(0).setPortEnabled(true);
        m_modules[1].rebootMs = 1000000;
        Options o;
        o.behaviour.rebootMs = 200;
        open(m_modules, o);
        EXPECT_TRUE(search());
        EXPECT_TRUE(read(m_modules[0].mac));
        window().dualPage1().destPortEdit()->setText(QStringLiteral("4321"));
        window().moduleList()->selectAll();
        auto* selection = window().moduleList()->selectionModel();
        selection->select(QItemSelection(window().modules().index(0, 0), window().modules().index(2, 0)),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window().openApplyDialog();
        auto* dialog = window().findChild<ApplyDialog*>();
        EXPECT_NE(dialog, nullptr);
        fleet::ApplyOptions fast;
        fast.rebootWait = std::chrono::milliseconds(300);
        fast.verifyInterval = std::chrono::milliseconds(100);
        fast.verifyWindow = std::chrono::milliseconds(1500);
        dialog->job().setOptions(fast);
        return *dialog;
    }
    bool runEnds(ApplyDialog& d) {
        return waitUntil([&] { return !d.job().running(); }, 20000);
    }
    QString resultOf(ApplyDialog& d, const proto::Mac& mac, int column = ApplyDialog::ColumnResult) {
        const QString text = QString::fromStdString(proto::FormatMac(mac));
        for (int r = 0; r < d.results().rowCount(); ++r)
            if (d.results().item(r, ApplyDialog::ColumnMac)->text() == text) return d.results().item(r, column)->text();
        return QStringLiteral("(not listed)");
    }
    sim::SimModule atSimulator(int i) {
        sim::SimModule m;
        m_sim->WithSimulator([&](sim::Simulator& s) { m = s.modules()[static_cast<std::size_t>(i)]; });
        return m;
    }

    std::vector<sim::SimModule> m_modules;
};

TEST_F(ApplyDialogTest, PreviewThenApplyWritesEachSelectedModuleAndSaysHowItWent) {
    ApplyDialog& d = openDialog();
    EXPECT_EQ(d.accessibleName(), QStringLiteral("Apply to Selected Modules"));
    EXPECT_EQ(d.results().rowCount(), 3);
    EXPECT_FALSE(d.previewButton()->isEnabled());  // no part chosen yet
    EXPECT_FALSE(d.applyButton()->isEnabled());

    d.basicBox()->setChecked(true);
    d.port1Box()->setChecked(true);
    d.previewButton()->click();
    ASSERT_TRUE(runEnds(d));
    for (const auto& m : m_modules)
        EXPECT_EQ(resultOf(d, m.mac), QStringLiteral("would change")) << d.statusLine()->text().toStdString();
    EXPECT_TRUE(resultOf(d, m_modules[1].mac, ApplyDialog::ColumnDetails).contains(QStringLiteral("port1.destPort")));
    EXPECT_EQ(atSimulator(0).config.port(1).destPort(),
              m_modules[0].config.port(1).destPort());  // a preview writes nothing

    ASSERT_TRUE(d.applyButton()->isEnabled());
    d.applyButton()->click();
    EXPECT_FALSE(d.port1Box()->isEnabled());  // fixed while the run lasts
    ASSERT_TRUE(runEnds(d));
    EXPECT_EQ(resultOf(d, m_modules[0].mac), QStringLiteral("changed"));
    EXPECT_EQ(resultOf(d, m_modules[2].mac), QStringLiteral("changed"));
    EXPECT_EQ(resultOf(d, m_modules[1].mac), QStringLiteral("failed"));
    EXPECT_FALSE(resultOf(d, m_modules[1].mac, ApplyDialog::ColumnDetails).isEmpty());  // and why
    // Assistive tools find the status line by its name and hear what it says.
    EXPECT_EQ(d.statusLine()->accessibleName(), QStringLiteral("Apply Status"));
    EXPECT_FALSE(d.statusLine()->text().isEmpty());
    EXPECT_EQ(d.statusLine()->accessibleDescription(), d.statusLine()->text());

    EXPECT_EQ(atSimulator(0).config.port(1).destPort(), 4321);
    EXPECT_EQ(atSimulator(2).legacy.destPort(), 4321);  // the legacy port is the window's Port 1
    // Names and addresses are each module's own.
    for (int i : {0, 2}) {
        EXPECT_EQ(atSimulator(i).name(), m_modules[static_cast<std::size_t>(i)].name());
        EXPECT_EQ(atSimulator(i).ip(), m_modules[static_cast<std::size_t>(i)].ip());
    }
    // Every control names itself to assistive tools, in the state a run leaves.
    for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {  // not a table's parts
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QProgressBar*>(w) ||
                             qobject_cast<QTableView*>(w) || qobject_cast<QLabel*>(w);
        if (control) {
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }
    // The README's picture of the dialog after a run.
    if (const QByteArray png = qgetenv("ORB_APPLY_SCREENSHOT"); !png.isEmpty()) {
        d.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(d.grab().save(QString::fromLocal8Bit(png)));
    }
    d.cancelButton()->click();  // "Close" now
    EXPECT_TRUE(waitUntil([&] { return window().findChild<ApplyDialog*>() == nullptr; }));
}

TEST_F(ApplyDialogTest, CancelStopsTheRunAndNoModuleIsHalfWritten) {
    ApplyDialog& d = openDialog();
    d.port1Box()->setChecked(true);
    d.previewButton()->click();
    ASSERT_TRUE(runEnds(d));
    d.applyButton()->click();
    d.cancelButton()->click();  // at once: the dialog waits for the report
    ASSERT_TRUE(runEnds(d));
    for (int i = 0; i < 3; ++i) {
        const sim::SimModule& before = m_modules[static_cast<std::size_t>(i)];
        const sim::SimModule now = atSimulator(i);
        const QString result = resultOf(d, before.mac);
        EXPECT_TRUE(result == QStringLiteral("interrupted") || result == QStringLiteral("changed"))
            << result.toStdString() << "; " << d.statusLine()->text().toStdString();
        // Either the whole write or none of it: a port-1 write touches nothing
        // outside the port's record, and its value is the old one or the new.
        if (before.isLegacy()) {
            EXPECT_TRUE(now.legacy == before.legacy || now.legacy.destPort() == 4321);
            EXPECT_EQ(now.name(), before.name());
            EXPECT_EQ(now.ip(), before.ip());
        } else {
            const std::size_t first = proto::PortOffset(1), last = first + proto::kPortConfigSize;
            for (std::size_t b = 0; b < now.config.bytes().size(); ++b) {
                if (b >= first && b < last) continue;
                ASSERT_EQ(now.config.bytes()[b], before.config.bytes()[b]) << "module " << i << " byte " << b;
            }
            EXPECT_TRUE(now.config == before.config || now.config.port(1).destPort() == 4321);
        }
    }
}

}  // namespace
}  // namespace orb::test
