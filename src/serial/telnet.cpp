/*
 * Splits a telnet byte stream into items, frames outgoing bytes the same way, and tracks which
 * options are on at each side. Feed runs FeedToNegotiation until the input is used up; state_,
 * verb_ and sub_ live on between calls, so a sequence may be cut at any byte. Options knows
 * nothing of Decoder: the caller passes a Negotiation item's code and option to Receive, sends the
 * reply it appends, and switches the decoder's binary mode itself before feeding the bytes that
 * follow.
 */
#include "serial/telnet.h"

namespace orb::serial::telnet {

namespace {
constexpr std::uint8_t kCr = 13;

Item MakeItem(Item::Kind kind, std::uint8_t code, std::uint8_t option = 0) {
    Item it;
    it.kind = kind;
    it.code = code;
    it.option = option;
    return it;
}
}  // namespace

void Decoder::PushData(std::uint8_t b, std::vector<Item>& out) {
    if (out.empty() || out.back().kind != Item::Kind::Data) out.push_back(Item{});
    out.back().bytes.push_back(b);
}

// The loop ends because a non-empty input loses at least one byte per round: i + 1 bytes after a
// negotiation, otherwise all of them.
void Decoder::Feed(std::span<const std::uint8_t> in, std::vector<Item>& out) {
    while (!in.empty()) in = in.subspan(FeedToNegotiation(in, out));
}

std::size_t Decoder::FeedToNegotiation(std::span<const std::uint8_t> in, std::vector<Item>& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t b = in[i];
        switch (state_) {
            case State::Cr:
                // The CR itself is already in the output, so CR NUL yields 13 and CR LF yields 13
                // 10. Going back to Data first lets this byte be an IAC or another CR.
                state_ = State::Data;
                if (b == 0) break;  // CR NUL: the NUL only marks a bare CR
                [[fallthrough]];
            case State::Data:
                if (b == kIac) {
                    state_ = State::Iac;
                } else {
                    PushData(b, out);
                    if (b == kCr && !binary_) state_ = State::Cr;
                }
                break;
            case State::Iac:
                // 255 is tested first, so the kWill comparison below leaves just 251 to 254.
                if (b == kIac) {
                    PushData(b, out);
                    state_ = State::Data;
                } else if (b >= kWill) {  // WILL, WONT, DO, DONT
                    verb_ = b;
                    state_ = State::Verb;
                } else if (b == kSb) {
                    state_ = State::SbOption;
                } else {
                    out.push_back(MakeItem(Item::Kind::Command, b));
                    state_ = State::Data;
                }
                break;
            case State::Verb:
                out.push_back(MakeItem(Item::Kind::Negotiation, verb_, b));
                state_ = State::Data;
                // For 255 251 0 65 this returns 3 and leaves the 65 unread.
                return i + 1;
            case State::SbOption:
                sub_ = MakeItem(Item::Kind::Subnegotiation, 0, b);
                state_ = State::SbData;
                break;
            case State::SbData:
                if (b == kIac) {
                    state_ = State::SbIac;
                } else if (sub_.bytes.size() < kMaxSubnegotiation) {
                    sub_.bytes.push_back(b);
                } else {
                    sub_.truncated = true;
                }
                break;
            case State::SbIac:
                if (b == kIac) {
                    if (sub_.bytes.size() < kMaxSubnegotiation) {
                        sub_.bytes.push_back(b);
                    } else {
                        sub_.truncated = true;
                    }
                    state_ = State::SbData;
                    break;
                }
                // IAC SE ends it; any other command also ends a subnegotiation
                // the peer forgot to close, and is then taken as itself.
                out.push_back(std::move(sub_));
                sub_ = Item{};
                state_ = State::Data;
                if (b != kSe) {
                    state_ = State::Iac;
                    // If the IAC ended the previous slice, i is 0 and wraps around; the loop's ++i
                    // brings it back to 0. After 255 250 44 1 255, a 251 closes the body {1} and
                    // then starts a WILL.
                    --i;  // the same byte again, as the command after IAC
                }
                break;
        }
    }
    return in.size();
}

void AppendData(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data, bool binary) {
    out.reserve(out.size() + data.size() + data.size() / 64 + 1);
    for (std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
        // The next byte is not looked at: 13 10 goes out as 13 0 10, which Decoder turns back into
        // 13 10.
        if (b == kCr && !binary) out.push_back(0);
    }
}

void AppendNegotiation(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option, std::span<const std::uint8_t> body) {
    out.insert(out.end(), {kIac, kSb, option});
    for (std::uint8_t b : body) {
        out.push_back(b);
        if (b == kIac) out.push_back(kIac);
    }
    out.insert(out.end(), {kIac, kSe});
}

Options::Options(std::span<const std::uint8_t> localAllowed, std::span<const std::uint8_t> remoteAllowed) {
    for (std::uint8_t o : localAllowed) localAllowed_[o] = true;
    for (std::uint8_t o : remoteAllowed) remoteAllowed_[o] = true;
}

// WantYes marks the request as pending, so the peer's DO or DONT is taken as its answer and gets
// no reply.
void Options::RequestLocal(std::uint8_t option, std::vector<std::uint8_t>& out) {
    if (local_[option] != Q::No) return;
    local_[option] = Q::WantYes;
    AppendNegotiation(out, kWill, option);
}

void Options::RequestRemote(std::uint8_t option, std::vector<std::uint8_t>& out) {
    if (remote_[option] != Q::No) return;
    remote_[option] = Q::WantYes;
    AppendNegotiation(out, kDo, option);
}

// The verb must be one of the four; any other value would be handled as DONT. A reply goes out
// just when the peer's word changes the state or asks for something refused, so two sides cannot
// keep answering each other.
void Options::Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out) {
    // WILL/WONT speak of the peer's side (answered DO/DONT), DO/DONT of ours
    // (answered WILL/WONT).
    const bool remote = verb == kWill || verb == kWont;
    const bool enable = verb == kWill || verb == kDo;
    Q& q = remote ? remote_[option] : local_[option];
    const bool allowed = remote ? remoteAllowed_[option] : localAllowed_[option];
    const std::uint8_t yes = remote ? kDo : kWill;
    const std::uint8_t no = remote ? kDont : kWont;
    switch (q) {
        case Q::No:
            if (!enable) break;
            if (allowed) {
                q = Q::Yes;
                AppendNegotiation(out, yes, option);
            } else {
                AppendNegotiation(out, no, option);
            }
            break;
        case Q::Yes:
            if (enable) break;
            q = Q::No;
            AppendNegotiation(out, no, option);
            break;
        case Q::WantNo: q = Q::No; break;
        // The peer's word settles our own request: after RequestRemote(0) sent DO 0, WILL 0 gives
        // Yes and WONT 0 gives No, both in silence.
        case Q::WantYes: q = enable ? Q::Yes : Q::No; break;
    }
}

}  // namespace orb::serial::telnet
