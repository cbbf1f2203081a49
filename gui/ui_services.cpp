/*
 * Puts message boxes and file dialogs behind one replaceable object. tell() and ask() take their
 * title from the owner's window and go through UiServices::instance(), which gives the installed
 * object or else the Qt one. The Qt dialogs block in exec() until the operator answers.
 */
#include "gui/ui_services.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "gui/texts.h"

namespace orb::gui {
namespace {

// "*.cfg" -> "cfg"; "" when the pattern names no single suffix.
QString suffixOf(const QString& pattern) {
    // "*.*" and "*.cfg;*.txt" both give an empty suffix, which leaves the save dialog adding none.
    if (!pattern.startsWith(QStringLiteral("*."))) return {};
    const QString suffix = pattern.mid(2);
    for (QChar ch : suffix)
        if (ch == u'*' || ch == u'?' || ch == u' ' || ch == u';' || ch == u'.') return {};
    return suffix;
}

QString run(QFileDialog& dlg) {
    if (dlg.exec() != QDialog::Accepted) return {};
    const QStringList files = dlg.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

class QtUiServices final : public UiServices {
public:
    void messageBox(QWidget* owner, const QString& message, const QString& title) override {
        QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, owner);
        // Set from the program's own table so the button follows the language in use, not Qt's
        // translations.
        box.button(QMessageBox::Ok)->setText(text(Text::Ok));
        box.exec();
    }

    QString saveFileName(QWidget* owner, const QString& filterName, const QString& pattern) override {
        QFileDialog dlg(owner);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setNameFilter(filterName);
        // Qt adds the suffix just to a name that has none: with "*.cfg", "a" comes back as "a.cfg"
        // but "a.txt" stays "a.txt".
        dlg.setDefaultSuffix(suffixOf(pattern));
        // The dialog would ask about "a.txt" while "a.txt.cfg" is written:
        // the caller asks about the file it writes instead.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        return run(dlg);
    }

    bool question(QWidget* owner, const QString& message, const QString& title) override {
        QMessageBox box(QMessageBox::Question, title, message, QMessageBox::Yes | QMessageBox::No, owner);
        box.button(QMessageBox::Yes)->setText(text(Text::Yes));
        box.button(QMessageBox::No)->setText(text(Text::No));
        box.setDefaultButton(QMessageBox::No);
        // Escape or closing the box counts as No, the one button here with a rejecting role, so
        // the result is false.
        return box.exec() == QMessageBox::Yes;
    }

    QString openFileName(QWidget* owner, const QString& filterName, const QString&) override {
        QFileDialog dlg(owner);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        dlg.setNameFilter(filterName);
        return run(dlg);
    }
};

// Not owned: whoever installs an object must keep it alive until another one or nullptr is
// installed.
UiServices* g_installed = nullptr;

}  // namespace

UiServices& UiServices::instance() {
    static QtUiServices qtServices;
    return g_installed ? *g_installed : qtServices;
}

void UiServices::install(UiServices* services) { g_installed = services; }

// Without an owner there is no window to name, so the title is empty.
void tell(QWidget* owner, const QString& message) {
    UiServices::instance().messageBox(owner, message, owner ? owner->window()->windowTitle() : QString());
}

bool ask(QWidget* owner, const QString& message) {
    return UiServices::instance().question(owner, message, owner ? owner->window()->windowTitle() : QString());
}

}  // namespace orb::gui
