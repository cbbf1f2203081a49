// The serial bridge side by side with socat: `orbtallix tty` against
// `socat PTY,raw,echo=0 TCP:127.0.0.1:PORT` (the usual hand-made bridge) on
// the same path, a simulated module on loopback whose serial line has a
// loopback plug. For each: throughput through the terminal (MiB/s, the same
// bytes out and back), one-byte round trips (median, 99th percentile), and
// the bridge's CPU time per MiB carried; then the ratios. The bridges take
// turns, several rounds each, and the medians are compared. The tty side
// runs only when the program has the command (`orbtallix tty --help`).
//   bench_tty [--mib N] [--rounds N] [--trips N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/data_path.h"
#include "sim/server.h"

#ifndef ORB_ORBTALLIX_PATH
#define ORB_ORBTALLIX_PATH "orbtallix"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double mibPerSecond = 0, rttMedianUs = 0, rttP99Us = 0, cpuMsPerMib = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (fields.size() < 13) return 0;  // fields[11], [12]: utime, stime (the 14th and 15th of the line)
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A bridge process and the first line it printed on the stream that names its terminal.
struct Bridge {
    pid_t pid = -1;
    std::string pty;
    int output = -1;  // the pipe from the stream it printed on
};

Bridge Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool ptyOnStderr) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], ptyOnStderr ? 2 : 1);  // the other stream stays the benchmark's: its messages show
        ::close(pipeFd[0]);
        for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ::close(pipeFd[1]);
    Bridge b{pid, {}, pipeFd[0]};
    // Read lines until one names a /dev/pts terminal, for at most 10 s.
    std::string text;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (b.pty.empty() && Clock::now() < deadline) {
        pollfd p{pipeFd[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buf[512];
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        const auto at = text.find("/dev/pts/");
        if (at != std::string::npos) {
            const auto end = text.find_first_of(" \r\n", at);
            if (end != std::string::npos) b.pty = text.substr(at, end - at);
        }
    }
    // The bridges print little after the terminal's name: the pipe's 64 KiB
    // hold it without anyone reading.
    return b;
}

void Stop(Bridge& b) {
    if (b.output >= 0) ::close(b.output);
    b.output = -1;
    if (b.pid <= 0) return;
    ::kill(b.pid, SIGTERM);
    int status = 0;
    ::waitpid(b.pid, &status, 0);
    b.pid = -1;
}

int OpenRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);  // the module's own rate: nothing for the bridge to write
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Writes `total` bytes and reads the same number back; seconds taken, or -1.
double Carry(int fd, std::size_t total) {
    std::vector<std::uint8_t> out(64 * 1024), in(64 * 1024);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::size_t sent = 0, got = 0;
    const auto start = Clock::now();
    auto lastProgress = start;
    while (got < total) {
        pollfd p{fd, static_cast<short>(POLLIN | (sent < total && sent - got < (1u << 20) ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 1000) <= 0) {
            if (Clock::now() - lastProgress > std::chrono::seconds(5)) return -1;
            continue;
        }
        if (p.revents & POLLOUT) {
            const ssize_t n = ::write(fd, out.data(), std::min(out.size(), total - sent));
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, in.data(), in.size());
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                lastProgress = Clock::now();
            }
        }
        if (p.revents & (POLLERR | POLLHUP)) return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One-byte round trips, in microseconds.
std::vector<double> RoundTrips(int fd, int count) {
    std::vector<double> us;
    std::uint8_t b = 0x55, back = 0;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (::write(fd, &b, 1) != 1) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::read(fd, &back, 1) != 1) break;
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return us;
}

