// A small client of the transaction engine for the private test bed: it picks
// the adapter the test bed named, then searches (both passes), reads, writes
// a port, resets and writes all, through the real broadcast path, checking
// each answer the way the operations judge them. Exit 0 when everything held.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "protocol/mac.h"
#include "protocol/search_answer.h"

namespace {

using namespace orb;
using proto::ConfigFrame;
using proto::Generation;

int g_failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
    if (!ok) ++g_failures;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class Client {
public:
    Client(net::EngineConfig cfg) : engine_(host_, cfg) {}

    bool ChooseAdapter(const std::string& ifname, const std::string& ip, const std::string& mac) {
        for (const net::Adapter& a : net::EnumerateAdapters()) {
            if (a.name != ifname) continue;
            proto::Mac hw{};
            for (std::size_t i = 0; i < hw.size() && i < a.hardwareAddress.size(); ++i) hw[i] = a.hardwareAddress[i];
            Check(a.ipv4 == ip, "adapter " + ifname + " has address " + a.ipv4);
            Check(hw == proto::MacFromRowText(mac), "adapter hardware address " + proto::FormatMac(hw));
            engine_.StoreAdapter(a);
            hostMac_ = hw;
            return true;
        }
        Check(false, "adapter " + ifname + " is listed");
        return false;
    }

    // One transaction; false when it could not start (the message is printed).
    bool Transact(const ConfigFrame& request, const std::function<int(const ConfigFrame&)>& handler) {
        const std::size_t before = host_.Ends().size();
        if (engine_.OpenSocket() != 0) {
            Check(false, "open socket: " + Last());
            return false;
        }
        engine_.RequestFrame() = request;
        if (!engine_.Start(handler)) return false;
        return host_.WaitEnded(before + 1, std::chrono::seconds(30));
    }

    std::vector<proto::SearchRow> Search(Generation g) {
        std::vector<proto::SearchRow> rows;
        std::mutex m;
        Transact(proto::BuildSearchRequest(g), [&](const ConfigFrame& reply) {
            const auto row = g == Generation::Current ? proto::DecodeCurrentSearchAnswer(reply)
                                                      : proto::DecodeLegacySearchAnswer(reply);
            // The first pass ignores other frames; the second ends at one.
            if (!row) return g == Generation::Current ? net::kKeepListening : net::kEndNow;
            std::lock_guard lock(m);
            for (const auto& r : rows)
                if (r.mac == row->mac) return net::kHandled;
            rows.push_back(*row);
            return net::kHandled;
        });
        std::lock_guard lock(m);
        return rows;
    }

    // The payload of the read reply, empty when none passed the judge.
    std::vector<std::uint8_t> Read(Generation g, const proto::Mac& target) {
        const ConfigFrame request = proto::BuildReadRequest(g, target);
        std::vector<std::uint8_t> payload;
        std::mutex m;
        Transact(request, [&](const ConfigFrame& reply) {
            switch (proto::JudgeReadReply(request, reply, g)) {
                case proto::ReadVerdict::NotMine: return net::kKeepListening;
                case proto::ReadVerdict::WrongLength: return net::kEndNow;
                case proto::ReadVerdict::Ok: break;
            }
            std::lock_guard lock(m);
            payload.assign(reply.payload().begin(), reply.payload().begin() + reply.length());
            return net::kHandled;
        });
        std::lock_guard lock(m);
        return payload;
    }

    // The acknowledgement's code, 0 when none passed the judge.
    int Write(Generation g, std::uint8_t command, const proto::Mac& target, std::span<const std::uint8_t> payload) {
        const ConfigFrame request = proto::BuildWriteRequest(g, command, target, hostMac_, payload);
        std::atomic<int> code{0};
        const proto::Mac host = engine_.HostMac();
        Transact(request, [&](const ConfigFrame& reply) {
            switch (proto::JudgeWriteReply(request, reply, host)) {
                case proto::WriteVerdict::NotMine: return net::kKeepListening;
                case proto::WriteVerdict::EchoMismatch: return net::kEndNow;
                case proto::WriteVerdict::Ok: break;
            }
            code = reply.command();
            return net::kHandled;
        });
        return code.load();
    }

    bool Reset(const proto::Mac& target) {
        const ConfigFrame request = proto::BuildResetRequest(target);
        std::atomic<bool> ok{false};
        Transact(request, [&](const ConfigFrame& reply) {
            if (proto::JudgeResetReply(request, reply) != proto::ResetVerdict::Ok) return net::kEndNow;
            ok = true;
            return net::kHandled;
        });
        return ok.load();
    }

    std::string Last() const {
        const auto s = host_.Statuses();
        return s.empty() ? "" : s.back();
    }
    std::size_t StatusCount() const { return host_.Statuses().size(); }

private:
    test::RecordingHost host_;
    net::TransactionEngine engine_;
    proto::Mac hostMac_{};
};

}  // namespace

