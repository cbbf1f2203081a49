// The login credentials dialog: pre-filled from the block, 7-byte cut,
// nothing left over from a longer earlier entry, cancel keeps what was
// confirmed, captions in both languages, and the switch that opens it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "test_editors_fixture.h"
#include "ui/user_info_dlg.h"

namespace orb::test {
namespace {

using proto::DeviceConfig;
using Credential = DeviceConfig::Credential;

// Ids of the two edits inside the dialog. Its caption labels are 1129 and 1153, and its OK button
// is 1.
constexpr int kUser = 1059;
constexpr int kPassword = 1061;

class LoginDialogTest : public EditorsFixture {
protected:
    // A dialog as the switch opens it, without running it modally.
    std::unique_ptr<ui::CUserInfoDlg> MakeDialog(const DeviceConfig* config) {
        // The block has to be set before OnInitDialog, because the edits take their first texts
        // from it there. It is a plain pointer, so the caller's config must outlive the returned
        // dialog.
        auto d = std::make_unique<ui::CUserInfoDlg>();
        d->m_pConfig = config;
        d->OnInitDialog();
        return d;
    }
    // Types both texts and clicks button 1. The click is handled synchronously, so the dialog's
    // result and ui::Credentials() can be checked as soon as this returns.
    static void Confirm(ui::CUserInfoDlg& d, const char* user, const char* password) {
        d.SetItemText(kUser, QString::fromUtf8(user));
        d.SetItemText(kPassword, QString::fromUtf8(password));
        d.ItemAs<QAbstractButton>(1)->click();
    }
};

TEST_F(LoginDialogTest, PrefilledFromTheBlock) {
    DeviceConfig c;
    c.setLoginUser("admin");
    // The eight letters fill the whole field, so the pre-fill has to stop at the field's length
    // and cannot rely on finding a zero.
    c.setLoginPasswordBytes({'p', 'a', 's', 's', 'w', 'o', 'r', 'd'});  // no terminator in the field
    auto d = MakeDialog(&c);
    EXPECT_EQ(d->ItemText(kUser), QStringLiteral("admin"));
    EXPECT_EQ(d->ItemText(kPassword), QStringLiteral("password"));
    EXPECT_EQ(d->ItemAs<QLineEdit>(kPassword)->echoMode(), QLineEdit::Password);
}

TEST_F(LoginDialogTest, ConfirmedTextsAreCutAndPadded) {
    DeviceConfig c;
    // The steps run from long to short on purpose. "administrator" is cut to "adminis" plus a
    // zero; "ab" must then leave six zeros, where a copy without clearing would keep "minis"
    // behind it. The empty entry expects eight zeros.
    const struct {
        const char* user;
        const char* password;
        Credential userBytes;
        Credential passwordBytes;
    } steps[] = {
        {"administrator", "0123456789", {'a', 'd', 'm', 'i', 'n', 'i', 's', 0}, {'0', '1', '2', '3', '4', '5', '6', 0}},
        {"ab", "x", {'a', 'b', 0, 0, 0, 0, 0, 0}, {'x', 0, 0, 0, 0, 0, 0, 0}},  // no leftovers
        {"", "", {}, {}},
    };
    // Each round builds a new dialog, but ui::Credentials() is shared between rounds, which is
    // what lets a leftover show.
    for (const auto& s : steps) {
        auto d = MakeDialog(&c);
        Confirm(*d, s.user, s.password);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(ui::Credentials().confirmed);
        EXPECT_EQ(ui::Credentials().userName, s.userBytes) << s.user;
        EXPECT_EQ(ui::Credentials().password, s.passwordBytes) << s.password;
    }
}

TEST_F(LoginDialogTest, CancelKeepsTheConfirmedCredentials) {
    DeviceConfig c;
    auto first = MakeDialog(&c);
    Confirm(*first, "alice", "secret");

    c.setLoginUser("bob");  // a module read meanwhile
    auto second = MakeDialog(&c);
    // The block wins over the earlier confirmation: the edit shows "bob", although "alice" is what
    // was confirmed.
    EXPECT_EQ(second->ItemText(kUser), QStringLiteral("bob"));
    second->SetItemText(kUser, QStringLiteral("mallory"));
    second->reject();
    EXPECT_EQ(ui::Credentials().userName, (Credential{'a', 'l', 'i', 'c', 'e', 0, 0, 0}));
    EXPECT_EQ(ui::Credentials().password, (Credential{'s', 'e', 'c', 'r', 'e', 't', 0, 0}));
}

TEST_F(LoginDialogTest, CaptionsInBothLanguages) {
    for (bool chinese : {false, true}) {
        // The language is a global setting, and it is set before the dialog is built so that the
        // captions are made in it.
        app::SetIsChinese(chinese);
        DeviceConfig c;
        auto d = MakeDialog(&c);
        EXPECT_EQ(d->windowTitle(), chinese ? QStringLiteral("用户名密码设置") : QStringLiteral("User Info Input"));
        EXPECT_EQ(d->ItemText(1129), chinese ? QStringLiteral("用户名:") : QStringLiteral("Name:"));
        EXPECT_EQ(d->ItemText(1153), chinese ? QStringLiteral("密码:") : QStringLiteral("Password:"));
        EXPECT_EQ(d->ItemText(1), QStringLiteral("OK"));
    }
}

// Answers the first modal dialog of type T, polled for until a deadline.
template <class T>
class ModalAnswer {
public:
    // Construct this before the call that opens the dialog. That call blocks in its own event
    // loop, and the timer fires from inside it.
    explicit ModalAnswer(std::function<void(T&)> step) : step_(std::move(step)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
        timer_.start();
    }
    bool ran() const { return ran_; }

private:
    // A missing modal widget or one of another type leaves the timer running for the next tick.
    // The timer stops before step_ runs, so the step happens at most once. After the deadline
    // polling ends and ran() stays false.
    void Poll() {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer_.stop();
            ran_ = true;
            step_(*d);
        } else if (deadline_.hasExpired()) {
            timer_.stop();
        }
    }

    std::function<void(T&)> step_;
    QTimer timer_;
    QDeadlineTimer deadline_{5000};
    bool ran_ = false;
};

TEST_F(LoginDialogTest, SwitchOpensTheDialogOnEveryCheckedClick) {
    Open();
    DeviceConfig c;
    c.setLoginUser("root");
    ShowBlock(c);

    // No ModalAnswer exists yet, so a dialog opened here would have nobody to close it.
    dlg().SetCheck(1116, false);  // unchecked: nothing opens
    dlg().OnUserLoginSwitch();
    EXPECT_FALSE(ui::Credentials().confirmed);

    QString shownUser;
    ModalAnswer<ui::CUserInfoDlg> answer([&](ui::CUserInfoDlg& d) {
        shownUser = d.ItemText(kUser);
        Confirm(d, "guest", "pw");
    });
    dlg().SetCheck(1116, true);
    dlg().OnUserLoginSwitch();
    ASSERT_TRUE(answer.ran());
    EXPECT_EQ(shownUser, QStringLiteral("root"));
    // Collecting carries the confirmed credentials into the block, so "guest" replaces the "root"
    // that was shown.
    ASSERT_TRUE(Collect(false));
    EXPECT_EQ(block().loginUser(), "guest");
    EXPECT_EQ(block().loginPassword(), "pw");
}

}  // namespace
}  // namespace orb::test
