// The Linux probe: /proc as files, programs by posix_spawn with a fixed
// argument list, and the tool's own socket calls for the trial bind.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>

#include "doctor/system_probe.h"
#include "net/link.h"

// Answers questions about the running system for the checks that need them. Files, directories and
// links are read straight from the path given, programs are spawned with both output streams
// captured, and a trial bind opens a link and lets it go. The probe keeps no state between calls,
// and callers get it from MakeSystemProbe as a SystemProbe. A failure is told in the returned
// value: nullopt, an empty list, or a result that shows it.
extern char** environ;

namespace orb::doctor {

namespace {

// Bounds the reading of one program's output as a whole, counted from after the spawn, not each
// poll.
constexpr auto kProgramDeadline = std::chrono::seconds(10);

class LinuxProbe final : public SystemProbe {
public:
    std::optional<std::string> ReadFile(const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        if (in.bad()) return std::nullopt;
        // An empty file gives an empty string, so nullopt is kept for a file that could not be
        // opened or read.
        return s.str();
    }

    std::vector<std::string> ListDirectory(const std::string& path) override {
        std::vector<std::string> out;
        DIR* d = ::opendir(path.c_str());
        // A directory that cannot be opened looks the same to the caller as an empty one.
        if (d == nullptr) return out;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        ::closedir(d);
        return out;
    }

    std::optional<std::string> ReadLink(const std::string& path) override {
        char buffer[256];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        // readlink cuts a long target without saying so, so a full buffer counts as failure: 255
        // bytes are accepted, 256 are not. It adds no terminating zero either, hence the explicit
        // length below.
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    ProgramOutput Run(const std::vector<std::string>& candidates, const std::vector<std::string>& args) override {
        ProgramOutput result;
        std::string program;
        for (const std::string& c : candidates) {
            if (::access(c.c_str(), X_OK) == 0) {
                program = c;
                break;
            }
        }
        // Up to the successful spawn, each early return leaves found as it was, so the caller sees
        // a program that did not run.
        if (program.empty()) return result;

        int outPipe[2], errPipe[2];
        // Close-on-exec keeps the pipes' own descriptors out of the program; the copies dup2 makes
        // as 1 and 2 do not inherit the flag.
        if (::pipe2(outPipe, O_CLOEXEC) != 0) return result;
        if (::pipe2(errPipe, O_CLOEXEC) != 0) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
            return result;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        std::vector<char*> argv;
        argv.push_back(program.data());
        // argv holds bare pointers into program and argsCopy, so neither may change or go out of
        // scope before the spawn.
        std::vector<std::string> argsCopy = args;
        for (std::string& a : argsCopy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A fixed locale so that the texts parsed are the tools' own words.
        std::vector<std::string> envText{"LC_ALL=C", "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
        std::vector<char*> envp;
        for (std::string& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        if (rc != 0) {
            ::close(outPipe[0]);
            ::close(errPipe[0]);
            return result;
        }
        result.found = true;

        // Both pipes at once, so that a full one cannot stall the other.
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline;
        while (open > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            const int n = ::poll(fds, 2, static_cast<int>(left.count()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) continue;
            for (int k = 0; k < 2; ++k) {
                // Any event counts, not just POLLIN, because a closed pipe may report only
                // POLLHUP; the read then returns 0 and ends that stream.
                if (fds[k].fd < 0 || fds[k].revents == 0) continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[k]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    ::close(fds[k].fd);
                    // poll skips negative descriptors, and the clean-up loop uses the same mark to
                    // avoid closing twice.
                    fds[k].fd = -1;
                    --open;
                }
            }
        }
        for (pollfd& f : fds) {
            if (f.fd >= 0) ::close(f.fd);
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program ended by a signal, as after the deadline's SIGKILL, gets -1; output read
        // before that stays in the result.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    BindTrial TryBind(const net::Adapter& adapter, std::uint16_t port, int receiveBufferBytes) override {
        BindTrial trial;
        trial.tried = true;
        net::LinkOptions options;
        options.localPort = port;
        options.receiveBufferBytes = receiveBufferBytes;
        const net::OpenedLink opened = net::OpenLink(adapter, options);  // closed again as it goes
        trial.error = opened.error;
        trial.receiveBuffer = opened.receiveBuffer;
        return trial;
    }
};

}  // namespace

std::unique_ptr<SystemProbe> MakeSystemProbe() { return std::make_unique<LinuxProbe>(); }

bool SystemProbeSeesLinux() { return true; }

}  // namespace orb::doctor
