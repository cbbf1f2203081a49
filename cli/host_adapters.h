// The adapters the tool can use and the choice among them: -a/--adapter
// (or ORBTALLIX_ADAPTER) names one by interface name or IPv4 address, or
// "all"; without it every usable adapter is taken (often only one).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/adapters.h"

namespace orb::cli {

// "eth0  192.168.1.20/24  00:1a:2b:3c:4d:5e", one adapter per line, each
// line indented by two spaces; "  (none)" for an empty list.
std::string DescribeAdapters(std::span<const net::Adapter> adapters);

inline constexpr const char* kAllAdapters = "all";

// The adapter named by `wanted` (an interface name or an IPv4 address), or,
// without a name, the only one. Otherwise a message saying why, followed by
// the list of adapters there are.
orb::Result<net::Adapter> ChooseAdapter(std::span<const net::Adapter> adapters,
                                        const std::optional<std::string>& wanted);
// The same, except that "all" and no name at all take every usable adapter
// (at least one).
orb::Result<std::vector<net::Adapter>> ChooseAdapters(std::span<const net::Adapter> adapters,
                                                      const std::optional<std::string>& wanted);

using net::FormatHardwareAddress;

}  // namespace orb::cli
