// orbtallix probe: a pattern through a module's serial line that echoes,
// measured, and what is wrong said in words when it does not come back.
#include <array>
#include <cstdio>

#include "base/parse.h"
#include "cli/commands.h"
#include "cli/fix_words.h"
#include "cli/help_fragments.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/module_io.h"
#include "cli/progress.h"
#include "config/json_form.h"
#include "net/waker.h"
#include "protocol/mac.h"
#include "serial/data_path.h"
#include "serial/probe.h"

namespace orb::cli {

namespace {

// Tests the path to one module's serial port by sending a pattern and comparing what the line
// echoes. The module's configuration is read first, because the address, the direction of the
// connection and the line framing are all derived from it. The connection is then made and handed
// to the probe, and the report decides the wording, the JSON object and the exit status. A stage
// that fails once the network is prepared ends the run through one local helper, so that --json
// still yields an object.
constexpr std::string_view kHelpStart =
    R"(Usage: orbtallix probe MAC [--port 1|2] [--bytes N] [--json] [--pcap FILE] [-a ADAPTER]
Test the data path to a module's serial port whose line echoes (a loopback
plug on the port, or a device in echo mode). The module's configuration is
read first and the connection made by the port's network mode, as
'orbtallix tty' makes it: TCP SERVER: connect to the module's IP and local
port; TCP CLIENT: listen on the destination port when the destination is
one of this host's addresses, and wait for the module; UDP SERVER and UDP
CLIENT: the datagram equivalents. Then one-byte round trips (the latency)
and the rest of the pattern with many bytes in flight (the throughput); every
byte that comes back is compared with what was sent.

Prints bytes sent, received and changed, the round-trip time (min, median,
99th percentile) and the throughput, then what is wrong in words: nothing
listens at the module's port, the module's client connects elsewhere (named),
the bytes come back changed (the module's line settings, named, differ from
the device's), or nothing comes back (no loopback).

Options:
      --port N      the module's port: 1 (default) or 2 ("Port 2", only where
                    the second port is on); a legacy module has port 1
      --bytes N     bytes in the pattern, round trips included (default
                    4096, at most 16777216)
      --json        one JSON object instead of the text: mac, port, target,
                    framing, sent, received, corrupted, roundTripMs (min,
                    median, p99, count), throughputMiBps, verdict (clean,
                    changed, silent, lost, or the reason there was no
                    connection: port-off, bad-mode, elsewhere, unresolved,
                    refused, no-answer, socket, no-module), message
      --pcap FILE   also write the read's datagrams and the probe's TCP or UDP
                    payload to FILE, one pcap capture (docs/CAPTURE.md)
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 when every byte came back unchanged, 1 when not (or the module
did not answer the read, or no connection was made, or Ctrl-C or TERM
ended a wait), 2 on bad usage.
)";

// An entry holds the long name, the short letter (0 for none), whether a value follows, and
// whether the option may be repeated.
constexpr std::array<OptionDef, 4> kOptions{{
    kPcapOption,
    {"port", 0, true, false},
    {"bytes", 0, true, false},
    {"json", 0, false, false},
}};
constexpr std::array<std::string_view, 1> kArgNames{"MAC"};

// These words are the "verdict" values in the JSON output for a run that made no connection, so
// scripts may depend on their spelling. The switch has no default, which lets a compiler warn when
// an enumerator is added without a word; the "?" after it is reached only by a value outside the
// cases.
const char* FailureWord(client::DataFailure f) {
    switch (f) {
        case client::DataFailure::None: return "none";
        case client::DataFailure::PortOff: return "port-off";
        case client::DataFailure::BadMode: return "bad-mode";
        case client::DataFailure::Elsewhere: return "elsewhere";
        case client::DataFailure::Unresolved: return "unresolved";
        case client::DataFailure::Refused: return "refused";
        case client::DataFailure::NoAnswer: return "no-answer";
        case client::DataFailure::Socket: return "socket";
        case client::DataFailure::Interrupted: return "interrupted";
    }
    return "?";
}

// Both bounds are inclusive. Absent text, text that does not parse and a number out of range all
// give nullopt, so callers test Has first to tell an option left out (which takes its default)
// from a bad one. With bounds 1 and 2, "2" gives 2 and "3" gives nullopt.
std::optional<std::size_t> Number(const std::optional<std::string>& text, std::size_t low, std::size_t high) {
    const auto v = text ? base::ParseUnsigned<std::size_t>(*text) : std::nullopt;
    if (!v || *v < low || *v > high) return std::nullopt;
    return v;
}

