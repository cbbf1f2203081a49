// The program around the commands: finding the command word, the help and
// version texts, and the helpers every command uses for its output.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/link.h"

#ifndef ORB_VERSION
// Used when the build defines no version; PrintVersion needs a string literal here, since it
// prints it with %s.
#define ORB_VERSION "0"
#endif

namespace orb::cli {

namespace {

// Views a whole literal, so data() ends in a zero byte and can go to printf as it is; a view cut
// from a longer string could not.
constexpr std::string_view kProgram = "orbtallix";

constexpr std::string_view kMainHelp = R"(Usage: orbtallix [-a ADAPTER] COMMAND [OPTION]... [ARGUMENT]...
Configure serial-to-Ethernet converter modules on the local network: list
them, read, change and write their configuration, reset them to their factory
settings, and convert configuration files. Requests go out by UDP broadcast
from the chosen adapters (to 255.255.255.255 port 50000, from port 60000);
modules of both generations are served: current modules with a 204-byte
configuration block and legacy modules (version "1.0") with a 55-byte record.

Commands:
  adapters   list the network adapters the tool can use
  search     list every module that answers on the adapters' networks
  read       read one module's configuration (table, JSON or file)
  write      change one module's configuration and write it
  reset      restore one module's factory settings
  convert    convert a configuration file between .cfg and .json
  apply      apply a provisioning plan to many modules at once
  doctor     find what stands between this host and the modules
  serve      answer the operations as JSON over HTTP, a token on every request
  probe      test the data path to a module's serial line that echoes
  tty        a module's serial port as a local terminal or RFC 2217 server
  help       show the help of a command (same as COMMAND --help)

Options (every command takes them):
  -a, --adapter IFNAME|IPV4|all
                the network adapter to use, by interface name or IPv4
                address, or all: every usable adapter (up, not loopback,
                with an IPv4 address) at once; default: $ORBTALLIX_ADAPTER,
                else all. Searches list each module once per adapter it
                answers on; a command for one module goes out on the
                adapter where that module answers.
  -h, --help     show this help, or after a command that command's help
      --version  show the version

Modules are named by their MAC address: six hexadecimal pairs separated by
':' or '-', in any letter case (02:0d:00:00:00:01, 02-0D-00-00-00-01).
Data goes to standard output, messages to standard error. Work that takes
longer than a second shows a progress line on standard error when it is a
terminal. Ctrl-C stops the running operation.

Exit status:
  0  success
  1  the operation failed: no answer, an acknowledgement that does not echo
     what was sent, a socket error (the reason is on standard error), or
     the operation was interrupted
  2  bad usage or bad input: an unknown command, option or field, a value
     out of range or not in its list, a text too long, an unknown adapter,
     an unreadable file; the message names the field or file, and no write
     or reset was sent

Environment:
  ORBTALLIX_ADAPTER
                the adapter when -a is not given
  ORBTALLIX_TEST_DESTINATION=IP:PORT, ORBTALLIX_TEST_LOCAL_PORT=PORT
                test hooks, not for use: send requests to IP:PORT instead
                of the broadcast address (loopback adapters become
                choosable), and bind PORT (0: any) instead of 60000

Run 'orbtallix COMMAND --help' for the options and arguments of a command.
The JSON form of a configuration is described in docs/CONFIG-JSON.md.
)";

constexpr std::array<OptionDef, 3> kCommonOptions{kAdapterOption, kHelpOption, kVersionOption};

// The one table of command words. A command left out of it is unknown to both running and help,
// which is how probe and tty are absent on Windows, where naming them gives the "unknown command"
// message.
std::vector<const Command*> AllCommands() {
    return {
        &AdaptersCommand(), &SearchCommand(), &ReadCommand(),   &WriteCommand(), &ResetCommand(),
        &ConvertCommand(),  &ApplyCommand(),  &DoctorCommand(), &ServeCommand(),
#ifndef _WIN32
        &ProbeCommand(),    &TtyCommand(),
#endif
    };
}

// Compares exactly, letter case included; nullptr when no name matches, which callers must check
// before using the result.
const Command* FindCommand(std::string_view name) {
    for (const Command* c : AllCommands()) {
        if (c->name == name) return c;
    }
    return nullptr;
}

void PrintVersion() { std::printf("%s (OrbTallixConfig) %s\n", kProgram.data(), ORB_VERSION); }

// For mistakes made before a command is known, so the hint points to the program's help;
// UsageError is its counterpart once there is a command.
int MainUsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry 'orbtallix --help'.\n", kProgram.data(), message.c_str());
    return kExitUsage;
}

// Index of the command word: the first argument that is no option and no
// option's value. args.size() when there is none.
std::size_t CommandIndex(std::span<const std::string> args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The word after "--" is the command even if it starts with a dash. With "--" last this is
        // args.size(), which Main takes as no command.
        if (a == "--") return i + 1;
        if (a.size() < 2 || a[0] != '-') return i;
        // Only the separate form needs the skip; "-aeth0" and "--adapter=eth0" carry their value
        // with them. For "-a eth0 read" the index goes from 0 over 1 to 2, the word "read". A new
        // common option that takes a value must be added here, or its value would be taken for the
        // command.
        if (a == "-a" || a == "--adapter") ++i;  // its value follows
    }
    return args.size();
}

}  // namespace

std::string MessageLine(const Command& c, const std::string& message) {
    return std::string(kProgram) + " " + std::string(c.name) + ": " + message + "\n";
}

// Hands the status back so that a command can print and leave in one statement: return Fail(...).
int Fail(const Command& c, const std::string& message, int status) {
    std::fputs(MessageLine(c, message).c_str(), stderr);
    return status;
}

