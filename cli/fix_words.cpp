/*
 * Turns a suggested fix into text a person can act on. FixText picks the form: a ready command
 * wins, bare advice serves when there is nothing to set, and otherwise WriteCommand builds the
 * line with one --set per change. Values that the fix leaves open appear as words from
 * Placeholder.
 */
#include "cli/fix_words.h"

#include "config/fields.h"

namespace orb::cli {
namespace {

// What the operator puts in: an address, or a line setting named by its kind.
std::string Placeholder(const config::FieldChange& c) {
    switch (c.wanted) {
        case config::Wanted::Exact: return c.value;
        case config::Wanted::FreeAddressIn:
        case config::Wanted::UniqueAddress: return "A.B.C.D";
        case config::Wanted::HostAddress:
        case config::Wanted::Address: return "ADDRESS";
        case config::Wanted::DeviceSetting: break;
    }
    // Only DeviceSetting gets here. The Legacy table is asked just for a name that Current lacks;
    // a name in neither gives "VALUE".
    const config::Field* f = config::FindField(proto::Generation::Current, c.field);
    if (!f) f = config::FindField(proto::Generation::Legacy, c.field);
    if (!f) return "VALUE";
    switch (f->kind) {
        case config::FieldKind::Baud: return "RATE";
        case config::FieldKind::Choice: return "NAME";
        default: return "N";
    }
}

}  // namespace

std::string WriteCommand(const config::Fix& fix, std::string_view mac) {
    std::string out = "orbtallix write ";
    // The fix's own module goes before the caller's mac; with neither, the word MAC holds the
    // place.
    out += !fix.module.empty() ? fix.module : !mac.empty() ? std::string(mac) : std::string("MAC");
    for (const config::FieldChange& c : fix.changes) out += " --set " + c.field + "=" + Placeholder(c);
    return out;
}

std::string FixText(const config::Fix& fix, std::string_view mac) {
    if (!fix.command.empty()) return fix.advice.empty() ? fix.command : fix.command + " " + fix.advice;
    if (fix.changes.empty()) return fix.advice;
    std::string out = fix.advice.empty() ? WriteCommand(fix, mac) : fix.advice + ": " + WriteCommand(fix, mac);
    if (!fix.alsoCheck.empty()) {
        std::string list;
        for (const std::string& f : fix.alsoCheck) list += (list.empty() ? "" : ", ") + f;
        out += " (and " + list + ")";
    }
    if (!fix.otherwise.empty()) out += ", or " + fix.otherwise;
    return out;
}

}  // namespace orb::cli
