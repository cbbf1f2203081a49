// orbtallix convert: a configuration file from one form into the other,
// byte for byte back.
#include <array>
#include <cstdio>
#include <filesystem>

#include "cli/commands.h"
#include "cli/module_io.h"
#include "config/files.h"

namespace orb::cli {

namespace {

constexpr std::string_view kHelp = R"(Usage: orbtallix convert IN OUT [--with-secrets]
Convert a configuration file: IN.cfg (the raw block or record, as the window
saves it) into OUT.json (the JSON form, see docs/CONFIG-JSON.md), or IN.json
into OUT.cfg. The JSON form keeps every byte in "raw" and the named fields
win over it, so converting to JSON and back gives the same bytes: reserved
bytes, bytes after a text's end, values outside their lists and texts in the
modules' code page all survive. Nothing is sent on the network.

IN is read as JSON when its name ends in .json and as raw bytes otherwise
(204 bytes for a current module, 55 for a legacy one). OUT must end in .cfg
or .json; it is replaced atomically and must not be IN itself (by its name
or through a link).

Options:
      --with-secrets  keep the login password; without it the password is
                      null in JSON and its bytes are zeros in "raw" and in a
                      .cfg file (the only bytes that do not come back; a note
                      on standard error says so). A file holding the password
                      is readable by its owner only (mode 0600).
  -h, --help          show this help

Exit status: 0 when OUT was written, 2 when IN cannot be read or holds no
valid configuration (the message names the file and the field), or OUT has
another ending, is IN, or cannot be written.
)";

// The same file by name or through a link (device and inode).
bool SameFile(const std::string& a, const std::string& b) {
    // The overload with an error code does not throw. A failed comparison counts as "not the
    // same", so an OUT that does not exist yet passes.
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

constexpr std::array<OptionDef, 1> kOptions{kWithSecretsOption};
constexpr std::array<std::string_view, 2> kArgNames{"IN", "OUT"};

// Both names are checked before IN is read, and IN is read and parsed in full before OUT is
// written. A wrong ending or a bad input file therefore leaves an existing OUT as it was.
int Run(const Command& self, const ParsedArgs& args) {
    const std::string& in = args.positionals()[0];
    const std::string& out = args.positionals()[1];
    const bool withSecrets = args.Has(kWithSecretsOption.longName);
    // Only OUT needs one of the two endings, because its name picks the form to write. IN may have
    // another name; ReadConfigFile deals with it.
    if (!IsCfgPath(out) && !IsJsonPath(out)) {
        return UsageError(self, out + ": the name must end in .cfg (raw bytes) or .json (JSON form)");
    }
    // Comparing the names alone would miss links: if b.json is a link to a.cfg, converting a.cfg
    // to b.json is refused here.
    if (SameFile(in, out)) {
        return UsageError(self, out + ": the same file as " + in + "; converting over the input would lose it");
    }
    auto cfg = config::ReadConfigFile(in);
    if (!cfg) return InputError(self, cfg.error().message);
    // A failed write returns kExitUsage, the same status as an unreadable IN, and not the
    // kExitFailed that the network commands use for a failed run. The help text promises status 2
    // for both.
    const auto written = WriteOutputFile(self, out, *cfg, withSecrets);
    if (!written) return Fail(self, written.error().message, kExitUsage);
    return kExitOk;
}

}  // namespace

const Command& ConvertCommand() {
    // The pair 2, 2 demands exactly IN and OUT; Run indexes both positionals without checking.
    static const Command c{
        "convert", "convert a configuration file between .cfg and .json", kHelp, kOptions, kArgNames, 2, 2, Run};
    return c;
}

}  // namespace orb::cli
