// Targets: modules reached by unicast where no broadcast goes (behind a
// router). A target is an address ("10.20.0.7"), a range ("10.20.0.0/28":
// every host address of it plus its directed broadcast) or a host name
// (resolved to IPv4 addresses). One reading of them for every front end and
// for plans. Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/adapters.h"

namespace orb::net {

// A wider range would send tens of thousands of datagrams for one request.
inline constexpr int kWidestTargetPrefix = 20;
// Datagrams a second to targets, at most: a sweep of a range must not flood
// the router or the modules' segment.
inline constexpr int kTargetDatagramsPerSecond = 2000;

struct Target {
    std::string text;           // as given
    std::uint32_t network = 0;  // address or range, host order (10.0.0.1 is 0x0A000001); masked to the prefix
    int prefix = 32;            // 32: one address
    std::string name;           // not empty: a host name, resolved by ResolveTarget
};

// Syntax only, nothing is looked up: a dotted address, ADDRESS/PREFIX with a
// prefix from kWidestTargetPrefix to 32 (host bits are masked off), or a host
// name (letters, digits, '-' and '.', labels of at most 63 characters).
// Refused (Invalid) saying why, the text quoted.
orb::Result<Target> ParseTarget(std::string_view text);

// The unicast destinations of an address or range, host order, ascending:
// one address as itself; /31 both addresses; /30 and wider every host
// address, then the directed broadcast. A name: nothing (resolve it).
std::vector<std::uint32_t> ExpandTarget(const Target& target);

// Every target expanded, names resolved (getaddrinfo, IPv4 only): host
// order, each address once (an address given twice is sent to once), in the
// targets' order. A name that does not resolve is an error (Invalid) naming it.
orb::Result<std::vector<std::uint32_t>> ResolveTargets(const std::vector<Target>& targets);

// The host address the routing table would send from to reach `destination`
// (host order in, host order out): a UDP socket connected to it, nothing sent.
// 0 when no route leads there.
std::uint32_t RouteSource(std::uint32_t destination);

// By the adapter name the routing table sends each target from; every
// address once, host order, a range's directed broadcast last.
using TargetsByAdapter = std::map<std::string, std::vector<std::uint32_t>>;

// Resolves the targets and asks the routing table which of `adapters` each
// leaves from (a range: the adapter of its first host address, so that its
// directed broadcast goes with it). An error (Invalid): a name that does not
// resolve, a target with no route, or one whose route leaves from no adapter
// of the list (naming the address it would leave from).
orb::Result<TargetsByAdapter> RouteTargets(const std::vector<Target>& targets, const std::vector<Adapter>& adapters);

// The same address in network byte order, as a Link's destinations hold it.
std::uint32_t NetworkOrder(std::uint32_t hostOrder);

// "10.0.0.1" from host order.
std::string Ipv4Text(std::uint32_t hostOrder);

}  // namespace orb::net
