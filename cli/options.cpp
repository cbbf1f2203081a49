#include "cli/options.h"

#include <algorithm>

namespace orb::cli {

std::optional<std::string> ParsedArgs::Get(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::All(std::string_view name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

config::Result<ParsedArgs> ParseArgs(std::span<const std::string> args, std::span<const OptionSpec> specs) {
    using config::Error;
    ParsedArgs out;
    const auto byLong = [&](std::string_view name) -> const OptionSpec* {
        const auto it = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.longName == name; });
        return it == specs.end() ? nullptr : &*it;
    };
    const auto byShort = [&](char c) -> const OptionSpec* {
        const auto it = std::find_if(specs.begin(), specs.end(), [&](const OptionSpec& s) { return s.shortName == c; });
        return it == specs.end() ? nullptr : &*it;
    };
    const auto store = [&](const OptionSpec& spec, std::string shown, std::string value) -> std::optional<Error> {
        if (!spec.repeatable && out.Has(spec.longName)) return Error{shown + ": given more than once"};
        out.Add(std::string(spec.longName), std::move(value));
        return std::nullopt;
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
            const std::string name = body.substr(0, eq);
            const std::string shown = "--" + name;
            const OptionSpec* spec = byLong(name);
            if (spec == nullptr) return Error{"unknown option " + shown};
            std::string value;
            if (spec->takesValue) {
                if (eq != std::string::npos) {
                    value = body.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    value = args[++i];
                } else {
                    return Error{shown + ": needs a value"};
                }
            } else if (eq != std::string::npos) {
                return Error{shown + ": takes no value"};
            }
            if (auto err = store(*spec, shown, std::move(value))) return *err;
            continue;
        }
        // -a VALUE, -aVALUE; flags without values may be grouped (-h).
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string shown = std::string("-") + arg[k];
            const OptionSpec* spec = byShort(arg[k]);
            if (spec == nullptr) return Error{"unknown option " + shown};
            if (!spec->takesValue) {
                if (auto err = store(*spec, shown, {})) return *err;
                continue;
            }
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return Error{shown + ": needs a value"};
            }
            if (auto err = store(*spec, shown, std::move(value))) return *err;
            break;
        }
    }
    return out;
}

}  // namespace orb::cli
