/*
 * Builds an IPv4 address entry from four frameless line edits inside one painted frame. Key
 * presses pass first through eventFilter(), which moves the focus between the numbers; what it
 * leaves goes to the edit, where the validator refuses bad input. A change typed by the user ends
 * in addressEdited(), while setAddress() and clear() change the edits without that signal. The
 * address is read from the edits' text, so there is no second copy to keep in step.
 */
#include "gui/widgets/ip_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include "gui/texts.h"

namespace orb::gui::widgets {
namespace {

// Up to three digits worth at most 255; blank is allowed (reads as 0).
// QIntValidator would accept "256" as an intermediate state.
class OctetValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        if (input.isEmpty()) return Acceptable;
        if (input.size() > 3) return Invalid;
        for (QChar ch : input)
            if (ch < u'0' || ch > u'9') return Invalid;
        // With at most three digits toInt() cannot overflow. After "25" a "5" is accepted, but a
        // "6" is refused as it is typed.
        return input.toInt() <= 255 ? Acceptable : Invalid;
    }
};

}  // namespace

IpField::IpField(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    row->setContentsMargins(frame + 1, frame, frame + 1, frame);
    row->setSpacing(0);
    // One validator serves the four edits, since it keeps no state.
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
        // textEdited rather than textChanged, so that changes made by code neither move the focus
        // nor report an edit.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& typed) {
            // Three digits complete a number: go on to the next one.
            if (typed.size() == 3 && i < 3 && m_octets[i]->cursorPosition() == 3) {
                m_octets[i + 1]->setFocus(Qt::TabFocusReason);
                m_octets[i + 1]->selectAll();
            }
            emit addressEdited();
        });
        m_octets[i] = edit;
        row->addWidget(edit, 1);
    }
    // Focus given to the field as a whole lands in the first number.
    setFocusProxy(m_octets[0]);
    setFocusPolicy(Qt::StrongFocus);
}

bool IpField::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, e);
    int i = 0;
    while (i < 4 && m_octets[i] != watched) ++i;
    if (i == 4) return QWidget::eventFilter(watched, e);
    auto* key = static_cast<QKeyEvent*>(e);
    QLineEdit* edit = m_octets[i];
    // A selection counts as neither end, so an arrow key first collapses it inside its own number.
    const bool atEnd = edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText();
    const bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    // A dot or space goes on from a filled number and is swallowed in an empty one. When "192." is
    // typed into an empty field, the third digit has already moved on, and the dot then does not
    // skip the second number. In the last number the key falls through to the edit, whose
    // validator refuses it.
    if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && i < 3) {
        if (!edit->text().isEmpty()) {
            m_octets[i + 1]->setFocus(Qt::TabFocusReason);
            m_octets[i + 1]->selectAll();
        }
        return true;
    }
    if (key->key() == Qt::Key_Right && atEnd && i < 3) {
        m_octets[i + 1]->setFocus(Qt::OtherFocusReason);
        m_octets[i + 1]->setCursorPosition(0);
        return true;
    }
    // At the start of a number Backspace only steps back; it deletes nothing until pressed again.
    if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Backspace) && atStart && i > 0) {
        m_octets[i - 1]->setFocus(Qt::OtherFocusReason);
        m_octets[i - 1]->setCursorPosition(m_octets[i - 1]->text().size());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void IpField::paintEvent(QPaintEvent*) {
    // Drawn as one edit box holding the four numbers and their dots.
    QPainter p(this);
    QStyleOptionFrame opt;
    opt.initFrom(this);
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this);
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    for (auto* edit : m_octets)
        if (edit->hasFocus()) opt.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    for (int i = 1; i < 4; ++i) {
        const QRect left = m_octets[i - 1]->geometry(), right = m_octets[i]->geometry();
        // QRect::right() is the last pixel inside the rectangle. With the left edit on pixels 0 to
        // 29 and the right one starting at 38, the gap starts at 30 and is 38 - 29 - 1 = 8 wide.
        const QRect gap(left.right() + 1, left.top(), right.left() - left.right() - 1, left.height());
        p.drawText(gap, Qt::AlignCenter, QStringLiteral("."));
    }
}

void IpField::setAddress(const Octets& octets) {
    for (int i = 0; i < 4; ++i) m_octets[i]->setText(QString::number(octets[i]));
}

IpField::Octets IpField::address() const { return {octet(0), octet(1), octet(2), octet(3)}; }

std::uint8_t IpField::octet(int index) const {
    bool ok = false;
    const int v = m_octets[index]->text().toInt(&ok);
    return (ok && v >= 0 && v <= 255) ? static_cast<std::uint8_t>(v) : 0;
}

void IpField::clear() {
    for (auto* edit : m_octets) edit->clear();
}

QString IpField::text() const {
    bool allBlank = true;
    QStringList parts;
    for (auto* edit : m_octets) {
        parts << edit->text();
        allBlank = allBlank && edit->text().isEmpty();
    }
    // With just the outer numbers filled, as 10 and 1, this gives "10...1".
    return allBlank ? QString() : parts.join(u'.');
}

QLineEdit* IpField::octetEdit(int index) const { return (index >= 0 && index < 4) ? m_octets[index] : nullptr; }

void IpField::setAccessibleLabel(const QString& label) {
    setAccessibleName(label);
    for (int i = 0; i < 4; ++i) m_octets[i]->setAccessibleName(gui::text(Text::OctetName).arg(label).arg(i + 1));
}

}  // namespace orb::gui::widgets
