// The "(?)" label beside a field: a static text that reports mouse clicks and
// never takes the keyboard focus.
#pragma once

#include <QLabel>

namespace orb::gui::widgets {

class HelpLabel : public QLabel {
    Q_OBJECT
public:
    explicit HelpLabel(const QString& text, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_pressed = false;
};

}  // namespace orb::gui::widgets
