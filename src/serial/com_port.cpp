#include "serial/com_port.h"

#include <array>

namespace orb::serial {

namespace {

using namespace comport;

constexpr std::array<std::uint8_t, 2> kLocalOptions{telnet::kOptBinary, telnet::kOptSga};
constexpr std::array<std::uint8_t, 3> kRemoteOptions{telnet::kOptBinary, telnet::kOptSga, telnet::kOptComPort};

// SET-PARITY values: 1 NONE, 2 ODD, 3 EVEN, 4 MARK, 5 SPACE.
constexpr std::array<std::uint8_t, 5> kParityOfValue{
    static_cast<std::uint8_t>(proto::Parity::None), static_cast<std::uint8_t>(proto::Parity::Odd),
    static_cast<std::uint8_t>(proto::Parity::Even), static_cast<std::uint8_t>(proto::Parity::Mark),
    static_cast<std::uint8_t>(proto::Parity::Space)};

std::uint8_t ParityValue(std::uint8_t p) {
    for (std::size_t i = 0; i < kParityOfValue.size(); ++i) {
        if (kParityOfValue[i] == p) return static_cast<std::uint8_t>(i + 1);
    }
    return 1;
}

// SET-CONTROL values.
constexpr std::uint8_t kFlowRequest = 0, kFlowNone = 1, kFlowHardware = 3;
constexpr std::uint8_t kBreakRequest = 4, kBreakOn = 5, kBreakOff = 6;
constexpr std::uint8_t kDtrRequest = 7, kDtrOn = 8, kDtrOff = 9;
constexpr std::uint8_t kRtsRequest = 10, kRtsOn = 11, kRtsOff = 12;
constexpr std::uint8_t kInFlowRequest = 13, kInFlowNone = 14, kInFlowLast = 19;

}  // namespace

ComPortServer::ComPortServer(ComPortHost& host, std::string signature)
    : host_(host), signature_(std::move(signature)), options_(kLocalOptions, kRemoteOptions) {}

std::vector<std::uint8_t> ComPortServer::Greeting() {
    std::vector<std::uint8_t> out;
    options_.RequestLocal(telnet::kOptBinary, out);
    options_.RequestRemote(telnet::kOptBinary, out);
    options_.RequestLocal(telnet::kOptSga, out);
    options_.RequestRemote(telnet::kOptSga, out);
    options_.RequestRemote(telnet::kOptComPort, out);
    return out;
}

void ComPortServer::FromClient(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& reply) {
    // A negotiation can switch BINARY: the bytes after it are decoded in the
    // mode it leaves, however the stream was cut into segments.
    while (!in.empty()) {
        items_.clear();
        in = in.subspan(decoder_.FeedToNegotiation(in, items_));
        Handle(reply);
    }
}

void ComPortServer::Handle(std::vector<std::uint8_t>& reply) {
    for (const telnet::Item& item : items_) {
        switch (item.kind) {
            case telnet::Item::Kind::Data: host_.Data(item.bytes); break;
            case telnet::Item::Kind::Negotiation: {
                const bool before = ComPortEnabled();
                options_.Receive(item.code, item.option, reply);
                if (!before && ComPortEnabled()) AnnounceModemState(reply);
                decoder_.SetBinary(options_.Remote(telnet::kOptBinary));
                break;
            }
            case telnet::Item::Kind::Subnegotiation:
                // A command cut short by the size limit is no command.
                if (item.option == telnet::kOptComPort && !item.bytes.empty() && !item.truncated) {
                    // A client that took our DO as the answer to its own WILL
                    // (pyserial, when they cross) never sends WILL: its first
                    // command shows it uses the option.
                    if (!ComPortEnabled()) {
                        commandSeen_ = true;
                        AnnounceModemState(reply);
                    }
                    Command(item.bytes[0], std::span(item.bytes).subspan(1), reply);
                }
                break;
            case telnet::Item::Kind::Command: break;  // NOP, AYT, BRK...: nothing a serial line can do
        }
    }
}

void ComPortServer::ToClient(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) const {
    telnet::AppendData(out, data, options_.Local(telnet::kOptBinary));
}

void ComPortServer::AnnounceModemState(std::vector<std::uint8_t>& out) const {
    // The modem state at once, so a client reads the carrier (CD) without
    // waiting for its first change.
    const std::uint8_t state = ModemState() & modemMask_;
    Answer(kNotifyModemState, std::span(&state, 1), out);
}

void ComPortServer::SetCarrier(bool on, std::vector<std::uint8_t>& out) {
    if (on == carrier_) return;
    carrier_ = on;
    const std::uint8_t state = static_cast<std::uint8_t>((ModemState() | kModemDeltaCd) & modemMask_);
    if (ComPortEnabled() && (state & (kModemCd | kModemDeltaCd)) != 0) {
        Answer(kNotifyModemState, std::span(&state, 1), out);
    }
}

void ComPortServer::Answer(std::uint8_t code, std::span<const std::uint8_t> value,
                           std::vector<std::uint8_t>& reply) const {
    std::vector<std::uint8_t> body;
    body.reserve(value.size() + 1);
    body.push_back(static_cast<std::uint8_t>(code + kServerOffset));
    body.insert(body.end(), value.begin(), value.end());
    telnet::AppendSubnegotiation(reply, telnet::kOptComPort, body);
}

std::uint8_t ComPortServer::Control(std::uint8_t request) {
    // The module's serial side has no flow control, break or modem lines
    // that the network can reach: flow control stays none and break off.
    // DTR and RTS are kept as asked (clients set them on opening and fail
    // when refused) but drive nothing.
    switch (request) {
        case kFlowRequest:
        case kFlowNone:
        case 2:
        case kFlowHardware: return kFlowNone;
        case kBreakRequest:
        case kBreakOn:
        case kBreakOff: return kBreakOff;
        case kDtrOn: dtr_ = true; return kDtrOn;
        case kDtrOff: dtr_ = false; return kDtrOff;
        case kDtrRequest: return dtr_ ? kDtrOn : kDtrOff;
        case kRtsOn: rts_ = true; return kRtsOn;
        case kRtsOff: rts_ = false; return kRtsOff;
        case kRtsRequest: return rts_ ? kRtsOn : kRtsOff;
        default:
            if (request >= kInFlowRequest && request <= kInFlowLast) return kInFlowNone;
            return kFlowNone;
    }
}

void ComPortServer::Command(std::uint8_t code, std::span<const std::uint8_t> body, std::vector<std::uint8_t>& reply) {
    const std::uint8_t first = body.empty() ? 0 : body[0];
    switch (code) {
        case kSignature: {
            // An empty signature asks for ours; a client's own is only news.
            if (body.empty()) {
                const auto* text = reinterpret_cast<const std::uint8_t*>(signature_.data());
                Answer(kSignature, std::span(text, signature_.size()), reply);
            }
            return;
        }
        case kSetBaudRate: {
            Framing f = host_.CurrentFraming();
            if (body.size() >= 4) {
                const std::uint32_t wanted = (std::uint32_t{body[0]} << 24) | (std::uint32_t{body[1]} << 16) |
                                             (std::uint32_t{body[2]} << 8) | body[3];
                if (wanted != 0) {
                    Framing w = f;
                    w.baudRate = wanted;
                    f = host_.ApplyFraming(w);
                }
            }
            const std::array<std::uint8_t, 4> value{
                static_cast<std::uint8_t>(f.baudRate >> 24), static_cast<std::uint8_t>(f.baudRate >> 16),
                static_cast<std::uint8_t>(f.baudRate >> 8), static_cast<std::uint8_t>(f.baudRate)};
            Answer(code, value, reply);
            return;
        }
        case kSetDataSize: {
            Framing f = host_.CurrentFraming();
            if (first >= 5 && first <= 8) {
                Framing w = f;
                w.dataBits = first;
                f = host_.ApplyFraming(w);
            }
            Answer(code, std::span(&f.dataBits, 1), reply);
            return;
        }
        case kSetParity: {
            Framing f = host_.CurrentFraming();
            if (first >= 1 && first <= kParityOfValue.size()) {
                Framing w = f;
                w.parity = kParityOfValue[first - 1];
                f = host_.ApplyFraming(w);
            }
            const std::uint8_t value = ParityValue(f.parity);
            Answer(code, std::span(&value, 1), reply);
            return;
        }
        case kSetStopSize: {
            // 1 and 2 stop bits; 1.5 (value 3) is not among the module's.
            Framing f = host_.CurrentFraming();
            if (first == 1 || first == 2) {
                Framing w = f;
                w.stopBits = first;
                f = host_.ApplyFraming(w);
            }
            Answer(code, std::span(&f.stopBits, 1), reply);
            return;
        }
        case kSetControl: {
            const std::uint8_t value = Control(first);
            Answer(code, std::span(&value, 1), reply);
            return;
        }
        case kNotifyLineState: {
            const std::uint8_t value = 0;  // no line errors reach the network
            Answer(code, std::span(&value, 1), reply);
            return;
        }
        case kNotifyModemState: {
            const std::uint8_t value = ModemState() & modemMask_;
            Answer(code, std::span(&value, 1), reply);
            return;
        }
        case kFlowControlSuspend: suspended_ = true; return;
        case kFlowControlResume: suspended_ = false; return;
        case kSetLineStateMask:
            lineMask_ = first;
            Answer(code, std::span(&lineMask_, 1), reply);
            return;
        case kSetModemStateMask:
            modemMask_ = first;
            Answer(code, std::span(&modemMask_, 1), reply);
            return;
        case kPurgeData:
            if (first >= 1 && first <= 3) host_.Purge(first != 2, first != 1);
            Answer(code, std::span(&first, 1), reply);
            return;
        default: return;  // not a COM port command: no answer is defined
    }
}

}  // namespace orb::serial
