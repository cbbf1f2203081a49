/*
 * Judges received frames for search, read, write and reset, and turns each into a handler result:
 * keep listening, handled, seen before or end now. The plain judges hold no state between frames;
 * they translate a protocol verdict into a step. The AmongMany variants call those judges and fold
 * each step into a ManyAnswers that the caller keeps for one request, so earlier answers shape how
 * later ones are taken. Search answers go through SearchRows, whose mutex guards its duplicate
 * check, its pending batch and its unreadable counts.
 */
#include "client/judges.h"

#include <algorithm>
#include <utility>

#include "protocol/mac.h"

namespace orb::client {

using proto::ConfigFrame;
using proto::Generation;
using proto::ModuleConfig;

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
        // Once per adapter: a module heard on two adapters is reachable both ways.
        if (!macs_.insert(row.adapter + '\n' + row.mac).second) return false;
        // Read before the push, so only the row that ends an empty batch wakes: three rows offered
        // before one Take call wake_ once.
        wasEmpty = pending_.empty();
        pending_.push_back(std::move(row));
    }
    // The lock is released by now, so wake_ may itself call Take, which locks the same
    // non-recursive mutex.
    if (wasEmpty && wake_) wake_();
    return true;
}

bool SearchRows::Lists(const proto::SearchRow& row) const {
    std::lock_guard lock(mutex_);
    // The key must be built exactly as in Offer, or listed rows would look new.
    return macs_.count(row.adapter + '\n' + row.mac) != 0;
}

std::vector<proto::SearchRow> SearchRows::Take() {
    std::lock_guard lock(mutex_);
    std::vector<proto::SearchRow> rows;
    // The swap leaves the batch empty, so the next new row wakes again. macs_ is untouched: a row
    // already taken still counts as a duplicate.
    rows.swap(pending_);
    return rows;
}

std::size_t SearchRows::ListedCount() const {
    std::lock_guard lock(mutex_);
    return macs_.size();
}

void SearchRows::NoteUnreadable(const std::string& mac) {
    std::lock_guard lock(mutex_);
    ++unreadable_[mac];
}

