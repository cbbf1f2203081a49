// The adapters the tool can use and the choice among them: -a/--adapter
// (or ORBTALLIX_ADAPTER) names one by interface name or IPv4 address, or
// "all"; the core's choice (net/adapter_choice.h) under the names the
// commands use.
#pragma once

#include "net/adapter_choice.h"

namespace orb::cli {

using net::ChooseAdapter;
using net::ChooseAdapters;
using net::DescribeAdapters;
using net::FormatHardwareAddress;
using net::kAllAdapters;

}  // namespace orb::cli
