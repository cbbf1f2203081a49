/*
 * Reads a MAC argument with the protocol's text parser; MacArgument turns a failed parse into an
 * error that quotes the text as typed.
 */
#include "cli/mac_arg.h"

#include "config/option_words.h"
#include "protocol/mac.h"

namespace orb::cli {

std::optional<proto::Mac> ParseMacArg(std::string_view text) { return proto::ParseMacText(text); }

orb::Result<proto::Mac> MacArgument(std::string_view text) {
    if (auto mac = ParseMacArg(text)) return *mac;
    return InvalidError("MAC \"" + std::string(text) + "\": " + config::MacWords().en);
}

}  // namespace orb::cli
