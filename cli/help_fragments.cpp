/*
 * Builds the shared option paragraphs of the help texts as plain strings. The functions named
 * after options pass their names and lines to Option, which does the layout, and Compose joins the
 * finished paragraphs without adding anything between them, so each part brings its own newline.
 */
#include "cli/help_fragments.h"

namespace orb::cli::help {

namespace {

// An option's paragraph: its names, then the lines of its description from
// `column`, the first beside the names when they leave two blanks before it.
std::string Option(std::string_view names, std::initializer_list<std::string_view> lines,
                   std::size_t column = kColumn) {
    std::string out(names);
    bool first = true;
    for (std::string_view line : lines) {
        // At column 22, "  -h, --help" has 12 characters and gets 10 blanks, while "      --target
        // ADDR|RANGE|NAME" has 30, so its description starts on the next line. Later lines take
        // the other branch whatever their length.
        if (first && out.size() + 2 <= column) {
            out.append(column - out.size(), ' ');
        } else {
            out += '\n';
            out.append(column, ' ');
        }
        out += line;
        first = false;
    }
    return out + '\n';
}

}  // namespace

std::string Compose(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out += p;
    return out;
}

std::string Target() {
    return Option("      --target ADDR|RANGE|NAME",
                  {"modules behind a router: send by unicast to this", "address, every address of a range up to /20",
                   "(10.1.0.0/24, with its directed broadcast) or the IPv4",
                   "addresses of a host name, from the adapter the routing",
                   "table chooses, instead of broadcasting; repeatable"});
}

std::string Pcap(std::string_view password) {
    constexpr std::string_view kCapture = "a pcap capture for Wireshark or tshark (docs/CAPTURE.md)";
    if (password.empty())
        return Option("      --pcap FILE", {"also write every datagram sent and received to FILE,", kCapture});
    // The semicolon is added only when the password line follows. The string is a named local
    // because Option receives views of it.
    const std::string capture = std::string(kCapture) + ";";
    return Option("      --pcap FILE", {"also write every datagram sent and received to FILE,", capture, password});
}

std::string WithSecretsInCapture() {
    return Option("      --with-secrets",
                  {"keep the passwords in the --pcap capture (the file is", "then readable by its owner only)"});
}

std::string Adapter(std::string_view purpose, std::size_t column) {
    const std::string line = "the adapter " + std::string(purpose) + " (see orbtallix --help)";
    return Option("  -a, --adapter IFNAME|IPV4", {line}, column);
}

std::string Help(std::size_t column) { return Option("  -h, --help", {"show this help"}, column); }

}  // namespace orb::cli::help
