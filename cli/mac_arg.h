// A module's MAC address as a person types it: six hexadecimal pairs
// separated by ':' or '-', in any letter case ("02:0d:00:00:00:01",
// "02-0D-00-00-00-01"). Strict, unlike the device list's lenient reading of
// its own texts: a typo must not address some other module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "protocol/frame.h"

namespace orb::cli {

std::optional<proto::Mac> ParseMacArg(std::string_view text);

// The MAC, or a message naming the text and the expected form.
orb::Result<proto::Mac> MacArgument(std::string_view text);

}  // namespace orb::cli
