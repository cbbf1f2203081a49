// What every network command needs before it sends: the adapters (from -a,
// ORBTALLIX_ADAPTER, or every usable one), the session settings, and a session
// that Ctrl-C can stop.
//
// Test hooks (environment, for tests only; never needed in use):
//   ORBTALLIX_TEST_DESTINATION=IP:PORT  requests go there instead of
//       255.255.255.255:50000, and loopback interfaces become choosable
//       adapters, so the commands can run against a simulator on 127.0.0.1
//       without network namespaces.
//   ORBTALLIX_TEST_LOCAL_PORT=N  the local port instead of 60000 (0: any
//       free port), so tests can run side by side.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "capture/pcap_writer.h"
#include "cli/options.h"
#include "client/session.h"
#include "net/targets.h"
#include "net/waker.h"

namespace orb::client {
class JobRunner;
}

namespace orb::cli {

struct NetSetup {
    net::Adapter adapter;                // the first of `adapters`
    std::vector<net::Adapter> adapters;  // at least one: searches go out on each
    net::LinkOptions options;
    std::shared_ptr<capture::PcapWriter> capture;  // --pcap FILE, opened; null without
    // --target (or a plan's targets): requests go by unicast to these
    // addresses, by the adapter the routing table chose (then `adapters` are
    // those adapters). Empty: broadcast.
    std::vector<net::Target> targets;
    std::map<std::string, std::vector<std::uint32_t>> targetsByAdapter;
};

// Reads -a, --target, --pcap (the file is opened here, before anything is
// sent), the environment and the test hooks. Refusals (an unknown adapter, a
// malformed test hook, a bad target, one no usable adapter reaches) are usage
// errors: the message says why and lists the adapters. `planTargets` (a
// plan's "targets") are used when no --target is given: the command line
// overrides the plan.
orb::Result<NetSetup> PrepareNet(const ParsedArgs& args, const std::vector<net::Target>& planTargets = {});

// "10.1.0.0/24, gw.example" for the notes of a command with targets.
std::string TargetNames(const NetSetup& setup);

// From now on the command talks to one adapter only: the one its module
// answered on.
void NarrowTo(NetSetup& setup, const net::Adapter& adapter);

// "eth0", or "eth0, eth1" for several.
std::string AdapterNames(const NetSetup& setup);

// Ctrl-C (SIGINT) and SIGTERM (on Windows: the console's Ctrl-C and Break)
// stop the running operation through Session::Stop(), which is safe in a
// signal handler. Installed once.
void InstallStopHandlers();
// A waker that Ctrl-C and TERM also wake, for a command that waits in a loop
// of its own; nullptr to forget it.
void SetStopWaker(net::Waker* waker);
// True once Ctrl-C or TERM arrived.
bool StopRequested();

// While it lives the stop handlers interrupt this runner's jobs (at once,
// when the signal came before).
class StopReach {
public:
    explicit StopReach(client::JobRunner& runner);
    ~StopReach();
    StopReach(const StopReach&) = delete;
    StopReach& operator=(const StopReach&) = delete;
};

// A session that the stop handlers reach while it lives. One operation may
// use several in turn (a stopped session stays stopped).
class StoppableSession {
public:
    explicit StoppableSession(const NetSetup& setup);
    ~StoppableSession();
    StoppableSession(const StoppableSession&) = delete;
    StoppableSession& operator=(const StoppableSession&) = delete;

    client::Session& operator*() { return *session_; }
    client::Session* operator->() { return session_.get(); }

private:
    std::unique_ptr<client::Session> session_;
};

}  // namespace orb::cli
