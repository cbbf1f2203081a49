// The field table: every field of both generations by group, name, kind and
// place, and lookups by dotted name.
#include "config/fields.h"

#include <algorithm>
#include <string>

#include "config/write_rules.h"

namespace orb::config {

namespace {

using proto::kBaudRates;
// Largest values of one, two and four bytes, for number fields that accept whatever their width
// can hold.
constexpr std::uint32_t kU8 = 0xFF;
constexpr std::uint32_t kU16 = 0xFFFF;
constexpr std::uint32_t kU32 = 0xFFFFFFFF;

// ---- the table ---------------------------------------------------------

constexpr Field Bool(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off) {
    // These helpers each fill in the members their kind uses and leave the others at their
    // defaults. Being constexpr, they let the whole table be built and checked at compile time.
    return Field{.group = g, .key = k, .generation = gen, .kind = FieldKind::Bool, .offset = off, .width = 1};
}
// Both limits are inclusive. They should fit into width bytes, because SetValue checks a number
// against them and then WriteUInt cuts it to the width.
constexpr Field UInt(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off, std::size_t width,
                     std::uint32_t lo, std::uint32_t hi) {
    return Field{.group = g,
                 .key = k,
                 .generation = gen,
                 .kind = FieldKind::UInt,
                 .offset = off,
                 .width = width,
                 .minValue = lo,
                 .maxValue = hi};
}
// What the module reports about itself: a full byte with no narrower range, marked so that
// SetValue can refuse a different value.
constexpr Field Identity(std::string_view k, std::size_t off) {
    Field f = UInt("identity", k, proto::Generation::Current, off, 1, 0, kU8);
    f.readOnly = true;
    return f;
}
constexpr Field Ip(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off) {
    return Field{.group = g, .key = k, .generation = gen, .kind = FieldKind::Ipv4, .offset = off, .width = 4};
}
// The terminated flag decides which of the two text writers SetValue uses for the field.
constexpr Field Text(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off, std::size_t width,
                     bool terminated) {
    return Field{.group = g,
                 .key = k,
                 .generation = gen,
                 .kind = FieldKind::Text,
                 .offset = off,
                 .width = width,
                 .terminated = terminated};
}
// Names are listed by stored byte, starting at 0. The field keeps only a view of them, so the
// array behind it must live as long as the table.
constexpr Field Choice(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off,
                       std::span<const std::string_view> names) {
    return Field{.group = g,
                 .key = k,
                 .generation = gen,
                 .kind = FieldKind::Choice,
                 .offset = off,
                 .width = 1,
                 .choices = names};
}
// Carries no range: SetValue checks the number against kBaudRates instead.
constexpr Field Baud(std::string_view g, std::string_view k, proto::Generation gen, std::size_t off) {
    return Field{.group = g, .key = k, .generation = gen, .kind = FieldKind::Baud, .offset = off, .width = 4};
}

// Joins arrays of fields into one whose size is the sum of theirs, worked out at compile time. The
// fold over the comma runs from left to right and moves the write position on after each part, so
// the parts keep their order.
template <std::size_t... N>
constexpr auto Join(const std::array<Field, N>&... parts) {
    std::array<Field, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return out;
}

// Built by a lambda that is called at once, so that the MAC and the password can be set up as
// variables first: their flags have no parameter in the helpers. The offset names are brought in
// inside the lambda because the legacy layout uses the same ones, such as kModuleName, for other
// places.
constexpr auto kCurrentBasic = [] {
    using namespace proto::block_offset;
    constexpr auto C = proto::Generation::Current;
    Field mac{.group = "", .key = "mac", .generation = C, .kind = FieldKind::Mac, .offset = kModuleMac, .width = 6};
    mac.readOnly = true;
    Field password = Text("login", "password", C, kLoginPassword, 8, false);
    password.secret = true;
    // The size is written by hand. One entry too many does not compile, but one too few leaves a
    // blank field without a key at the end, so change the number together with the list.
    return std::array<Field, 16>{{
        Text("", "name", C, kModuleName, proto::kModuleNameField.width, true),
        mac,
        Ip("", "ip", C, kModuleIp),
        Ip("", "mask", C, kSubnetMask),
        Ip("", "gateway", C, kGateway),
        Bool("", "dhcp", C, kDhcpEnabled),
        Bool("", "serialNegotiation", C, kSerialNegotiation),
        Identity("deviceType", kDeviceType),
        Identity("deviceSubType", kDeviceSubType),
        Identity("serialNumber", kSerialNumber),
        Identity("hardwareVersion", kHardwareVersion),
        Identity("softwareVersion", kSoftwareVersion),
        Bool("login", "enabled", C, kLoginEnabled),
        Text("login", "user", C, kLoginUser, 8, false),
        password,
        // The window's "enable port 2" switch is the portEnabled byte of record 0.
        Bool("", "port2Enabled", C, proto::PortOffset(0) + proto::port_offset::kPortEnabled),
    }};
}();

// "port1" is record 1 and "port2" record 0, as the window titles them.
constexpr std::array<Field, 16> PortFields(std::string_view group, std::size_t record) {
    using namespace proto::port_offset;
    constexpr auto C = proto::Generation::Current;
    // Start of the record inside the whole block. The field offsets count from the record's start
    // and are added to it, so one list serves both ports.
    const std::size_t b = proto::PortOffset(record);
    return {{
        Choice(group, "mode", C, b + kNetMode, kModeNames),
        UInt(group, "localPort", C, b + kLocalPort, 2, 0, kU16),
        Bool(group, "randomLocalPort", C, b + kRandomLocalPort),
        Bool(group, "useDomain", C, b + kUseDomain),
        Ip(group, "destIp", C, b + kDestIp),
        Text(group, "destDomain", C, b + kDomainName, proto::kDomainNameField.width, true),
        UInt(group, "destPort", C, b + kDestPort, 2, 0, kU16),
        Baud(group, "baudRate", C, b + kBaudRate),
        UInt(group, "dataBits", C, b + kDataBits, 1, 5, 8),
        UInt(group, "stopBits", C, b + kStopBits, 1, 1, 2),
        Choice(group, "parity", C, b + kParity, kParityNames),
        Bool(group, "closeOnLinkLoss", C, b + kCloseOnLinkLoss),
        // The window's hint says at most 1024, but it stores any 32-bit number.
        UInt(group, "packLength", C, b + kPackLength, 4, 0, kU32),
        UInt(group, "packTimeout", C, b + kPackTimeout, 4, 0, kU32),
        UInt(group, "retryCount", C, b + kRetryCount, 1, 0, kU8),
        Bool(group, "clearOnConnect", C, b + kClearOnConnect),
    }};
}

// Gives 16 + 16 + 16 = 48 fields. This order is what callers of Fields see and the order in which
// Diff reports. It does not follow the offsets, as port1 is record 1 and still comes before port2.
constexpr auto kCurrentFields = Join(kCurrentBasic, PortFields("port1", 1), PortFields("port2", 0));

constexpr auto kLegacyFields = [] {
    using namespace proto::legacy_offset;
    constexpr auto L = proto::Generation::Legacy;
    return std::array<Field, 15>{{
        Text("", "name", L, kModuleName, proto::kLegacyNameField.width, true),
        Ip("", "ip", L, kModuleIp),
        Ip("", "mask", L, kSubnetMask),
        Ip("", "gateway", L, kGateway),
        Choice("", "mode", L, kNetMode, kModeNames),
        UInt("", "localPort", L, kLocalPort, 2, 0, kU16),
        Ip("", "destIp", L, kDestIp),
        UInt("", "destPort", L, kDestPort, 2, 0, kU16),
        Baud("", "baudRate", L, kBaudRate),
        UInt("", "dataBits", L, kDataBits, 1, 5, 8),
        UInt("", "stopBits", L, kStopBits, 1, 1, 2),
        Choice("", "parity", L, kParity, kParityNames),
        UInt("", "packTimeout", L, kPackTimeout, 4, 0, kU32),
        UInt("", "retryCount", L, kRetryCount, 1, 0, kU8),
        Bool("", "clearOnConnect", L, kClearOnConnect),
    }};
}();

// Other code cuts a field's bytes out of the block and indexes by offset without checking again,
// so this is where the bounds are enforced. Each table is held against the size of its own layout.
// Overlapping fields are not detected.
constexpr bool InsideLayouts() {
    for (const Field& f : kCurrentFields) {
        // The sum is the position just after the field, so a field that ends exactly at the end of
        // the block is allowed.
        if (f.offset + f.width > proto::kDeviceConfigSize) return false;
    }
    for (const Field& f : kLegacyFields) {
        if (f.offset + f.width > proto::kLegacyConfigSize) return false;
    }
    return true;
}
// Makes a wrong offset or width a build error and not a bad read at run time.
static_assert(InsideLayouts(), "every field lies inside its block or record");

template <typename List>
std::string JoinList(const List& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ", ";
        // Numbers need to_string while names can be appended directly, and only the branch that
        // fits the item type is compiled. The decay removes the const and the reference that auto&
        // adds, without which the test would be false for numbers as well.
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(item)>>) {
            out += std::to_string(item);
        } else {
            out += item;
        }
    }
    return out;
}

}  // namespace

