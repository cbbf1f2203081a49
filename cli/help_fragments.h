// The help paragraphs of the options several commands share (-a, --target,
// --pcap, --with-secrets for a capture, --help), written once and composed
// into each command's help text, so that an option reads the same wherever
// it is taken.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orb::cli::help {

// The column where an option's description starts in a command's help.
inline constexpr std::size_t kColumn = 22;

// The parts one after another: a command's own text and these paragraphs.
std::string Compose(std::initializer_list<std::string_view> parts);

// "      --target ADDR|RANGE|NAME" and what it does.
std::string Target();
// "      --pcap FILE" and what it writes; `password`, when given, says what
// becomes of the login password in the capture ("login passwords are
// blanked in it").
std::string Pcap(std::string_view password = {});
// "      --with-secrets" for a command whose only secret is in its capture.
std::string WithSecretsInCapture();
// "  -a, --adapter IFNAME|IPV4": "the adapter " + purpose + " (see orbtallix
// --help)".
std::string Adapter(std::string_view purpose = "to use", std::size_t column = kColumn);
// "  -h, --help" and "show this help".
std::string Help(std::size_t column = kColumn);

}  // namespace orb::cli::help
