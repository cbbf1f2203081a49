// The "(?)" label beside a field: a static text that reports mouse clicks to
// its window and never takes the keyboard focus.
#pragma once

#include <QLabel>

namespace orb::ui {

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
    bool pressed_ = false;
};

}  // namespace orb::ui
