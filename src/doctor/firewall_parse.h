// Firewall rules that stop UDP datagrams to the tool's port, found in the
// JSON `nft -j list ruleset` prints and the text of `iptables-save`. Pure
// functions over their output, so tests feed them canned rule sets.
//
// A chain is looked at when a datagram arriving for this host passes it: an
// nftables base chain on the input, prerouting or ingress hook of an ip,
// inet or netdev table, an iptables INPUT or PREROUTING chain, and every
// regular chain (one may be jumped to from those). Rules are taken in order;
// an accept that covers the port ends the chain's search, a drop or reject
// that covers it (by the port, a set or range holding it, or all UDP) is a
// hit, and a drop policy on a hooked chain that nothing before it accepted
// is a hit too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::doctor {

struct FirewallHit {
    std::string tool;     // "nftables" or "iptables"
    std::string table;    // "inet filter"; for iptables "filter"
    std::string chain;    // "input"; for iptables "INPUT"
    std::string rule;     // the rule as listed (without the handle); empty for a policy
    std::string verdict;  // "drop", "reject", or "policy drop"
    std::string undo;     // the command that removes or works around it
};

// nullopt when the text is no nft JSON ruleset.
std::optional<std::vector<FirewallHit>> ReadNftBlocks(std::string_view json, std::uint16_t port);
// The same, with no hits for what is not a ruleset.
std::vector<FirewallHit> FindNftBlocks(std::string_view json, std::uint16_t port);
std::vector<FirewallHit> FindIptablesBlocks(std::string_view saveText, std::uint16_t port);

// iptables-nft writes its rules into nftables, where `nft list ruleset`
// shows them already; its iptables-save says so in its first comment.
bool IsIptablesNftOutput(std::string_view saveText);

}  // namespace orb::doctor
