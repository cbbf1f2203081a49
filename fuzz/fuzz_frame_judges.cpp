// Input: request frame (285 bytes), then a mask XOR-ed onto the request to
// make the reply (285 bytes; all zero = perfect echo), then a mask for the
// adapter MAC (6 bytes). Missing bytes read as zero.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "protocol/frame.h"

using namespace orb::proto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> in(data, size);
    // An offset at or past the end gives an empty span, because subspan requires an offset within
    // the input; a part that starts inside is clipped to the bytes left.
    auto part = [&](std::size_t offset, std::size_t n) {
        return offset >= in.size() ? std::span<const std::uint8_t>()
                                   : in.subspan(offset, std::min(n, in.size() - offset));
    };

    const ConfigFrame request = ConfigFrame::FromDatagram(part(0, kFrameSize));
    const ConfigFrame mask = ConfigFrame::FromDatagram(part(kFrameSize, kFrameSize));
    ConfigFrame reply = request;
    // Starting from an echo lets sparse masks reach near-matching replies: a request command of
    // 0x01 with a mask byte of 0x83 becomes 0x82, the command a read reply must carry.
    for (std::size_t i = 0; i < kFrameSize; ++i) reply.bytes()[i] ^= mask.bytes()[i];
    Mac adapter = request.hostMac();
    const auto adapterMask = part(2 * kFrameSize, 6);
    // With no mask bytes the adapter stays equal to the request's host MAC; a short mask changes
    // just the leading bytes.
    for (std::size_t i = 0; i < adapterMask.size(); ++i) adapter[i] ^= adapterMask[i];

    for (Generation g : {Generation::Current, Generation::Legacy}) {
        const ReadVerdict r = JudgeReadReply(request, reply, g);
        if (r != ReadVerdict::NotMine) {
            // This holds one way: a verdict other than NotMine implies both matches, but the
            // matches alone promise no verdict.
            FUZZ_CHECK(reply.command() == 0x82 && reply.targetMac() == request.targetMac());
        }
        if (r == ReadVerdict::Ok) FUZZ_CHECK(reply.length() == (g == Generation::Current ? 204 : 55));
    }

    const WriteVerdict w = JudgeWriteReply(request, reply, adapter);
    if (w != WriteVerdict::NotMine) {
        FUZZ_CHECK(reply.targetMac() == request.targetMac() && reply.hostMac() == adapter);
        const std::uint8_t c = reply.command();
        FUZZ_CHECK(c == 0x81 || c == 0x85 || c == 0x86 || c == 0x87);
    }
    if (w == WriteVerdict::Ok) {
        FUZZ_CHECK(std::equal(request.payload().begin(), request.payload().begin() + request.length(),
                              reply.payload().begin()));
    }

    if (JudgeResetReply(request, reply) == ResetVerdict::Ok) FUZZ_CHECK(reply.command() == 0x83);
    (void)IsSearchAnswer(reply);
    (void)reply.signature();

    // Requests built from the fuzzed values stay well formed.
    const ConfigFrame write = BuildWriteRequest(Generation::Legacy, request.command(), request.targetMac(),
                                                request.hostMac(), part(3 * kFrameSize, 400));
    FUZZ_CHECK(write.signature() == kLegacySignature);
    // The payload starts at byte 855 (3 * 285). Up to 400 bytes are offered against room for 255,
    // so the cut is reached too: 300 bytes give length 255.
    FUZZ_CHECK(write.length() == std::min<std::size_t>(part(3 * kFrameSize, 400).size(), kPayloadSize));
    return 0;
}
