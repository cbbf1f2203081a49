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
#include <set>

#include "config/files.h"
#include "config_test_util.h"

namespace orb::config {
namespace {

namespace fs = std::filesystem;

class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32  // no mkdtemp: one folder per process and test
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() /
               ("orbconfig-" + std::to_string(::_getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        fs::remove_all(dir_);
        ASSERT_TRUE(fs::create_directory(dir_));
#else
        std::string pattern = (fs::path(::testing::TempDir()) / "orbconfig-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        dir_ = pattern;
#endif
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    static void WriteBytes(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string ReadBytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Nothing but the given names in the folder: no temporary file left.
    std::set<std::string> Names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    fs::path dir_;
};

TEST_F(ConfigFiles, CfgHoldsTheRawBytesOfEitherGeneration) {
    for (const ModuleConfig& c : {test::GoldenBlock(), test::GoldenRecord()}) {
        const fs::path p = Path("module.cfg");
        ASSERT_TRUE(WriteCfgFile(p, c).ok());
        const std::string bytes = ReadBytes(p);
        EXPECT_EQ(bytes, std::string(c.bytes().begin(), c.bytes().end()));
        const auto back = ReadCfgFile(p);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, c);
    }
    EXPECT_EQ(Names(), std::set<std::string>{"module.cfg"});
}

TEST_F(ConfigFiles, CfgOfAnyOtherSizeIsRefused) {
    for (std::size_t size : {0, 54, 56, 203, 205, 300}) {
        const fs::path p = Path("odd.cfg");
        WriteBytes(p, std::string(size, 'x'));
        const auto r = ReadCfgFile(p);
        ASSERT_FALSE(r.ok()) << size;
        EXPECT_EQ(r.error(), p.string() + ": " + std::to_string(size) +
                                 " bytes; a configuration file holds 204 (current module) or 55 (legacy module)");
    }
}

TEST_F(ConfigFiles, WritingReplacesTheWholeFile) {
    const fs::path p = Path("module.cfg");
    WriteBytes(p, std::string(300, 'o'));
#ifndef _WIN32  // no POSIX permissions there
    ::chmod(p.c_str(), 0640);
#endif
    ASSERT_TRUE(WriteCfgFile(p, test::GoldenBlock()).ok());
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
    EXPECT_EQ(r.error(), missing.string() + ": cannot open: " + std::strerror(ENOENT));

    const fs::path nowhere = Path("no-such-folder") / "module.json";
    const auto w = WriteJsonFile(nowhere, test::GoldenBlock());
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error().rfind(nowhere.string() + ": ", 0), 0u) << w.error();
    EXPECT_NE(w.error().find(std::strerror(ENOENT)), std::string::npos) << w.error();

    const auto folder = ReadCfgFile(dir_);
    ASSERT_FALSE(folder.ok());
#ifdef _WIN32  // a folder cannot be opened as a file there
    EXPECT_EQ(folder.error(), dir_.string() + ": cannot open: " + std::strerror(EACCES));
#else
    EXPECT_EQ(folder.error(), dir_.string() + ": cannot read: " + std::strerror(EISDIR));
#endif
}

TEST_F(ConfigFiles, JsonIsIndentedWithATrailingNewlineAndReadsBack) {
    const fs::path p = Path("module.json");
    ASSERT_TRUE(WriteJsonFile(p, test::GoldenBlock(), {.withSecrets = true}).ok());
    const std::string text = ReadBytes(p);
    EXPECT_EQ(text, DumpJson(ToJson(test::GoldenBlock(), {.withSecrets = true})));
    EXPECT_EQ(text.rfind("{\n  \"generation\": \"current\",\n", 0), 0u);
    EXPECT_EQ(text.back(), '\n');
    const auto back = ReadJsonFile(p);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, test::GoldenBlock());
}

TEST_F(ConfigFiles, JsonRefusalsNameTheFileOnEveryLine) {
    const fs::path p = Path("bad.json");
    WriteBytes(p, R"({"generation": "legacy", "dataBits": 9, "parity": "no"})");
    const auto r = ReadJsonFile(p);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), p.string() + ": dataBits: 9 is outside 5-8\n" + p.string() +
                             ": parity: \"no\" is not one of Odd, Even, Mark, Space, None");

    WriteBytes(p, "{\"generation\": ");
    const auto broken = ReadJsonFile(p);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind(p.string() + ": not valid JSON: parse error at line 1", 0), 0u) << broken.error();
}

TEST_F(ConfigFiles, ConfigFileChoosesTheFormByTheName) {
    const ModuleConfig c = test::GoldenRecord();
    ASSERT_TRUE(WriteConfigFile(Path("a.JSON"), c).ok());
    ASSERT_TRUE(WriteConfigFile(Path("a.cfg"), c).ok());
    EXPECT_EQ(ReadBytes(Path("a.JSON")).front(), '{');
    EXPECT_EQ(fs::file_size(Path("a.cfg")), 55u);
    EXPECT_EQ(*ReadConfigFile(Path("a.JSON")), c);
    EXPECT_EQ(*ReadConfigFile(Path("a.cfg")), c);

    const ModuleConfig current = test::GoldenBlock();
    const auto mismatch = ReadConfigFile(Path("a.cfg"), {.base = &current});
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), Path("a.cfg").string() + ": holds a legacy module's configuration, not a current one");
}

}  // namespace
}  // namespace orb::config
