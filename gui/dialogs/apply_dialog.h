// "Apply to Selected…": which parts of the configuration on screen to copy to
// the modules selected in the list, a preview of what changes on each (the
// fleet's dry run), then the writes, their restarts and verification, with a
// result per module. Runs never block the UI thread; Cancel stops one.
#pragma once

#include <QDialog>
#include <QString>
#include <map>
#include <vector>

#include "protocol/mac.h"

#include "protocol/module_config.h"
#include "protocol/search_answer.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace orb::fleet {
struct ApplyReport;
}

namespace orb::gui {
class ApplyJob;
}

namespace orb::gui::dialogs {

class ApplyDialog : public QDialog {
    Q_OBJECT
public:
    // job: runs on the window's adapter and link; the dialog owns it.
    ApplyDialog(const proto::ModuleConfig& onScreen, std::vector<proto::SearchRow> modules, ApplyJob* job,
                QWidget* parent = nullptr);

    enum Column { ColumnName, ColumnMac, ColumnResult, ColumnDetails, ColumnCount };

    QCheckBox* basicBox() const { return m_basic; }
    QCheckBox* port1Box() const { return m_port1; }
    QCheckBox* port2Box() const { return m_port2; }
    QPushButton* previewButton() const { return m_preview; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* statusLine() const { return m_status; }
    QStandardItemModel& results() const { return *m_results; }
    ApplyJob& job() const { return *m_job; }

protected:
    // Escape or the close box: a running job is cancelled, and the dialog
    // closes once its report is in.
    void reject() override;

private:
    void run(bool dryRun);
    struct Outcome {
        QString result;
        QString details;
    };
    void showReport(const fleet::ApplyReport& report);
    void say(const QString& line);                           // the status line
    void setOutcomes(const std::vector<Outcome>& outcomes);  // one per row
    void setRunning(bool running);
    std::uint8_t parts() const;

    proto::ModuleConfig m_onScreen;
    std::vector<proto::SearchRow> m_modules;
    std::vector<proto::Mac> m_macs;     // the modules' addresses, a row each
    std::map<proto::Mac, int> m_rowOf;  // a report's module -> its row
    ApplyJob* m_job;
    bool m_previewed = false;  // for the parts chosen now
    bool m_closeWhenEnded = false;

    QCheckBox* m_basic = nullptr;
    QCheckBox* m_port1 = nullptr;
    QCheckBox* m_port2 = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QTableView* m_table = nullptr;
    QStandardItemModel* m_results = nullptr;
};

}  // namespace orb::gui::dialogs
