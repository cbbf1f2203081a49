/*
 * Shows message boxes and file choices as modal Qt dialogs, so a call returns only after the user
 * has answered. Both file methods set up their dialog and leave running it to Run, which turns a
 * cancel into an empty string. Callers reach the object through Instance, which prefers an
 * installed replacement.
 */
#include "ui/services.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/language.h"

namespace orb::ui {
namespace {

// "*.cfg" -> "cfg"; "" when the pattern names no single suffix.
QString SuffixOf(const QString& pattern) {
    if (!pattern.startsWith(QStringLiteral("*."))) return {};
    const QString suffix = pattern.mid(2);
    // A wildcard, separator or second dot makes the result empty, and the save dialog then appends
    // nothing: "*.cfg;*.txt" leaves "cfg;*.txt" and stops at the semicolon.
    for (QChar ch : suffix)
        if (ch == u'*' || ch == u'?' || ch == u' ' || ch == u';' || ch == u'.') return {};
    return suffix;
}

class QtUiServices final : public UiServices {
public:
    void MessageBox(QWidget* owner, const QString& text, const QString& title) override {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, owner);
        box.button(QMessageBox::Ok)->setText(app::Tr("确定", "OK"));
        box.exec();
    }

    QString GetSaveFileName(QWidget* owner, const QString& filterName, const QString& pattern) override {
        QFileDialog dlg(owner);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilter(filterName);
        // The suffix is added before the dialog checks for an existing file,
        // so the question about replacing concerns the file really written.
        dlg.setDefaultSuffix(SuffixOf(pattern));
        dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
        return Run(dlg);
    }

    QString GetOpenFileName(QWidget* owner, const QString& filterName, const QString&) override {
        QFileDialog dlg(owner);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(filterName);
        return Run(dlg);
    }

private:
    static QString Run(QFileDialog& dlg) {
        if (dlg.exec() != QDialog::Accepted) return {};
        const QStringList files = dlg.selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }
};

UiServices* g_installed = nullptr;

}  // namespace

UiServices& UiServices::Instance() {
    static QtUiServices qtServices;
    return g_installed ? *g_installed : qtServices;
}

// The pointer is only stored, so the caller keeps ownership and must keep the object alive until
// another Install replaces it.
void UiServices::Install(UiServices* services) { g_installed = services; }

}  // namespace orb::ui
