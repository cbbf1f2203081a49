// IP-address field: four numbers 0-255, set at once, read one by one; a blank
// number reads as 0. Each octet is its own accessible edit.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

namespace orb::ui {

class IpAddressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit IpAddressCtrl(QWidget* parent = nullptr);

    void SetAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
    void SetAddress(const std::array<std::uint8_t, 4>& octets);
    std::array<std::uint8_t, 4> GetAddress() const;  // blank -> 0
    std::uint8_t Octet(int index) const;
    bool IsBlank(int index) const;
    void ClearAddress();
    // Accessible names: "<label> octet 1" .. "<label> octet 4" (localised word).
    void SetAccessibleLabel(const QString& label, bool chinese);

    // "a.b.c.d" as shown, blank numbers empty; "" when all four are blank.
    QString Text() const;
    QLineEdit* OctetEdit(int index) const;  // 0..3

signals:
    void addressEdited();  // the operator changed a number

protected:
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::array<QLineEdit*, 4> octets_{};
};

}  // namespace orb::ui
