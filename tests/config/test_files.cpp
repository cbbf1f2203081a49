// Configuration files: exact sizes, atomic replacement, errors that name the
// file and the system's reason.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifdef _WIN32
#include <process.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "base/files.h"
#include "config/files.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

namespace fs = std::filesystem;
// The file functions below the configuration's own (base/files.h) are tested
// here too, through the files that use them.
using namespace orb::base;

// Fixture giving each test its own empty folder: SetUp makes it, Path names files inside it, and
// TearDown removes it. Because the folder starts empty, a test can compare Names() with an exact
// set and so notice a stray temporary file.
class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32  // no mkdtemp: one folder per process and test
        // The process id and the test's own name keep test processes that run at the same time out
        // of each other's folders.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("orbconfig-" + std::to_string(::_getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        // A folder left by an earlier process with the same id must go first: create_directory
        // returns false for a folder that already exists, and the assertion below would then fail.
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directory(dir_));
#else
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // string. It is copied to dir_ only after the call succeeded.
        std::string pattern = (fs::path(::testing::TempDir()) / "orbconfig-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
#endif
    }
    void TearDown() override {
        // With an error_code remove_all reports a failure instead of throwing it, so a cleanup
        // that fails does not fail the test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // The temporary stream closes at the end of the statement, so the bytes can be read back at
    // once. An existing file is emptied first but keeps its mode, and binary mode stops Windows
    // from turning \n into \r\n.
    static void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
    static std::string ReadBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Nothing but the given names in the folder: no temporary file left.
    std::set<std::string> Names() const {
        // A set, because the order in which a folder's entries are listed is not specified.
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path dir_;
};

TEST_F(ConfigFiles, CfgHoldsTheRawBytesOfEitherGeneration) {
    // Both generations go to the same path, the 204-byte block first and the 55-byte record over
    // it. The second pass therefore also shows that nothing of a longer old file stays behind.
    for (const proto::ModuleConfig& c : {test::GoldenBlock(), test::GoldenRecord()}) {
        const fs::path p = Path("module.cfg");
        ASSERT_TRUE(WriteCfgFile(p, c).ok());
        const std::string bytes = ReadBytes(p);
        EXPECT_EQ(bytes, std::string(c.bytes().begin(), c.bytes().end()));
        const auto back = ReadCfgFile(p);
        ASSERT_TRUE(back.ok()) << back.error().message;
        EXPECT_EQ(*back, c);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"module.cfg"});
}

TEST_F(ConfigFiles, CfgOfAnyOtherSizeIsRefused) {
    // The sizes one below and one above each valid size (55 and 204), an empty file and a much
    // longer one. The default extent takes no prefix of a longer file, so 205 and 300 fail as
    // well.
    for (std::size_t size : {0, 54, 56, 203, 205, 300}) {
        const fs::path p = Path("odd.cfg");
        WriteBytes(p, std::string(size, 'x'));
        const auto r = ReadCfgFile(p);
        ASSERT_FALSE(r.ok()) << size;
        EXPECT_EQ(r.error().message,
                  p.string() + ": " + std::to_string(size) +
                      " bytes; a configuration file holds 204 (current module) or 55 (legacy module)");
    }
}

TEST_F(ConfigFiles, WritingReplacesTheWholeFile) {
    const fs::path p = Path("module.cfg");
    // Longer than the 204 bytes that replace it, so a write that only covered the start would
    // leave 300 bytes and fail the size check.
    WriteBytes(p, std::string(300, 'o'));
#ifndef _WIN32  // no POSIX permissions there
    ::chmod(p.c_str(), 0640);
#endif
    // The password is taken out so that the file counts as a usual one. With a password in it the
    // mode would be narrowed to 0600, and the check for 0640 below would not hold.
    ASSERT_TRUE(WriteCfgFile(p, WithoutSecrets(test::GoldenBlock())).ok());
    EXPECT_EQ(fs::file_size(p), 204u);
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps its permissions";
#endif
    EXPECT_EQ(Names(), std::set<std::string>{"module.cfg"});
}

