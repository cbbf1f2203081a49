// The data-path probe: a pattern through a serial line that echoes (a
// loopback plug, a device in echo mode), measured and judged. First one-byte
// round trips (the latency), then the rest of the pattern with many bytes in
// flight (the throughput); every byte that comes back is compared with what
// was sent. No Qt; the connection comes from ConnectDataPath.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/data_tap.h"
#include "protocol/framing.h"
#include "serial/data_path.h"

namespace orb::serial {

struct ProbeOptions {
    std::size_t bytes = 4096;              // the whole pattern, round trips included
    std::size_t roundTrips = 100;          // one-byte round trips first (at most `bytes`)
    std::chrono::milliseconds wait{1000};  // the longest silence before giving up
    // Every piece sent and received, with the connection's ends (a capture).
    net::DataTap tap;
};

enum class ProbeVerdict {
    Clean,    // every byte came back unchanged
    Changed,  // bytes came back changed: the line settings differ from the device's
    Silent,   // nothing came back: the line does not echo
    Lost,     // some bytes did not come back, those that did are unchanged
};

struct ProbeReport {
    std::size_t sent = 0, received = 0, corrupted = 0;
    std::vector<double> roundTripsMs;       // one per one-byte round trip that came back
    std::optional<double> throughputMiBps;  // the bulk part, when there was one
    ProbeVerdict verdict = ProbeVerdict::Silent;

    double Percentile(double p) const;  // of roundTripsMs (0 when empty), nearest rank
};

// Runs the probe over a connection (stream or datagram, as the target says).
// `line` is the port's framing: a line with fewer than 8 data bits carries
// only those, so the pattern keeps to them.
ProbeReport RunProbe(const DataConnection& connection, bool stream, const proto::Framing& line,
                     const ProbeOptions& options);

// One line for the operator: what the verdict means for this port, e.g.
// "bytes come back changed (4000 of 4096): the module's line is 115200 8N1
// and the device's is not".
std::string DescribeVerdict(const ProbeReport& r, const proto::Framing& line);
// What to change after the verdict: for bytes that come back changed, the
// port's line settings to the device's framing; else nothing. `group` is the
// port's field group ("port1", "port2", "" for a legacy module).
config::Fix VerdictFix(const ProbeReport& r, const std::string& group);
const char* VerdictWord(ProbeVerdict v);  // "clean", "changed", "silent", "lost"

}  // namespace orb::serial