// ---- table access ----------------------------------------------------------

std::string Field::name() const {
    // Without a group there is no dot, so "ip" stays "ip", and FindField can take the result apart
    // again.
    if (group.empty()) return std::string(key);
    std::string out(group);
    out += '.';
    out += key;
    return out;
}

// The span covers a constant table, so it and the pointers that FindField takes from it stay valid
// for the whole run.
std::span<const Field> Fields(proto::Generation g) {
    if (g == proto::Generation::Current) return kCurrentFields;
    return kLegacyFields;
}

const Field* FindField(proto::Generation g, std::string_view name) {
    std::string_view group;
    std::string_view key = name;
    // Splits at the first dot: "port1.baudRate" becomes group "port1" and key "baudRate", while
    // "ip" leaves the group empty and so matches only fields without one. Upper and lower case
    // have to match exactly.
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        group = name.substr(0, dot);
        key = name.substr(dot + 1);
    }
    for (const Field& f : Fields(g)) {
        if (f.group == group && f.key == key) return &f;
    }
    return nullptr;
}

std::string UnknownFieldMessage(proto::Generation g, std::string_view name) {
    std::string out = "unknown field \"" + std::string(name) + "\"";
    const proto::Generation other =
        g == proto::Generation::Current ? proto::Generation::Legacy : proto::Generation::Current;
    // Helps with a name from the wrong generation: "port1.mode" asked of a legacy module gets the
    // hint, a misspelt name does not.
    if (FindField(other, name) != nullptr)
        out += " (only " + std::string(proto::GenerationName(other)) + " modules have it)";
    return out;
}

bool IsGroup(proto::Generation g, std::string_view group) {
    // Needed because fields without a group store an empty one, which the search below would find.
    // For a legacy module the answer is therefore false for every name.
    if (group.empty()) return false;
    const auto fields = Fields(g);
    return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.group == group; });
}

// The wording is built into sentences by SetValue and NotAllowed, after "expected", "is not", "is
// outside" or "is not one of", so it has to read well behind those.
std::string DescribeValues(const Field& f) {
    switch (f.kind) {
        case FieldKind::Bool: return "true, false";
        case FieldKind::UInt: return std::to_string(f.minValue) + "-" + std::to_string(f.maxValue);
        case FieldKind::Ipv4: return "an IPv4 address such as 192.168.1.10";
        case FieldKind::Mac: return "a MAC address such as 00:1A:2B:3C:4D:5E";
        // Uses the same limit as the refusal in SetValue, so the help and the error name the same
        // number.
        case FieldKind::Text: return "a text of at most " + std::to_string(TypedTextRoom(f.width)) + " bytes";
        case FieldKind::Choice: return JoinList(f.choices);
        case FieldKind::Baud: return JoinList(kBaudRates);
    }
    return {};
}

}  // namespace orb::config
