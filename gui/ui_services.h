// Message boxes and file dialogs go through this one interface so that tests
// can answer them without blocking (see FakeUiServices in tests).
#pragma once

#include <QString>

class QWidget;

namespace orb::gui {

class UiServices {
public:
    virtual ~UiServices() = default;
    // A modal box with one OK button; the title is the window's title.
    virtual void messageBox(QWidget* owner, const QString& text, const QString& title) = 0;
    // Empty result: cancelled. filterName e.g. "CFG Files (*.cfg)", pattern "*.cfg".
    // The save dialog does not ask about replacing: the caller asks about the
    // file it really writes, whose name may differ from the one chosen.
    virtual QString saveFileName(QWidget* owner, const QString& filterName, const QString& pattern) = 0;
    // Only an existing file is accepted.
    virtual QString openFileName(QWidget* owner, const QString& filterName, const QString& pattern) = 0;
    // A modal question with Yes and No (No is the default); true for Yes.
    virtual bool question(QWidget* owner, const QString& text, const QString& title) = 0;

    // The services in use; the real Qt ones unless a test installed others.
    static UiServices& instance();
    static void install(UiServices* services);  // nullptr restores the Qt ones
};

// A message box titled with owner's window title.
void tell(QWidget* owner, const QString& text);
// A Yes/No question titled with owner's window title; true for Yes.
bool ask(QWidget* owner, const QString& text);

}  // namespace orb::gui
