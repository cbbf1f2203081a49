// orbtallix tty: a module's serial port as a local one — a pseudo-terminal
// any program opens, or an RFC 2217 server — for as long as the command runs.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/fix_words.h"
#include "cli/help_fragments.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/module_io.h"
#include "protocol/mac.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "net/adapters.h"
#include "net/waker.h"
#include "serial/bridge.h"

namespace orb::cli {

namespace {

// The text breaks off inside the option list: TtyCommand puts the shared adapter and help options
// after it and kHelpEnd last, whose leading line break sets the exit status apart. A new option
// needs its text here, an entry in kOptions and its handling in Run or TerminalAccess.
constexpr std::string_view kHelpStart = R"(Usage: orbtallix tty MAC [--port 1|2] [--link PATH] [--rfc2217 [ADDR:]PORT]
                     [--no-follow] [--restore] [--group GROUP] [--mode MODE]
                     [--pcap FILE] [-a ADAPTER]
Carry the data of a module's serial port: a pseudo-terminal that any
program opens as its serial port (its path, /dev/pts/N, is the first line
on standard output), or with --rfc2217 an RFC 2217 server for clients such
as pyserial's rfc2217:// URLs. The module's configuration is read first and
the connection follows the port's network mode: TCP SERVER, connect to the
module's IP address and local port; TCP CLIENT, listen here on the port's
destination port (the destination must be an address of this host); UDP
SERVER and UDP CLIENT, the same with datagrams. Runs until Ctrl-C or TERM.

The line settings follow the program: when it asks for another baud rate,
data bits, parity or stop bits than the module's port has, the port is
written with its own command (only those settings change, the module does
not restart) before more data passes; nothing is written when nothing
differs. A rate the module does not have is refused, as a serial driver
refuses it. A pseudo-terminal carries only the baud rate and the stop bits
(Linux keeps it at 8 data bits without parity); RFC 2217 carries all four.
A legacy module takes line settings only with a write of its whole record,
after which it restarts.

When the connection drops (the module restarts, a cable is pulled), it is
made again by itself, first after 0.2 s, then at most every 2 s; the
terminal stays open meanwhile, and up to 64 KiB written to it are held
(older bytes are dropped and counted). The program's line settings are the
ones kept: a change the module does not acknowledge is written again when
it answers, data written meanwhile is held the same way, and after every
reconnect the module's port is read and written again when it holds other
settings, before any data passes. At the end the module's port keeps the
program's last settings (said on standard error); --restore puts back the
ones found at start.

Options:
      --port 1|2      the serial port: 1 ("Port 1", the default) or 2
                      ("Port 2", where the module has it on)
      --link PATH     also a symbolic link PATH to the terminal, removed at
                      the end
      --rfc2217 [ADDR:]PORT
                      serve RFC 2217 on PORT (0: any free port; the address
                      is the first line on standard output), on 127.0.0.1
                      unless ADDR is given; with 0.0.0.0 a URL a line for
                      each of this host's addresses. The protocol has no
                      authentication. One client at a time.
      --no-follow     never write line settings to the module
      --restore       at the end, write back the line settings the module
                      had at start (when they differ)
      --group GROUP   the terminal's group (default dialout, as serial
                      devices; kept as it is when there is no such group)
      --mode MODE     the terminal's mode, octal (default 0660)
      --pcap FILE     also write the configuration datagrams and the
                      serial data both ways to FILE, one pcap capture
                      (docs/CAPTURE.md)
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 when ended by Ctrl-C or TERM, 1 when the module did not
answer, its port could not be reached on the first attempt (refused, or a
client mode that connects elsewhere), or the terminal could not be made, 2
on bad usage.
)";

// The array size is written out: more entries than it says do not compile, while fewer leave
// default-made ones at the end. The first flag says that a value follows the option, the second
// that it may be repeated, which none of those spelled out here may.
constexpr std::array<OptionDef, 8> kOptions{{
    kPcapOption,
    {"port", 0, true, false},
    {"link", 0, true, false},
    {"rfc2217", 0, true, false},
    {"no-follow", 0, false, false},
    {"restore", 0, false, false},
    {"group", 0, true, false},
    {"mode", 0, true, false},
}};

