/*
 * Reads files up to a limit and writes them by way of a finished temporary file. Each platform
 * branch supplies ReadUpTo, WriteFileAtomically and OpenStreamForWriting; the functions after the
 * last #endif build on them and hold the rules common to both. An atomic write fills a temporary
 * file in the target's folder, flushes it, closes it and only then moves it over the target.
 * OpenStreamForWriting is the exception: it empties the target in place. Failures come back as
 * error values, and a FileFailure pointer, if given, tells which step was under way.
 */
#include "base/files.h"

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
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace orb::base {

namespace {

constexpr std::size_t kMaxFileSize = 1 << 20;

std::string Where(const std::filesystem::path& path) { return path.string(); }

Error SystemError(const std::filesystem::path& path, std::string_view what, int err) {
    return FileError(Where(path) + ": " + std::string(what) + ": " + std::strerror(err), err);
}

// Owns one descriptor, with a negative number for none. Copying is barred because two owners would
// close the same number twice, and by the second time it could belong to another file.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor on (to a stream that closes it).
    void release() { fd_ = -1; }
    // Closes now, so that its error can be reported.
    int close() {
        const int r = ::close(fd_);
        // Cleared even if the close failed, so that the destructor does not try the same number
        // again.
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
        // A line "Umask:", tab, "0022" is read from its seventh character; strtoul skips the tab
        // and reads octal 022, which gives 0666 & ~022 = 0644.
        if (line.rfind("Umask:", 0) == 0) {
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
        }
    }
    // Without such a line, the result is the mode that a umask of 022 would give.
    return 0644;
}
#endif

Error NotRegular(const std::filesystem::path& path, std::string_view what) {
    return FileError(Where(path) + ": not a regular file" + (what.empty() ? std::string() : ": " + std::string(what)));
}

// Which step failed, for callers that asked.
void Note(FileFailure* failure, FileFailure step) {
    if (failure != nullptr) *failure = step;
}

}  // namespace

#ifdef _WIN32