TEST_F(ConfigFiles, ErrorsNameTheFileAndTheReason) {
    const fs::path missing = Path("missing.cfg");
    const auto r = ReadCfgFile(missing);
    ASSERT_FALSE(r.ok());
    // The reason is taken from strerror because its wording differs between systems.
    EXPECT_EQ(r.error().message, missing.string() + ": cannot open: " + std::strerror(ENOENT));

    const fs::path nowhere = Path("no-such-folder") / "module.json";
    const auto w = WriteJsonFile(nowhere, test::GoldenBlock());
    ASSERT_FALSE(w.ok());
    // rfind with position 0 tests for a prefix. Here the path must come first and the system's
    // reason somewhere after it; the words for the step in between are left open.
    EXPECT_EQ(w.error().message.rfind(nowhere.string() + ": ", 0), 0u) << w.error().message;
    EXPECT_NE(w.error().message.find(std::strerror(ENOENT)), std::string::npos) << w.error().message;

    const auto folder = ReadCfgFile(dir_);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().message, dir_.string() + ": not a regular file: a folder");
}

#ifndef _WIN32
// Stand-ins for the system calls of an atomic write, each failing its own way.
ssize_t NoSpace(int, const void*, std::size_t) {
    errno = ENOSPC;
    return -1;
}
// Stores half of what it is given, until one byte is left: then the disk is full.
ssize_t HalfThenQuota(int fd, const void* data, std::size_t size) {
    // If the caller hands over the whole rest each time, 70000 bytes shrink to 35000, 17500, 8750
    // and so on down to 1, and that last byte fails. The caller has to go on after a short write,
    // or the error would never appear.
    if (size > 1) return ::write(fd, data, size / 2);
    errno = EDQUOT;
    return -1;
}
// Stands for a disk that accepts the data but cannot make it durable: the write has already
// succeeded when this fails, so the old file must still be in place at that point.
int FlushFails(int) {
    errno = EIO;
    return -1;
}
// Fails at the last step, when the new contents are complete in the temporary file. That file has
// to be removed although nothing was wrong with it.
int RenameRefused(const char*, const char*) {
    errno = EROFS;
    return -1;
}

// A step that fails leaves the file as it was, no temporary file beside it,
// and says which step failed and the system's reason.
TEST_F(ConfigFiles, AFailedStepOfAnAtomicWriteLeavesTheOldFileWhole) {
    // Each row replaces at most one call; the members of AtomicWriteCalls that a row does not name
    // keep their defaults, which are the real system calls.
    const struct {
        const char* name;
        AtomicWriteCalls calls;
        int err;  // 0: the write succeeds
        const char* step;
    } cases[] = {
        {"system calls", {}, 0, ""},
        {"write", {.write = NoSpace}, ENOSPC, "cannot write"},
        {"write after part of the file", {.write = HalfThenQuota}, EDQUOT, "cannot write"},
        {"fsync", {.fsync = FlushFails}, EIO, "cannot flush to disk"},
        {"rename", {.rename = RenameRefused}, EROFS, "cannot replace"},
    };
    // The old and new contents differ in length and in every byte, so a file that is partly
    // written or mixed equals neither.
    const std::string before(300, 'o');
    const std::string after(70000, 'n');  // more than one write of a pipe's or a disk's usual chunk
    for (const auto& c : cases) {
        const fs::path p = Path("module.cfg");
        WriteBytes(p, before);
        // Starts as Open, a value no failing row expects, so finding Write afterwards proves that
        // the function set it.
        FileFailure failure = FileFailure::Open;
        const Status st = WriteFileAtomically(p, after, FileAccess::Usual, &failure, c.calls);
        // Checked ahead of the branch on success, so it covers both outcomes: neither a finished
        // nor a failed write may leave its temporary file.
        EXPECT_EQ(Names(), std::set<std::string>{"module.cfg"}) << c.name;
        if (c.err == 0) {
            EXPECT_TRUE(st.ok()) << st.error().message;
            EXPECT_EQ(ReadBytes(p), after) << c.name;
            continue;
        }
        ASSERT_FALSE(st.ok()) << c.name;
        EXPECT_EQ(st.error().message, p.string() + ": " + c.step + ": " + std::strerror(c.err)) << c.name;
        EXPECT_EQ(st.error().sysError, c.err) << c.name;
        EXPECT_EQ(failure, FileFailure::Write) << c.name;
        EXPECT_EQ(ReadBytes(p), before) << c.name;
    }
}
#endif

