// A fix in the command line's words: the core's (config/fix_text.h), under
// the names the commands use.
#pragma once

#include <string>
#include <string_view>

#include "config/fix_text.h"

namespace orb::cli {

inline std::string WriteCommand(const config::Fix& fix, std::string_view mac = {}) {
    return config::FixWriteCommand(fix, mac);
}
using config::FixText;

}  // namespace orb::cli