// Windows: the same contract through the C runtime (binary mode, _commit for
// fsync); a rename over an existing file needs MoveFileEx there.
namespace {

// Up to `limit` bytes (limit + 1 tells the caller that there is more).
Result<std::string> ReadUpTo(const std::filesystem::path& path, std::size_t limit, FileFailure* failure) {
    Note(failure, FileFailure::Open);
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (!ec && type != std::filesystem::file_type::regular) {
        return type == std::filesystem::file_type::directory ? NotRegular(path, "a folder") : NotRegular(path, "");
    }
    Fd fd(::_wopen(path.c_str(), _O_RDONLY | _O_BINARY));
    if (fd.get() < 0) return SystemError(path, "cannot open", errno);
    Note(failure, FileFailure::Read);
    std::string out;
    char buf[65536];
    while (out.size() < limit) {
        const unsigned want = static_cast<unsigned>(std::min<std::size_t>(sizeof buf, limit - out.size()));
        const int n = ::_read(fd.get(), buf, want);
        if (n < 0) return SystemError(path, "cannot read", errno);
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, FileAccess,
                           FileFailure* failure) {
    // No POSIX permissions here: the folder's access list decides who reads.
    Note(failure, FileFailure::Open);
    std::error_code ec;
    const auto type = std::filesystem::status(path, ec).type();
    if (!ec && type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found) {
        return NotRegular(path, type == std::filesystem::file_type::directory ? "a folder" : "");
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The process id and tick count make a clash unlikely, and _O_EXCL makes the open fail rather
    // than reuse a file that has the name. The temporary file shares the target's folder so that
    // the move stays on one volume.
    const std::filesystem::path temp =
        folder / ("." + path.filename().string() + ".tmp-" + std::to_string(::GetCurrentProcessId()) + "-" +
                  std::to_string(::GetTickCount64()));
    Fd fd(::_wopen(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
    if (fd.get() < 0) return SystemError(path, "cannot create a temporary file in " + folder.string(), errno);
    Note(failure, FileFailure::Write);
    const auto fail = [&](std::string_view what) {
        const int err = errno;
        ::_wunlink(temp.c_str());
        return SystemError(path, what, err);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        // _write takes an unsigned int and returns an int, so the contents go in pieces of at most
        // 1 MiB. The position advances by what was really written.
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(contents.size() - done, 1u << 20));
        const int n = ::_write(fd.get(), contents.data() + done, chunk);
        if (n < 0) return fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    if (::_commit(fd.get()) != 0) return fail("cannot flush to disk");
    if (fd.close() != 0) return fail("cannot close");
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // MoveFileExW reports through GetLastError and not errno, so fail cannot be used here. The
        // code is saved before _wunlink can change it.
        const DWORD err = ::GetLastError();
        ::_wunlink(temp.c_str());
        return FileError(Where(path) + ": cannot replace: Windows error " + std::to_string(err), static_cast<int>(err));
    }
    return Success();
}

Result<std::FILE*> OpenStreamForWriting(const std::filesystem::path& path, FileAccess) {
    std::FILE* f = ::_wfopen(path.c_str(), L"wb");
    if (f == nullptr) return SystemError(path, "cannot open", errno);
    return f;
}

#else

namespace {

std::string_view KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "";
}

// Up to `limit` bytes (limit + 1 tells the caller that there is more). The
// file is opened without waiting (a FIFO would block the open itself) and
// refused unless it is a regular file.
Result<std::string> ReadUpTo(const std::filesystem::path& path, std::size_t limit, FileFailure* failure) {
    // Each step is noted before it begins, so an early return leaves the right one behind. After a
    // success the last step noted is still there, so the value means something only together with
    // an error.
    Note(failure, FileFailure::Open);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return SystemError(path, "cannot open", errno);
    struct stat st {};
    // Asks about the open descriptor and not the path, so the file checked is the file read, even
    // if another is renamed onto the path in between.
    if (::fstat(fd.get(), &st) != 0) return SystemError(path, "cannot read", errno);
    if (!S_ISREG(st.st_mode)) return NotRegular(path, KindOf(st.st_mode));
    Note(failure, FileFailure::Read);
    std::string out;
    char buf[65536];
    while (out.size() < limit) {
        // Never asks for more than is still missing: with a limit of 100000, a full first read of
        // 65536 leaves 34464 for the next. A short read just goes round again; only 0 means the
        // end of the file.
        const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return SystemError(path, "cannot read", errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, FileAccess access,
                           FileFailure* failure) {
    return WriteFileAtomically(path, contents, access, failure, AtomicWriteCalls{});
}

Status WriteFileAtomically(const std::filesystem::path& given, std::string_view contents, FileAccess access,
                           FileFailure* failure, const AtomicWriteCalls& calls) {
    // A null entry falls back on the system call. A replacement has to follow the same convention,
    // a negative or non-zero result with errno set, because the code below relies on both.
    const auto write = calls.write != nullptr ? calls.write : [](int fd, const void* data, std::size_t size) {
        return ::write(fd, data, size);
    };
    const auto fsync = calls.fsync != nullptr ? calls.fsync : [](int fd) { return ::fsync(fd); };
    const auto rename =
        calls.rename != nullptr ? calls.rename : [](const char* from, const char* to) { return ::rename(from, to); };
    Note(failure, FileFailure::Open);
    // Through a symbolic link: the file it names is replaced, the link stays.
    std::filesystem::path path = given;
    struct stat st {};
    if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Given a null buffer, realpath allocates the string, so it is freed here. Error messages
        // keep using the name the caller gave.
        if (char* real = ::realpath(given.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    // Stays empty if nothing is found at the path, and the mode then comes from the umask. The
    // write permission is tested separately because rename needs rights on the folder only and
    // would replace a read-only file.
    std::optional<unsigned> existing;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return NotRegular(given, KindOf(st.st_mode));
        // A read-only file stays as it is, as an in-place write would leave it.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            return SystemError(given, "cannot write", errno);
        existing = st.st_mode & 07777;
    }

    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // For /etc/x.conf this is /etc/.x.conf.tmp-XXXXXX. mkstemp overwrites the six X in place, so
    // temp holds the real name afterwards. The folder is the target's own because rename cannot
    // cross file systems.
    std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    Fd fd(::mkstemp(temp.data()));  // 0600 until the mode below is set
    if (fd.get() < 0) return SystemError(given, "cannot create a temporary file in " + folder.string(), errno);
    Note(failure, FileFailure::Write);

    const auto fail = [&](std::string_view what) {
        // Saved first, since unlink may change errno.
        const int err = errno;
        ::unlink(temp.c_str());
        return SystemError(given, what, err);
    };

    const auto mode = static_cast<mode_t>(FileModeFor(access, existing, NewFileMode()));
    // fchmod is not subject to the umask, so the mode is exact. It is set while the file is still
    // empty, before any contents could be read under another mode.
    if (::fchmod(fd.get(), mode) != 0) return fail("cannot set permissions");

    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd.get(), contents.data() + done, contents.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename; otherwise a crash could leave the target's name on a file whose
    // data never reached the disk.
    if (fsync(fd.get()) != 0) return fail("cannot flush to disk");
    if (fd.close() != 0) return fail("cannot close");
    if (rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");

    // Make the rename itself durable; a failure here leaves a complete file, so it is not reported.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return Success();
}

Result<std::FILE*> OpenStreamForWriting(const std::filesystem::path& path, FileAccess access) {
    const mode_t createMode = access == FileAccess::OwnerOnly ? 0600 : 0666;
    // Opened without O_TRUNC, so that the old contents survive if the type or mode cannot be dealt
    // with. A device or FIFO skips the block below and is written to as it is.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, createMode));
    if (fd.get() < 0) return SystemError(path, "cannot open", errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return SystemError(path, "cannot open", errno);
    if (S_ISREG(st.st_mode)) {
        // Narrowed before the old contents go and anything new is written.
        const auto mode = static_cast<mode_t>(FileModeFor(access, st.st_mode & 07777, NewFileMode()));
        // An unchanged mode is not set again, because fchmod fails for a user who may write the
        // file but does not own it.
        if (mode != (st.st_mode & 07777) && ::fchmod(fd.get(), mode) != 0)
            return SystemError(path, "cannot set permissions", errno);
        // Needed because fdopen, unlike fopen, does not empty the file for "wb".
        if (::ftruncate(fd.get(), 0) != 0) return SystemError(path, "cannot empty", errno);
    }
    std::FILE* f = ::fdopen(fd.get(), "wb");
    if (f == nullptr) return SystemError(path, "cannot open", errno);
    // From here fclose closes the descriptor; without this the destructor would close it under the
    // stream. If fdopen failed, Fd still closes it.
    fd.release();
    return f;
}

#endif

// Usual keeps an existing mode and otherwise takes the fresh one. OwnerOnly never adds rights for
// others: a new file with fresh 0644 gets 0600, an existing 0400 stays 0400, and 0640 becomes 0600
// because its group bit lies outside the owner's two.
unsigned FileModeFor(FileAccess access, std::optional<unsigned> existing, unsigned fresh) {
    if (access == FileAccess::Usual) return existing.value_or(fresh);
    constexpr unsigned kOwnerOnly = 0600;
    if (!existing) return fresh & kOwnerOnly;
    return (*existing & ~kOwnerOnly) == 0 ? *existing : kOwnerOnly;
}

Result<std::string> ReadWholeFile(const std::filesystem::path& path, FileFailure* failure) {
    // Asking for one byte above the limit tells a file of exactly 1048576 bytes, which passes,
    // from a longer one, without reading the rest of it.
    auto contents = ReadUpTo(path, kMaxFileSize + 1, failure);
    if (contents && contents->size() > kMaxFileSize) {
        Note(failure, FileFailure::Size);
        return InvalidError(Where(path) + ": more than " + std::to_string(kMaxFileSize) +
                            " bytes; not a configuration file");
    }
    return contents;
}

// Replaces the first bytes and keeps what follows: 4 new bytes over an old file of 10 give those 4
// and the old bytes 5 to 10. An old file that is shorter is simply replaced. One that cannot be
// read, or is above ReadWholeFile's limit, ends the call before anything is written.
Status WriteFileStart(const std::filesystem::path& path, std::string_view start, FileAccess access,
                      FileFailure* failure) {
    std::string contents(start);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        const auto old = ReadWholeFile(path, failure);
        if (!old) return old.error();
        if (old->size() > start.size()) contents.append(*old, start.size());
    }
    return WriteFileAtomically(path, contents, access, failure);
}

Result<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t count, FileFailure* failure) {
    // A file shorter than count gives a shorter string and no error, so the caller has to check
    // the size. The limit of ReadWholeFile does not apply.
    return ReadUpTo(path, count, failure);
}

}  // namespace orb::base
