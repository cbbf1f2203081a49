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

}  // namespace orb::net
