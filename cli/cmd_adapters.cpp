// orbtallix adapters: the adapters a module command can use.
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/host_adapters.h"
#include "client/adapter_json.h"
#include "config/fields.h"
#include "config/json_form.h"

namespace orb::cli {

namespace {

constexpr std::string_view kHelp = R"(Usage: orbtallix adapters [--json]
List the network adapters that the module commands can use: interfaces that
are up, not loopback and hold an IPv4 address. One line per adapter: the
interface name, its IPv4 address with the prefix length, and its MAC address
(the host MAC that writes carry). -a/--adapter takes the name or the address.

Options:
      --json    a JSON list of objects with the keys name, ipv4, prefix
                (a number) and mac
  -h, --help    show this help
)";

constexpr std::array<OptionDef, 1> kOptions{{{"json", 0, false, false}}};

// Both forms exit with kExitOk when no adapter is found, but they show it differently. The JSON
// branch returns before the empty check, so a script still gets a valid empty array on stdout,
// while the text form leaves stdout empty and puts its message on stderr.
int Run(const Command&, const ParsedArgs& args) {
    const auto adapters = net::EnumerateAdapters();
    if (args.Has("json")) {
        config::Json list = config::Json::array();
        for (const net::Adapter& h : adapters) list.push_back(client::AdapterJson(h));
        std::fputs(config::DumpJson(list).c_str(), stdout);
        return kExitOk;
    }
    if (adapters.empty()) {
        std::fputs("no usable adapter (up, not loopback, with an IPv4 address)\n", stderr);
        return kExitOk;
    }
    // The same lines a refused -a lists, without their indent.
    const std::string lines = DescribeAdapters(adapters);
    // Each line must start with a two-character indent and end in a newline. For "  lo\n" at i =
    // 0, nl is 4, so substr(2, 3) gives "lo\n" and the next round starts at 5. The final newline
    // matters: without it nl would be npos and nl + 1 would wrap to 0.
    for (std::size_t i = 0; i < lines.size();) {
        const auto nl = lines.find('\n', i);
        std::fputs(lines.substr(i + 2, nl + 1 - (i + 2)).c_str(), stdout);
        i = nl + 1;
    }
    return kExitOk;
}

}  // namespace

const Command& AdaptersCommand() {
    static const Command c{"adapters", "list the network adapters the tool can use", kHelp, kOptions, {}, 0, 0, Run};
    return c;
}

}  // namespace orb::cli
