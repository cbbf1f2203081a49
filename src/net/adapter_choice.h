// The choice among the adapters the tool can use, as every front end offers
// it: one named by interface name or IPv4 address (-a/--adapter,
// ORBTALLIX_ADAPTER, serve's search), or "all"; without a name every usable
// adapter is taken (often only one).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/adapters.h"
#include "net/targets.h"

namespace orb::net {

// "eth0  192.168.1.20/24  00:1a:2b:3c:4d:5e", one adapter per line, each
// line indented by two spaces; "  (none)" for an empty list.
std::string DescribeAdapters(std::span<const Adapter> adapters);

inline constexpr const char* kAllAdapters = "all";

// The adapter named by `wanted` (an interface name or an IPv4 address), or,
// without a name, the only one. Otherwise a message saying why, followed by
// the list of adapters there are.
orb::Result<Adapter> ChooseAdapter(std::span<const Adapter> adapters, const std::optional<std::string>& wanted);
// The same, except that "all" and no name at all take every usable adapter
// (at least one).
orb::Result<std::vector<Adapter>> ChooseAdapters(std::span<const Adapter> adapters,
                                                 const std::optional<std::string>& wanted);

// Modules behind a router as a front end takes them (--target, a plan's
// "targets", serve's search and apply): the targets, the adapters the routing
// table sends them from (those of the adapters offered, in their order; at
// least one) and each adapter's addresses for Session::SetTargets.
struct TargetChoice {
    std::vector<Target> targets;
    std::vector<Adapter> adapters;
    TargetsByAdapter byAdapter;
};

// Each text as ParseTarget reads it: the first refusal, the text quoted.
orb::Result<std::vector<Target>> ParseTargets(std::span<const std::string> texts);

// The targets resolved and routed among `adapters` (RouteTargets). Refused
// (Invalid) with RouteTargets' reason followed by the adapters there are,
// as ChooseAdapter lists them. No targets: an empty choice (broadcast).
orb::Result<TargetChoice> ChooseTargets(std::vector<Target> targets, std::span<const Adapter> adapters);

}  // namespace orb::net
