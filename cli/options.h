// Option parsing shared by every command: long options (--name VALUE or
// --name=VALUE), short ones (-a VALUE or -aVALUE), "--" to end the options,
// and the arguments in between. Refusals name the option.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parse.h"
#include "base/result.h"

namespace orb::cli {

// Exit statuses, the same for every command.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the operation failed (no answer, echo differs, socket error)
    kExitUsage = 2,   // bad usage or bad input; nothing was sent
};

struct OptionDef {
    std::string_view longName;  // without the dashes: "adapter"
    char shortName = 0;         // 'a', or 0 for none
    bool takesValue = false;
    bool repeatable = false;  // --set may come many times; others at most once
};

class ParsedArgs {
public:
    bool Has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
    // The value of a single-valued option, or nullopt.
    std::optional<std::string> Get(std::string_view name) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> All(std::string_view name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    void Add(std::string name, std::string value) { values_[std::move(name)].push_back(std::move(value)); }
    void AddPositional(std::string arg) { positionals_.push_back(std::move(arg)); }

private:
    std::map<std::string, std::vector<std::string>, std::less<>> values_;
    std::vector<std::string> positionals_;
};

// The options every command takes.
inline constexpr OptionDef kAdapterOption{"adapter", 'a', true, false};
inline constexpr OptionDef kHelpOption{"help", 'h', false, false};
inline constexpr OptionDef kVersionOption{"version", 0, false, false};
// Every command that talks to modules: a capture of its traffic.
inline constexpr OptionDef kPcapOption{"pcap", 0, true, false};
// Commands that talk to modules: unicast to an address, range or name
// (modules behind a router), repeatable.
inline constexpr OptionDef kTargetOption{"target", 0, true, true};
// Commands whose files or capture may hold the login password: keep it.
inline constexpr OptionDef kWithSecretsOption{"with-secrets", 0, false, false};

// The one reading of a number given to an option (--wait, --reboot-wait,
// --parallel): decimal, finite, from low to high; nullopt for anything else
// ("nan", "inf", "1e999", "5s", " 5"). With wholeOnly, no fraction either.
using base::ParseNumber;

// Options and arguments may be mixed; after "--" everything is an argument.
// A lone "-" is an argument. Refused: an unknown option, a missing value, a
// value given to an option that takes none, an option given twice.
orb::Result<ParsedArgs> ParseArgs(std::span<const std::string> args, std::span<const OptionDef> known);

}  // namespace orb::cli
