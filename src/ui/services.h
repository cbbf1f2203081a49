// Message boxes and file dialogs go through this one interface so that tests
// can answer them without blocking (see FakeUiServices in tests).
#pragma once

#include <QString>

class QWidget;

namespace orb::ui {

class UiServices {
public:
    virtual ~UiServices() = default;
    // A modal box with one OK button; title is the application's title.
    virtual void MessageBox(QWidget* owner, const QString& text, const QString& title) = 0;
    // Empty result: cancelled. filterName e.g. "CFG Files (*.cfg)", pattern "*.cfg".
    // The save dialog asks before replacing an existing file.
    virtual QString GetSaveFileName(QWidget* owner, const QString& filterName, const QString& pattern) = 0;
    // Only an existing file is accepted.
    virtual QString GetOpenFileName(QWidget* owner, const QString& filterName, const QString& pattern) = 0;

    // The services in use; the real Qt ones unless a test installed others.
    static UiServices& Instance();
    static void Install(UiServices* services);  // nullptr restores the Qt ones
};

}  // namespace orb::ui
