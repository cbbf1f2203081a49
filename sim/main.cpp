// orbtallix-modsim: simulated modules of both generations on one UDP port.
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "sim/data_path.h"
#include "sim/server.h"

namespace {

// This is the type a signal handler may portably write. The handler does nothing more; the wait at
// the end of main looks at the flag about every 100 ms.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The caller picks the stream: stdout when help was asked for, stderr after a mistake, so that a
// script's captured output stays free of it.
void Usage(std::FILE* out) {
    std::fputs(
        "usage: orbtallix-modsim [options]\n"
        "  --port N            UDP port to listen on (default 50000; 0: any)\n"
        "  --bind IP           address to bind (default 0.0.0.0)\n"
        "  --current N         current modules made from the seed (default 3)\n"
        "  --legacy N          legacy modules made from the seed (default 1)\n"
        "  --seed S            seed for modules, jitter and faults (default 1)\n"
        "  --modules FILE      modules from a JSON file instead of the seed; a module's\n"
        "                      \"serial\" devices get a data path on its IP and ports\n"
        "  --reply MODE        unicast (to the sender) or broadcast (default unicast)\n"
        "  --broadcast-ip IP   broadcast destination (default 255.255.255.255)\n"
        "  --broadcast-port P  60000 (default), another port, or 'sender'\n"
        "  --delay MS          delay of every reply\n"
        "  --jitter MS         plus a random 0..MS per reply\n"
        "  --drop RATE         chance (0..1) that a reply is lost\n"
        "  --duplicate RATE    chance (0..1) that a reply is sent twice\n"
        "  --foreign           a frame from another module before each reply\n"
        "  --wrong-length      read replies carry the other generation's length\n"
        "  --bad-echo          write acknowledgements change the last echoed byte\n"
        "  --junk N            N junk datagrams before each reply\n"
        "  --junk-size N       junk datagrams are 1 to N bytes (default 285; more: oversize junk)\n"
        "  --short N           cut every reply to N bytes\n"
        "  --oversize N        add N bytes to every reply (longer than a frame)\n"
        "  --other-mac-first   each answer goes first under the next module's MAC\n"
        "  --stale-first       each answer is preceded by the module's previous one of that code\n"
        "  --any-signature     modules take requests in either generation's signature\n"
        "  --reply-signature own|request|other\n"
        "                      the signature of read answers and acknowledgements (default own)\n"
        "  --reboot MS         silence after a full or basic write (default 3000)\n"
        "  --log FILE          append every received datagram as hex, one per line\n"
        "  --sent-log FILE     append every reply sent: epoch microseconds just before\n"
        "                      the send, a space, the datagram as hex\n"
        "  --ready-file FILE   write the bound port here once listening\n",
        out);
}

// The module counts here apply only while modulesFile is empty, and an empty readyFile means that
// no file is written.
struct Args {
    orb::sim::ServerOptions server;
    orb::sim::Behaviour behaviour;
    int current = 3, legacy = 1;
    std::string modulesFile, readyFile;
};

// False means that help was asked for; every mistake is thrown instead. Options are taken from
// left to right, so a repeated one overrides the earlier value, and help ends the parse before
// anything after it is looked at.
bool Parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Advancing i here makes the loop step over the value. For "--port 50000", i goes from 1
        // to 2 and the next option is read at 3. The next word is taken whatever it looks like,
        // even if it begins with dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(opt + " needs a value");
            return argv[++i];
        };
        // std::stoi throws when the text has no leading number or does not fit an int. Both
        // exceptions derive from std::exception, so main handles them like the ones thrown here.
        auto number = [&]() { return std::stoi(value()); };
        // Both ends are allowed: 0 and 1 pass, 1.5 is refused with the option's name in the
        // message.
        auto rate = [&]() {
            const double r = std::stod(value());
            if (r < 0 || r > 1) throw std::invalid_argument(opt + " takes a rate from 0 to 1");
            return r;
        };
        if (opt == "--help" || opt == "-h")
            return false;
        else if (opt == "--port")
            a.server.port = static_cast<std::uint16_t>(number());
        else if (opt == "--bind")
            a.server.bindIp = value();
        else if (opt == "--current")
            a.current = number();
        else if (opt == "--legacy")
            a.legacy = number();
        else if (opt == "--seed")
            a.behaviour.seed = static_cast<std::uint32_t>(std::stoul(value()));
        else if (opt == "--modules")
            a.modulesFile = value();
        else if (opt == "--reply") {
            const std::string m = value();
            if (m == "unicast")
                a.server.mode = orb::sim::ReplyMode::Unicast;
            else if (m == "broadcast")
                a.server.mode = orb::sim::ReplyMode::Broadcast;
            else
                throw std::invalid_argument("--reply takes unicast or broadcast");
        } else if (opt == "--broadcast-ip")
            a.server.broadcastIp = value();
        else if (opt == "--broadcast-port") {
            // The word is stored as -1, which no real port can equal, so one int carries either
            // choice.
            const std::string p = value();
            a.server.broadcastPort = p == "sender" ? -1 : std::stoi(p);
        } else if (opt == "--delay")
            a.behaviour.delayMs = number();
        else if (opt == "--jitter")
            a.behaviour.jitterMs = number();
        else if (opt == "--drop")
            a.behaviour.dropRate = rate();
        else if (opt == "--duplicate")
            a.behaviour.duplicateRate = rate();
        else if (opt == "--foreign")
            a.behaviour.foreignFirst = true;
        else if (opt == "--wrong-length")
            a.behaviour.wrongLength = true;
        else if (opt == "--bad-echo")
            a.behaviour.badEcho = true;
        else if (opt == "--junk")
            a.behaviour.junkCount = number();
        else if (opt == "--junk-size")
            a.behaviour.junkMaxLength = number();
        else if (opt == "--short")
            a.behaviour.shortLength = number();
        else if (opt == "--oversize")
            a.behaviour.oversize = number();
        else if (opt == "--other-mac-first")
            a.behaviour.otherMacFirst = true;
        else if (opt == "--stale-first")
            a.behaviour.staleFirst = true;
        else if (opt == "--any-signature")
            a.behaviour.anySignature = true;
        else if (opt == "--reply-signature") {
            // An unknown word is refused rather than left at the default, so a misspelt mode
            // cannot quietly run a different test.
            const std::string m = value();
            if (m == "own")
                a.behaviour.replySignature = orb::sim::ReplySignature::Own;
            else if (m == "request")
                a.behaviour.replySignature = orb::sim::ReplySignature::Request;
            else if (m == "other")
                a.behaviour.replySignature = orb::sim::ReplySignature::Other;
            else
                throw std::invalid_argument("--reply-signature takes own, request or other");
        } else if (opt == "--reboot")
            a.behaviour.rebootMs = number();
        else if (opt == "--log")
            a.server.logPath = value();
        else if (opt == "--sent-log")
            a.server.sentLogPath = value();
        else if (opt == "--ready-file")
            a.readyFile = value();
        else
            throw std::invalid_argument("unknown option " + opt);
    }
    return true;
}

}  // namespace