int UsageError(const Command& c, const std::string& message) {
    Fail(c, message, kExitUsage);
    // The name is printed with %s through data(), so a Command's name must view a zero-terminated
    // string.
    std::fprintf(stderr, "Try 'orbtallix %s --help'.\n", c.name.data());
    return kExitUsage;
}

int InputError(const Command& c, const std::string& message) { return Fail(c, message, kExitUsage); }

// Borrows Fail for the printing and drops the status, so the command goes on.
void Note(const Command& c, const std::string& message) { Fail(c, message, kExitOk); }

// Replaces ASCII control bytes by \x and two hex digits, a tab becoming \x09, so that they do not
// act on the terminal. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text whole; the loop
// variable must be unsigned, or they would be negative where char is signed and fall under the
// 0x20 test.
std::string Printable(std::string_view utf8) {
    std::string out;
    for (unsigned char ch : utf8) {
        if (ch < 0x20 || ch == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", ch);
            out += esc;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// Counts terminal columns for UTF-8 text by decoding each code point and adding 2 for the wide
// ranges below, 1 for the rest. The bytes E4 B8 AD decode to 0x4E2D, inside 0x2E80 to 0xA4CF, so
// three bytes take two columns.
std::size_t DisplayWidth(std::string_view utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = b;
        std::size_t len = 1;
        // The lead byte tells the length and is tested from the highest down, since each lower
        // bound also admits the longer forms. ASCII and stray continuation bytes keep length 1.
        if (b >= 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else if (b >= 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xC0) {
            len = 2;
            cp = b & 0x1F;
        }
        // Each following byte adds its low six bits. The size test stops at the end of a sequence
        // that was cut short; i then moves past the end and the loop finishes.
        for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
        i += len;
        // Hangul Jamo, CJK, Hangul syllables, compatibility and full-width forms.
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
    }
    return width;
}

namespace {
// Only the characters of s are lowered, so the suffix must be given in lower case. The length test
// comes first because the subtraction from end() would otherwise leave the string.
bool EndsWithIgnoringCase(std::string_view s, std::string_view suffix) {
    if (s.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char want, char c) { return std::tolower(static_cast<unsigned char>(c)) == want; });
}
}  // namespace

bool IsJsonPath(std::string_view path) { return EndsWithIgnoringCase(path, ".json"); }
bool IsCfgPath(std::string_view path) { return EndsWithIgnoringCase(path, ".cfg"); }

// Runs in stages: find the command word, answer help and version, parse the rest against that
// command's options, check the argument count, then run it. What it returns is the program's exit
// status.
int Main(std::span<const std::string> args) {
    const std::size_t at = CommandIndex(args);
    if (at >= args.size()) {
        // No command word: only the program's own options make sense.
        std::vector<std::string> rest(args.begin(), args.end());
        auto parsed = ParseArgs(rest, kCommonOptions);
        if (!parsed) return MainUsageError(parsed.error().message);
        if (parsed->Has("help")) {
            std::fputs(kMainHelp.data(), stdout);
            return kExitOk;
        }
        if (parsed->Has("version")) {
            PrintVersion();
            return kExitOk;
        }
        return MainUsageError("no command given");
    }

    std::string name = args[at];
    // Options before the command word are put in front of those after it, so one parse sees them
    // all: "-a eth0 read MAC" becomes "-a eth0 MAC".
    std::vector<std::string> rest(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
    // The "--" only led to the command word. Kept, it would turn the command's own options into
    // arguments; "-- read --help" must leave just "--help".
    if (at > 0 && args[at - 1] == "--") rest.pop_back();
    rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());

    // Answered here because help is not in the command table. Only the first argument is looked
    // up; further ones are ignored.
    if (name == "help") {
        // `orbtallix help [COMMAND]`
        auto parsed = ParseArgs(rest, kCommonOptions);
        if (!parsed) return MainUsageError(parsed.error().message);
        if (parsed->positionals().empty()) {
            std::fputs(kMainHelp.data(), stdout);
            return kExitOk;
        }
        const Command* c = FindCommand(parsed->positionals().front());
        if (c == nullptr) return MainUsageError("unknown command \"" + parsed->positionals().front() + "\"");
        std::fputs(c->help.data(), stdout);
        return kExitOk;
    }

    const Command* command = FindCommand(name);
    if (command == nullptr) return MainUsageError("unknown command \"" + name + "\"");

    // The common options come first, and a lookup takes the first match, so a command cannot
    // redefine -a, -h or --version.
    std::vector<OptionDef> known(kCommonOptions.begin(), kCommonOptions.end());
    known.insert(known.end(), command->options.begin(), command->options.end());
    auto parsed = ParseArgs(rest, known);
    if (!parsed) return UsageError(*command, parsed.error().message);
    // Looked at before the argument count, so that "read --help" works without a MAC. A parse
    // error still comes first.
    if (parsed->Has("help")) {
        std::fputs(command->help.data(), stdout);
        return kExitOk;
    }
    if (parsed->Has("version")) {
        PrintVersion();
        return kExitOk;
    }
    const std::size_t count = parsed->positionals().size();
    if (count < command->minArgs) {
        // count is also the index of the first argument not given: with none given, argNames[0] is
        // named. A command with fewer names than minArgs gets the plain word.
        const std::string_view what = count < command->argNames.size() ? command->argNames[count] : "argument";
        return UsageError(*command, "missing " + std::string(what));
    }
    if (count > command->maxArgs) {
        // The index maxArgs is the first argument too many, and count > maxArgs makes it valid.
        return UsageError(*command, "unexpected argument \"" + parsed->positionals()[command->maxArgs] + "\"");
    }
    // Reached only when the arguments fit, so help, version and usage errors return without it.
    InstallStopHandlers();
    return command->run(*command, *parsed);
}

}  // namespace orb::cli