std::map<std::string, std::size_t> SearchRows::Unreadable() const {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

Error EndError(net::EndReason why, int error) {
    switch (why) {
        case net::EndReason::SendError: return SocketError("sendto error : %d", error);
        case net::EndReason::ReceiveError: return SocketError("recvfrom error : %d", error);
        case net::EndReason::Stopped: return MakeError(ErrorKind::Stopped);
        case net::EndReason::Silence:
        case net::EndReason::Handled: break;
    }
    return MakeError(ErrorKind::NoAnswer);
}

int JudgeSearchAnswer(Generation pass, SearchRows& rows, const ConfigFrame& reply) {
    // A search answer whose signature belongs to no known generation also differs from pass, and
    // is noted here too.
    if (proto::IsSearchAnswer(reply) && proto::GenerationOfSignature(reply.bytes()) != pass) {
        rows.NoteUnreadable(proto::FormatMac(reply.targetMac()));
        return net::kKeepListening;
    }
    auto row =
        pass == Generation::Current ? proto::DecodeCurrentSearchAnswer(reply) : proto::DecodeLegacySearchAnswer(reply);
    if (!row) return pass == Generation::Current ? net::kKeepListening : net::kEndNow;
    return rows.Offer(std::move(*row)) ? net::kHandled : net::kSeenBefore;
}

ReadStep JudgeRead(const ConfigFrame& request, Generation g, const ConfigFrame& reply) {
    ReadStep step;
    switch (proto::JudgeReadReply(request, reply, g)) {
        case proto::ReadVerdict::NotMine: step.result = net::kKeepListening; return step;
        case proto::ReadVerdict::OtherGeneration:
            step.result = net::kEndNow;
            step.error = MakeError(ErrorKind::OtherGeneration);
            return step;
        case proto::ReadVerdict::WrongLength:
            step.result = net::kEndNow;
            step.error = MakeError(ErrorKind::WrongLength);
            return step;
        case proto::ReadVerdict::Ok: break;
    }
    step.result = net::kHandled;
    // Only an Ok verdict gets here, so the payload is decoded in the layout of the generation it
    // was judged against.
    if (g == Generation::Current)
        step.config = proto::DeviceConfig::FromPayload(reply.payload());
    else
        step.config = proto::LegacyConfig::FromPayload(reply.payload());
    return step;
}

WriteStep JudgeWrite(const ConfigFrame& request, const proto::Mac& adapterMac, const ConfigFrame& reply) {
    WriteStep step;
    switch (proto::JudgeWriteReply(request, reply, adapterMac)) {
        case proto::WriteVerdict::NotMine: step.result = net::kKeepListening; return step;
        case proto::WriteVerdict::EchoMismatch:
            step.result = net::kEndNow;
            step.error = MakeError(ErrorKind::EchoMismatch);
            return step;
        case proto::WriteVerdict::Ok: break;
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

bool ContradictsSearchRow(const ModuleConfig& config, const proto::SearchRow& row) {
    const auto [name, ip] = std::visit(
        [](const auto& c) { return std::pair<std::string, proto::Ipv4>(c.moduleName(), c.moduleIp()); }, config);
    return name != row.name || proto::FormatIpv4(ip) != row.ip;
}

namespace {
bool SameBytes(const ModuleConfig& a, const ModuleConfig& b) {
    const auto x = a.bytes(), y = b.bytes();
    // With both ends given, blocks of different lengths compare unequal instead of being read past
    // the shorter one.
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
}
}  // namespace

// Answers A, A, B give kHandled, then kSeenBefore with repeats 1, then kEndNow with strange 1, no
// config and Inconsistent.
int JudgeReadAmongMany(const ConfigFrame& request, Generation g, const ConfigFrame& reply, ManyAnswers& taken) {
    ReadStep step = JudgeRead(request, g, reply);
    if (step.result == net::kKeepListening) return step.result;
    if (taken.config) {
        // step.config is empty when the judge reported an error, so a wrong-length answer after a
        // good one also counts as a contradiction.
        if (step.config && SameBytes(*step.config, *taken.config)) {
            ++taken.repeats;
            return net::kSeenBefore;
        }
        ++taken.strange;
        taken.config.reset();
        taken.error = MakeError(ErrorKind::Inconsistent);
        return net::kEndNow;
    }
    if (step.error) {
        ++taken.strange;
        taken.error = step.error;
    }
    if (step.config) taken.config = std::move(step.config);
    return step.result;
}

int JudgeWriteAmongMany(const ConfigFrame& request, const proto::Mac& adapterMac, const ConfigFrame& reply,
                        ManyAnswers& taken) {
    const WriteStep step = JudgeWrite(request, adapterMac, reply);
    // JudgeWrite's kEndNow is replaced here, so a mismatch does not end the wait.
    if (step.error) {
        ++taken.strange;
        // Once an acknowledgement is taken, a later mismatch raises only the count and leaves the
        // success standing.
        if (taken.ack == 0) taken.error = step.error;
        return net::kKeepListening;
    }
    if (step.result == net::kHandled) {
        taken.ack = step.ack;
        // Clears an earlier mismatch: a wrong echo followed by ack 0x81 ends with no error, while
        // strange stays 1.
        taken.error.reset();
    }
    return step.result;
}

int JudgeResetAmongMany(const ConfigFrame& request, const ConfigFrame& reply, ManyAnswers& taken) {
    // Checked first because JudgeReset ends the wait on whatever it does not accept. A frame with
    // the right code that still fails there returns kEndNow and leaves ack as it was.
    if (reply.command() != proto::ReplyCode(proto::Command::FactoryReset)) return net::kKeepListening;
    const ResetStep step = JudgeReset(request, reply);
    if (step.acknowledged) taken.ack = reply.command();
    return step.result;
}

}  // namespace orb::client