// Exit codes tell a calling script what happened: 0 for help or a normal stop, 2 for a bad command
// line or module list, 1 when the server or the data path cannot start. The server starts before
// the data path, which reads its simulator, and they stop in the reverse order.
int main(int argc, char** argv) {
    Args args;
    try {
        if (!Parse(argc, argv, args)) {
            Usage(stdout);
            return 0;
        }
    } catch (const std::exception& e) {
        // The reason is printed ahead of the long usage text, both on stderr.
        std::fprintf(stderr, "orbtallix-modsim: %s\n", e.what());
        Usage(stderr);
        return 2;
    }

    std::vector<orb::sim::SimModule> modules;
    try {
        // A modules file replaces the seeded modules altogether, so both counts are then ignored.
        // The seed still reaches the simulator as part of the behaviour.
        modules = args.modulesFile.empty() ? orb::sim::MakeModules(args.behaviour.seed, args.current, args.legacy)
                                           : orb::sim::LoadModulesFile(args.modulesFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orbtallix-modsim: %s\n", e.what());
        return 2;
    }

    // Installed before anything starts, so a signal during startup only sets the flag; startup
    // finishes, the final wait ends at once and the normal shutdown runs.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Taken now because the vector is moved into the simulator on the next line and its size
    // cannot be relied on afterwards.
    const std::size_t count = modules.size();
    orb::sim::SimServer server(orb::sim::Simulator(std::move(modules), args.behaviour), args.server);
    std::string error;
    if (server.Start(error) != 0) {
        std::fprintf(stderr, "orbtallix-modsim: %s\n", error.c_str());
        return 1;
    }
    // The port is asked of the running server, not taken from the options: with --port 0 the
    // number is known only after Start.
    std::printf("orbtallix-modsim: %zu modules on %s:%u, %s replies\n", count, args.server.bindIp.c_str(),
                server.Port(), args.server.mode == orb::sim::ReplyMode::Unicast ? "unicast" : "broadcast");
    // Output to a pipe or file is normally buffered in blocks, so without the flush a reading
    // script would not see the line yet.
    std::fflush(stdout);
    // Declared after the server, whose reference it keeps, so it is destroyed first on every way
    // out, including the early return below.
    orb::sim::DataPath dataPath(server);
    // The data path's thread calls this while main may be printing too; each line is a single
    // printf, so lines do not mix. It is set before Start because the thread reads the function
    // without a lock.
    dataPath.SetLog([](const std::string& line) {
        std::printf("orbtallix-modsim: %s\n", line.c_str());
        std::fflush(stdout);
    });
    if (dataPath.Start(error) != 0) {
        std::fprintf(stderr, "orbtallix-modsim: data path: %s\n", error.c_str());
        return 1;
    }
    // Ready means the data ports listen too (those that can: a missing
    // address is said above and retried).
    dataPath.WaitFor(
        [](const std::vector<orb::sim::EndpointStatus>& all) {
            // With no endpoints the list is empty and all_of is true, so startup goes on at once.
            // The result of the wait is not used: after two seconds the program reports ready even
            // if some port is still not up.
            return std::all_of(all.begin(), all.end(), [](const auto& e) { return e.up; });
        },
        std::chrono::seconds(2));
    if (!args.readyFile.empty()) {
        // The temporary name lies in the same directory, because a rename cannot cross file
        // systems.
        const std::string tmp = args.readyFile + ".tmp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the rename.
        std::ofstream(tmp) << server.Port() << "\n";
        std::rename(tmp.c_str(), args.readyFile.c_str());  // appears complete or not at all
    }
    std::printf("orbtallix-modsim: ready\n");  // a waiting script reads this line instead of polling
    std::fflush(stdout);
    while (!g_stop) ::poll(nullptr, 0, 100);
    // The data path goes first because its loop calls into the server on every pass.
    dataPath.Stop();
    server.Stop();
    // The casts give printf exactly the type %llu expects, whatever integer type the counters
    // have.
    std::printf("orbtallix-modsim: %llu requests, %llu replies\n",
                static_cast<unsigned long long>(server.RequestsSeen()),
                static_cast<unsigned long long>(server.RepliesSent()));
    return 0;
}
