/*
 * Turns options and environment into a NetSetup, and lets a stop signal reach the network work in
 * progress. PrepareNet settles test hooks, adapters, targets and capture in that order, because
 * later steps read what earlier ones stored. Stopping goes through process-wide atomics: the
 * handler sets a flag and then pokes whatever is registered, while session, runner and waker
 * register themselves first and look at the flag afterwards.
 */
#include "cli/link.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/parse.h"
#include "cli/host_adapters.h"
#include "client/job_runner.h"

namespace orb::cli {

namespace {

// These pointers own nothing. Each has one slot, so a later registration replaces the earlier one,
// and the owner must clear the slot before its object goes.
std::atomic<client::Session*> g_running{nullptr};
std::atomic<client::JobRunner*> g_runner{nullptr};
std::atomic<bool> g_stopRequested{false};
std::atomic<net::Waker*> g_stopWaker{nullptr};
static_assert(std::atomic<client::Session*>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<client::JobRunner*>::is_always_lock_free, "read from a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "written from a signal handler");

// The flag is set before the pointers are read, and registration does the reverse. Whichever way
// the two interleave, either this sees the new pointer or the registering side sees the flag, so a
// stop is not lost between them. The flag is not reset here, so later sessions and runners are
// stopped at once too.
void StopRunning() {
    g_stopRequested.store(true);
    if (client::Session* s = g_running.load()) s->Stop();
    if (client::JobRunner* r = g_runner.load()) r->Interrupt();
    if (net::Waker* w = g_stopWaker.load()) w->Wake();
}

#ifdef _WIN32
// FALSE passes other events, such as closing the console, to the next handler. TRUE marks the
// event as handled, so the default handler does not end the process.
BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    StopRunning();
    return TRUE;
}
#else
void OnStopSignal(int) { StopRunning(); }
#endif

// A variable set to nothing counts as unset.
std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

// --target given (else the plan's): the core's choice among the adapters -a
// allows. The command then uses just those adapters.
std::optional<std::string> ChooseTargets(const ParsedArgs& args, const std::vector<net::Target>& planTargets,
                                         NetSetup& setup) {
    const std::vector<std::string> given = args.All(kTargetOption.longName);
    auto targets = given.empty() ? orb::Result<std::vector<net::Target>>(planTargets) : net::ParseTargets(given);
    if (!targets) return "--target: " + targets.error().message;
    auto chosen = net::ChooseTargets(std::move(*targets), setup.adapters);
    if (!chosen) return "--target: " + chosen.error().message;
    // No targets means broadcast: the adapters chosen earlier stay as they are.
    if (chosen->targets.empty()) return std::nullopt;
    setup.targets = std::move(chosen->targets);
    setup.adapters = std::move(chosen->adapters);
    // Keeps `adapter` the first of `adapters` after the list was replaced; PrepareNet hands its
    // address to the capture.
    setup.adapter = setup.adapters.front();
    setup.targetsByAdapter = std::move(chosen->byAdapter);
    return std::nullopt;
}

}  // namespace

orb::Result<NetSetup> PrepareNet(const ParsedArgs& args, const std::vector<net::Target>& planTargets) {
    NetSetup setup;
    // Kept beyond its own block because its presence also decides whether loopback adapters are
    // listed below.
    const auto destination = Env("ORBTALLIX_TEST_DESTINATION");
    if (destination) {
        const auto at = base::ParseHostPort(*destination);
        if (!at) return InvalidError("ORBTALLIX_TEST_DESTINATION: expected IP:PORT, not \"" + *destination + "\"");
        setup.options.destinationIp = at->host;
        setup.options.destinationPort = at->port;
    }
    if (const auto local = Env("ORBTALLIX_TEST_LOCAL_PORT")) {
        const auto port = base::ParsePort(*local);
        if (!port) return InvalidError("ORBTALLIX_TEST_LOCAL_PORT: expected a port number, not \"" + *local + "\"");
        setup.options.localPort = *port;
    }

    std::optional<std::string> wanted = args.Get(kAdapterOption.longName);
    // The option wins; the environment is asked only when it is absent.
    if (!wanted) wanted = Env("ORBTALLIX_ADAPTER");
    const auto adapters = net::EnumerateAdapters(destination.has_value());
    auto chosen = ChooseAdapters(adapters, wanted);
    if (!chosen) return chosen.error();
    setup.adapters = std::move(*chosen);
    setup.adapter = setup.adapters.front();
    // Comes before the capture is opened, since the targets may change the adapter whose address
    // the capture takes, and a refusal here leaves no file behind.
    if (auto err = ChooseTargets(args, planTargets, setup)) return orb::InvalidError(*err);

    if (const auto path = args.Get(kPcapOption.longName)) {
        auto writer = std::make_shared<capture::PcapWriter>();
        // A wildcard local port is still shown as the tool's own, so the dissector finds the frames.
        // Passwords reach the capture only when asked for (commands that know --with-secrets).
        const auto secrets =
            args.Has(kWithSecretsOption.longName) ? capture::Secrets::Keep : capture::Secrets::Withhold;
        const auto opened = writer->Open(*path, setup.adapter.ipv4, setup.options.localPort,
                                         setup.options.destinationIp, setup.options.destinationPort, secrets);
        if (!opened) return FileError("--pcap: " + opened.error().message, opened.error().sysError);
        setup.capture = std::move(writer);
    }
    return setup;
}

std::string TargetNames(const NetSetup& setup) {
    std::string out;
    for (const net::Target& t : setup.targets) out += (out.empty() ? "" : ", ") + t.text;
    return out;
}

// Changes both fields together, so that `adapter` stays the first of `adapters`. The targets are
// left alone.
void NarrowTo(NetSetup& setup, const net::Adapter& adapter) {
    setup.adapter = adapter;
    setup.adapters.assign(1, adapter);
}

std::string AdapterNames(const NetSetup& setup) {
    std::string out;
    for (const net::Adapter& a : setup.adapters) out += (out.empty() ? "" : ", ") + a.name;
    return out;
}

void InstallStopHandlers() {
#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
#else
    // Zeroed flags mean no SA_RESTART, so a blocking system call that the signal interrupts can
    // return with EINTR instead of resuming.
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
#endif
}

bool StopRequested() { return g_stopRequested.load(); }

void SetStopWaker(net::Waker* waker) {
    g_stopWaker.store(waker);
    if (waker != nullptr && StopRequested()) waker->Wake();  // the signal came first
}

// The runner must outlive this object. Declare it after the runner, as RunJob does, so that it is
// destroyed first.
StopReach::StopReach(client::JobRunner& runner) {
    g_runner.store(&runner);
    if (StopRequested()) runner.Interrupt();  // the signal came before this runner existed
}

StopReach::~StopReach() { g_runner.store(nullptr); }

// A setup with an empty `adapters` falls back to its single `adapter`. The session is registered
// last, once its tap and targets are set.
StoppableSession::StoppableSession(const NetSetup& setup)
    : session_(std::make_unique<client::Session>(
          setup.adapters.empty() ? std::vector<net::Adapter>{setup.adapter} : setup.adapters, setup.options)) {
    if (setup.capture) session_->SetTap(setup.capture->AsTap());
    if (!setup.targetsByAdapter.empty()) session_->SetTargets(setup.targetsByAdapter);
    g_running.store(session_.get());
    if (StopRequested()) session_->Stop();  // the signal came before this session existed
}

// The body runs before session_ is destroyed, so the slot is cleared while the session still
// exists.
StoppableSession::~StoppableSession() { g_running.store(nullptr); }

}  // namespace orb::cli
