/*
 * Compares two configurations in two passes. The first walks the field table, compares decoded
 * values and marks the bytes of every field it reports; the second reports each differing byte
 * left unmarked. Blocks of different generations are refused first, since both passes rely on one
 * shared layout.
 */
#include "config/diff.h"

#include <cstdio>

#include "config/fields.h"

namespace orb::config {

namespace {
std::string HexByte(std::uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", b);
    return text;
}
}  // namespace

Result<std::vector<Change>> Diff(const proto::ModuleConfig& before, const proto::ModuleConfig& after) {
    if (before.generation() != after.generation()) {
        return InvalidError("cannot compare a " + std::string(proto::GenerationName(before.generation())) +
                            " module's configuration with a " + std::string(proto::GenerationName(after.generation())) +
                            " module's");
    }
    const auto a = before.bytes();
    const auto b = after.bytes();
    std::vector<bool> explained(a.size(), false);
    std::vector<Change> changes;
    for (const Field& f : Fields(before.generation())) {
        // Secrets are read here so that a new password is noticed; the entry built below still
        // leaves its value out.
        if (GetValue(before, f, true) == GetValue(after, f, true)) continue;
        for (std::size_t i = f.offset; i < f.offset + f.width; ++i) explained[i] = true;
        if (f.secret) {
            changes.push_back({f.name(), "", "(changed)"});
        } else {
            changes.push_back({f.name(), DisplayValue(before, f), DisplayValue(after, f)});
        }
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i] || explained[i]) continue;
        // A secret's bytes are never shown, not even one by one.
        bool secret = false;
        // Reached when a password's bytes differ although its decoded text does not.
        for (const Field& f : Fields(before.generation()))
            secret = secret || (f.secret && i >= f.offset && i < f.offset + f.width);
        if (secret) {
            changes.push_back({"raw[" + std::to_string(i) + "]", "", "(changed)"});
        } else {
            changes.push_back({"raw[" + std::to_string(i) + "]", HexByte(a[i]), HexByte(b[i])});
        }
    }
    return changes;
}

std::string FormatChange(const Change& change) {
    // An empty text field cannot look like this, because DisplayValue puts quotes around texts.
    if (change.before.empty() && change.after == "(changed)") return change.field + ": (changed)";
    return change.field + ": " + change.before + " -> " + change.after;
}

}  // namespace orb::config