std::optional<Figures> Measure(Bridge& bridge, std::size_t mib, int trips) {
    const int fd = OpenRaw(bridge.pty);
    if (fd < 0) return std::nullopt;
    // Warm up: the connection is made, the first bytes through.
    if (Carry(fd, 4096) < 0) {
        ::close(fd);
        return std::nullopt;
    }
    Figures f;
    const double cpu0 = CpuSeconds(bridge.pid);
    const double seconds = Carry(fd, mib << 20);
    const double cpu1 = CpuSeconds(bridge.pid);
    if (seconds <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    f.mibPerSecond = static_cast<double>(mib) / seconds;
    f.cpuMsPerMib = (cpu1 - cpu0) * 1000.0 / static_cast<double>(mib);
    const auto us = RoundTrips(fd, trips);
    f.rttMedianUs = Percentile(us, 50);
    f.rttP99Us = Percentile(us, 99);
    ::close(fd);
    return f;
}

bool TtyAvailable(const std::vector<std::string>& env) {
    Bridge probe = Spawn({ORB_ORBTALLIX_PATH, "tty", "--help"}, env, false);
    int status = 0;
    if (probe.pid > 0) ::waitpid(probe.pid, &status, 0);
    if (probe.output >= 0) ::close(probe.output);
    return probe.pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = 16;
    int rounds = 3, trips = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--mib")
            mib = std::strtoul(argv[i + 1], nullptr, 10);
        else if (opt == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (opt == "--trips")
            trips = std::atoi(argv[i + 1]);
    }
    ::signal(SIGPIPE, SIG_IGN);

    // The module: loopback address, port 1 a TCP server with a loopback plug at 115200 8N1.
    // A port the kernel has free now: the bridge reads it from the configuration.
    int freePort = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        freePort = ntohs(a.sin_port);
        ::close(probe);
    }
    const auto modules = orb::sim::ModulesFromJson(
        R"([{"mac": "02:0D:00:00:00:71", "ip": "127.0.0.1", "serial": {"port1": "loopback"},
             "set": {"port1.baudRate": 115200, "port1.localPort": )" +
        std::to_string(freePort) + "}}]");
    orb::sim::ServerOptions options;
    options.bindIp = "127.0.0.1";
    options.port = 0;
    orb::sim::SimServer server(orb::sim::Simulator(modules), options);
    std::string error;
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "bench_tty: simulator: %s\n", error.c_str());
        return 1;
    }
    orb::sim::DataPath path(server);
    if (path.Start(error) != 0 ||
        !path.WaitFor([](const auto& s) { return !s.empty() && s[0].up; }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "bench_tty: data path did not come up\n");
        return 1;
    }
    const std::uint16_t dataPort = path.Status()[0].boundPort;
    const std::uint16_t simPort = server.Port();
    // The module's configuration port on loopback: the test hooks.
    const std::vector<std::string> env{"ORBTALLIX_TEST_DESTINATION=127.0.0.1:" + std::to_string(simPort),
                                       "ORBTALLIX_TEST_LOCAL_PORT=0", "ORBTALLIX_ADAPTER=127.0.0.1"};
    const bool tty = TtyAvailable(env);

    struct Side {
        const char* name;
        std::vector<std::string> argv;
        bool ptyOnStderr;
        std::vector<Figures> runs;
    };
    std::vector<Side> sides;
    sides.push_back(
        {"socat", {"socat", "-d", "-d", "PTY,raw,echo=0", "TCP:127.0.0.1:" + std::to_string(dataPort)}, true, {}});
    if (tty) sides.push_back({"orbtallix tty", {ORB_ORBTALLIX_PATH, "tty", "02:0D:00:00:00:71"}, false, {}});

    std::printf(
        "serial bridge on loopback: module 127.0.0.1:%u, loopback plug, %zu MiB out and back, %d one-byte "
        "round trips, %d rounds each, taking turns\n",
        dataPort, mib, trips, rounds);
    for (int r = 0; r < rounds; ++r) {
        for (Side& s : sides) {
            Bridge b = Spawn(s.argv, env, s.ptyOnStderr);
            if (b.pty.empty()) {
                std::fprintf(stderr, "bench_tty: %s gave no terminal\n", s.name);
                Stop(b);
                return 1;
            }
            const auto f = Measure(b, mib, trips);
            Stop(b);
            if (!f) {
                std::fprintf(stderr, "bench_tty: %s: the bytes did not come back\n", s.name);
                return 1;
            }
            s.runs.push_back(*f);
        }
    }
    path.Stop();
    server.Stop();

    auto median = [](const Side& s, double Figures::*field) {
        std::vector<double> v;
        for (const Figures& f : s.runs) v.push_back(f.*field);
        return Median(v);
    };
    std::printf("%-14s %12s %14s %14s %14s\n", "bridge", "MiB/s", "rtt median us", "rtt p99 us", "CPU ms/MiB");
    for (const Side& s : sides)
        std::printf("%-14s %12.1f %14.1f %14.1f %14.2f\n", s.name, median(s, &Figures::mibPerSecond),
                    median(s, &Figures::rttMedianUs), median(s, &Figures::rttP99Us), median(s, &Figures::cpuMsPerMib));
    if (!tty) {
        std::printf("orbtallix tty: not in this build (orbtallix tty --help failed); socat alone\n");
        return 0;
    }
    const Side &socat = sides[0], &ours = sides[1];
    auto ratio = [&](const char* what, double Figures::*field, const char* goal) {
        const double a = median(ours, field), b = median(socat, field);
        std::printf("%-28s %.2f x  (goal %s)\n", what, b > 0 ? a / b : 0.0, goal);
    };
    ratio("throughput tty/socat", &Figures::mibPerSecond, ">= 1");
    ratio("rtt median tty/socat", &Figures::rttMedianUs, "<= 1.1");
    ratio("rtt p99 tty/socat", &Figures::rttP99Us, "<= 1.1");
    ratio("CPU per MiB tty/socat", &Figures::cpuMsPerMib, "<= 1");
    return 0;
}
