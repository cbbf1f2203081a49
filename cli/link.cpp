#include "cli/link.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "cli/host_adapters.h"

namespace orb::cli {

namespace {

std::atomic<client::Session*> g_running{nullptr};
std::atomic<int> g_wakeFd{-1};
volatile std::sig_atomic_t g_stopRequested = 0;
static_assert(std::atomic<client::Session*>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

void OnStopSignal(int) {
    g_stopRequested = 1;
    if (client::Session* s = g_running.load()) s->Stop();
    if (const int fd = g_wakeFd.load(); fd >= 0) {
        const char b = 1;
        (void)!::write(fd, &b, 1);
    }
}

std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

config::Result<NetSetup> PrepareNet(const ParsedArgs& args) {
    NetSetup setup;
    const auto destination = Env("ORBTALLIX_TEST_DESTINATION");
    if (destination) {
        const auto colon = destination->rfind(':');
        const auto port = colon == std::string::npos ? std::nullopt : ParsePort(destination->substr(colon + 1));
        if (!port) return config::Error{"ORBTALLIX_TEST_DESTINATION: expected IP:PORT, not \"" + *destination + "\""};
        setup.options.destinationIp = destination->substr(0, colon);
        setup.options.destinationPort = *port;
    }
    if (const auto local = Env("ORBTALLIX_TEST_LOCAL_PORT")) {
        const auto port = ParsePort(*local);
        if (!port) return config::Error{"ORBTALLIX_TEST_LOCAL_PORT: expected a port number, not \"" + *local + "\""};
        setup.options.localPort = *port;
    }

    std::optional<std::string> wanted = args.Get(kAdapterOption.longName);
    if (!wanted) wanted = Env("ORBTALLIX_ADAPTER");
    const auto adapters = ListHostAdapters(destination.has_value());
    auto chosen = ChooseAdapter(adapters, wanted);
    if (!chosen) return config::Error{chosen.error()};
    setup.adapter = std::move(*chosen);
    return setup;
}

void InstallStopHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return g_stopRequested != 0; }

StopWake::StopWake() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    g_wakeFd.store(write_);
    if (StopRequested()) {
        const char b = 1;
        (void)!::write(write_, &b, 1);
    }
}

StopWake::~StopWake() {
    g_wakeFd.store(-1);
    if (read_ >= 0) ::close(read_);
    if (write_ >= 0) ::close(write_);
}

StoppableSession::StoppableSession(const NetSetup& setup)
    : session_(std::make_unique<client::Session>(setup.adapter, setup.options)) {
    g_running.store(session_.get());
    if (StopRequested()) session_->Stop();  // the signal came before this session existed
}

StoppableSession::~StoppableSession() { g_running.store(nullptr); }

}  // namespace orb::cli
