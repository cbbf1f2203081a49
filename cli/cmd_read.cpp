// orbtallix read: one module's configuration as a table, as JSON or into a file.
#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/commands.h"
#include "cli/help_fragments.h"
#include "cli/link.h"
#include "cli/mac_arg.h"
#include "cli/module_io.h"
#include "config/fields.h"
#include "config/files.h"
#include "config/json_form.h"
#include "protocol/mac.h"

namespace orb::cli {

namespace {

// Reads one module's configuration and shows it as a table, as JSON or in a file. The arguments,
// with the output file's name among them, are checked before the network is prepared, so a mistake
// there costs no request. One read then supplies the configuration, and each form of output is
// produced from that same value. Whether the password is included is settled once from the command
// line and passed to whichever form is chosen.
constexpr std::string_view kHelpStart = R"(Usage: orbtallix read MAC [--json] [-o FILE] [--with-secrets] [-a ADAPTER]
Read the configuration of the module with this MAC address, current or
legacy (both kinds of read request go out together; the module's answer
tells its generation). Without options the fields are printed as a table, one
"name  value" line each, by the names of the JSON form (port1 is the port the
window calls "Port 1", the block's record 1; port2 is record 0).

Options:
      --json          print the JSON form: every field by name, the values
                      a person would type, and "raw", the hex of the whole
                      block or record (see docs/CONFIG-JSON.md)
  -o, --output FILE   write the configuration to FILE instead: FILE.cfg
                      gets the raw block (204 bytes) or record (55 bytes),
                      as the window saves it; FILE.json the JSON form. The
                      file is replaced atomically.
      --with-secrets  include the login password (table, JSON, file and
                      capture); without it the password shows as (hidden) or
                      null, its bytes are zeros in "raw" and in a .cfg file
                      (a note on standard error says so) and blanked in the
                      capture. A file or capture holding the password is
                      readable by its owner only (mode 0600).
)";
constexpr std::string_view kHelpEnd = R"(
Exit status: 0 when the configuration was read, 1 when the module did not
answer within the engine's wait (2 s) or the socket failed, 2 on bad usage
(a malformed MAC, an output file that does not end in .cfg or .json or cannot
be written).
)";

constexpr std::array<OptionDef, 5> kOptions{{
    kPcapOption,
    kTargetOption,
    {"json", 0, false, false},
    {"output", 'o', true, false},
    kWithSecretsOption,
}};
constexpr std::array<std::string_view, 1> kArgNames{"MAC"};

// Prints one line per field of the module's generation, in the order of the field list, after a
// line for the generation itself.
void PrintTable(const proto::ModuleConfig& cfg, bool withSecrets) {
    const auto fields = config::Fields(cfg.generation());
    // Starts from the length of "generation" because that line is not in the field list; the loop
    // then widens the column to the longest field name.
    std::size_t width = std::string_view("generation").size();
    for (const config::Field& f : fields) width = std::max(width, f.name().size());
    const auto line = [&](const std::string& name, const std::string& value) {
        std::string text = name;
        // Pads the name to the common width plus two blanks. At a width of 14, "generation" (10
        // characters) is filled up to 16. The value goes through Printable, as it can hold text
        // from the module.
        text.resize(width + 2, ' ');
        std::printf("%s%s\n", text.c_str(), Printable(value).c_str());
    };
    line("generation", std::string(proto::GenerationName(cfg.generation())));
    for (const config::Field& f : fields) {
        // A secret is written out only when asked for; without the flag it takes the ordinary path
        // through DisplayValue.
        if (f.secret && withSecrets) {
            // Dumped as JSON on a single line, so a string appears in quotes and its blanks can be
            // seen. The replace handler puts a substitute character for bytes that are not valid
            // UTF-8, where the default handler would throw.
            line(f.name(), config::GetValue(cfg, f, true).dump(-1, ' ', false, config::Json::error_handler_t::replace));
        } else {
            line(f.name(), config::DisplayValue(cfg, f));
        }
    }
}

int Run(const Command& self, const ParsedArgs& args) {
    const auto mac = MacArgument(args.positionals()[0]);
    if (!mac) return UsageError(self, mac.error().message);
    const auto output = args.Get("output");
    const bool withSecrets = args.Has(kWithSecretsOption.longName);
    if (output) {
        // The ending chooses between raw bytes and JSON, so any other name is refused here, before
        // the module is asked.
        if (!IsCfgPath(*output) && !IsJsonPath(*output)) {
            return UsageError(self, *output + ": the name must end in .cfg (raw bytes) or .json (JSON form)");
        }
        // --json with a .json file is merely redundant and passes; with a .cfg file the two
        // contradict each other.
        if (args.Has("json") && !IsJsonPath(*output)) {
            return UsageError(self, "--json with " + *output + ": the file's name chooses its form");
        }
    }
    auto setup = PrepareNet(args);
    if (!setup) return InputError(self, setup.error().message);

    const auto read = ReadModule(self, *setup, *mac);
    // Without a configuration nothing is written, so an existing output file keeps its content.
    if (!read) return Fail(self, DescribeFailure(read.error(), *mac, *setup), kExitFailed);
    const proto::ModuleConfig& cfg = read.value();

    if (output) {
        // Writing a file replaces printing: the function returns before either form reaches
        // standard output.
        const auto written = WriteOutputFile(self, *output, cfg, withSecrets);
        // A file that cannot be written counts as bad usage (2), which keeps it apart from a
        // module that did not answer (1).
        if (!written) return Fail(self, written.error().message, kExitUsage);
        return kExitOk;
    }
    if (args.Has("json")) {
        std::fputs(config::DumpJson(config::ToJson(cfg, {withSecrets})).c_str(), stdout);
    } else {
        PrintTable(cfg, withSecrets);
    }
    return kExitOk;
}

}  // namespace

// The help text and the command are built once, on the first call; the two 1s ask for exactly one
// MAC, which Run relies on when it takes the first positional.
const Command& ReadCommand() {
    static const std::string kHelp =
        help::Compose({kHelpStart, help::Target(), help::Pcap("the password is blanked in it unless --with-secrets"),
                       help::Adapter(), help::Help(), kHelpEnd});
    static const Command c{
        "read", "read one module's configuration (table, JSON or file)", kHelp, kOptions, kArgNames, 1, 1, Run};
    return c;
}

}  // namespace orb::cli
