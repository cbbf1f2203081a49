// Save and load through the main window: what is collected goes into the
// file, the name written is the one chosen, failures are reported, a refused
// load leaves the block and the window as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/status.h"
#include "test_editors_fixture.h"

namespace orb::test {
namespace {

using proto::DeviceConfig;

// The file format is the block's memory as it stands, so these bytes are what a saved file must
// begin with.
QByteArray BytesOf(const DeviceConfig& c) {
    return QByteArray(reinterpret_cast<const char*>(c.data()), static_cast<qsizetype>(c.size()));
}

// An unreadable file comes back empty, which fails the comparisons with a full block.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Adds a temporary directory and file helpers to the editors' fixture. The tests queue an answer
// for the file dialog in services_, call the window's save or load handler, then look at the
// messages, the block and the file.
class CfgWindowTest : public EditorsFixture {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The text includes the fixed "Operation Status:" prefix, so a cleared line equals that prefix
    // and is not empty.
    QString Status() { return dlg().ItemText(app::kStatusLineId); }

    QTemporaryDir dir_;
};

TEST_F(CfgWindowTest, SaveWritesTheCollectedBlockUnderTheChosenName) {
    Open();
    // A fixed seed makes the random block the same on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    ShowBlock(RandomShowableBlock(rng, 1));
    app::SetStatus(dlg(), "%s", "earlier");
    // The text goes into the name field only, not into the block. It can reach the file only if
    // saving collects the window first.
    dlg().SetItemText(1053, QStringLiteral("typed just now"));

    const struct {
        const char* chosen;
        const char* written;
    } names[] = {{"plain", "plain.cfg"}, {"with.cfg", "with.cfg"}, {"UPPER.CFG", "UPPER.CFG"}};
    for (const auto& n : names) {
        // Forgets the previous round's requests and messages, so the count of one below belongs to
        // this save.
        services_.Clear();
        services_.SetNextSaveAnswer(Path(QString::fromLatin1(n.chosen)));
        dlg().OnSaveConfig();
        EXPECT_EQ(Status(), QStringLiteral("Operation Status:"));
        ASSERT_EQ(services_.fileRequests.size(), 1u);
        EXPECT_TRUE(services_.fileRequests[0].save);
        EXPECT_EQ(services_.fileRequests[0].filterName, QStringLiteral("CFG Files (*.cfg)"));
        EXPECT_EQ(services_.fileRequests[0].pattern, QStringLiteral("*.cfg"));
        EXPECT_EQ(services_.LastMessage(), QStringLiteral("Save Success!")) << n.chosen;
        EXPECT_EQ(services_.messages.back().title, QStringLiteral("Orb Tallix Configure"));
        const QByteArray file = ReadAll(Path(QString::fromLatin1(n.written)));
        EXPECT_EQ(file, BytesOf(block())) << n.written;
        EXPECT_EQ(block().moduleName(), "typed just now");
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("with.cfg.cfg"))));
    // Three saves leave exactly three files, so a leftover temporary file would fail here as well
    // as a doubled suffix.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(CfgWindowTest, CancelledSaveHasCollectedAnyway) {
    Open();
    app::SetStatus(dlg(), "%s", "earlier");
    dlg().SetItemText(1053, QStringLiteral("kept"));
    // The status line is cleared and the name collected even though no file is chosen, so
    // cancelling does not undo what was typed into the window from the block's point of view.
    dlg().OnSaveConfig();  // no answer queued: cancelled
    EXPECT_EQ(Status(), QStringLiteral("Operation Status:"));
    EXPECT_EQ(block().moduleName(), "kept");
    EXPECT_TRUE(services_.messages.empty());
}

TEST_F(CfgWindowTest, SaveOverALongerFileKeepsItsTailAndLoadsBack) {
    Open();
    QByteArray old(300, '\x77');
    Write(QStringLiteral("long.cfg"), old);
    std::mt19937 rng(12);
    const DeviceConfig shown = RandomShowableBlock(rng, 0);
    ShowBlock(shown);
    services_.SetNextSaveAnswer(Path(QStringLiteral("long.cfg")));
    dlg().OnSaveConfig();
    // Taken after the save, because saving collects the window into the block. The file is
    // compared with what was collected, not with the block first shown.
    const DeviceConfig saved = block();
    const QByteArray file = ReadAll(Path(QStringLiteral("long.cfg")));
    ASSERT_EQ(file.size(), 300);
    EXPECT_EQ(file.left(204), BytesOf(saved));
    EXPECT_EQ(file.mid(204), old.mid(204));

    // Puts a default block on screen first; otherwise the last check would pass even if loading
    // did nothing.
    ShowBlock(DeviceConfig{});
    services_.SetNextOpenAnswer(Path(QStringLiteral("long.cfg")));
    dlg().OnLoadConfig();
    EXPECT_EQ(block(), saved);
}

