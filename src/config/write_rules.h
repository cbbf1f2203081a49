// What may be written to a module, checked the same way by every front end
// (the window, `orbtallix write`, `apply`, `convert`) and by the simulator:
//
// - which bytes of the block each write command carries (one table built
//   from the layout's offsets);
// - the module's own addresses: IP, mask and gateway each start with a
//   non-zero number, the mask is contiguous, and the IP is a unicast host
//   address of its own subnet (not 127/8, not 224/4 or above, not the
//   subnet's network or broadcast address). The static address is checked
//   whether or not DHCP is on: it is written either way and stays in the
//   module, which uses it again as soon as DHCP is switched off;
// - the room of a text field: what goes in must leave a terminated field
//   its NUL (name 20 bytes, destDomain 33) and typed login text 7 bytes and
//   a NUL. Untouched bytes may go back exactly as they came, but only to the
//   same field of the same module; moved anywhere else they obey its room.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/diff.h"
#include "config/fields.h"
#include "protocol/bytes.h"
#include "protocol/device_config.h"
#include "protocol/frame.h"
#include "protocol/module_config.h"
#include "protocol/port_config.h"

namespace orb::config {

// ---- refusals as values --------------------------------------------------------

// Why a rule refuses a change or a write: what a front end tells a machine
// (serve's `error.reason`) beside the line it tells a person.
enum class RefusalReason { Value, Address, TooLong, Scope, ReadOnly, UnknownField };
// "value", "address", "too_long", "scope", "read_only", "unknown_field"
const char* RefusalReasonName(RefusalReason reason);

struct Problem {
    std::string field;  // the dotted name it concerns ("port1.dataBits", "raw[7]"); empty: none
    RefusalReason reason = RefusalReason::Value;
    std::string text;  // the line as the command line prints it
    bool operator==(const Problem&) const = default;
};
// The lines alone, in order, for a message.
std::vector<std::string> ProblemLines(const std::vector<Problem>& problems);
// One per line, as a refusal's message.
std::string JoinProblems(const std::vector<Problem>& problems);

// ---- write ranges ------------------------------------------------------------

// The bytes of a current module's block that one write command stores. The
// payload is always the whole block; the module keeps only this range.
struct WriteScope {
    std::string_view name;  // "all", "basic", "port1", "port2"
    std::uint8_t command;   // 1, 5, 6, 7
    std::size_t first;      // first stored byte
    std::size_t last;       // last stored byte (inclusive)

