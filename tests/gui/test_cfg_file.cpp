// .cfg files without a window: the name rule, the byte layout, saving over a
// longer file, short and unreadable files, failing writes.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "gui/cfg_file.h"

namespace orb::gui {
namespace {

using proto::DeviceConfig;

// Byte i is seed + 7·i, cut to eight bits. With seed 3 the block starts 3, 10, 17, reaches 255 at
// i = 36 and wraps to 6 at i = 37. No value repeats within 256 steps, so a shifted, swapped or
// partly copied block can't compare equal.
DeviceConfig PatternBlock(std::uint8_t seed) {
    DeviceConfig c;
    for (std::size_t i = 0; i < DeviceConfig::size(); ++i) c.bytes()[i] = static_cast<std::uint8_t>(seed + i * 7);
    return c;
}

// A file that can't be opened gives an empty array, the same as an empty file, so a missing file
// fails a comparison with expected bytes.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Returns void because the ASSERT macros need it. A fatal failure leaves only this helper, and the
// calling test goes on. Truncating lets a test reuse one name for shorter contents.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Makes a deep copy, so the result stays valid when the block changes or goes away.
QByteArray BytesOf(const DeviceConfig& c) {
    return QByteArray(reinterpret_cast<const char*>(c.data()), static_cast<qsizetype>(c.size()));
}

// The rows pin down that only the end of the whole path counts, in either case: a ".cfg" in the
// middle or in a folder's name doesn't help, and "acfg" lacks the dot.
TEST(CfgFileName, SuffixOnlyWhenMissing) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"/tmp/a", "/tmp/a.cfg"},
        {"/tmp/a.cfg", "/tmp/a.cfg"},
        {"/tmp/a.CFG", "/tmp/a.CFG"},
        {"/tmp/a.cfg.bak", "/tmp/a.cfg.bak.cfg"},
        {"/tmp/x.cfg/a", "/tmp/x.cfg/a.cfg"},
        {"/tmp/acfg", "/tmp/acfg.cfg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cfgFileNameFor(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.written)) << c.chosen;
}

// Each test gets a fresh fixture and so its own directory, which is removed with its files when
// the fixture is destroyed.
class CfgFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir_;
};

TEST_F(CfgFileTest, NewFileIsTheRawBlock) {
    const DeviceConfig block = PatternBlock(3);
    ASSERT_EQ(saveCfgFile(Path("new.cfg"), block), CfgStatus::Ok);
    EXPECT_EQ(ReadAll(Path("new.cfg")), BytesOf(block));

    DeviceConfig loaded;
    ASSERT_EQ(loadCfgFile(Path("new.cfg"), &loaded), CfgStatus::Ok);
    EXPECT_EQ(loaded, block);
}

TEST_F(CfgFileTest, SavingOverALongerFileKeepsItsTail) {
    // 300 bytes are the block's 204 plus a tail of 96. The filler cycles through 0xA0 to 0xD1 and
    // the tail starts with 0xA4, so a tail moved by a few bytes would be noticed.
    QByteArray old(300, '\0');
    for (int i = 0; i < old.size(); ++i) old[i] = static_cast<char>(0xA0 + i % 50);
    WriteAll(Path("long.cfg"), old);

    const DeviceConfig block = PatternBlock(11);
    ASSERT_EQ(saveCfgFile(Path("long.cfg"), block), CfgStatus::Ok);
    const QByteArray now = ReadAll(Path("long.cfg"));
    ASSERT_EQ(now.size(), 300);
    EXPECT_EQ(now.left(204), BytesOf(block));
    EXPECT_EQ(now.mid(204), old.mid(204));

    DeviceConfig loaded;
    ASSERT_EQ(loadCfgFile(Path("long.cfg"), &loaded), CfgStatus::Ok);
    EXPECT_EQ(loaded, block);
}

TEST_F(CfgFileTest, ShortFilesAreRefusedAndLeaveTheBlock) {
    const DeviceConfig before = PatternBlock(5);
    // 203 is the largest size that must still be refused, one byte less than a block.
    for (int size : {0, 1, 203}) {
        WriteAll(Path("short.cfg"), QByteArray(size, '\x55'));
        // A fresh copy for each size, so a load that filled in part of the block before refusing
        // would show.
        DeviceConfig block = before;
        EXPECT_EQ(loadCfgFile(Path("short.cfg"), &block), CfgStatus::TooShort) << size;
        EXPECT_EQ(block, before) << size;
    }
}

