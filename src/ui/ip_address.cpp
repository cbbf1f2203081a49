/*
 * Joins four frameless line edits into one field that looks and behaves like a single IP address
 * box. The octets_ array is the sole store of the address: setters write the edits' text and
 * getters parse it again, with blank read as 0. Typing passes through the event filter, which
 * moves the focus between numbers, then the validator, then the textEdited handler, which advances
 * after three digits and reports the change. The frame and dots are painted by the control itself.
 */
#include "ui/ip_address.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

namespace orb::ui {
namespace {

// Up to three digits worth at most 255; blank is allowed (reads as 0).
// QIntValidator would accept "256" as an intermediate state.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Never answers Intermediate, so a keystroke that would make "256" or a fourth digit is
    // refused at once. Leading zeros pass: "007" is accepted and reads as 7.
    State validate(QString& input, int&) const override {
        if (input.isEmpty()) return Acceptable;
        if (input.size() > 3) return Invalid;
        // A plain range test keeps out signs, blanks and the digits of other scripts, which
        // QChar::isDigit would let through.
        for (QChar ch : input)
            if (ch < u'0' || ch > u'9') return Invalid;
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

}  // namespace

IpAddressCtrl::IpAddressCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    // Leaves room for the frame that paintEvent draws around all four edits.
    row->setContentsMargins(frame + 1, frame, frame + 1, frame);
    row->setSpacing(0);
    auto* validator = new OctetValidator(this);
    for (int i = 0; i < 4; ++i) {
        // The dots are painted, not widgets, so that assistive tools see
        // the four numbers only.
        if (i > 0) row->addSpacing(fontMetrics().horizontalAdvance(u'.') + 4);
        auto* edit = new QLineEdit(this);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaxLength(3);
        edit->setValidator(validator);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->installEventFilter(this);
        // textEdited fires for the operator's typing but not for setText, so SetAddress neither
        // moves the focus nor emits addressEdited.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // Three digits complete a number: go on to the next one.
            if (text.size() == 3 && i < 3 && octets_[i]->cursorPosition() == 3) {
                octets_[i + 1]->setFocus(Qt::TabFocusReason);
                octets_[i + 1]->selectAll();
            }
            emit addressEdited();
        });
        octets_[i] = edit;
        row->addWidget(edit, 1);
    }
    // Focus given to the control as a whole lands in the first number.
    setFocusProxy(octets_[0]);
    setFocusPolicy(Qt::StrongFocus);
}

// Returning true swallows the key, so the edit never sees it; other keys go on to the edit as
// usual.
bool IpAddressCtrl::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
    int i = 0;
    while (i < 4 && octets_[i] != watched) ++i;
    if (i == 4) return QWidget::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    QLineEdit* edit = octets_[i];
    // A selection rules out both cases, because the arrow keys and Backspace must first act on the
    // selected text.
    const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
    const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    // The key is swallowed even in a blank number. After "192" the focus has already advanced, so
    // the typed dot arrives in the next number and, if that is blank, must not skip it.
    if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && i < 3) {
        if (!edit->text().isEmpty()) {
            octets_[i + 1]->setFocus(Qt::TabFocusReason);
            octets_[i + 1]->selectAll();
        }
        return true;
    }
    if (key->key() == Qt::Key_Right && atEnd && i < 3) {
        octets_[i + 1]->setFocus(Qt::OtherFocusReason);
        octets_[i + 1]->setCursorPosition(0);
        return true;
    }
    // Backspace at the start just steps back; the previous number keeps its last digit until the
    // next press.
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Backspace) && atStart && i > 0) {
        octets_[i - 1]->setFocus(Qt::OtherFocusReason);
        octets_[i - 1]->setCursorPosition(octets_[i - 1]->text().size());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void IpAddressCtrl::paintEvent(QPaintEvent*) {
    // Drawn as one edit box holding the four numbers and their dots.
    QPainter p(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    // Focus sits in a child edit, so the state is set by hand to make the whole box look focused.
    for (auto* edit : octets_)
        if (edit->hasFocus()) opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    for (int i = 1; i < 4; ++i) {
        const QRect left = octets_[i - 1]->geometry(), right = octets_[i]->geometry();
        // QRect::right() is the last pixel inside, hence the ones: with a left edit ending at x 31
        // and the next starting at 40, the gap starts at 32 and is 8 wide.
        const QRect gap(left.right() + 1, left.top(), right.left() - left.right() - 1, left.height());
        p.drawText(gap, Qt::AlignCenter, QStringLiteral("."));
    }
}

void IpAddressCtrl::SetAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    SetAddress(std::array<std::uint8_t, 4>{a, b, c, d});
}

// A zero octet is shown as "0", not as a blank.
void IpAddressCtrl::SetAddress(const std::array<std::uint8_t, 4>& octets) {
    for (int i = 0; i < 4; ++i) octets_[i]->setText(QString::number(octets[i]));
}

std::array<std::uint8_t, 4> IpAddressCtrl::GetAddress() const {
    return {Octet(0), Octet(1), Octet(2), Octet(3)};
}

std::uint8_t IpAddressCtrl::Octet(int index) const {
    if (index < 0 || index > 3) return 0;
    bool ok = false;
    const int v = octets_[index]->text().toInt(&ok);
    return (ok && v >= 0 && v <= 255) ? static_cast<std::uint8_t>(v) : 0;
}

// Tells a blank number from a typed 0, which Octet reports alike. An index outside 0 to 3 counts
// as blank.
bool IpAddressCtrl::IsBlank(int index) const {
    return index < 0 || index > 3 || octets_[index]->text().isEmpty();
}

void IpAddressCtrl::ClearAddress() {
    for (auto* edit : octets_) edit->clear();
}

// Blank numbers keep their dots: 10, blank, blank, 1 gives "10...1".
QString IpAddressCtrl::Text() const {
    bool allBlank = true;
    QStringList parts;
    for (auto* edit : octets_) {
        parts << edit->text();
        allBlank = allBlank && edit->text().isEmpty();
    }
    return allBlank ? QString() : parts.join(u'.');
}

QLineEdit* IpAddressCtrl::OctetEdit(int index) const {
    return (index >= 0 && index < 4) ? octets_[index] : nullptr;
}

void IpAddressCtrl::SetAccessibleLabel(const QString& label, bool chinese) {
    setAccessibleName(label);
    for (int i = 0; i < 4; ++i) {
        const QString name = chinese ? QStringLiteral("%1 第%2段").arg(label).arg(i + 1)
                                     : QStringLiteral("%1 octet %2").arg(label).arg(i + 1);
        octets_[i]->setAccessibleName(name);
    }
}

}  // namespace orb::ui