TEST(FileModes, SecretsNarrowTheModeOthersKeepIt) {
    struct Case {
        FileAccess access;
        std::optional<unsigned> existing;
        unsigned want;
    };
    // The mode a new file would get anyway; FileModeFor receives it as an argument, so the table
    // does not depend on the umask of the process running the test.
    const unsigned fresh = 0644;  // a new file under umask 022
    // Usual takes the existing mode, or the fresh one for a new file. The owner-only rows all
    // equal that starting mode masked with 0600: 0644 gives 0600, 0700 loses its execute bit, and
    // 0400 stays 0400 because narrowing must not add write permission.
    for (const Case& c : {Case{FileAccess::Usual, std::nullopt, 0644}, Case{FileAccess::Usual, 0640u, 0640},
                          Case{FileAccess::Usual, 0600u, 0600}, Case{FileAccess::OwnerOnly, std::nullopt, 0600},
                          Case{FileAccess::OwnerOnly, 0644u, 0600}, Case{FileAccess::OwnerOnly, 0640u, 0600},
                          Case{FileAccess::OwnerOnly, 0604u, 0600}, Case{FileAccess::OwnerOnly, 0700u, 0600},
                          Case{FileAccess::OwnerOnly, 0600u, 0600}, Case{FileAccess::OwnerOnly, 0400u, 0400}}) {
        EXPECT_EQ(FileModeFor(c.access, c.existing, fresh), c.want)
            << (c.access == FileAccess::OwnerOnly ? "owner only, " : "usual, ") << std::oct << c.existing.value_or(0);
    }
    // The mask applies to a new file's mode too: 0400 & 0600 is 0400, so no write bit appears that
    // the umask had taken away.
    EXPECT_EQ(FileModeFor(FileAccess::OwnerOnly, std::nullopt, 0400), 0400u) << "a stricter umask is kept";
}

TEST(FileModes, OnlyASetPasswordIsASecret) {
    proto::ModuleConfig c = test::GoldenBlock();
    EXPECT_EQ(AccessFor(c), FileAccess::OwnerOnly);
    EXPECT_EQ(AccessFor(WithoutSecrets(c)), FileAccess::Usual);
    EXPECT_EQ(AccessFor(test::GoldenRecord()), FileAccess::Usual) << "legacy records have no password";
    // The password starts at byte 56, so this makes its text empty while "ecret" stays in the
    // bytes behind. Those could still be read from the file, so the whole field decides, not the
    // text up to the NUL.
    c.bytes()[56] = 0;  // a byte after the NUL still counts
    EXPECT_EQ(AccessFor(c), FileAccess::OwnerOnly);
}

#ifndef _WIN32
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps the set-user-ID, set-group-ID and sticky bits along with the permissions, so an
    // unexpected one of them would fail a comparison too.
    return st.st_mode & 07777;
}

// Every writer of the core: a file holding the password is its owner's only.
TEST_F(ConfigFiles, FilesHoldingThePasswordAreTheOwnersOnly) {
    // The umask can be read only by setting it, so the lambda sets a value and puts the old one
    // back at once. With a umask of 022 the usual mode is 0666 & ~022 = 0644.
    const mode_t usual = 0666 & ~[] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    const proto::ModuleConfig secret = test::GoldenBlock();
    struct Case {
        const char* name;
        std::function<Status(const fs::path&)> write;
        mode_t want;
    };
    // The mode follows the configuration being written, or the access passed in: d.json gets the
    // usual mode because the JSON form leaves the password out unless asked, while f.cfg is
    // owner-only although its contents are just "x".
    const std::vector<Case> cases = {
        {"a.cfg", [&](const fs::path& p) { return WriteCfgFile(p, secret); }, 0600},
        {"b.cfg", [&](const fs::path& p) { return WriteCfgFile(p, WithoutSecrets(secret)); }, usual},
        {"c.json", [&](const fs::path& p) { return WriteJsonFile(p, secret, {.withSecrets = true}); }, 0600},
        {"d.json", [&](const fs::path& p) { return WriteJsonFile(p, secret); }, usual},
        {"e.cfg", [&](const fs::path& p) { return WriteConfigFile(p, secret); }, 0600},
        {"f.cfg", [&](const fs::path& p) { return WriteFileStart(p, "x", AccessFor(secret)); }, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.write(Path(c.name)).ok());
        EXPECT_EQ(ModeOf(Path(c.name)), c.want) << "new file";
        ::chmod(Path(c.name).c_str(), 0644);
        // The second write meets an existing file of mode 0644. Usual writers leave that mode
        // alone, the others must narrow it, so a file that once held no password does not stay
        // readable when it gets one.
        ASSERT_TRUE(c.write(Path(c.name)).ok());
        EXPECT_EQ(ModeOf(Path(c.name)), c.want == 0600 ? 0600u : 0644u) << "over a 0644 file";
    }
}

