// The loopback adapter as the window lists it, for the benchmarks that drive
// the real window against the simulator on 127.0.0.1.
#pragma once

#include <net/if.h>

#include "net/adapters.h"

namespace orb::bench {

inline net::Adapter WindowLoopback() {
    net::Adapter a;
    a.number = 1;
    a.description = "Loopback";
    a.name = "lo";
    a.ifindex = static_cast<int>(::if_nametoindex("lo"));
    a.hardwareAddress = {0x02, 0x42, 0x45, 0x4E, 0x43, 0x48};
    a.ipv4 = "127.0.0.1";
    return a;
}

}  // namespace orb::bench