TEST_F(CfgWindowTest, FailedSaveIsReportedNeverAsSuccess) {
    for (bool chinese : {false, true}) {
        Open(chinese);
        // mkpath also succeeds when the folder is already there, which it is in the second
        // language's round.
        ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("folder.cfg")));
        // "folder" gets the suffix and so meets the directory folder.cfg, while the other target
        // lies in a directory that doesn't exist.
        const QString targets[] = {Path(QStringLiteral("folder")), Path(QStringLiteral("no/such/dir/x"))};
        for (const QString& target : targets) {
            services_.Clear();
            services_.SetNextSaveAnswer(target);
            dlg().OnSaveConfig();
            // Exactly one message: a success box shown beside the failure would be caught too.
            ASSERT_EQ(services_.messages.size(), 1u);
            EXPECT_EQ(services_.LastMessage(), chinese ? QStringLiteral("保存失败: 无法打开文件!")
                                                       : QStringLiteral("Save Failed: cannot open the file!"));
            EXPECT_EQ(services_.messages.back().title,
                      chinese ? QStringLiteral("网络配置工具") : QStringLiteral("Orb Tallix Configure"));
        }
    }
}

TEST_F(CfgWindowTest, LoadShowsTheFileAndLeavesTheStatusLine) {
    Open();
    std::mt19937 rng(13);
    DeviceConfig file = RandomShowableBlock(rng, 3);
    file.setModuleMac({0xDE, 0xAD, 0x00, 0x01, 0x02, 0x0F});
    file.setModuleName("from file");
    Write(QStringLiteral("m.cfg"), BytesOf(file) + QByteArray(96, '\x01'));  // 300 bytes: the first 204 count
    // The owner may only read the file, so loading must not ask for write access.
    ASSERT_TRUE(QFile::setPermissions(Path(QStringLiteral("m.cfg")), QFileDevice::ReadOwner));
    // Loading keeps the earlier status text, unlike saving, which clears it.
    app::SetStatus(dlg(), "%s", "as it was");

    services_.SetNextOpenAnswer(Path(QStringLiteral("m.cfg")));
    dlg().OnLoadConfig();
    EXPECT_EQ(block(), file);
    EXPECT_EQ(services_.LastMessage(), QStringLiteral("Load Success!"));
    EXPECT_EQ(Status(), QStringLiteral("Operation Status:as it was"));
    // The two fields checked are the first and last bytes of the MAC, 0xDE and 0x0F. The second
    // shows that small values keep their leading zero.
    EXPECT_EQ(dlg().ItemText(1054), QStringLiteral("DE"));
    EXPECT_EQ(dlg().ItemText(1089), QStringLiteral("0F"));
    // Byte 75 not 0: the two-port host, while the switch itself stays hidden.
    EXPECT_TRUE(dlg().IsItemShown(1098));
    EXPECT_FALSE(dlg().IsItemShown(1117));
    // The name is compared only after Deliver(), whereas the MAC fields are already checked
    // straight after the load.
    Deliver();
    EXPECT_EQ(dlg().ItemText(1053), QStringLiteral("from file"));

    // The MAC of the file goes out with the next write.
    ASSERT_TRUE(Collect(true));
    EXPECT_EQ(block().moduleMac(), (proto::Mac{0xDE, 0xAD, 0x00, 0x01, 0x02, 0x0F}));
}

TEST_F(CfgWindowTest, RefusedLoadChangesNothing) {
    Open();
    std::mt19937 rng(14);
    const DeviceConfig shown = RandomShowableBlock(rng, 0);
    ShowBlock(shown);
    // The texts are taken from the window itself, so the later comparison holds whatever the
    // random block contains.
    const QString nameShown = dlg().ItemText(1053);
    const QString macShown = dlg().ItemText(1054);
    // One byte short of a block, the closest a file can come and still be refused.
    Write(QStringLiteral("short.cfg"), QByteArray(203, '\x11'));
    Write(QStringLiteral("empty.cfg"), QByteArray());

    // A short file and an empty one share a message. gone.cfg is never created, so it fails at
    // reading and gets the other one.
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {Path(QStringLiteral("short.cfg")), "Load Failed: the file is shorter than 204 bytes!"},
        {Path(QStringLiteral("empty.cfg")), "Load Failed: the file is shorter than 204 bytes!"},
        {Path(QStringLiteral("gone.cfg")), "Load Failed: cannot read the file!"},
    };
    for (const auto& c : cases) {
        services_.Clear();
        services_.SetNextOpenAnswer(c.path);
        dlg().OnLoadConfig();
        Deliver();
        EXPECT_EQ(services_.LastMessage(), QString::fromLatin1(c.message));
        EXPECT_EQ(services_.messages.size(), 1u);
        // Checks the block as well as the fields, since a refused load could damage one and leave
        // the other looking right.
        EXPECT_EQ(block(), shown);
        EXPECT_EQ(dlg().ItemText(1053), nameShown);
        EXPECT_EQ(dlg().ItemText(1054), macShown);
    }

    services_.Clear();
    // With no answer queued the load is cancelled, which must be silent: neither a failure message
    // nor a change to the block.
    dlg().OnLoadConfig();  // cancelled
    EXPECT_TRUE(services_.messages.empty());
    EXPECT_EQ(block(), shown);
}

}  // namespace
}  // namespace orb::test