// Rounds to three decimals by adding a half and cutting off the fraction: 1.23456 becomes 1235.06,
// then 1235, then 1.235. Cutting goes towards zero, so this is meant for values that are not
// negative, such as times and rates.
double Round3(double v) { return static_cast<double>(static_cast<long long>(v * 1000.0 + 0.5)) / 1000.0; }

// What the probe found, or why it could not start, as one JSON object.
void PrintJson(const proto::Mac& mac, int port, const std::optional<client::DataTarget>& target,
               const serial::ProbeReport* r, const std::string& verdict, const std::string& message) {
    config::Json o = config::Json::object();
    o["mac"] = proto::FormatMac(mac);
    o["port"] = port;
    // With no target planned the key stays in the object as null, so a reader can rely on its
    // being there; framing is handled the same way.
    o["target"] = target ? config::Json(target->Describe()) : config::Json(nullptr);
    o["framing"] = target ? config::Json(proto::FormatFraming(target->framing)) : config::Json(nullptr);
    // A null report means that the probe never ran. The counters and times are then left out of
    // the object altogether, not written as zeros that would look measured.
    if (r) {
        o["sent"] = r->sent;
        o["received"] = r->received;
        o["corrupted"] = r->corrupted;
        config::Json rtt = config::Json::object();
        rtt["count"] = r->roundTripsMs.size();
        rtt["min"] = Round3(r->Percentile(0));
        rtt["median"] = Round3(r->Percentile(50));
        rtt["p99"] = Round3(r->Percentile(99));
        o["roundTripMs"] = rtt;
        // The rate is optional in the report, and null here says that none was measured.
        o["throughputMiBps"] = r->throughputMiBps ? config::Json(Round3(*r->throughputMiBps)) : config::Json(nullptr);
    }
    o["verdict"] = verdict;
    o["message"] = message;
    std::fputs(config::DumpJson(o).c_str(), stdout);
}

