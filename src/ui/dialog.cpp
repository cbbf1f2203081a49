/*
 * Builds a window of Qt widgets from a table of control templates and gives access to them by
 * control number. The constructor just sets the font and size; BuildFromTemplate has to follow,
 * once, to create the widgets, record them in entries and byId, and fill in the texts through
 * ApplyCaptions. The other methods look a control up by number and do nothing, or return an empty
 * value, when it is missing or of the wrong kind. User actions call an On... handler first and
 * then emit the matching signal, while posted messages and timers end in OnMessage and OnTimer.
 * Changes to controls belong on the UI thread; PostMessage is the way in from other threads.
 */
#include "ui/dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTabWidget>
#include <QThread>
#include <QTimerEvent>
#include <climits>
#include <map>
#include <unordered_map>
#include <vector>

#include "ui/help_label.h"
#include "ui/ip_address.h"
#include "ui/list_view.h"

namespace orb::ui {
namespace {

// The font every template names; a CJK font so that Chinese captions render.
constexpr const char* kDialogFontFamily = "WenQuanYi Micro Hei";

// Registered at run time so that it cannot clash with another registered event type; event()
// relies on that when it casts to MessageEvent.
const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(int message, std::intptr_t w, std::intptr_t l)
        : QEvent(kMessageEventType), message(message), wParam(w), lParam(l) {}
    const int message;
    const std::intptr_t wParam, lParam;
};

// Rounded a * b / c, as the platform maps dialog units.
int MulDiv(int a, int b, int c) {
    // The product is formed in 64 bits so it cannot overflow. Halves round away from zero: 2 * 5 /
    // 4 gives (10 + 2) / 4 = 3, and -2 * 5 / 4 gives -3. The divisor must be positive.
    const long long p = static_cast<long long>(a) * b;
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

QString StripMnemonic(QString text) {
    for (int i = 0; i < text.size(); ++i) {
        // After the removal the loop's ++i steps over the character that moved into this place, so
        // the second '&' of a pair is not examined: "R&&D" becomes "R&D" and "&Open" becomes
        // "Open".
        if (text[i] == u'&') text.remove(i, 1);  // "&&" keeps one '&'
    }
    return text;
}

bool IsButtonKind(Kind k) {
    return k == Kind::CheckBox || k == Kind::CheckBoxLeft || k == Kind::PushButton || k == Kind::FlatButton ||
           k == Kind::DefaultButton;
}

bool IsFieldKind(Kind k) {
    return k == Kind::Edit || k == Kind::PasswordEdit || k == Kind::Combo || k == Kind::IpAddress ||
           k == Kind::ListReport || k == Kind::Tab;
}

QString Decode(const std::string& bytes) {
    const QByteArray raw = QByteArray::fromStdString(bytes);
    // UTF-8 goes first because it is strict enough to reject most text in other encodings.
    // Stateless makes a character cut off at the end count as an error instead of waiting for more
    // input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so it has to happen before hasError() is
    // asked.
    QString text = utf8.decode(raw);
    if (!utf8.hasError()) return text;
    // Module names come in the modules' Chinese code page.
    QStringDecoder gb("GB18030");
    // Whether GB18030 is available depends on how Qt was built; Latin-1 maps each byte to one
    // character and so cannot fail.
    if (gb.isValid()) return gb.decode(raw);
    return QString::fromLatin1(raw);
}

}  // namespace

struct DialogBase::Impl {
    struct Entry {
        // Points into tmpl_.controls, so that list must stay in place as long as the window lives.
        // The widget belongs to the window as its Qt child.
        const ControlTemplate* tmpl;
        QWidget* widget;
    };
    // What ExchangeBytes last put in a field and the bytes it came from. Decoding cannot be undone
    // from the text alone, since the text does not tell which encoding was used.
    struct Exchanged {
        QString shown;
        std::string bytes;
    };