// --group and --mode as the terminal's access; the reason when refused.
std::optional<std::string> TerminalAccess(const ParsedArgs& args, serial::PtyAccess& access) {
    // Without --group the name is dialout, and a system that lacks this group is accepted:
    // access.group then keeps the value it came in with. A missing group is an error only once the
    // user has named it.
    const std::string name = args.Get("group").value_or("dialout");
    if (const ::group* g = ::getgrnam(name.c_str())) {
        access.group = static_cast<long>(g->gr_gid);
    } else if (args.Has("group")) {
        return "--group \"" + name + "\": no such group";
    }
    if (const auto m = args.Get("mode")) {
        char* end = nullptr;
        const unsigned long mode = std::strtoul(m->c_str(), &end, 8);
        // All three tests are needed. An empty text leaves end on the terminating zero and would
        // pass as 0; "0680" stops at the 8, so *end is not zero; "1000" parses to its end but is
        // 512, above 0777, which is 511. "0660" passes as 432.
        if (m->empty() || *end != '\0' || mode > 0777) return "--mode \"" + *m + "\": expected octal bits, as 0660";
        access.mode = static_cast<unsigned>(mode);
    }
    return std::nullopt;
}

// The URLs a client can open: 0.0.0.0 is no address, so each of this host's.
std::vector<std::string> ServedUrls(const std::string& served) {
    const std::string any = "0.0.0.0:";
    if (served.rfind(any, 0) != 0) return {"rfc2217://" + served};
    std::vector<std::string> urls;
    for (const net::Adapter& a : net::EnumerateAdapters(true)) {
        if (!a.ipv4.empty()) urls.push_back("rfc2217://" + a.ipv4 + ":" + served.substr(any.size()));
    }
    if (urls.empty()) urls.push_back("rfc2217://127.0.0.1:" + served.substr(any.size()));
    return urls;
}
constexpr std::array<std::string_view, 1> kArgNames{"MAC"};

// The link PATH -> terminal, replacing an old link but never a file.
std::optional<std::string> MakeLink(const std::string& path, const std::string& target) {
    char old[PATH_MAX];
    // readlink succeeds only on a symbolic link, also on one whose target is gone, such as the
    // terminal of an ended run. access follows links and would call that one absent, so it comes
    // second, where it finds the files and directories that must stay. When both fail, symlink is
    // tried on the path as it is.
    if (::readlink(path.c_str(), old, sizeof old) >= 0) {
        ::unlink(path.c_str());
    } else if (::access(path.c_str(), F_OK) == 0) {
        return "--link " + path + ": exists and is not a symbolic link";
    }
    if (::symlink(target.c_str(), path.c_str()) != 0) return "--link " + path + ": " + std::strerror(errno);
    return std::nullopt;
}

// Removed only while it still points to this run's terminal.
void RemoveLink(const std::string& path, const std::string& target) {
    char old[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), old, sizeof old - 1);
    // readlink adds no terminating zero, so the text is built from the returned length, after the
    // test for -1. When another run has since turned the link from /dev/pts/3 to /dev/pts/5, the
    // run that had /dev/pts/3 sees a different target and leaves the link alone.
    if (n >= 0 && std::string(old, static_cast<std::size_t>(n)) == target) ::unlink(path.c_str());
}

