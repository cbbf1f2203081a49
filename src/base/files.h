// Files as the tool reads and writes them. Writes are atomic: a temporary
// file in the same folder, flushed to disk, then renamed over the target, so
// a reader never sees half a file. Only regular files are read or replaced:
// a FIFO or a device would block or be swapped for a file. Errors name the
// file and give the system's reason; `failure`, when given, is set to the
// step that failed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

#ifndef _WIN32
#include <sys/types.h>  // ssize_t
#endif

namespace orb::base {

// Who may read a file the tool writes.
enum class FileAccess {
    Usual,      // new: 0666 less the umask; replacing a file: its mode
    OwnerOnly,  // holds a secret: new 0600; replacing a file: its mode only when that is no wider
};

// The permission bits a written file gets: `existing` is the mode of the file
// it replaces (nullopt: none), `fresh` what a new file gets by the umask.
unsigned FileModeFor(FileAccess access, std::optional<unsigned> existing, unsigned fresh);

// Which step of a file operation failed, for a front end that words its own
// messages (the window): opening (no such file or folder, not a regular file,
// no permission), reading or writing after that, or a size that holds no
// configuration.
enum class FileFailure { Open, Read, Write, Size };

// Refuses files over 1 MiB (no configuration comes near that). Both readers
// refuse anything but a regular file before reading from it.
Result<std::string> ReadWholeFile(const std::filesystem::path& path, FileFailure* failure = nullptr);
// At most `count` bytes from the start of the file (fewer when it is shorter).
Result<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t count, FileFailure* failure = nullptr);
// Replaces the file atomically; a symbolic link keeps pointing at the file it
// named, and an existing file the process may not write is left alone.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                           FileAccess access = FileAccess::Usual, FileFailure* failure = nullptr);
#ifndef _WIN32
// The system calls by which an atomic write stores and replaces, each as its
// POSIX namesake (-1 and errno on failure); a null member is the system's
// own. Only tests pass others: a call that fails shows what a full disk, a
// failing flush or a refused rename leaves behind.
struct AtomicWriteCalls {
    ssize_t (*write)(int fd, const void* data, std::size_t size) = nullptr;
    int (*fsync)(int fd) = nullptr;
    int (*rename)(const char* from, const char* to) = nullptr;
};
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view contents, FileAccess access,
                           FileFailure* failure, const AtomicWriteCalls& calls);
#endif
// `start` over the first bytes of the file and whatever a longer existing file
// holds after them, replaced atomically (the window's save).
Status WriteFileStart(const std::filesystem::path& path, std::string_view start, FileAccess access,
                      FileFailure* failure = nullptr);
// A stream written from the start (a capture that grows while it runs):
// created, or an existing file emptied; with OwnerOnly its mode is narrowed
// before anything is written. Pipes and devices are written as they are.
Result<std::FILE*> OpenStreamForWriting(const std::filesystem::path& path, FileAccess access);

}  // namespace orb::base
