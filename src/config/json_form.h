// The JSON form of a configuration: every field of the field table by its
// name, plus `raw`, the whole block or record as lowercase hex.
//
// - Export never fails: values outside their list or range show as plain
//   numbers, and raw keeps every byte (reserved bytes, bytes after a text's
//   NUL). Without secrets the password shows as null and its bytes in raw
//   are zero.
// - Import starts from raw (or, applying onto a module's configuration, from
//   that configuration; raw is then only checked) and writes the named
//   fields over it. A field left out or given as null keeps its value; a
//   field whose value equals what the bytes already show writes nothing, so
//   export followed by import gives back the same bytes.
// See docs/CONFIG-JSON.md.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/fields.h"
#include "protocol/module_config.h"

namespace orb::config {

struct ExportOptions {
    bool withSecrets = false;  // the login password as text, and its bytes in raw
};

struct ImportOptions {
    // The module's configuration the JSON is applied onto, or nullptr. With
    // a base, fields left out keep the base's values, read-only fields must
    // equal the base's, and raw is not used. Without one, raw gives the
    // starting bytes; without raw either, the start is all zeros and the
    // read-only fields are filled in from the JSON.
    const proto::ModuleConfig* base = nullptr;
};

Json ToJson(const proto::ModuleConfig& config, const ExportOptions& options = {});

// Refusals name each field ("port1.dataBits: 9 is outside 5-8",
// `unknown field "port1.foo"`), one per line when there are several.
Result<proto::ModuleConfig> FromJson(const Json& json, const ImportOptions& options = {});

// Text helpers for files and tools.
std::string ToHex(std::span<const std::uint8_t> bytes);                  // lowercase, no separators
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex);  // either case
std::string DumpJson(const Json& json);                                  // two-space indent, trailing newline
Result<Json> ParseJson(std::string_view text);                           // the parser's message on error;
                                                                         // a key given twice is refused, named

}  // namespace orb::config
