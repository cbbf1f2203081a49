// What doctor reports: findings as plain values, each with its fix as a value
// (config/fix.h) that each front end words.
// Plain C++: no Qt here.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "config/fix.h"

namespace orb::doctor {

enum class Severity {
    Note,      // nothing wrong that doctor can tell, but something could not be checked
    Warning,   // the modules can be configured, but something works against it
    Blocking,  // the modules cannot be reached or configured as things stand
};

struct Finding {
    std::string id;  // stable word for scripts: "port-in-use", "duplicate-ip", ...
    Severity severity = Severity::Warning;
    std::string text;                                          // one line: what is wrong
    config::Fix fix;                                           // what to do about it
    std::vector<std::pair<std::string, std::string>> details;  // key, value; in a stable order

    const std::string* Detail(const std::string& key) const {
        for (const auto& [k, v] : details) {
            if (k == key) return &v;
        }
        return nullptr;
    }
};

const char* SeverityWord(Severity s);  // "note", "warning", "blocking"

}  // namespace orb::doctor
