// IP-address field: four numbers 0-255, set at once, read one by one; a blank
// number reads as 0. Each octet is its own accessible edit.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

namespace orb::gui::widgets {

class IpField : public QWidget {
    Q_OBJECT
public:
    using Octets = std::array<std::uint8_t, 4>;

    explicit IpField(QWidget* parent = nullptr);

    void setAddress(const Octets& octets);
    Octets address() const;  // blank -> 0
    void clear();
    // Accessible names: the label, and "<label> octet 1" .. "<label> octet 4"
    // (localised word) for the numbers.
    void setAccessibleLabel(const QString& label);

    // "a.b.c.d" as shown, blank numbers empty; "" when all four are blank.
    QString text() const;
    QLineEdit* octetEdit(int index) const;  // 0..3

signals:
    void addressEdited();  // the operator changed a number

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::uint8_t octet(int index) const;

    std::array<QLineEdit*, 4> m_octets{};
};

}  // namespace orb::gui::widgets
