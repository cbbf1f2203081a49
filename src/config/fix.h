// What to change to set a finding right, as a value: changes of named fields
// of one module, a command for this host, or plain advice. Each front end
// words it: the command line as an `orbtallix write` command, the window by
// its pages, fields and buttons (config/ui_texts.h).
#pragma once

#include <string>
#include <vector>

namespace orb::config {

// The new value of a field change.
enum class Wanted {
    Exact,          // `value`, as --set takes it
    FreeAddressIn,  // an address no one uses in the network `value` ("10.0.0.0/24")
    UniqueAddress,  // an address no other module uses
    HostAddress,    // one of this host's addresses
    Address,        // an IPv4 address (the name given does not resolve)
    DeviceSetting,  // what the serial device on the line uses
};

struct FieldChange {
    std::string field{};  // dotted name in the field table: "ip", "port1.destIp", "baudRate"
    Wanted wanted = Wanted::Exact;
    std::string value{};
};

struct Fix {
    // Plain words: the whole fix, or what the changes or the command are for
    // ("give it a free address in 10.0.0.0/24").
    std::string advice{};
    std::string command{};                 // a command to run on this host (a firewall rule's removal, sysctl)
    std::string module{};                  // MAC text the changes are for; empty: the module in hand
    std::vector<FieldChange> changes{};    // in the order to make them
    std::vector<std::string> alsoCheck{};  // fields to look at with the changes ("mask", "gateway")
    std::string otherwise{};               // another way out, plain words ("route to its network")

    bool empty() const { return advice.empty() && command.empty() && changes.empty(); }
};

inline Fix Advice(std::string words) { return Fix{.advice = std::move(words)}; }

// Text of a Wanted for machines: "exact", "free-address-in", ...
inline const char* WantedWord(Wanted w) {
    switch (w) {
        case Wanted::Exact: return "exact";
        case Wanted::FreeAddressIn: return "free-address-in";
        case Wanted::UniqueAddress: return "unique-address";
        case Wanted::HostAddress: return "host-address";
        case Wanted::Address: return "address";
        case Wanted::DeviceSetting: return "device-setting";
    }
    return "?";
}

}  // namespace orb::config
