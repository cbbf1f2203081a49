// The field table: the one place that knows each readable field of a
// configuration — its name, generation, place in the bytes, kind, range or
// list of values. The JSON form, `--set FIELD=VALUE`, diffs and plans all go
// through it, so a field behaves the same wherever it is named.
//
// Rules every field follows:
// - Reading never fails: a stored value outside its list or range shows as
//   its plain number.
// - Writing compares first: a value equal to what the bytes already show
//   writes nothing (bytes after a text's NUL, a switch stored as 2, a rate
//   outside the list all stay). Anything else is checked and refused with a
//   message naming the field; nothing is cut or clamped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "protocol/module_config.h"

namespace orb::config {

// The JSON form keeps the order of the field table.
using Json = nlohmann::ordered_json;

enum class FieldKind {
    Bool,    // 1 byte; any non-zero byte reads as true; writes 1 or 0
    UInt,    // 1, 2 or 4 bytes little-endian; minValue..maxValue
    Ipv4,    // 4 bytes, first octet first; "a.b.c.d"
    Mac,     // 6 bytes; "AA:BB:CC:DD:EE:FF"
    Text,    // GB18030 bytes up to a NUL; typed text at most TypedTextRoom(width) (config/write_rules.h)
    Choice,  // 1 byte; the stored value is the index into choices
    Baud,    // 4 bytes little-endian; one of the 14 rates
};

inline constexpr std::array<std::string_view, 4> kModeNames{"TCP SERVER", "TCP CLIENT", "UDP SERVER", "UDP CLIENT"};
inline constexpr std::array<std::string_view, 5> kParityNames{"Odd", "Even", "Mark", "Space", "None"};

struct Field {
    std::string_view group;  // "" (top level), "identity", "login", "port1" or "port2"
    std::string_view key;    // name inside the group, e.g. "destPort"
    proto::Generation generation;
    FieldKind kind;
    std::size_t offset;                           // first byte within the block or record
    std::size_t width;                            // bytes the field occupies
    std::uint32_t minValue = 0;                   // UInt
    std::uint32_t maxValue = 0;                   // UInt
    std::span<const std::string_view> choices{};  // Choice
    bool terminated = false;                      // Text: a NUL follows the text and the rest of the field is kept;
                                                  // otherwise the text and zeros fill the whole field
    bool readOnly = false;                        // identity and MAC: reported by the module, never changed here
    bool secret = false;                          // login password: hidden unless secrets are asked for

    // "port1.destPort", "name".
    std::string name() const;
};

// Every field of one generation, in the order of the JSON form.
std::span<const Field> Fields(proto::Generation g);
// A field by its dotted name, or nullptr.
const Field* FindField(proto::Generation g, std::string_view name);
// `unknown field "NAME"`, with a hint when the other generation has it.
std::string UnknownFieldMessage(proto::Generation g, std::string_view name);
// True when some field of g lives in this group ("port1", ...).
bool IsGroup(proto::Generation g, std::string_view group);

// The field's value as the JSON form shows it: bool, number or string (a
// number for a Choice or UInt value outside its list or range). A secret
// field gives null unless withSecrets.
Json GetValue(const proto::ModuleConfig& config, const Field& field, bool withSecrets = false);

// The value for a person: "true", "115200", "TCP CLIENT", "10.0.0.5", and
// texts in JSON quotes ("\"Line-3\""). A secret field gives "(hidden)".
std::string DisplayValue(const proto::ModuleConfig& config, const Field& field);

// How SetValue treats the read-only fields.
enum class ReadOnly {
    Refuse,  // only the value already stored is accepted
    Write,   // filled in (building a configuration from nothing)
};

// Writes a value given as JSON (the types GetValue gives; null keeps the
// stored value). On refusal the configuration is untouched and the message
// names the field, e.g. `port1.dataBits: 9 is outside 5-8`. The field must
// belong to the configuration's generation.
Status SetValue(proto::ModuleConfig& config, const Field& field, const Json& value,
                ReadOnly readOnly = ReadOnly::Refuse);

// `--set FIELD=VALUE`: the value as a person types it — true/false/1/0,
// decimal numbers, list names in any letter case, dotted addresses, texts as
// they are. Unknown names are refused with `unknown field "NAME"`.
// Read-only fields are compared with the stored value (ReadOnly::Refuse), so
// check them against what the module said, not against a blank.
Status Set(proto::ModuleConfig& config, std::string_view name, std::string_view text,
           ReadOnly readOnly = ReadOnly::Refuse);

// The value of a field by its dotted name.
Result<Json> Get(const proto::ModuleConfig& config, std::string_view name, bool withSecrets = false);

// Text of a range or list for messages and help: "5-8", "TCP SERVER, TCP CLIENT, ...".
std::string DescribeValues(const Field& field);

}  // namespace orb::config
