// A small user of the operations library for the private test bed: it picks
// the adapter the test bed named, then searches (both passes), reads, writes
// a port, resets and writes all, through the real broadcast path.
// Exit 0 when everything held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "client/session.h"
#include "net/adapters.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"

namespace {

using namespace orb;
using proto::ConfigFrame;
using proto::Generation;

// Runs a live check of the modules on a test network through client::Session, printing one ok or
// FAIL line per check and turning the number of failures into the exit status. Options give the
// expected counts and the environment names the adapter. The search rows then drive one read per
// module, and the first current row becomes the module that is written, reset and written again.
// The order of those last steps matters, because the block read before the first write is what the
// reset is compared with. Check and NoError share this counter, and main reads it at its exits.
int g_failures = 0;

// A failed check is counted but does not stop the run, so later checks still report. Callers that
// cannot go on have to return by themselves.
void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++g_failures;
}

// An unset variable reads as an empty string, because a std::string must not be built from a null
// pointer.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The adapter the test bed named, checked against what it said it would be.
std::optional<net::Adapter> ChooseAdapter(const std::string& ifname, const std::string& ip, const std::string& mac) {
    for (const net::Adapter& a : net::EnumerateAdapters()) {
        if (a.name != ifname) continue;
        proto::Mac hw{};
        // Both bounds are needed: a hardware address shorter than a Mac leaves zero bytes at the
        // end, and a longer one is cut.
        for (std::size_t i = 0; i < hw.size() && i < a.hardwareAddress.size(); ++i) hw[i] = a.hardwareAddress[i];
        // A wrong address or MAC is counted, yet the adapter is still returned, so the run
        // continues and ends with status 1.
        Check(a.ipv4 == ip, "adapter " + ifname + " has address " + a.ipv4);
        Check(hw == proto::MacFromRowText(mac), "adapter hardware address " + proto::FormatMac(hw));
        return a;
    }
    Check(false, "adapter " + ifname + " is listed");
    return std::nullopt;
}

// Prints nothing on success. The returned bool tells the caller whether the result may be
// dereferenced.
template <class T>
bool NoError(const orb::Result<T>& r, const std::string& what) {
    if (!r) Check(false, what + ": " + r.error().message);
    return r.ok();
}

}  // namespace

int main(int argc, char** argv) {
    // No count can equal -1, so leaving out --current or --legacy makes that count check fail
    // instead of skipping it.
    int expectCurrent = -1, expectLegacy = -1, timeoutMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (opt == "--current")
            expectCurrent = value;
        else if (opt == "--legacy")
            expectLegacy = value;
        else if (opt == "--timeout-ms")
            timeoutMs = value;
        else {
            // Status 2 means the program was started wrongly; 1 is kept for failed checks.
            std::fprintf(stderr, "usage: testbed_client --current N --legacy N [--timeout-ms MS]\n");
            return 2;
        }
    }
    const std::string ifname = Env("ORB_TESTBED_IFNAME");
    if (ifname.empty()) {
        std::fprintf(stderr, "testbed_client: run me through scripts/testbed.sh\n");
        return 2;
    }

    net::LinkOptions options;  // the production path: 255.255.255.255:50000 from port 60000
    options.receiveTimeoutMs = timeoutMs;
    const auto adapter = ChooseAdapter(ifname, Env("ORB_TESTBED_HOST_IP"), Env("ORB_TESTBED_HOST_MAC"));
    if (!adapter) return 1;
    client::Session session(*adapter, options);

    const client::SearchResult found = session.Search();
    Check(!found.error, "search without socket error" + (found.error ? ": " + found.error->message : ""));
    std::vector<proto::SearchRow> current, legacy;
    // The conditional picks one of the two vectors by reference. Search order is kept, so
    // current[0] is the first current row found.
    for (const auto& row : found.rows) (row.generation() == Generation::Legacy ? legacy : current).push_back(row);
    Check(static_cast<int>(current.size()) == expectCurrent, "current search found " + std::to_string(current.size()));
    Check(static_cast<int>(legacy.size()) == expectLegacy, "legacy search found " + std::to_string(legacy.size()));

    for (const auto& row : current) {
        const auto read = session.Read(Generation::Current, proto::MacFromRowText(row.mac));
        if (!NoError(read, "read " + row.mac)) continue;
        const auto& config = std::get<proto::DeviceConfig>(*read);
        // The row and the block are separate answers from one module, so name and address must
        // agree between them.
        Check(config.moduleName() == row.name && proto::FormatIpv4(config.moduleIp()) == row.ip,
              "block of " + row.mac + " names " + row.name);
    }
    for (const auto& row : legacy) {
        const auto read = session.Read(Generation::Legacy, proto::MacFromRowText(row.mac));
        if (NoError(read, "read legacy " + row.mac))
            Check(read->generation() == Generation::Legacy, "read legacy " + row.mac + " gives 55 bytes");
    }
    // The write and reset steps need a current module. Without one the run ends here, before the
    // legacy write and the summary line.
    if (current.empty()) return g_failures ? 1 : 0;

    // Port write (no reboot), read back; reset, read back; then write all.
    const proto::Mac target = proto::MacFromRowText(current[0].mac);
    // This block is the baseline for the reset check below, which therefore holds only if the
    // module starts with its factory settings.
    const auto before = session.Read(Generation::Current, target);
    if (!NoError(before, "read before writing")) return 1;
    proto::DeviceConfig config = std::get<proto::DeviceConfig>(*before);
    config.port(0).setDestPort(4242);
    // Command 7 writes the page of port index 0, the record changed just above. The
    // acknowledgement is the command with the top bit set: 0x07 becomes 0x87.
    const auto portAck = session.Write(config, 7, target);
    Check(portAck && *portAck == 0x87, "port write acknowledged with 0x87");
    const auto after = session.Read(Generation::Current, target);
    // The test of after comes first, so a failed read becomes a failed check and is never
    // dereferenced.
    Check(after && std::get<proto::DeviceConfig>(*after).port(0).destPort() == 4242, "port write stored");
    Check(session.Reset(target).ok(), "factory reset acknowledged");
    const auto reset = session.Read(Generation::Current, target);
    Check(reset && *reset == *before, "reset restored the factory block");
    // The local copy was not read again after the reset, so it still holds port 4242, and this
    // write sends that along with the new name.
    config.setModuleName("TB-RENAMED");
    const auto allAck = session.Write(config, 1, target);
    Check(allAck && *allAck == 0x81, "write all acknowledged with 0x81");
    if (!legacy.empty()) {
        const proto::Mac old = proto::MacFromRowText(legacy[0].mac);
        const auto record = session.Read(Generation::Legacy, old);
        if (NoError(record, "read legacy before writing")) {
            // The record goes back unchanged, so only the acknowledgement is tested here.
            const auto ack = session.Write(*record, 1, old);
            Check(ack && *ack == 0x81, "legacy write acknowledged with 0x81");
        }
    }
    std::printf("%s\n", g_failures ? "testbed_client: FAILED" : "testbed_client: all checks passed");
    return g_failures ? 1 : 0;
}