int main(int argc, char** argv) {
    int expectCurrent = -1, expectLegacy = -1, timeoutMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (opt == "--current") expectCurrent = value;
        else if (opt == "--legacy") expectLegacy = value;
        else if (opt == "--timeout-ms") timeoutMs = value;
        else {
            std::fprintf(stderr, "usage: testbed_client --current N --legacy N [--timeout-ms MS]\n");
            return 2;
        }
    }
    const std::string ifname = Env("ORB_TESTBED_IFNAME");
    if (ifname.empty()) {
        std::fprintf(stderr, "testbed_client: run me through scripts/testbed.sh\n");
        return 2;
    }

    net::EngineConfig cfg;  // the production path: 255.255.255.255:50000 from port 60000
    cfg.receiveTimeoutMs = timeoutMs;
    Client client(cfg);
    if (!client.ChooseAdapter(ifname, Env("ORB_TESTBED_HOST_IP"), Env("ORB_TESTBED_HOST_MAC"))) return 1;

    const auto current = client.Search(Generation::Current);
    const auto legacy = client.Search(Generation::Legacy);
    Check(static_cast<int>(current.size()) == expectCurrent, "current search found " + std::to_string(current.size()));
    Check(static_cast<int>(legacy.size()) == expectLegacy, "legacy search found " + std::to_string(legacy.size()));
    for (const auto& row : legacy) Check(row.version == "1.0", "legacy " + row.mac + " listed as 1.0");

    for (const auto& row : current) {
        const auto block = client.Read(Generation::Current, proto::MacFromRowText(row.mac));
        Check(block.size() == proto::kDeviceConfigSize, "read " + row.mac + " gives 204 bytes");
        if (block.size() == proto::kDeviceConfigSize) {
            const auto config = proto::DeviceConfig::FromBytes(block);
            Check(config->moduleName() == row.name && proto::FormatIpv4(config->moduleIp()) == row.ip,
                  "block of " + row.mac + " names " + row.name);
        }
    }
    for (const auto& row : legacy) {
        const auto record = client.Read(Generation::Legacy, proto::MacFromRowText(row.mac));
        Check(record.size() == proto::kLegacyConfigSize, "read legacy " + row.mac + " gives 55 bytes");
    }
    if (current.empty()) return g_failures ? 1 : 0;

    // Port write (no reboot), read back; reset, read back; then write all.
    const proto::Mac target = proto::MacFromRowText(current[0].mac);
    auto before = client.Read(Generation::Current, target);
    if (before.size() != proto::kDeviceConfigSize) return 1;
    proto::DeviceConfig config = *proto::DeviceConfig::FromBytes(before);
    config.port(0).setDestPort(4242);
    Check(client.Write(Generation::Current, 7, target, config.bytes()) == 0x87, "port write acknowledged with 0x87");
    auto after = client.Read(Generation::Current, target);
    Check(after.size() == proto::kDeviceConfigSize &&
              proto::DeviceConfig::FromBytes(after)->port(0).destPort() == 4242,
          "port write stored");
    Check(client.Reset(target), "factory reset acknowledged");
    Check(client.Read(Generation::Current, target) == before, "reset restored the factory block");
    config.setModuleName("TB-RENAMED");
    Check(client.Write(Generation::Current, 1, target, config.bytes()) == 0x81, "write all acknowledged with 0x81");
    if (!legacy.empty()) {
        const proto::Mac old = proto::MacFromRowText(legacy[0].mac);
        auto record = client.Read(Generation::Legacy, old);
        if (record.size() == proto::kLegacyConfigSize)
            Check(client.Write(Generation::Legacy, 1, old, record) == 0x81, "legacy write acknowledged with 0x81");
    }
    Check(client.StatusCount() == 0, "no socket error reported" + (client.StatusCount() ? ": " + client.Last() : ""));
    std::printf("%s\n", g_failures ? "testbed_client: FAILED" : "testbed_client: all checks passed");
    return g_failures ? 1 : 0;
}