    bool Carries(std::size_t offset, std::size_t width) const {
        return width > 0 && offset >= first && offset + width - 1 <= last;
    }
};

namespace write_scope_detail {
constexpr std::uint8_t Cmd(proto::Command c) { return static_cast<std::uint8_t>(c); }
}  // namespace write_scope_detail

// Bytes 0 to 4 (the identity) are the module's own: no command stores them.
// "port1" is the record of index 1 and "port2" the record of index 0, as the
// window titles the pages.
inline constexpr std::array<WriteScope, 4> kWriteScopes{{
    {"all", write_scope_detail::Cmd(proto::Command::WriteAll), proto::block_offset::kModuleName,
     proto::kDeviceConfigSize - 1},
    {"basic", write_scope_detail::Cmd(proto::Command::WriteBasic), proto::block_offset::kModuleName,
     proto::kPortsOffset - 1},
    {"port1", write_scope_detail::Cmd(proto::Command::WritePortIndex1), proto::PortOffset(1),
     proto::PortOffset(1) + proto::kPortConfigSize - 1},
    {"port2", write_scope_detail::Cmd(proto::Command::WritePortIndex0), proto::PortOffset(0),
     proto::PortOffset(0) + proto::kPortConfigSize - 1},
}};

const WriteScope& WriteAllScope();
const WriteScope* FindWriteScope(std::string_view name);
const WriteScope* WriteScopeOfCommand(std::uint8_t command);
// "all, basic, port1, port2", for messages and help.
std::string WriteScopeNames();

// Whether a write of this scope stores the field. A legacy module takes its
// whole record with any write command, so every legacy field is carried.
bool ScopeCarries(const WriteScope& scope, const Field& field);

// "not written by scope port1 (it writes bytes 139-203 of the block)", the
// scope named as the front end's user gave it ("scope" in a plan, "--scope").
std::string OutsideScopeMessage(const WriteScope& scope, std::string_view named = "scope");

// The changes (config/diff.h: fields and raw[i] bytes) that a write of this
// scope would not store, one refusal each: "name: " + OutsideScopeMessage.
std::vector<Problem> OutsideScope(const std::vector<Change>& changes, proto::Generation g, const WriteScope& scope,
                                  std::string_view named = "scope");

// ---- addresses -----------------------------------------------------------------

enum class AddressRole { Ip, Mask, Gateway };

// What is wrong with one address on its own ("the first number must not be
// 0", "not a contiguous mask", "a loopback address", ...), or nullopt.
std::optional<std::string> AddressAloneProblem(AddressRole role, const proto::Ipv4& address);

// The role of a field of the module's own addresses ("ip", "mask",
// "gateway", either generation), or nullopt for any other field.
std::optional<AddressRole> AddressRoleOf(const Field& field);

// Every problem of a configuration's own addresses, each naming its field
// ("gateway: 0.0.0.0: the first number must not be 0"), in the order IP,
// mask, gateway; empty when the addresses may be written.
std::vector<Problem> AddressProblems(const proto::ModuleConfig& config);

// ---- a client mode's destination -------------------------------------------------

// Why a port's IP destination can never be a host's, or nullopt. Only the
// client modes use it: TCP CLIENT and UDP CLIENT refuse 0.0.0.0 and 127/8 (the
// module's own loopback), and TCP CLIENT a broadcast address (255.255.255.255
// or its own subnet's); UDP CLIENT may broadcast. The server modes keep
// whatever the field holds. A module whose own address is a loopback one can
// only be simulated on this very host, where 127/8 is this host.
std::optional<std::string> DestinationProblem(proto::NetMode mode, const proto::Ipv4& dest, const proto::Ipv4& moduleIp,
                                              const proto::Ipv4& mask);

// Every port of `config` whose IP destination (not a domain) DestinationProblem
// refuses and that a write of this scope stores, each naming its field
// ("port1.destIp: 127.0.0.1: ...").
std::vector<Problem> DestinationProblems(const proto::ModuleConfig& config, const WriteScope& scope);

// ---- text room -------------------------------------------------------------------

// How many bytes of text a field of this width takes from a person: every
// text field keeps room for a NUL after typed text (name 20 of 21, destDomain
// 33 of 34, login user and password 7 of 8).
constexpr std::size_t TypedTextRoom(std::size_t width) { return width == 0 ? 0 : width - 1; }

// Whether `bytes` of text (without its NUL) may go into a field of `width`
// bytes. `sameField`: the bytes came, untouched, from this very field of the
// module they go back to, and so go back as they came even when they fill
// the field without a NUL.
constexpr bool TextFits(std::size_t width, std::size_t bytes, bool sameField) {
    return bytes <= (sameField ? width : TypedTextRoom(width));
}

// ---- one field's change, before any module is read --------------------------------

struct ChangeRules {
    // The generation the change must suit; nullopt: either will do.
    std::optional<proto::Generation> generation;
    // Set: the change stands on its own (a plan's field, written as it is to
    // many modules): a field the module reports is refused, the scope must
    // store the field, and an address must be one that may be written alone.
    // Null (a change made to a configuration just read, as `write` does):
    // only the value is judged here; a read-only field is compared with the
    // module's value once read, and the scope and addresses are judged on the
    // whole write (OutsideScope, CheckWrite).
    const WriteScope* scope = nullptr;
};

// Whether some module could take this change of one field: a field that an
// allowed generation has, and a value that its field takes (tried on a blank
// configuration), under the rules above. The refusal, or nullopt. Its text:
// a value's refusal names the field (`port1.dataBits: 9 is outside 5-8`);
// the others leave the place to the caller (`read-only, reported by the
// module`); its `field` is always the name given.
std::optional<Problem> ChangeProblem(std::string_view field, const Json& value, const ChangeRules& rules);
// The same for a value as a person types it (`--set FIELD=VALUE`, config::Set).
std::optional<Problem> TypedChangeProblem(std::string_view field, std::string_view typed, const ChangeRules& rules);

// ---- a whole write -----------------------------------------------------------------

// Every reason not to send `wanted` with this scope, each naming its field:
// the addresses, the client modes' destinations, and each text field whose bytes differ from what the module
// holds (`module`, read just before) and that does not leave its room. With
// `module` null (the window, which writes what it shows to the module
// selected) the pages have already fitted the texts they collected.
std::vector<Problem> WriteProblems(const proto::ModuleConfig& wanted, const WriteScope& scope,
                                   const proto::ModuleConfig* module = nullptr);

// The problems one per line, as a refusal; Success when there are none.
Status CheckWrite(const proto::ModuleConfig& wanted, const WriteScope& scope,
                  const proto::ModuleConfig* module = nullptr);

}  // namespace orb::config
