// What changes between two configurations of the same generation, for
// printing before a write: one entry per named field whose shown value
// differs, then one per changed byte that no such entry explains (reserved
// bytes, bytes after a text's NUL, a switch stored as 2 turned into 1).
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "protocol/module_config.h"

namespace orb::config {

struct Change {
    std::string field;   // "port1.baudRate", or "raw[130]" for a byte
    std::string before;  // as DisplayValue shows it; empty for a password
    std::string after;   // "(changed)" for a password, whose values are never shown

    friend bool operator==(const Change&, const Change&) = default;
};

// Field entries in the order of the field table, then byte entries by offset.
Result<std::vector<Change>> Diff(const proto::ModuleConfig& before, const proto::ModuleConfig& after);

// "port1.baudRate: 9600 -> 115200", "login.password: (changed)".
std::string FormatChange(const Change& change);

}  // namespace orb::config
