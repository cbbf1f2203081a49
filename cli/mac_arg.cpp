#include "cli/mac_arg.h"

#include "protocol/mac.h"

namespace orb::cli {

std::optional<proto::Mac> ParseMacArg(std::string_view text) { return proto::ParseMacText(text); }

orb::Result<proto::Mac> MacArgument(std::string_view text) {
    if (auto mac = ParseMacArg(text)) return *mac;
    return InvalidError("MAC \"" + std::string(text) +
                        "\": expected six hexadecimal pairs such as 02:0d:00:00:00:01 or 02-0D-00-00-00-01");
}

}  // namespace orb::cli