    bool child = false;
    bool built = false;
    // With 4 and 8 a dialog unit is one pixel, until the constructor has measured the font.
    int avgWidth = 4;
    int lineHeight = 8;
    std::vector<Entry> entries;  // template order, unnumbered labels included
    // Holds places in entries rather than pointers, which would dangle when the vector grows.
    std::unordered_map<int, std::size_t> byId;
    // The visibility asked for, kept apart from Qt's: isVisible() is false while the window itself
    // is hidden, and off-page controls stay hidden whatever was asked.
    std::unordered_map<int, bool> shown;
    std::unordered_map<int, Exchanged> exchanged;
    std::map<int, int> timers;  // window timer id -> Qt timer id
};

DialogBase::DialogBase(const DialogTemplate& tmpl, QWidget* parent, bool child)
    : QDialog(parent), tmpl_(tmpl), d_(new Impl) {
    d_->child = child;
    if (child) {
        // A QDialog is a window of its own even with a parent; this flag makes it an ordinary
        // widget inside the parent.
        setWindowFlags(Qt::Widget);
    } else {
        // CustomizeWindowHint drops the default decorations, so the window has just those listed:
        // no minimize or maximize button.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint);
    }
    QFont font(QString::fromLatin1(kDialogFontFamily));
    font.setPointSize(tmpl.fontPointSize > 0 ? tmpl.fontPointSize : 9);
    setFont(font);
    const QFontMetrics fm(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded: 390 pixels give 390 / 26 = 15, then (15 + 1) /
    // 2 = 8 for a true average of 7.5.
    d_->avgWidth = (fm.horizontalAdvance(alphabet) / 26 + 1) / 2;
    d_->lineHeight = fm.height();
    // Needs avgWidth and lineHeight, so it must come after the font has been measured.
    const QRect client = DialogUnitsToPixels(0, 0, tmpl.width, tmpl.height);
    if (child)
        resize(client.size());
    else
        setFixedSize(client.size());
}

// The widgets are not freed here; Qt deletes them as children of the window.
DialogBase::~DialogBase() { delete d_; }

bool DialogBase::IsChild() const { return d_->child; }

// Converts the edges and takes the size from their difference, so controls that touch in the
// template touch on screen. With avgWidth 7, x 1 and w 1 cover pixels 2 to 4, and x 2 and w 1
// cover 4 to 5; scaling the second width by itself would give 2 and overlap whatever starts at x
// 3.
QRect DialogBase::DialogUnitsToPixels(int x, int y, int w, int h) const {
    const int left = MulDiv(x, d_->avgWidth, 4), right = MulDiv(x + w, d_->avgWidth, 4);
    const int top = MulDiv(y, d_->lineHeight, 8), bottom = MulDiv(y + h, d_->lineHeight, 8);
    return QRect(left, top, right - left, bottom - top);
}

// Null asks BuildFromTemplate for the standard widget of the kind. A widget returned instead is
// placed, numbered and captioned like the others.
QWidget* DialogBase::CreateCustomControl(const ControlTemplate&, QWidget*) { return nullptr; }

void DialogBase::BuildFromTemplate(bool chinese) {
    Q_ASSERT_X(!d_->built, "DialogBase::BuildFromTemplate", "called twice");
    // Where assertions are compiled out, a second call is ignored instead of creating every
    // control twice.
    if (d_->built) return;
    d_->built = true;

    for (const ControlTemplate& c : tmpl_.controls) {
        QWidget* w = CreateCustomControl(c, this);
        if (!w) {
            switch (c.kind) {
            case Kind::Static: {
                auto* label = new QLabel(this);
                // Keeps a caption containing '<' from being read as rich text.
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                w = label;
                break;
            }
            case Kind::HelpLabel: {
                auto* help = new HelpLabel(QString(), this);
                connect(help, &HelpLabel::clicked, this, [this, id = c.id] {
                    // The handler may delete the window, for example by closing it. The QPointer
                    // is then null and the signal is not emitted from a dead object. The other
                    // three connections below do the same.
                    QPointer<DialogBase> self(this);
                    OnControlClicked(id);
                    if (self) emit ControlClicked(id);
                });
                w = help;
                break;
            }
            case Kind::GroupBox:
                w = new QGroupBox(this);
                w->setFocusPolicy(Qt::NoFocus);
                break;
            case Kind::Edit:
            case Kind::PasswordEdit: {
                auto* edit = new QLineEdit(this);
                if (c.kind == Kind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
                w = edit;
                break;
            }
            case Kind::CheckBox:
            case Kind::CheckBoxLeft: {
                auto* box = new QCheckBox(this);
                // Text on the left, the box at the right end of the rectangle.
                if (c.kind == Kind::CheckBoxLeft) box->setLayoutDirection(Qt::RightToLeft);
                w = box;
                break;
            }
            case Kind::PushButton:
            case Kind::FlatButton:
            case Kind::DefaultButton: {
                auto* button = new QPushButton(this);
                if (c.kind == Kind::DefaultButton) button->setDefault(true);
                w = button;
                break;
            }
            case Kind::Combo: {
                auto* combo = new QComboBox(this);
                combo->setEditable(true);
                // Enter must not add the typed text to the list, and without a completer the text
                // stays exactly as typed, which ComboCurSel depends on.
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->setCompleter(nullptr);
                w = combo;
                break;
            }
            case Kind::IpAddress:
                w = new IpAddressCtrl(this);
                break;
            case Kind::ListReport:
                w = new ListReportCtrl(this);
                break;
            case Kind::Tab:
                w = new QTabWidget(this);
                break;
            }
        }
        // The geometry set below is relative to the parent, and the parent also owns the widget.
        if (w->parentWidget() != this) w->setParent(this);

        // Clicks and selections of the standard kinds reach the window;
        // a custom control wires its own.
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && IsButtonKind(c.kind)) {
            // clicked is not emitted by setChecked(), so SetCheck does not call back into the
            // handler.
            connect(button, &QAbstractButton::clicked, this, [this, id = c.id] {
                QPointer<DialogBase> self(this);
                OnControlClicked(id);
                if (self) emit ControlClicked(id);
            });
        } else if (auto* combo = qobject_cast<QComboBox*>(w); combo && c.kind == Kind::Combo) {
            // activated reports the user's choice only, so ComboSetCurSel and ComboAdd do not
            // trigger the handler.
            connect(combo, &QComboBox::activated, this, [this, id = c.id] {
                QPointer<DialogBase> self(this);
                OnSelectionChanged(id);
                if (self) emit SelectionChanged(id);
            });
        } else if (auto* list = qobject_cast<ListReportCtrl*>(w)) {
            connect(list, &ListReportCtrl::rowDoubleClicked, this, [this, id = c.id](int row) {
                QPointer<DialogBase> self(this);
                OnItemDoubleClicked(id, row);
                if (self) emit ItemDoubleClicked(id, row);
            });
        }

        QRect r = DialogUnitsToPixels(c.x, c.y, c.w, c.h);
        // A drop-down combo's template height includes its open list.
        if (c.kind == Kind::Combo) r.setHeight(std::min(r.height(), w->sizeHint().height()));
        w->setGeometry(r);

        // A control that starts at or beyond the template's right edge: with a width of 200, x 200
        // is off the page and x 199 is not. A widget hidden explicitly stays hidden when the
        // window is shown.
        const bool offPage = c.x >= tmpl_.width;
        if (offPage) w->setVisible(false);  // kept for its state, never seen
        // Controls numbered -1 may occur many times; they get captions through entries, but Item
        // cannot find them.
        if (c.id != -1) {
            Q_ASSERT_X(!d_->byId.count(c.id), "DialogBase::BuildFromTemplate", "duplicate control id");
            // The size before push_back is the place this control is about to take, so the entry
            // must be appended after this line.
            d_->byId[c.id] = d_->entries.size();
            // True for off-page controls too: it records what is asked for, not what is seen.
            d_->shown[c.id] = true;
            w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        }
        d_->entries.push_back({&c, w});
    }
    // Comes after the loop because a control may take its name from a label that stands later in
    // the template.
    ApplyCaptions(chinese);
}

// Can be called again to change the language. It puts the template's texts back, so a label,
// button or group title changed through SetItemText is overwritten, while line edits and combos
// keep their contents.
void DialogBase::ApplyCaptions(bool chinese) {
    if (!d_->child) {
        // English is used when wanted and present, otherwise Chinese, otherwise nothing. The
        // controls' captions follow the same order.
        const char* caption = (!chinese && tmpl_.captionEn) ? tmpl_.captionEn : tmpl_.captionZh;
        setWindowTitle(QString::fromUtf8(caption ? caption : ""));
    }
    auto captionOf = [chinese](const ControlTemplate& c) {
        return QString::fromUtf8((!chinese && c.en) ? c.en : (c.zh ? c.zh : ""));
    };
    for (const auto& [c, w] : d_->entries) {
        const QString text = captionOf(*c);
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            group->setTitle(text);
    }

    // Accessible names: buttons by their caption, fields by their label,
    // help labels by the field they explain.
    auto labelOf = [this](const ControlTemplate& c) -> QString {
        // labelId -1 goes with a literal labelText, and a positive one names the control whose
        // current text serves as the label. Anything else gives no label.
        if (c.labelId == -1 && c.labelText) return QString::fromUtf8(c.labelText);
        if (c.labelId > 0) return StripMnemonic(ItemText(c.labelId));
        return {};
    };
    // A second pass, since labelOf reads the labels' text from the widgets: all of them must
    // already show the new language.
    for (const auto& [c, w] : d_->entries) {
        const QString label = labelOf(*c);
        if (IsButtonKind(c->kind)) {
            // Several check boxes read just "On": their row label makes the
            // name tell them apart.
            const QString caption = StripMnemonic(captionOf(*c));
            // A check box "On" in a row labelled "DHCP" is announced as "DHCP On".
            w->setAccessibleName(label.isEmpty() ? caption : label + u' ' + caption);
            // A label has one buddy, so when several controls name the same label the last in
            // template order keeps it.
            if (c->labelId > 0)
                if (auto* labelWidget = qobject_cast<QLabel*>(Item(c->labelId))) labelWidget->setBuddy(w);
        } else if (c->kind == Kind::HelpLabel) {
            if (!label.isEmpty())
                w->setAccessibleName((chinese ? QStringLiteral("帮助：") : QStringLiteral("Help: ")) + label);
        } else if (IsFieldKind(c->kind) && !label.isEmpty()) {
            if (auto* ip = qobject_cast<IpAddressCtrl*>(w))
                ip->SetAccessibleLabel(label, chinese);
            else
                w->setAccessibleName(label);
            // In an editable combo the keyboard focus is in the inner line edit, so that needs the
            // name as well.
            if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
                combo->lineEdit()->setAccessibleName(label);
            // The label points at its field for assistive tools and focus.
            if (c->labelId > 0)
                if (auto* labelWidget = qobject_cast<QLabel*>(Item(c->labelId))) labelWidget->setBuddy(w);
        }
    }
}

const ControlTemplate* DialogBase::ItemTemplate(int id) const {
    const auto it = d_->byId.find(id);
    return it == d_->byId.end() ? nullptr : d_->entries[it->second].tmpl;
}

// Null for an unknown number, for -1, and before BuildFromTemplate has run; callers must check.
QWidget* DialogBase::Item(int id) const {
    const auto it = d_->byId.find(id);
    return it == d_->byId.end() ? nullptr : d_->entries[it->second].widget;
}

// Controls belong to the UI thread; workers hand their changes over.
#define ORB_ASSERT_UI_THREAD() \
    Q_ASSERT_X(QThread::currentThread() == thread(), Q_FUNC_INFO, "control touched off the UI thread")

void DialogBase::EnableItem(int id, bool enable) {
    ORB_ASSERT_UI_THREAD();
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

bool DialogBase::IsItemEnabled(int id) const {
    const QWidget* w = Item(id);
    // The control's own state, whatever its parents'.
    return w && !w->testAttribute(Qt::WA_ForceDisabled);
}

void DialogBase::ShowItem(int id, bool show) {
    ORB_ASSERT_UI_THREAD();
    QWidget* w = Item(id);
    if (!w) return;
    // The wish is stored before the off-page rule is applied, so IsItemShown returns what was
    // asked even for a control that stays invisible.
    d_->shown[id] = show;
    w->setVisible(show && !IsOffPage(id));
}

bool DialogBase::IsItemShown(int id) const {
    const auto it = d_->shown.find(id);
    return it != d_->shown.end() && it->second;
}

// Must use the same test as offPage in BuildFromTemplate, or ShowItem would reveal controls hidden
// there.
bool DialogBase::IsOffPage(int id) const {
    const ControlTemplate* c = ItemTemplate(id);
    return c && c->x >= tmpl_.width;
}

void DialogBase::SetItemText(int id, const QString& text) {
    ORB_ASSERT_UI_THREAD();
    // An unknown number gives null, which each qobject_cast passes on as null, so nothing is
    // changed.
    QWidget* w = Item(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        group->setTitle(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(text);
}

QString DialogBase::ItemText(int id) const {
    const QWidget* w = Item(id);
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) return edit->text();
    if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(w)) return group->title();
    if (auto* combo = qobject_cast<const QComboBox*>(w)) return combo->currentText();
    if (auto* ip = qobject_cast<const IpAddressCtrl*>(w)) return ip->Text();
    return {};
}

void DialogBase::SetCheck(int id, bool checked) {
    ORB_ASSERT_UI_THREAD();
    // Plain push buttons are not checkable and are left alone.
    if (auto* button = ItemAs<QAbstractButton>(id); button && button->isCheckable()) button->setChecked(checked);
}

bool DialogBase::IsChecked(int id) const {
    const auto* button = ItemAs<QAbstractButton>(id);
    return button && button->isChecked();
}

void DialogBase::ComboReset(int id) {
    ORB_ASSERT_UI_THREAD();
    if (auto* combo = ItemAs<QComboBox>(id)) {
        combo->clear();
        combo->setEditText(QString());
    }
}

int DialogBase::ComboAdd(int id, const QString& text) {
    ORB_ASSERT_UI_THREAD();
    auto* combo = ItemAs<QComboBox>(id);
    if (!combo) return -1;
    const bool wasEmpty = combo->count() == 0;
    // Read before addItem, because the first item of an empty combo becomes current and replaces
    // the typed text.
    const QString typed = combo->currentText();
    combo->addItem(text);
    // Adding an item selects nothing: the first one added would otherwise
    // become the selection by itself.
    if (wasEmpty) {
        combo->setCurrentIndex(-1);
        combo->setEditText(typed);
    }
    return combo->count() - 1;
}

int DialogBase::ComboCount(int id) const {
    const auto* combo = ItemAs<QComboBox>(id);
    return combo ? combo->count() : 0;
}

void DialogBase::ComboSetCurSel(int id, int index) {
    ORB_ASSERT_UI_THREAD();
    auto* combo = ItemAs<QComboBox>(id);
    if (!combo) return;
    // An index outside the list clears the selection and the edit field.
    if (index < 0 || index >= combo->count()) {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
        return;
    }
    combo->setCurrentIndex(index);
    combo->setEditText(combo->itemText(index));
}

int DialogBase::ComboCurSel(int id) const {
    const auto* combo = ItemAs<QComboBox>(id);
    if (!combo) return -1;
    const int index = combo->currentIndex();
    const QString text = combo->currentText();
    // The current index can be out of date once the user has typed over the text, so it counts
    // only while its item still matches. Checking it first also matters for equal items: with "1"
    // listed twice and the second selected, this returns 1 where findText would return 0.
    if (index >= 0 && combo->itemText(index) == text) return index;
    // Typed text selects the item it names exactly, or nothing.
    return combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

IpAddressCtrl* DialogBase::IpField(int id) const { return ItemAs<IpAddressCtrl>(id); }

// Copies the number to the field, or parses the field into the member. On a missing field, empty
// text, a character that is not a digit or a value too large it returns false and leaves the
// member as it was.
bool DialogBase::ExchangeUInt(int id, unsigned& member, bool toControls) {
    auto* edit = ItemAs<QLineEdit>(id);
    if (!edit) return false;
    if (toControls) {
        ORB_ASSERT_UI_THREAD();
        edit->setText(QString::number(member));
        return true;
    }
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) return false;
    unsigned long long value = 0;
    for (QChar ch : text) {
        // Just the ASCII digits pass, so "+5", "-1" and "0x10" are all refused.
        if (ch < u'0' || ch > u'9') return false;
        value = value * 10 + static_cast<unsigned>(ch.unicode() - u'0');
        // Testing after each digit keeps value small enough that the next multiplication cannot
        // overflow, however long the text is. With a 32-bit unsigned, 4294967295 is accepted and
        // 4294967296 refused.
        if (value > UINT_MAX) return false;
    }
    member = static_cast<unsigned>(value);
    return true;
}

void DialogBase::ExchangeBytes(int id, std::string& member, bool toControls) {
    auto* edit = ItemAs<QLineEdit>(id);
    if (!edit) return;
    if (toControls) {
        ORB_ASSERT_UI_THREAD();
        const QString text = Decode(member);
        edit->setText(text);
        // Remembers the text as the edit holds it, not as decoded: a length limit on the field,
        // for instance, may have shortened it, and the comparison on the way back would then fail.
        d_->exchanged[id] = {edit->text(), member};
        return;
    }
    const auto it = d_->exchanged.find(id);
    if (it != d_->exchanged.end() && it->second.shown == edit->text()) {
        member = it->second.bytes;  // untouched: the bytes as they came
        return;
    }
    // Edited text is returned as UTF-8, whatever encoding the bytes came in.
    member = edit->text().toUtf8().toStdString();
}

// May be called from any thread: Qt takes over the event and delivers it later on the window's own
// thread. The call returns before OnMessage runs, so whatever wParam or lParam points to must
// still exist then. Messages still waiting when the window is destroyed are dropped.
void DialogBase::PostMessage(int message, std::intptr_t wParam, std::intptr_t lParam) {
    // Events posted to one receiver are delivered in posting order.
    QCoreApplication::postEvent(this, new MessageEvent(message, wParam, lParam));
}

void DialogBase::SetTimer(int timerId, int milliseconds) {
    ORB_ASSERT_UI_THREAD();
    // Setting a running timer restarts it. Without this the old Qt timer would go on firing with
    // no entry left to stop it by.
    KillTimer(timerId);
    const int qtId = startTimer(milliseconds);
    // startTimer returns 0 when it fails, and then there is nothing to record. A started timer
    // repeats until KillTimer.
    if (qtId != 0) d_->timers[timerId] = qtId;
}

void DialogBase::KillTimer(int timerId) {
    const auto it = d_->timers.find(timerId);
    if (it == d_->timers.end()) return;
    killTimer(it->second);
    d_->timers.erase(it);
}

void DialogBase::timerEvent(QTimerEvent* e) {
    for (const auto& [timerId, qtId] : d_->timers) {
        if (qtId == e->timerId()) {
            // The handler may set or kill timers and so change the map being walked; the loop must
            // be left right after it.
            OnTimer(timerId);
            return;
        }
    }
    QDialog::timerEvent(e);
}

bool DialogBase::event(QEvent* e) {
    if (e->type() == kMessageEventType) {
        const auto* m = static_cast<MessageEvent*>(e);
        OnMessage(m->message, m->wParam, m->lParam);
        return true;
    }
    return QDialog::event(e);
}

void DialogBase::keyPressEvent(QKeyEvent* e) {
    // QDialog would close the page on Escape and press a default button on Enter, though the page
    // is just a part of another window.
    if (d_->child) {
        QWidget::keyPressEvent(e);  // ignored: the enclosing window decides
        return;
    }
    QDialog::keyPressEvent(e);
}

// Empty defaults, so a derived window supplies just the handlers it needs.
void DialogBase::OnMessage(int, std::intptr_t, std::intptr_t) {}
void DialogBase::OnTimer(int) {}
void DialogBase::OnControlClicked(int) {}
void DialogBase::OnSelectionChanged(int) {}
void DialogBase::OnItemDoubleClicked(int, int) {}

}  // namespace orb::ui
