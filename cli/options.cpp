/*
 * Turns an argument list into a ParsedArgs by one pass from left to right, looking each option up
 * in the caller's table of OptionDefs. Values are filed under the long name whichever form was
 * typed, so the commands ask for "adapter" and get what -a gave. The first refusal ends the parse
 * and returns an error in place of the partial result.
 */
#include "cli/options.h"

#include <algorithm>

namespace orb::cli {

// Takes the last stored value; a flag given without a value yields an empty string, not nullopt.
std::optional<std::string> ParsedArgs::Get(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::All(std::string_view name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

orb::Result<ParsedArgs> ParseArgs(std::span<const std::string> args, std::span<const OptionDef> known) {
    using orb::Error;
    ParsedArgs out;
    const auto byLong = [&](std::string_view name) -> const OptionDef* {
        const auto it =
            std::find_if(known.begin(), known.end(), [&](const OptionDef& s) { return s.longName == name; });
        return it == known.end() ? nullptr : &*it;
    };
    // Options without a short form carry 0 here, which no letter typed in a shell matches.
    const auto byShort = [&](char c) -> const OptionDef* {
        const auto it = std::find_if(known.begin(), known.end(), [&](const OptionDef& s) { return s.shortName == c; });
        return it == known.end() ? nullptr : &*it;
    };
    // Returns nullopt on success. Because both forms share the long name, "-a x --adapter y" is
    // refused as a repeat, and the message shows the second spelling.
    const auto store = [&](const OptionDef& option, std::string shown, std::string value) -> std::optional<Error> {
        if (!option.repeatable && out.Has(option.longName)) return InvalidError(shown + ": given more than once");
        out.Add(std::string(option.longName), std::move(value));
        return std::nullopt;
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are shorter than two characters and so count as
        // arguments.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            out.AddPositional(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string body = arg.substr(2);
            const auto eq = body.find('=');
            // Only the first '=' splits: "--set=a=b" gives the name "set" and the value "a=b".
            // Without one, eq is npos and the whole body is the name.
            const std::string name = body.substr(0, eq);
            const std::string shown = "--" + name;
            const OptionDef* option = byLong(name);
            if (option == nullptr) return InvalidError("unknown option " + shown);
            std::string value;
            if (option->takesValue) {
                if (eq != std::string::npos) {
                    value = body.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    // The next argument is taken as it stands, even when it begins with a dash;
                    // the increment keeps the loop from reading it again.
                    value = args[++i];
                } else {
                    return InvalidError(shown + ": needs a value");
                }
            } else if (eq != std::string::npos) {
                return InvalidError(shown + ": takes no value");
            }
            if (auto err = store(*option, shown, std::move(value))) return *err;
            continue;
        }
        // -a VALUE, -aVALUE; flags without values may be grouped (-h).
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string shown = std::string("-") + arg[k];
            const OptionDef* option = byShort(arg[k]);
            if (option == nullptr) return InvalidError("unknown option " + shown);
            if (!option->takesValue) {
                if (auto err = store(*option, shown, {})) return *err;
                continue;
            }
            std::string value;
            // The rest of the word is the value: "-aeth0" gives "eth0".
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return InvalidError(shown + ": needs a value");
            }
            if (auto err = store(*option, shown, std::move(value))) return *err;
            // The value used up the rest of the word, so no letters are left to read as flags.
            break;
        }
    }
    return out;
}

}  // namespace orb::cli
