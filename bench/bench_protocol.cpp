// Cost of judging one reply frame and decoding one block, beside a 285-byte
// memcpy as the floor. After the table a summary prints each case as a
// multiple of the floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/device_config.h"
#include "protocol/frame.h"
#include "protocol/search_answer.h"
#include "ratio_reporter.h"

using namespace orb::proto;

namespace {

const Mac kTarget{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFF};
const Mac kHost{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

DeviceConfig SampleBlock() {
    DeviceConfig c;
    for (std::size_t i = 0; i < c.bytes().size(); ++i) c.bytes()[i] = static_cast<std::uint8_t>(i * 31 + 7);
    (void)c.setModuleName("bench-node");
    (void)c.port(0).setDomainName("host.example");
    (void)c.port(1).setDomainName("other.example");
    return c;
}

ConfigFrame WriteRequest() { return BuildWriteRequest(Generation::Current, 1, kTarget, kHost, SampleBlock().bytes()); }

ConfigFrame Ack(const ConfigFrame& request, std::uint8_t code) {
    ConfigFrame r = request;
    r.setCommand(code);
    return r;
}

void BM_Memcpy285(benchmark::State& state) {
    const ConfigFrame src = WriteRequest();
    ConfigFrame::Bytes dst{};
    // Both buffers escape, so the copy cannot be hoisted out of the loop.
    benchmark::DoNotOptimize(dst.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(src.bytes().data());
        std::memcpy(dst.data(), src.bytes().data(), kFrameSize);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Memcpy285);

// A full write acknowledgement: code, both MACs and the 204-byte echo.
void BM_JudgeWriteReply(benchmark::State& state) {
    const ConfigFrame request = WriteRequest();
    const ConfigFrame reply = Ack(request, 0x81);
    for (auto _ : state) {
        benchmark::DoNotOptimize(JudgeWriteReply(request, reply, kHost));
    }
}
BENCHMARK(BM_JudgeWriteReply);

void BM_JudgeReadReply(benchmark::State& state) {
    const ConfigFrame request = BuildReadRequest(Generation::Current, kTarget);
    ConfigFrame reply = Ack(request, 0x82);
    reply.setLength(kDeviceConfigLength);
    for (auto _ : state) {
        benchmark::DoNotOptimize(JudgeReadReply(request, reply, Generation::Current));
    }
}
BENCHMARK(BM_JudgeReadReply);

// A read reply's block taken out of the frame and every field decoded, as
// the window does when it shows a configuration.
void BM_DecodeBlock(benchmark::State& state) {
    ConfigFrame reply = Ack(WriteRequest(), 0x82);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply.bytes().data());
        const DeviceConfig c = DeviceConfig::FromPayload(reply.payload());
        std::uint64_t sum = c.deviceType() + c.softwareVersion() + c.moduleMac()[5] + c.moduleIp()[0] + c.gateway()[1] +
                            c.subnetMask()[2] + c.dhcpEnabled() + c.loginEnabled() + c.serialNegotiation() +
                            c.moduleName().size() + c.loginUser().size();
        for (int i = 0; i < 2; ++i) {
            const PortConfigView p = c.port(i);
            sum += p.portIndex() + p.portEnabled() + p.netMode() + p.randomLocalPort() + p.localPort() + p.destIp()[3] +
                   p.destPort() + p.baudRate() + p.dataBits() + p.stopBits() + p.parity() + p.closeOnLinkLoss() +
                   p.packLength() + p.packTimeout() + p.retryCount() + p.clearOnConnect() + p.useDomain() +
                   p.domainName().size();
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DecodeBlock);

void BM_DecodeSearchAnswer(benchmark::State& state) {
    const ConfigFrame answer = EncodeCurrentSearchAnswer(kTarget, {192, 168, 1, 7}, "bench-node", 16, 16);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeCurrentSearchAnswer(answer));
    }
}
BENCHMARK(BM_DecodeSearchAnswer);

}  // namespace

int main(int argc, char** argv) {
    // The usual table, then ns per frame and the ratio to the memcpy floor.
    return orb::bench::RunBenchmarks(argc, argv, [](const orb::bench::RatioReporter::Times& nsPerFrame) {
        const auto floor = nsPerFrame.find("BM_Memcpy285");
        if (floor == nsPerFrame.end() || floor->second <= 0) return;
        std::printf("\nper frame, against a 285-byte memcpy (%.2f ns):\n", floor->second);
        for (const auto& [name, ns] : nsPerFrame) {
            if (name == floor->first) continue;
            std::printf("  %-24s %8.2f ns  = %6.1f x memcpy\n", name.c_str(), ns, ns / floor->second);
        }
    });
}
