// Save through the window: the question about replacing a file names the
// file really written ("a.txt" is saved as "a.txt.cfg"), No leaves it as it
// was, and the saved block's password makes the file its owner's only.
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

#include "window_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace orb::test {
namespace {

class SaveQuestion : public WindowTest {
protected:
    QString path(const char* name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    // A file that cannot be opened reads as empty, so a comparison with known contents also fails
    // when the file is missing.
    static QByteArray contents(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString& p, const QByteArray& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The file name is queued before the click, because the click runs the whole save, including
    // the question about replacing.
    void save(const QString& chosen) {
        m_services.SetNextSaveAnswer(chosen);
        window().saveButton()->click();
    }
};

TEST_F(SaveQuestion, AsksAboutTheFileWrittenNotTheOneChosen) {
    open({});
    write(path("a.txt"), "chosen");
    write(path("a.txt.cfg"), "written");

    save(path("a.txt"));  // the answer: No
    ASSERT_EQ(m_services.questions.size(), 1u);
    EXPECT_TRUE(m_services.questions[0].contains(QStringLiteral("a.txt.cfg"))) << m_services.questions[0].toStdString();
    EXPECT_TRUE(m_services.messages.empty()) << "No: no message, nothing saved";
    EXPECT_EQ(contents(path("a.txt.cfg")), QByteArray("written"));
    EXPECT_EQ(contents(path("a.txt")), QByteArray("chosen"));

    m_services.Clear();
    // Queues a Yes; without a queued answer the first save above was taken as No.
    m_services.questionAnswers.push_back(true);
    save(path("a.txt"));
    EXPECT_EQ(m_services.questions.size(), 1u);
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Save Success!"));
    // The seven bytes of "written" have given way to the 204 bytes of the saved block.
    EXPECT_EQ(contents(path("a.txt.cfg")).size(), 204);
    EXPECT_EQ(contents(path("a.txt")), QByteArray("chosen")) << "the chosen file is not touched";

    m_services.Clear();
    save(path("new"));  // "new.cfg" does not exist: nothing to ask
    EXPECT_TRUE(m_services.questions.empty());
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Save Success!"));
    EXPECT_TRUE(QFileInfo::exists(path("new.cfg")));
}

#ifndef _WIN32
TEST_F(SaveQuestion, ABlockWithAPasswordIsSavedForItsOwnerOnly) {
    sim::SimModule m = sim::MakeCurrentModule(5, 0);
    ASSERT_EQ(m.config.setLoginPassword("pw"), proto::TextResult::Ok);
    open({m});
    window().rebootLockTimer().setInterval(1);
    ASSERT_TRUE(search());
    ASSERT_TRUE(read(m.mac));
    save(path("module.cfg"));
    EXPECT_EQ(m_services.LastMessage(), QStringLiteral("Save Success!"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path("module.cfg")).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: 0600 is read and write for the
    // owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The password stands in the file as typed, from byte 56 on, which is why the mode matters.
    // The length 3 is given because a QByteArray made from the literal alone would end before the
    // NUL.
    EXPECT_EQ(contents(path("module.cfg")).mid(56, 3), QByteArray("pw\0", 3));
}
#endif

}  // namespace
}  // namespace orb::test
