#include "client/judges.h"

#include <cstdio>
#include <utility>

namespace orb::client {

using proto::ConfigFrame;
using proto::Generation;

Error MakeError(ErrorKind kind, int sysError) {
    switch (kind) {
        case ErrorKind::NoAnswer: return {kind, 0, "no answer"};
        case ErrorKind::WrongLength: return {kind, 0, "answer of the wrong length"};
        case ErrorKind::EchoMismatch: return {kind, 0, "the acknowledgement does not echo what was sent"};
        case ErrorKind::NotAcknowledged: return {kind, 0, "not acknowledged"};
        case ErrorKind::Socket: return SocketError("socket error : %d", sysError);
        case ErrorKind::Stopped: return {kind, 0, "interrupted"};
    }
    return {kind, sysError, "error"};
}

Error SocketError(const char* format, int sysError) {
    char text[64];
    std::snprintf(text, sizeof text, format, sysError);
    return {ErrorKind::Socket, sysError, text};
}

std::span<const std::uint8_t> BytesOf(const ModuleConfig& c) {
    return std::visit([](const auto& v) { return std::span<const std::uint8_t>(v.bytes()); }, c);
}

SearchRows::SearchRows(std::function<void()> wake) : wake_(std::move(wake)) {}

void SearchRows::Reset() {
    std::lock_guard lock(mutex_);
    macs_.clear();
    pending_.clear();
}

bool SearchRows::Offer(proto::SearchRow row) {
    bool wasEmpty = false;
    {
        std::lock_guard lock(mutex_);
        if (!macs_.insert(row.mac).second) return false;
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(row));
    }
    if (wasEmpty && wake_) wake_();
    return true;
}

std::vector<proto::SearchRow> SearchRows::Take() {
    std::lock_guard lock(mutex_);
    std::vector<proto::SearchRow> rows;
    rows.swap(pending_);
    return rows;
}

std::size_t SearchRows::ListedCount() const {
    std::lock_guard lock(mutex_);
    return macs_.size();
}

int JudgeSearchAnswer(Generation pass, SearchRows& rows, const ConfigFrame& reply) {
    auto row = pass == Generation::Current ? proto::DecodeCurrentSearchAnswer(reply)
                                           : proto::DecodeLegacySearchAnswer(reply);
    if (!row) return pass == Generation::Current ? net::kKeepListening : net::kEndNow;
    return rows.Offer(std::move(*row)) ? net::kHandled : net::kSeenBefore;
}

ReadStep JudgeRead(const ConfigFrame& request, Generation g, const ConfigFrame& reply) {
    ReadStep step;
    switch (proto::JudgeReadReply(request, reply, g)) {
        case proto::ReadVerdict::NotMine:
            step.result = net::kKeepListening;
            return step;
        case proto::ReadVerdict::WrongLength:
            step.result = net::kEndNow;
            step.error = MakeError(ErrorKind::WrongLength);
            return step;
        case proto::ReadVerdict::Ok:
            break;
    }
    step.result = net::kHandled;
    if (g == Generation::Current)
        step.config = proto::DeviceConfig::FromPayload(reply.payload());
    else
        step.config = proto::LegacyConfig::FromPayload(reply.payload());
    return step;
}

WriteStep JudgeWrite(const ConfigFrame& request, const proto::Mac& adapterMac, const ConfigFrame& reply) {
    WriteStep step;
    switch (proto::JudgeWriteReply(request, reply, adapterMac)) {
        case proto::WriteVerdict::NotMine:
            step.result = net::kKeepListening;
            return step;
        case proto::WriteVerdict::EchoMismatch:
            step.result = net::kEndNow;
            step.error = MakeError(ErrorKind::EchoMismatch);
            return step;
        case proto::WriteVerdict::Ok:
            break;
    }
    step.result = net::kHandled;
    step.ack = reply.command();
    return step;
}

ResetStep JudgeReset(const ConfigFrame& request, const ConfigFrame& reply) {
    ResetStep step;
    step.acknowledged = proto::JudgeResetReply(request, reply) == proto::ResetVerdict::Ok;
    step.result = step.acknowledged ? net::kHandled : net::kEndNow;
    return step;
}

}  // namespace orb::client
