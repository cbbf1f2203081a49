#include "config/files.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orb::config {

namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;

std::string Where(const std::filesystem::path& path) { return path.string(); }

Error SystemError(const std::filesystem::path& path, std::string_view what, int err) {
    return Error{Where(path) + ": " + std::string(what) + ": " + std::strerror(err)};
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now, so that its error can be reported.
    int close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

#ifndef _WIN32
// The mode a newly created file gets: 0666 less the process's umask, read
// without changing it (umask() would, for every thread).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    return 0644;
}
#endif

bool EndsWithJson(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".json";
}

}  // namespace

#ifdef _WIN32

// Windows: the same contract through the C runtime (binary mode, _commit for
// fsync); a rename over an existing file needs MoveFileEx there.
Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
    Fd fd(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY));
    if (fd.get() < 0) return SystemError(path, "cannot open", errno);
    std::string out;
    char buf[65536];
    for (;;) {
        const int n = ::_read(fd.get(), buf, sizeof buf);
        if (n < 0) return SystemError(path, "cannot read", errno);
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileSize) {
            return Error{Where(path) + ": more than " + std::to_string(kMaxFileSize) + " bytes; not a configuration file"};
        }
    }
    return out;
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::filesystem::path temp =
        folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(::GetTickCount64()));
    Fd fd(::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
    if (fd.get() < 0) return SystemError(path, "cannot create a temporary file in " + folder.string(), errno);
    const auto fail = [&](std::string_view what) {
        const int err = errno;
        ::_wunlink(temp.c_str());
        return SystemError(path, what, err);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(contents.size() - done, 1u << 20));
        const int n = ::_write(fd.get(), contents.data() + done, chunk);
        if (n < 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (::_commit(fd.get()) != 0) return fail("cannot flush to disk");
    if (fd.close() != 0) return fail("cannot close");
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = ::GetLastError();
        ::_wunlink(temp.c_str());
        return Error{Where(path) + ": cannot replace: Windows error " + std::to_string(err)};
    }
    return Success();
}

#else

Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return SystemError(path, "cannot open", errno);
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SystemError(path, "cannot read", errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > kMaxFileSize) {
            return Error{Where(path) + ": more than " + std::to_string(kMaxFileSize) + " bytes; not a configuration file"};
        }
    }
    return out;
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return SystemError(path, "cannot create a temporary file in " + folder.string(), errno);

    const auto fail = [&](std::string_view what) {
        const int err = errno;
        ::unlink(temp.c_str());
        return SystemError(path, what, err);
    };

    // Keep an existing file's permissions; a new one gets the usual 0666 & ~umask
    // rather than mkstemp's 0600.
    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    if (::fchmod(fd.get(), mode) != 0) return fail("cannot set permissions");

    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail("cannot flush to disk");
    if (fd.close() != 0) return fail("cannot close");
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");

    // Make the rename itself durable; a failure here leaves a complete file, so it is not reported.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return Success();
}

#endif

Result<ModuleConfig> ReadCfgFile(const std::filesystem::path& path) {
    auto contents = ReadWholeFile(path);
    if (!contents) return Error{contents.error()};
    const auto* data = reinterpret_cast<const std::uint8_t*>(contents->data());
    auto config = ModuleConfig::FromBytes(std::span(data, contents->size()));
    if (!config) {
        return Error{Where(path) + ": " + std::to_string(contents->size()) +
                     " bytes; a configuration file holds 204 (current module) or 55 (legacy module)"};
    }
    return *config;
}

Status WriteCfgFile(const std::filesystem::path& path, const ModuleConfig& config) {
    const auto bytes = config.bytes();
    return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<ModuleConfig> ReadJsonFile(const std::filesystem::path& path, const ImportOptions& options) {
    auto contents = ReadWholeFile(path);
    if (!contents) return Error{contents.error()};
    auto json = ParseJson(*contents);
    if (!json) return Error{Where(path) + ": not valid JSON: " + json.error()};
    auto config = FromJson(*json, options);
    if (!config) {
        // One line per refusal, each naming the file.
        std::string message;
        std::string_view rest = config.error();
        while (!rest.empty()) {
            const auto nl = rest.find('\n');
            if (!message.empty()) message += '\n';
            message += Where(path) + ": " + std::string(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        }
        return Error{message};
    }
    return config;
}

Status WriteJsonFile(const std::filesystem::path& path, const ModuleConfig& config, const ExportOptions& options) {
    return WriteFileAtomically(path, DumpJson(ToJson(config, options)));
}

Result<ModuleConfig> ReadConfigFile(const std::filesystem::path& path, const ImportOptions& options) {
    if (EndsWithJson(path)) return ReadJsonFile(path, options);
    auto config = ReadCfgFile(path);
    if (config && options.base != nullptr && config->generation() != options.base->generation()) {
        return Error{Where(path) + ": holds a " + std::string(GenerationName(config->generation())) +
                     " module's configuration, not a " + std::string(GenerationName(options.base->generation())) +
                     " one"};
    }
    return config;
}

Status WriteConfigFile(const std::filesystem::path& path, const ModuleConfig& config, const ExportOptions& options) {
    if (EndsWithJson(path)) return WriteJsonFile(path, config, options);
    return WriteCfgFile(path, config);
}

}  // namespace orb::config