TEST_F(CfgFileTest, ReadOnlyFileLoads) {
    const DeviceConfig block = PatternBlock(9);
    WriteAll(Path("ro.cfg"), BytesOf(block));
    ASSERT_TRUE(QFile::setPermissions(Path("ro.cfg"), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    DeviceConfig loaded;
    EXPECT_EQ(loadCfgFile(Path("ro.cfg"), &loaded), CfgStatus::Ok);
    EXPECT_EQ(loaded, block);
}

TEST_F(CfgFileTest, FailuresAreReported) {
    const DeviceConfig block = PatternBlock(1);
    // A directory already holds the name, so there is nothing a save could open as a file.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.cfg")));
    EXPECT_EQ(saveCfgFile(Path("folder.cfg"), block), CfgStatus::OpenFailed);
    EXPECT_EQ(saveCfgFile(Path("missing/dir/a.cfg"), block), CfgStatus::OpenFailed);
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // A device is no file to save into: refused, and left a device.
        EXPECT_EQ(saveCfgFile(QStringLiteral("/dev/full"), block), CfgStatus::OpenFailed);
        EXPECT_FALSE(QFileInfo(QStringLiteral("/dev/full")).isFile());
    }

    DeviceConfig untouched = block;
    EXPECT_EQ(loadCfgFile(Path("absent.cfg"), &untouched), CfgStatus::OpenFailed);
    EXPECT_EQ(loadCfgFile(Path("folder.cfg"), &untouched), CfgStatus::OpenFailed);
    EXPECT_EQ(untouched, block);
}

#ifndef _WIN32
// The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
// bits.
unsigned ModeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// A FIFO chosen by mistake would hang the window on load and be swapped for
// a file on save.
TEST_F(CfgFileTest, FifoIsRefusedAtOnce) {
    const QString fifo = Path("pipe.cfg");
    // The owner may read and write the pipe, so a refusal comes from its type and not from its
    // permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    DeviceConfig block = PatternBlock(2);
    const DeviceConfig before = block;
    EXPECT_EQ(loadCfgFile(fifo, &block), CfgStatus::OpenFailed);
    EXPECT_EQ(block, before);
    EXPECT_EQ(saveCfgFile(fifo, block), CfgStatus::OpenFailed);
    EXPECT_FALSE(QFileInfo(fifo).isFile());
}

// The login password makes the saved file its owner's only; without one the
// file gets the usual mode.
TEST_F(CfgFileTest, SavedPasswordIsTheOwnersOnly) {
    DeviceConfig block = PatternBlock(4);
    ASSERT_EQ(block.setLoginPassword("pw"), proto::TextResult::Ok);
    ASSERT_EQ(saveCfgFile(Path("secret.cfg"), block), CfgStatus::Ok);
    EXPECT_EQ(ModeOf(Path("secret.cfg")), 0600u);

    WriteAll(Path("shared.cfg"), QByteArray(300, 'x'));
    // The mode is set explicitly to 0644, so the narrowing is visible whatever umask the tests run
    // under.
    ASSERT_TRUE(QFile::setPermissions(Path("shared.cfg"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(saveCfgFile(Path("shared.cfg"), block), CfgStatus::Ok);
    EXPECT_EQ(ModeOf(Path("shared.cfg")), 0600u) << "narrowed";
    EXPECT_EQ(ReadAll(Path("shared.cfg")).mid(204), QByteArray(96, 'x')) << "the tail still kept";

    // This step relies on the save before it, which left shared.cfg at 0600: clearing the password
    // must not widen the file again.
    ASSERT_EQ(block.setLoginPassword(""), proto::TextResult::Ok);
    ASSERT_EQ(saveCfgFile(Path("shared.cfg"), block), CfgStatus::Ok);
    EXPECT_EQ(ModeOf(Path("shared.cfg")), 0600u) << "an existing file keeps its mode";
    ASSERT_EQ(saveCfgFile(Path("plain.cfg"), block), CfgStatus::Ok);
    // POSIX umask() can be read only by setting it, so a value is put in and the old one restored
    // at once. That happens after plain.cfg was saved, under the process's own mask. With 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(ModeOf(Path("plain.cfg")), 0666u & ~mask) << "no password: the usual mode";
}
#endif

}  // namespace
}  // namespace orb::gui