TEST_F(ConfigFiles, WritingThroughALinkKeepsTheLink) {
    WriteBytes(Path("real.cfg"), std::string(204, 'o'));
    // The target is relative and is resolved from the link's own folder, which is where real.cfg
    // lies.
    fs::create_symlink("real.cfg", Path("link.cfg"));
    ASSERT_TRUE(WriteCfgFile(Path("link.cfg"), test::GoldenBlock()).ok());
    // Renaming a new file onto the link's own name would put a plain file in the link's place and
    // leave real.cfg with its old contents.
    EXPECT_TRUE(fs::is_symlink(Path("link.cfg")));
    EXPECT_EQ(*ReadCfgFile(Path("real.cfg")), test::GoldenBlock());
    // real.cfg was created with the usual mode. The golden block holds a password, so writing
    // through the link must narrow the target's mode as well.
    EXPECT_EQ(ModeOf(Path("real.cfg")), 0600u);
}

// A FIFO would block the reader for ever and be replaced by a file; a
// device would be swapped for a file too.
TEST_F(ConfigFiles, OnlyRegularFilesAreReadOrReplaced) {
    ASSERT_EQ(::mkfifo(Path("pipe.cfg").c_str(), 0600), 0) << std::strerror(errno);
    for (const auto& r : {ReadCfgFile(Path("pipe.cfg")), ReadConfigFile(Path("pipe.cfg"))}) {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, Path("pipe.cfg").string() + ": not a regular file: a FIFO");
    }
    EXPECT_FALSE(ReadJsonFile(Path("pipe.cfg")).ok());
    EXPECT_FALSE(ReadFileStart(Path("pipe.cfg"), 204).ok());
    const auto over = WriteCfgFile(Path("pipe.cfg"), test::GoldenBlock());
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message, Path("pipe.cfg").string() + ": not a regular file: a FIFO");
    // The error alone is not enough: the refusal has to come before the replacing step, so the
    // FIFO must still be there.
    EXPECT_TRUE(fs::is_fifo(Path("pipe.cfg")));

    const auto device = WriteCfgFile("/dev/null", test::GoldenBlock());
    ASSERT_FALSE(device.ok());
    EXPECT_EQ(device.error().message, "/dev/null: not a regular file: a device");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(ConfigFiles, FileStartKeepsTheTailOfALongerFile) {
    WriteBytes(Path("long.cfg"), std::string(300, 'o'));
    ASSERT_TRUE(WriteFileStart(Path("long.cfg"), std::string(204, 'n'), FileAccess::Usual).ok());
    // The start is overwritten in place: 204 new bytes, then the remaining 300 - 204 = 96 old
    // ones.
    EXPECT_EQ(ReadBytes(Path("long.cfg")), std::string(204, 'n') + std::string(96, 'o'));
    const auto start = ReadFileStart(Path("long.cfg"), 204);
    ASSERT_TRUE(start.ok()) << start.error().message;
    EXPECT_EQ(*start, std::string(204, 'n'));
    EXPECT_EQ(Names(), std::set<std::string>{"long.cfg"});
}

TEST_F(ConfigFiles, StreamsHoldingSecretsAreTheOwnersOnly) {
    WriteBytes(Path("old.pcap"), "old contents");
    ::chmod(Path("old.pcap").c_str(), 0644);
    for (const char* name : {"new.pcap", "old.pcap"}) {
        // On success the caller owns the stream and has to close it with fclose.
        auto f = OpenStreamForWriting(Path(name), FileAccess::OwnerOnly);
        ASSERT_TRUE(f.ok()) << f.error().message;
        // Checked while the stream is open and still empty. Narrowing the mode after the first
        // write would leave a moment in which others could read the contents.
        EXPECT_EQ(ModeOf(Path(name)), 0600u) << name << ": narrowed before anything is written";
        EXPECT_EQ(fs::file_size(Path(name)), 0u) << name;
        std::fclose(*f);
    }
    auto usual = OpenStreamForWriting(Path("old.pcap"), FileAccess::Usual);
    ASSERT_TRUE(usual.ok());
    std::fclose(*usual);
    // The loop left old.pcap at 0600. Opening it as a usual stream neither narrows nor widens a
    // mode, so it stays that way.
    EXPECT_EQ(ModeOf(Path("old.pcap")), 0600u) << "a usual stream keeps the mode it finds";
}
#endif

