// DialogBase: the small window layer the rest of the program is written
// against. Controls are built from a template table and found by id; state
// changes (enable, show, text, check, selection) go through the id, posted
// window messages are delivered on the UI thread in posting order, and a
// window timer calls OnTimer.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <string>

#include "ui/template.h"

namespace orb::ui {

class IpAddressCtrl;

// First application-defined message number; 1025, 1026, 1027 are used.
inline constexpr int kUserMessage = 1024;

class DialogBase : public QDialog {
    Q_OBJECT
public:
    // child: the window is a page inside another widget (no frame, no caption).
    DialogBase(const DialogTemplate& tmpl, QWidget* parent = nullptr, bool child = false);
    ~DialogBase() override;

    // Creates every control of the template, with the Chinese template captions
    // or, where the table has one, the English caption. Call once.
    void BuildFromTemplate(bool chinese);
    // Sets the window caption and every control caption of the template in
    // the language given, and the accessible names that follow from them.
    // Edits, selectors and lists keep their contents.
    void ApplyCaptions(bool chinese);
    bool IsChild() const;
    const DialogTemplate& Template() const { return tmpl_; }
    const ControlTemplate* ItemTemplate(int id) const;  // nullptr when unknown

    // ---- controls by id --------------------------------------------------
    QWidget* Item(int id) const;  // nullptr when the window has no such control
    template <class T> T* ItemAs(int id) const { return qobject_cast<T*>(Item(id)); }
    bool HasItem(int id) const { return Item(id) != nullptr; }

    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    // Shown state as the program set it. Controls that the template places
    // outside the visible area keep this state but are never seen.
    void ShowItem(int id, bool show);
    bool IsItemShown(int id) const;
    bool IsOffPage(int id) const;

    void SetItemText(int id, const QString& text);
    QString ItemText(int id) const;

    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;

    // Combo boxes: selection -1 means none.
    void ComboReset(int id);
    int ComboAdd(int id, const QString& text);
    int ComboCount(int id) const;
    void ComboSetCurSel(int id, int index);
    int ComboCurSel(int id) const;

    IpAddressCtrl* IpField(int id) const;

    // ---- data exchange between members and edit controls -------------------
    // toControls: member -> edit; otherwise edit -> member. An unsigned
    // decimal number; returns false (member unchanged) when the edit's text is
    // not one.
    bool ExchangeUInt(int id, unsigned& member, bool toControls);
    // Text members hold raw bytes as they came from a module or a file. Shown:
    // UTF-8 when the bytes are valid UTF-8, otherwise decoded as GB18030.
    // Collected: the original bytes when the text was not edited, otherwise
    // the typed text as UTF-8. Nothing is lost either way.
    void ExchangeBytes(int id, std::string& member, bool toControls);

    // ---- messages and timers ----------------------------------------------
    // Thread-safe; delivered to OnMessage on the UI thread in posting order.
    void PostMessage(int message, std::intptr_t wParam = 0, std::intptr_t lParam = 0);
    void SetTimer(int timerId, int milliseconds);  // fires OnTimer until KillTimer
    void KillTimer(int timerId);

    // ---- geometry ----------------------------------------------------------
    QRect DialogUnitsToPixels(int x, int y, int w, int h) const;

signals:
    void ControlClicked(int id);               // button, check box or help label clicked by the user
    void SelectionChanged(int id);             // combo selection changed by the user
    void ItemDoubleClicked(int id, int row);   // list view; row -1 when no row was hit

protected:
    // Lets a window supply its own widget for a template control (e.g. the
    // port tab hosts); nullptr: the builder makes the standard one by kind.
    virtual QWidget* CreateCustomControl(const ControlTemplate& c, QWidget* parent);

    virtual void OnMessage(int message, std::intptr_t wParam, std::intptr_t lParam);
    virtual void OnTimer(int timerId);
    virtual void OnControlClicked(int id);
    virtual void OnSelectionChanged(int id);
    virtual void OnItemDoubleClicked(int id, int row);

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    // A page inside another window passes Escape and Enter on to it rather
    // than closing itself.
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Impl;
    const DialogTemplate& tmpl_;
    Impl* d_;
};

}  // namespace orb::ui