int Run(const Command& self, const ParsedArgs& args) {
    // Index 0 is valid because the command is registered with exactly one positional argument.
    const auto mac = MacArgument(args.positionals()[0]);
    if (!mac) return UsageError(self, mac.error().message);
    const auto port = args.Has("port") ? Number(args.Get("port"), 1, 2) : std::optional<std::size_t>(1);
    if (!port) return UsageError(self, "--port takes 1 or 2");
    // 16u << 20 is 16 times 1048576, or 16777216, the limit that the message below and the help
    // text spell out; change all three together.
    const auto bytes = args.Has("bytes") ? Number(args.Get("bytes"), 1, 16u << 20) : std::optional<std::size_t>(4096);
    if (!bytes) return UsageError(self, "--bytes takes a number from 1 to 16777216");
    const bool json = args.Has("json");
    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);
    const int portNumber = static_cast<int>(*port);

    // Common end for failures before the probe. The JSON object goes out first with a null report,
    // then the same reason is reported through Fail, whose result becomes the exit status.
    auto fail = [&](const std::optional<client::DataTarget>& target, const std::string& word, const std::string& why) {
        if (json) PrintJson(*mac, portNumber, target, nullptr, word, why);
        return Fail(self, why, kExitFailed);
    };

    const orb::Result<proto::ModuleConfig> read = ReadModule(self, *setup, *mac);
    if (!read) return fail(std::nullopt, "no-module", DescribeFailure(read.error(), *mac, *setup));
    // Planning works on the configuration just read and opens nothing. A missing target carries
    // the reason, a message and perhaps a fix.
    const client::TargetResult planned = client::DataTargetOf(*read, portNumber);
    if (!planned.target) {
        const std::string macText = proto::FormatMac(*mac);
        // When a setting would cure the problem, its wording follows the message in brackets; with
        // no fix the message stands alone, without empty brackets.
        const std::string why =
            planned.fix.empty() ? planned.message : planned.message + " (" + FixText(planned.fix, macText) + ")";
        return fail(std::nullopt, FailureWord(planned.failure), why);
    }
    // Refers into planned, which therefore has to live as long as target is used.
    const client::DataTarget& target = *planned.target;

    // Declared outside the connecting block so that a socket opened in it during the connect stays
    // open until Run ends, through the whole probe.
    net::Socket listener;
    // Waiting for the module to dial in gets 10 s, since the module chooses the moment; a
    // connection made from this side gets 3 s.
    const auto wait = target.hostListens() ? std::chrono::seconds(10) : std::chrono::seconds(3);
    serial::ConnectResult connected;
    {
        // The inner block ends the progress display before any result or failure is printed.
        Progress progress(target.hostListens() ? "waiting for the module to connect..." : "connecting...");
        // Ctrl-C or TERM ends the wait at once ("interrupted while ...").
        net::Waker waker;
        // From here a stop request can reach the waker, whose handle the connect call waits on as
        // well.
        SetStopWaker(&waker);
        connected = serial::ConnectDataPath(target, listener, wait, waker.Handle());
        // Must come before the block ends: the waker is destroyed there, and a later signal would
        // otherwise use a dead object.
        SetStopWaker(nullptr);
    }
    if (!connected.connection) {
        std::string why = connected.message;
        // The configuration names a listening port at that address, so a refusal hints that
        // something else answers there; the added words say so.
        if (connected.failure == client::DataFailure::Refused)
            why += "; its configuration says port " + std::to_string(portNumber) +
                   " is in TCP SERVER mode there, so another device may hold the address";
        return fail(target, FailureWord(connected.failure), why);
    }

    serial::ProbeOptions options;
    options.bytes = *bytes;
    // The probe's payload is copied only when a capture is open; otherwise the tap keeps its
    // default.
    if (setup->capture) options.tap = setup->capture->AsDataTap();
    serial::ProbeReport report;
    {
        Progress progress("probing " + target.Describe() + "...");
        report = serial::RunProbe(*connected.connection, target.stream(), target.framing, options);
    }
    // The settings group that a fix refers to: "port1" or "port2" on a current module, and empty
    // on a legacy one.
    const std::string group = read->legacy() ? "" : "port" + std::to_string(portNumber);
    std::string verdict = serial::DescribeVerdict(report, target.framing);
    // Adds the advice and the command that would carry it out, and leaves the verdict as it is
    // when the report suggests no fix.
    if (const config::Fix fix = serial::VerdictFix(report, group); !fix.empty())
        verdict += "; " + fix.advice + " (" + WriteCommand(fix, proto::FormatMac(*mac)) + ")";
    // A datagram sent to a closed port need not bring back any sign of it, so silence over UDP has
    // a second possible cause, which a stream would have shown when connecting.
    if (report.verdict == serial::ProbeVerdict::Silent && !target.stream())
        verdict += " (a UDP port that is closed looks the same)";
    if (json) {
        PrintJson(*mac, portNumber, target, &report, serial::VerdictWord(report.verdict), verdict);
    } else {
        std::printf("%s port %d: %s, line %s\n", proto::FormatMac(*mac).c_str(), portNumber, target.Describe().c_str(),
                    proto::FormatFraming(target.framing).c_str());
        std::printf("sent %zu bytes, received %zu, changed %zu\n", report.sent, report.received, report.corrupted);
        // Percentiles mean nothing without a sample, so the line is dropped when no round trip was
        // completed.
        if (!report.roundTripsMs.empty())
            std::printf("round trip min %.3f ms, median %.3f ms, p99 %.3f ms (%zu one-byte round trips)\n",
                        report.Percentile(0), report.Percentile(50), report.Percentile(99), report.roundTripsMs.size());
        if (report.throughputMiBps) std::printf("throughput %.2f MiB/s\n", *report.throughputMiBps);
        std::printf("%s: %s\n", serial::VerdictWord(report.verdict), verdict.c_str());
    }
    // Only a clean verdict gives status 0. A probe that ran to its end but found changed or
    // missing bytes fails like one that could not connect.
    return report.verdict == serial::ProbeVerdict::Clean ? kExitOk : kExitFailed;
}

}  // namespace

const Command& ProbeCommand() {
    // Both statics are built on the first call and live until the program ends, so the returned
    // reference stays valid. The help text comes first because the command is made from it.
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Adapter("to use for the read", 20), help::Help(20), kHelpEnd});
    static const Command c{
        "probe", "test the data path to a module's serial line that echoes", kHelp, kOptions, kArgNames, 1, 1, Run};
    return c;
}

}  // namespace orb::cli
