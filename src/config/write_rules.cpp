/*
 * Decides whether configuration values may be written and words each refusal as a field, a reason
 * and a text. ChangeProblem and TypedChangeProblem try one value in a blank configuration, before
 * a module is needed. WriteProblems judges a finished configuration and adds the subnet,
 * destination and text-length checks, which need several fields or the module's present bytes.
 * Both paths share the address rules, and the scopes of kWriteScopes limit which fields a write
 * stores. No state is kept; nullopt or an empty list means no objection.
 */
#include "config/write_rules.h"

#include <algorithm>
#include <bit>

#include "config/text_codec.h"
#include "protocol/search_answer.h"

namespace orb::config {

namespace {

std::uint32_t AsNumber(const proto::Ipv4& a) {
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
}

proto::Ipv4 AsAddress(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

proto::Ipv4 AddressAt(const proto::ModuleConfig& config, const Field& field) {
    proto::Ipv4 a{};
    const auto b = config.bytes().subspan(field.offset, 4);
    std::copy(b.begin(), b.end(), a.begin());
    return a;
}

}  // namespace

// ---- refusals as values ------------------------------------------------------------------

const char* RefusalReasonName(RefusalReason reason) {
    switch (reason) {
        case RefusalReason::Value: return "value";
        case RefusalReason::Address: return "address";
        case RefusalReason::TooLong: return "too_long";
        case RefusalReason::Scope: return "scope";
        case RefusalReason::ReadOnly: return "read_only";
        case RefusalReason::UnknownField: return "unknown_field";
    }
    return "value";
}

std::vector<std::string> ProblemLines(const std::vector<Problem>& problems) {
    std::vector<std::string> out;
    for (const Problem& p : problems) out.push_back(p.text);
    return out;
}

std::string JoinProblems(const std::vector<Problem>& problems) {
    std::string all;
    for (const Problem& p : problems) all += (all.empty() ? "" : "\n") + p.text;
    return all;
}

// ---- write ranges --------------------------------------------------------------------

const WriteScope& WriteAllScope() { return kWriteScopes[0]; }

const WriteScope* FindWriteScope(std::string_view name) {
    const auto it =
        std::find_if(kWriteScopes.begin(), kWriteScopes.end(), [&](const WriteScope& s) { return s.name == name; });
    return it == kWriteScopes.end() ? nullptr : &*it;
}

const WriteScope* WriteScopeOfCommand(std::uint8_t command) {
    const auto it = std::find_if(kWriteScopes.begin(), kWriteScopes.end(),
                                 [&](const WriteScope& s) { return s.command == command; });
    return it == kWriteScopes.end() ? nullptr : &*it;
}

std::string WriteScopeNames() {
    std::string out;
    for (const WriteScope& s : kWriteScopes) {
        if (!out.empty()) out += ", ";
        out += s.name;
    }
    return out;
}

bool ScopeCarries(const WriteScope& scope, const Field& field) {
    // Legacy fields pass under any scope, as that generation has no partial write; a current field
    // is compared with the scope's byte range.
    if (field.generation == proto::Generation::Legacy) return true;
    return scope.Carries(field.offset, field.width);
}

std::string OutsideScopeMessage(const WriteScope& scope, std::string_view named) {
    return "not written by " + std::string(named) + " " + std::string(scope.name) + " (it writes bytes " +
           std::to_string(scope.first) + "-" + std::to_string(scope.last) + " of the block)";
}

std::vector<Problem> OutsideScope(const std::vector<Change>& changes, proto::Generation g, const WriteScope& scope,
                                  std::string_view named) {
    std::vector<Problem> refusals;
    for (const Change& c : changes) {
        bool carried = false;
        // A change carries a field's name or the form "raw[N]". For "raw[17]", std::stoul reads
        // "17]" up to the bracket and byte 17 alone is tested; digits must follow the opening
        // bracket, as std::stoul throws without them. A name that is neither is refused as not
        // carried.
        if (const Field* f = FindField(g, c.field)) {
            carried = ScopeCarries(scope, *f);
        } else if (c.field.rfind("raw[", 0) == 0) {
            carried = g == proto::Generation::Legacy || scope.Carries(std::stoul(c.field.substr(4)), 1);
        }
        if (!carried)
            refusals.push_back({c.field, RefusalReason::Scope, c.field + ": " + OutsideScopeMessage(scope, named)});
    }
    return refusals;
}

// ---- addresses ------------------------------------------------------------------------

std::optional<std::string> AddressAloneProblem(AddressRole role, const proto::Ipv4& a) {
    // The modules refuse an address that starts with 0, whatever its role.
    if (a[0] == 0) return "the first number must not be 0";
    switch (role) {
        case AddressRole::Mask: {
            const std::uint32_t hosts = ~AsNumber(a);
            if ((hosts & (hosts + 1)) != 0)
                return "not a subnet mask (its 1 bits must come first, as in 255.255.255.0)";
            return std::nullopt;
        }
        case AddressRole::Ip:
            if (a[0] == 127) return "a loopback address, not a module's";
            if (AsNumber(a) == 0xFFFFFFFFu) return "the broadcast address, not a module's";
            if (a[0] >= 224 && a[0] <= 239) return "a multicast address, not a module's";
            if (a[0] >= 240) return "a reserved address, not a module's";
            return std::nullopt;
        case AddressRole::Gateway: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AddressRole> AddressRoleOf(const Field& field) {
    // A field inside a group, such as port1.destIp, is a destination and has no role here, so the
    // rules for the module's own addresses do not touch it.
    if (field.kind != FieldKind::Ipv4 || !field.group.empty()) return std::nullopt;
    if (field.key == "ip") return AddressRole::Ip;
    if (field.key == "mask") return AddressRole::Mask;
    if (field.key == "gateway") return AddressRole::Gateway;
    return std::nullopt;
}

std::vector<Problem> AddressProblems(const proto::ModuleConfig& config) {
    std::vector<Problem> problems;
    // The three pointers are used below without a null test, so both generations' field tables
    // must have these names as top-level IPv4 fields.
    const Field* ip = FindField(config.generation(), "ip");
    const Field* mask = FindField(config.generation(), "mask");
    const Field* gateway = FindField(config.generation(), "gateway");
    // A bad gateway leaves this true, since the subnet check uses the address and mask alone.
    bool ipAndMaskSound = true;
    for (const Field* f : {ip, mask, gateway}) {
        const proto::Ipv4 a = AddressAt(config, *f);
        if (auto why = AddressAloneProblem(*AddressRoleOf(*f), a)) {
            problems.push_back(
                {f->name(), RefusalReason::Address, f->name() + ": " + proto::FormatIpv4(a) + ": " + *why});
            if (f != gateway) ipAndMaskSound = false;
        }
    }
    if (!ipAndMaskSound) return problems;

    // A host address of its own subnet. A /31 or /32 has no network or
    // broadcast address to avoid.
    const std::uint32_t m = AsNumber(AddressAt(config, *mask));
    const std::uint32_t a = AsNumber(AddressAt(config, *ip));
    const int prefix = std::popcount(m);
    if (prefix <= 30) {
        const std::string subnet = proto::FormatIpv4(AsAddress(a & m)) + "/" + std::to_string(prefix);
        const std::string shown = ip->name() + ": " + proto::FormatIpv4(AsAddress(a)) + ": ";
        const auto refuse = [&](const std::string& why) {
            // Put in front, so that the address's refusal comes before one for the gateway.
            problems.insert(problems.begin(), {ip->name(), RefusalReason::Address, shown + why + subnet});
        };
        if ((a & ~m) == 0) refuse("the network address of its subnet ");
        if ((a & ~m) == ~m) refuse("the broadcast address of its subnet ");
    }
    return problems;
}

// ---- a client mode's destination -------------------------------------------------------

std::optional<std::string> DestinationProblem(proto::NetMode mode, const proto::Ipv4& dest, const proto::Ipv4& moduleIp,
                                              const proto::Ipv4& mask) {
    if (mode != proto::NetMode::TcpClient && mode != proto::NetMode::UdpClient) return std::nullopt;
    if (AsNumber(dest) == 0) return "no host has the address 0.0.0.0";
    if (dest[0] == 127 && moduleIp[0] != 127) return "a loopback address: the module would reach itself, never a host";
    // A UDP client may send to a broadcast address; the tests below are for TCP, which has no
    // broadcast.
    if (mode != proto::NetMode::TcpClient) return std::nullopt;
    if (AsNumber(dest) == 0xFFFFFFFFu) return "the broadcast address: a TCP connection reaches no host";
    const std::uint32_t m = AsNumber(mask);
    if (std::popcount(m) <= 30 && (AsNumber(dest) & ~m) == ~m && (AsNumber(dest) & m) == (AsNumber(moduleIp) & m))
        return "the broadcast address of the module's subnet: a TCP connection reaches no host";
    return std::nullopt;
}

std::vector<Problem> DestinationProblems(const proto::ModuleConfig& config, const WriteScope& scope) {
    std::vector<Problem> problems;
    const auto judge = [&](std::string_view name, std::uint8_t mode, const proto::Ipv4& dest, const proto::Ipv4& ip,
                           const proto::Ipv4& mask) {
        const Field* f = FindField(config.generation(), name);
        // The mode arrives as a plain byte, so values above 3 are left unjudged before the cast to
        // the enum. A destination that the scope does not store raises no refusal either.
        if (f == nullptr || !ScopeCarries(scope, *f) || mode > 3) return;
        if (auto why = DestinationProblem(static_cast<proto::NetMode>(mode), dest, ip, mask))
            problems.push_back(
                {f->name(), RefusalReason::Value, f->name() + ": " + proto::FormatIpv4(dest) + ": " + *why});
    };
    if (const proto::LegacyConfig* r = config.legacy()) {
        judge("destIp", r->netMode(), r->destIp(), r->moduleIp(), r->subnetMask());
    } else if (const proto::DeviceConfig* c = config.current()) {
        for (int port : {1, 2}) {
            const proto::PortConfigView p = c->port(port == 1 ? 1 : 0);  // "port1" is record 1
            // With a domain name in use the address is not the target, and a disabled port 2 is
            // passed over; port 1 is judged without asking whether it is enabled.
            if (p.useDomain() || (port == 2 && !p.portEnabled())) continue;
            judge("port" + std::to_string(port) + ".destIp", p.netMode(), p.destIp(), c->moduleIp(), c->subnetMask());
        }
    }
    return problems;
}

// ---- one field's change ------------------------------------------------------------------

namespace {

// Whether `text` is more than a person may type into the field.
bool TextTooLong(const Field& f, std::string_view text) {
    if (f.kind != FieldKind::Text) return false;
    // Text that cannot be encoded does not count as too long, so its refusal keeps the reason
    // Value. The false tells TextFits that this is new text, not what the module already holds.
    const auto encoded = EncodeModuleText(text);
    return encoded && !TextFits(f.width, encoded->size(), false);
}

// `setOnBlank` stores the change's value in a blank configuration of the
// field's generation, read-only fields included; `text` is the value when
// it is a text.
template <typename SetOnBlank>
std::optional<Problem> ChangeProblemWith(std::string_view name, const ChangeRules& rules,
                                         const std::optional<std::string_view>& text, SetOnBlank setOnBlank) {
    // One generation accepting the value is enough. If none does, the refusal returned is that of
    // the first generation asked that knows the field, the current one coming first.
    std::optional<Problem> firstRefusal;
    bool known = false;
    const std::string field(name);
    for (proto::Generation g : {proto::Generation::Current, proto::Generation::Legacy}) {
        if (rules.generation && *rules.generation != g) continue;
        const Field* f = FindField(g, name);
        if (f == nullptr) continue;
        known = true;
        // Either of these two refusals ends the search at once, without asking the other
        // generation. When no scope is given, they and the address rules further down are skipped.
        if (rules.scope != nullptr) {
            if (f->readOnly) return Problem{field, RefusalReason::ReadOnly, "read-only, reported by the module"};
            if (!ScopeCarries(*rules.scope, *f))
                return Problem{field, RefusalReason::Scope, OutsideScopeMessage(*rules.scope)};
        }
        // In a blank configuration the value is judged alone, with the module's other settings
        // playing no part.
        proto::ModuleConfig blank = proto::ModuleConfig::Blank(g);
        Status st = setOnBlank(blank, *f);
        // The module's own addresses are refused as addresses, however their value is wrong.
        RefusalReason reason = AddressRoleOf(*f)                ? RefusalReason::Address
                               : text && TextTooLong(*f, *text) ? RefusalReason::TooLong
                                                                : RefusalReason::Value;
        // The address is read back from the blank, so this runs only after the value was stored
        // without error. It catches what is well formed but not allowed, such as a loopback
        // address for ip.
        if (st.ok() && rules.scope != nullptr) {
            if (const auto role = AddressRoleOf(*f)) {
                const proto::Ipv4 a = AddressAt(blank, *f);
                if (const auto why = AddressAloneProblem(*role, a))
                    st = InvalidError(proto::FormatIpv4(a) + ": " + *why);
            }
        }
        if (st.ok()) return std::nullopt;
        if (!firstRefusal) firstRefusal = Problem{field, reason, st.error().message};
    }
    if (!known)
        return Problem{field, RefusalReason::UnknownField,
                       UnknownFieldMessage(rules.generation.value_or(proto::Generation::Current), name)};
    return firstRefusal;
}

}  // namespace

std::optional<Problem> ChangeProblem(std::string_view field, const Json& value, const ChangeRules& rules) {
    const std::optional<std::string_view> text =
        value.is_string() ? std::optional<std::string_view>(value.get_ref<const std::string&>()) : std::nullopt;
    return ChangeProblemWith(field, rules, text, [&](proto::ModuleConfig& blank, const Field& f) {
        return SetValue(blank, f, value, ReadOnly::Write);
    });
}

std::optional<Problem> TypedChangeProblem(std::string_view field, std::string_view typed, const ChangeRules& rules) {
    return ChangeProblemWith(field, rules, typed, [&](proto::ModuleConfig& blank, const Field& f) {
        return Set(blank, f.name(), typed, ReadOnly::Write);
    });
}

// ---- a whole write -----------------------------------------------------------------------

std::vector<Problem> WriteProblems(const proto::ModuleConfig& wanted, const WriteScope& scope,
                                   const proto::ModuleConfig* module) {
    // The addresses are checked with every write command, as the window has
    // always done: the payload carries them whatever the module keeps.
    std::vector<Problem> problems = AddressProblems(wanted);
    for (Problem& p : DestinationProblems(wanted, scope)) problems.push_back(std::move(p));
    // Texts are judged against the module's present bytes at the same offsets, so without a
    // module, or with one of the other generation, the check ends here.
    if (module == nullptr || module->generation() != wanted.generation()) return problems;
    for (const Field& f : Fields(wanted.generation())) {
        if (f.kind != FieldKind::Text || !ScopeCarries(scope, f)) continue;
        const auto now = module->bytes().subspan(f.offset, f.width);
        const auto next = wanted.bytes().subspan(f.offset, f.width);
        // Counts the bytes before the first NUL, or the full width when there is none. The
        // comparison below takes in that NUL as well: a new "abc" over an old "abcd" compares 4
        // bytes and finds the change at the fourth.
        const std::size_t length =
            static_cast<std::size_t>(std::find(next.begin(), next.end(), std::uint8_t{0}) - next.begin());
        // Compared up to the text's end: bytes after a NUL are the module's and stay.
        const bool untouched = std::equal(
            next.begin(), next.begin() + static_cast<std::ptrdiff_t>(std::min(length + 1, f.width)), now.begin());
        if (!TextFits(f.width, length, untouched)) {
            problems.push_back({f.name(), RefusalReason::TooLong,
                                f.name() + ": " + std::to_string(length) +
                                    " bytes of text leave no room for its NUL (at most " +
                                    std::to_string(TypedTextRoom(f.width)) + ")"});
        }
    }
    return problems;
}

Status CheckWrite(const proto::ModuleConfig& wanted, const WriteScope& scope, const proto::ModuleConfig* module) {
    // Collects every refusal before failing, so the error's text holds them all, one to a line.
    const std::vector<Problem> problems = WriteProblems(wanted, scope, module);
    if (problems.empty()) return Success();
    return InvalidError(JoinProblems(problems));
}

}  // namespace orb::config
