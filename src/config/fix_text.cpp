/*
 * Turns a Fix into one line of command-line text. FixText chooses the shape: a host command comes
 * first and leaves any changes out, a fix without changes is its advice, and otherwise
 * FixWriteCommand adds one --set for each change, with Placeholder supplying the right-hand side.
 */
#include "config/fix_text.h"

#include "config/fields.h"

namespace orb::config {
namespace {

// What the operator puts in: an address, or a line setting named by its kind.
std::string Placeholder(const FieldChange& c) {
    switch (c.wanted) {
        case Wanted::Exact: return c.value;
        case Wanted::FreeAddressIn:
        case Wanted::UniqueAddress: return "A.B.C.D";
        case Wanted::HostAddress:
        case Wanted::Address: return "ADDRESS";
        case Wanted::DeviceSetting: break;
    }
    // A change does not say which generation it is for, so both tables are tried. The field's kind
    // then picks the word: a rate gives RATE, a number N, an unknown name VALUE.
    const Field* f = FindField(proto::Generation::Current, c.field);
    if (!f) f = FindField(proto::Generation::Legacy, c.field);
    if (!f) return "VALUE";
    switch (f->kind) {
        case FieldKind::Baud: return "RATE";
        case FieldKind::Choice: return "NAME";
        default: return "N";
    }
}

}  // namespace

std::string FixWriteCommand(const Fix& fix, std::string_view mac) {
    std::string out = "orbtallix write ";
    // The fix's own module wins over mac; with neither, the word MAC holds the place.
    out += !fix.module.empty() ? fix.module : !mac.empty() ? std::string(mac) : std::string("MAC");
    for (const FieldChange& c : fix.changes) out += " --set " + c.field + "=" + Placeholder(c);
    return out;
}

std::string FixText(const Fix& fix, std::string_view mac) {
    if (!fix.command.empty()) return fix.advice.empty() ? fix.command : fix.command + " " + fix.advice;
    if (fix.changes.empty()) return fix.advice;
    std::string out = fix.advice.empty() ? FixWriteCommand(fix, mac) : fix.advice + ": " + FixWriteCommand(fix, mac);
    if (!fix.alsoCheck.empty()) {
        std::string list;
        for (const std::string& f : fix.alsoCheck) list += (list.empty() ? "" : ", ") + f;
        out += " (and " + list + ")";
    }
    if (!fix.otherwise.empty()) out += ", or " + fix.otherwise;
    return out;
}

}  // namespace orb::config