// Takes positionals()[0] without a check, so a call needs at least one argument. The path or URL
// is printed only after Start has succeeded, so a line on standard output means that the first
// connection stage is over.
int Run(const Command& self, const ParsedArgs& args) {
    const auto mac = MacArgument(args.positionals()[0]);
    if (!mac) return UsageError(self, mac.error().message);
    int port = 1;
    if (const auto p = args.Get("port")) {
        if (*p != "1" && *p != "2") return UsageError(self, "--port \"" + *p + "\": expected 1 or 2");
        port = *p == "2" ? 2 : 1;
    }
    serial::BridgeOptions options;
    options.follow = !args.Has("no-follow");
    if (auto why = TerminalAccess(args, options.terminal)) return UsageError(self, *why);
    if (const auto r = args.Get("rfc2217")) {
        auto at = serial::ParseListenAddress(*r);
        if (!at) return UsageError(self, "--rfc2217 " + at.error().message);
        options.rfc2217 = *at;
        if (args.Has("link")) return UsageError(self, "--link names a terminal; with --rfc2217 there is none");
    }
    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);

    // Ctrl-C or TERM ends any wait at once, from the first read on; the run
    // then ends as the help promises, with 0.
    net::Waker waker;
    // The stop handling is given a pointer to this local waker. forget is declared after the waker
    // and so destroyed before it, which clears the pointer on every return path while the waker
    // still exists.
    SetStopWaker(&waker);
    struct Forget {
        ~Forget() { SetStopWaker(nullptr); }
    } forget;
    const auto interrupted = [&](const std::string& during) {
        Note(self, "interrupted " + during);
        return kExitOk;
    };
    const auto read = ReadModule(self, *setup, *mac);
    // Asked before the general failure: a read cut short by Ctrl-C is an error as well, and would
    // otherwise end with kExitFailed in place of kExitOk.
    if (!read && StopRequested())
        return interrupted("while reading " + proto::FormatMac(*mac) + "; nothing was written to it");
    if (!read) return Fail(self, DescribeFailure(read.error(), *mac, *setup), kExitFailed);
    const proto::ModuleConfig& module = *read;
    const std::string macText = proto::FormatMac(*mac);
    // The port's network side, checked as the probe checks it (port on, a
    // client mode that connects to this host).
    auto target = client::DataTargetOf(module, port);
    if (!target.target) {
        const std::string why =
            target.fix.empty() ? target.message : target.message + " (" + FixText(target.fix, macText) + ")";
        return Fail(self, macText + ": " + why, kExitFailed);
    }
    options.target = *target.target;
    if (setup->capture) options.tap = setup->capture->AsDataTap();
    if (options.rfc2217 && options.rfc2217->ip.rfind("127.", 0) != 0) {
        Note(self, "warning: RFC 2217 on " + options.rfc2217->ip +
                       " can be reached from the network, and the protocol has no authentication");
    }

    StoppableSession session(*setup);
    const Command* me = &self;
    const serial::Notes note = [me](const std::string& m) { Note(*me, m); };
    serial::ModulePort modulePort(*session, *mac, module, port, note);
    // Taken before the bridge starts, as the program may change the port's settings from then on;
    // this copy is what --restore writes back.
    const serial::Framing found = modulePort.framing();
    serial::Bridge bridge(options, modulePort, note);
    if (auto started = bridge.Start(waker.Handle()); !started) {
        if (StopRequested()) return interrupted("before the first connection; " + bridge.StateAtEnd());
        return Fail(self, started.error().message, kExitFailed);
    }

    const std::string terminal = bridge.TerminalPath();
    const auto linkPath = args.Get("link");
    if (linkPath) {
        // The link is made after the terminal, whose path it needs, and before that path is
        // printed, so a program that waits for the output line can open the link at once.
        if (auto why = MakeLink(*linkPath, terminal)) return Fail(self, *why, kExitFailed);
    }
    if (options.rfc2217) {
        for (const std::string& url : ServedUrls(bridge.ServedAddress())) std::printf("%s\n", url.c_str());
    } else {
        std::printf("%s\n", terminal.c_str());
    }
    // Output to a pipe is normally held in a buffer, and bridge.Run does not return until the
    // session is over, so without the flush a program waiting for the path would get nothing.
    std::fflush(stdout);
    Note(self, macText + " port " + std::to_string(port) + " (" + options.target.Describe() + ", " +
                   serial::Describe(modulePort.framing()) + ")" + (linkPath ? " linked at " + *linkPath : ""));

    bridge.Run(waker.Handle());
    if (linkPath) RemoveLink(*linkPath, terminal);
    if (args.Has("restore")) {
        // A session of its own: the first one stays stopped after Ctrl-C. Its wait is bounded.
        client::Session again(setup->adapters.empty() ? std::vector<net::Adapter>{setup->adapter} : setup->adapters,
                              setup->options);
        if (!setup->targetsByAdapter.empty()) again.SetTargets(setup->targetsByAdapter);
        modulePort.UseSession(again);
        // Any text that Restore returns is only noted; the exit status is 0 either way.
        if (auto why = bridge.Restore(found)) Note(self, *why);
    }
    // The module keeps the program's last settings: said, so nobody is surprised.
    Note(self, "ended: " + bridge.StateAtEnd());
    return kExitOk;
}

}  // namespace

// Both statics are built once, on the first call, kHelp first because c is made from it. They last
// until the program ends, which is why a reference can be returned.
const Command& TtyCommand() {
    static const std::string kHelp = help::Compose({kHelpStart, help::Adapter(), help::Help(), kHelpEnd});
    static const Command c{
        "tty", "a module's serial port as a local terminal or RFC 2217 server", kHelp, kOptions, kArgNames, 1, 1, Run};
    return c;
}

}  // namespace orb::cli