TEST_F(ConfigFiles, JsonIsIndentedWithATrailingNewlineAndReadsBack) {
    const fs::path p = Path("module.json");
    // Secrets are included so that the block read back can equal the original; without them the
    // password would come back as zeros.
    ASSERT_TRUE(WriteJsonFile(p, test::GoldenBlock(), {.withSecrets = true}).ok());
    const std::string text = ReadBytes(p);
    EXPECT_EQ(text, DumpJson(ToJson(test::GoldenBlock(), {.withSecrets = true})));
    EXPECT_EQ(text.rfind("{\n  \"generation\": \"current\",\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    const auto back = ReadJsonFile(p);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, test::GoldenBlock());
}

TEST_F(ConfigFiles, JsonRefusalsNameTheFileOnEveryLine) {
    const fs::path p = Path("bad.json");
    // Two values are wrong, so the error has two lines, and each must carry the path: a message
    // cut into lines still says which file it is about.
    WriteBytes(p, R"({"generation": "legacy", "dataBits": 9, "parity": "no"})");
    const auto r = ReadJsonFile(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, p.string() + ": dataBits: 9 is outside 5-8\n" + p.string() +
                                     ": parity: \"no\" is not one of Odd, Even, Mark, Space, None");

    WriteBytes(p, "{\"generation\": ");
    const auto broken = ReadJsonFile(p);
    ASSERT_FALSE(broken.ok());
    // Only the start is compared, because the rest of the text is the JSON parser's own wording.
    EXPECT_EQ(broken.error().message.rfind(p.string() + ": not valid JSON: parse error at line 1", 0), 0u)
        << broken.error().message;
}

TEST_F(ConfigFiles, ConfigFileChoosesTheFormByTheName) {
    const proto::ModuleConfig c = test::GoldenRecord();
    // The suffix is compared without regard to case, so "a.JSON" gets the JSON form. The first
    // byte and the file size below tell the two forms apart.
    ASSERT_TRUE(WriteConfigFile(Path("a.JSON"), c).ok());
    ASSERT_TRUE(WriteConfigFile(Path("a.cfg"), c).ok());
    EXPECT_EQ(ReadBytes(Path("a.JSON")).front(), '{');
    EXPECT_EQ(fs::file_size(Path("a.cfg")), 55u);
    EXPECT_EQ(*ReadConfigFile(Path("a.JSON")), c);
    EXPECT_EQ(*ReadConfigFile(Path("a.cfg")), c);

    const proto::ModuleConfig current = test::GoldenBlock();
    // A base fixes the generation expected. The file is a valid legacy one by its size, yet it is
    // refused because the base is a current block.
    const auto mismatch = ReadConfigFile(Path("a.cfg"), {.base = &current});
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error().message,
              Path("a.cfg").string() + ": holds a legacy module's configuration, not a current one");
}

// The two extents of a .cfg file side by side: the same files, read whole
// and read for their leading block.
TEST_F(ConfigFiles, CfgExtentsTakeTheSameFilesByTheirOwnRules) {
    const proto::ModuleConfig block = WithoutSecrets(test::GoldenBlock());
    // A view into block, not a copy, so block has to outlive it.
    const auto raw = block.bytes();
    const std::string blockBytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    // Whole wants exactly 204 or 55 bytes, Leading wants at least 204. A file of 300 bytes
    // therefore passes only Leading, a legacy file of 55 only Whole, and 203 bytes neither.
    const struct {
        const char* name;
        std::string contents;
        bool wholeOk;
        bool leadingOk;
    } cases[] = {
        {"exact.cfg", blockBytes, true, true},
        {"longer.cfg", blockBytes + std::string(96, 'x'), false, true},
        {"legacy.cfg", std::string(55, '\x01'), true, false},
        {"short.cfg", blockBytes.substr(0, 203), false, false},
        {"empty.cfg", "", false, false},
    };
    for (const auto& c : cases) {
        WriteBytes(Path(c.name), c.contents);
        FileFailure whole{}, leading{};
        const auto w = ReadCfgFile(Path(c.name), CfgExtent::Whole, &whole);
        const auto l = ReadCfgFile(Path(c.name), CfgExtent::Leading, &leading);
        EXPECT_EQ(w.ok(), c.wholeOk) << c.name;
        EXPECT_EQ(l.ok(), c.leadingOk) << c.name;
        if (!w.ok()) {
            EXPECT_EQ(whole, FileFailure::Size) << c.name;
        }
        if (!l.ok()) {
            EXPECT_EQ(leading, FileFailure::Size) << c.name;
            EXPECT_EQ(l.error().message.rfind(Path(c.name).string() + ": ", 0), 0u) << l.error().message;
        }
        if (l.ok()) {
            // Also holds for longer.cfg: its 96 extra bytes are dropped without an error.
            EXPECT_EQ(*l, block) << c.name;
        }
    }
}

TEST_F(ConfigFiles, LeadingWriteKeepsTheTailAndTakesCurrentBlocksOnly) {
    const proto::ModuleConfig block = WithoutSecrets(test::GoldenBlock());
    WriteBytes(Path("long.cfg"), std::string(300, 'o'));
    ASSERT_TRUE(WriteCfgFile(Path("long.cfg"), block, CfgExtent::Leading).ok());
    const std::string now = ReadBytes(Path("long.cfg"));
    ASSERT_EQ(now.size(), 300u);
    EXPECT_EQ(now.substr(204), std::string(96, 'o'));
    EXPECT_EQ(*ReadCfgFile(Path("long.cfg"), CfgExtent::Leading), block);

    // A leading write does not need a file to be there; it creates one that holds just the block.
    ASSERT_TRUE(WriteCfgFile(Path("new.cfg"), block, CfgExtent::Leading).ok());
    EXPECT_EQ(fs::file_size(Path("new.cfg")), 204u);

    FileFailure failure{};
    // A leading write takes a 204-byte block only, so a legacy record is refused by its size, and
    // before any file is created.
    const auto legacy = WriteCfgFile(Path("legacy.cfg"), test::GoldenRecord(), CfgExtent::Leading, &failure);
    EXPECT_FALSE(legacy.ok());
    EXPECT_EQ(failure, FileFailure::Size);
    EXPECT_FALSE(fs::exists(Path("legacy.cfg")));
    EXPECT_EQ(Names(), (std::set<std::string>{"long.cfg", "new.cfg"}));
}

// A front end that words its own messages learns the step that failed.
TEST_F(ConfigFiles, FailuresNameTheirStep) {
    fs::create_directory(Path("folder.cfg"));
    const proto::ModuleConfig block = test::GoldenBlock();
    for (const CfgExtent extent : {CfgExtent::Whole, CfgExtent::Leading}) {
        for (const char* name : {"absent.cfg", "folder.cfg"}) {
            // Set to Size beforehand, so that Open can only come from the call.
            FileFailure failure = FileFailure::Size;
            EXPECT_FALSE(ReadCfgFile(Path(name), extent, &failure).ok()) << name;
            EXPECT_EQ(failure, FileFailure::Open) << name;
        }
        // For writing, a folder in the file's place and a missing parent folder both count as
        // failures to open, with either extent.
        for (const char* name : {"folder.cfg", "missing/dir/a.cfg"}) {
            FileFailure failure = FileFailure::Size;
            EXPECT_FALSE(WriteCfgFile(Path(name), block, extent, &failure).ok()) << name;
            EXPECT_EQ(failure, FileFailure::Open) << name;
        }
    }
}

TEST(CfgFileName, SuffixOnlyWhenMissing) {
    // Only the end of the last path component counts, in any case: "a.CfG" stays, "a.cfg.bak" and
    // "x.cfg/a" get the suffix, and "acfg" gets it because the dot is missing. An empty name
    // becomes ".cfg".
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"a", "a.cfg"},
        {"a.cfg", "a.cfg"},
        {"a.CfG", "a.CfG"},
        {"a.cfg.bak", "a.cfg.bak.cfg"},
        {"x.cfg/a", "x.cfg/a.cfg"},
        {"acfg", "acfg.cfg"},
        {"", ".cfg"},
    };
    for (const auto& c : cases) EXPECT_EQ(CfgFileNameFor(c.chosen), c.written) << c.chosen;
}

}  // namespace
}  // namespace orb::config
