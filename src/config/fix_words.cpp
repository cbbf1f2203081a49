/*
 * Builds the sentence that tells a window user how to carry out a Fix. FixWords walks the changes
 * in order, groups neighbours that SameClause accepts, and fills a pattern for each group with
 * captions and value words. FindAnyField links a change to the field table, and from there WordsOf
 * and PageOf give its wording and page; a field without them falls back to its dotted name. The
 * sentence patterns come from UiTextIn, so word order can differ by language.
 */
#include "config/fix_words.h"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "config/field_words.h"
#include "config/fields.h"

namespace orb::config {
namespace {

// %1..%9 filled in one pass, so a value holding "%2" stays as it is.
std::string Filled(UiText pattern, Language language, std::initializer_list<std::string_view> args) {
    // Inserted arguments go straight to the output and are not scanned again: "%1 = %2" with "a%2"
    // and "b" gives "a%2 = b".
    const std::string_view p = UiTextIn(pattern, language);
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '%' && i + 1 < p.size() && p[i + 1] >= '1' && p[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(p[i + 1] - '1');
            // A number beyond the arguments is not replaced: with one argument, "%2" is copied as
            // it stands.
            if (n < args.size()) {
                out += *(args.begin() + n);
                // Steps over the digit; the loop's own increment steps past the percent sign.
                ++i;
                continue;
            }
        }
        out += p[i];
    }
    return out;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : std::string()) + parts[i];
    return out;
}

// A change carries no generation, so the current table is asked first and the legacy one only when
// the name is not there.
const Field* FindAnyField(const std::string& name) {
    const Field* f = FindField(proto::Generation::Current, name);
    return f ? f : FindField(proto::Generation::Legacy, name);
}

std::string Quoted(std::string_view s, Language language) { return Filled(UiText::FixQuoted, language, {s}); }

// The field as the window captions it, or its dotted name when no page shows it.
std::string Caption(const Field* f, const std::string& name, Language language) {
    // The lookup has two ways to fail, an unknown field or one without words, and both end in the
    // quoted dotted name.
    const FieldWords* w = f ? WordsOf(*f) : nullptr;
    if (!w) return Quoted(name, language);
    return Quoted(UiFieldName(w->label, language), language);
}

// Only an Exact change has a value to show; the others get a phrase for what to look for, and
// FreeAddressIn puts its network into that phrase.
std::string ValueWords(const FieldChange& c, const Field* f, Language language) {
    switch (c.wanted) {
        case Wanted::FreeAddressIn: return Filled(UiText::FixValueFreeIn, language, {c.value});
        case Wanted::UniqueAddress: return UiTextIn(UiText::FixValueUnique, language);
        case Wanted::HostAddress: return UiTextIn(UiText::FixValueHostAddress, language);
        case Wanted::Address: return UiTextIn(UiText::FixValueAddress, language);
        case Wanted::DeviceSetting: return UiTextIn(UiText::FixValueDevice, language);
        case Wanted::Exact: break;
    }
    // A value of a list by the window's word for it.
    const FieldWords* w = f ? WordsOf(*f) : nullptr;
    // Index 1 is the word for true and 0 the word for false; a value other than "true" takes the
    // word at 0.
    if (w && f->kind == FieldKind::Bool && !w->choices.empty())
        return Quoted(UiTextIn(w->choices[c.value == "true" ? 1 : 0], language), language);
    if (w && f->kind == FieldKind::Choice && !w->choices.empty()) {
        // The two lists run in parallel: the position of the stored name in the field's choices is
        // the position of its window word. A value found in neither is quoted as it is below.
        for (std::size_t i = 0; i < f->choices.size() && i < w->choices.size(); ++i)
            if (f->choices[i] == c.value) return Quoted(UiTextIn(w->choices[i], language), language);
    }
    return Quoted(c.value, language);
}

// Exact changes are kept apart even when their values match. Two fields without a page compare
// equal here, as both give nullopt.
bool SameClause(const FieldChange& a, const FieldChange& b) {
    const Field* fa = FindAnyField(a.field);
    const Field* fb = FindAnyField(b.field);
    const auto pa = fa ? PageOf(*fa) : std::nullopt;
    const auto pb = fb ? PageOf(*fb) : std::nullopt;
    return pa == pb && a.wanted == b.wanted && a.value == b.value && a.wanted != Wanted::Exact;
}

}  // namespace

// When there are changes, the advice is not part of the sentence, unlike in FixText, which puts it
// in front.
std::string FixWords(const Fix& fix, Language language) {
    if (!fix.command.empty()) return fix.advice.empty() ? fix.command : fix.command + " " + fix.advice;
    if (fix.changes.empty()) return fix.advice;

    std::string out;
    if (!fix.module.empty()) out += Filled(UiText::FixReadFirst, language, {fix.module});
    const std::string_view listSeparator = UiTextIn(UiText::FixListSeparator, language);
    // Changes on one page to the same kind of value make one clause naming their fields.
    std::vector<std::string> clauses;
    for (std::size_t i = 0; i < fix.changes.size();) {
        const FieldChange& c = fix.changes[i];
        const Field* f = FindAnyField(c.field);
        std::vector<std::string> names{Caption(f, c.field, language)};
        std::size_t next = i + 1;
        // Only neighbours are merged, which keeps the order of the changes: kinds A, A, B, A make
        // three clauses, not two.
        for (; next < fix.changes.size() && SameClause(c, fix.changes[next]); ++next)
            names.push_back(Caption(FindAnyField(fix.changes[next].field), fix.changes[next].field, language));
        const std::string fields = Joined(names, listSeparator);
        const auto page = f ? PageOf(*f) : std::nullopt;
        const FieldWords* w = f ? WordsOf(*f) : nullptr;
        // A check box is worded as a tick only when it is to be switched on; "false" goes to the
        // general wording with field and value.
        if (page == UiPage::Window && w && w->check && c.wanted == Wanted::Exact && c.value == "true")
            clauses.push_back(Filled(UiText::FixTick, language, {Quoted(UiTextIn(*w->check, language), language)}));
        else if (!page || page == UiPage::Window)
            clauses.push_back(Filled(UiText::FixOnWindow, language, {fields, ValueWords(c, f, language)}));
        else
            clauses.push_back(Filled(UiText::FixOnPage, language,
                                     {UiTextIn(PageTitle(*page), language), fields, ValueWords(c, f, language)}));
        // next is at least i + 1, so the loop advances even when nothing was merged.
        i = next;
    }
    out += Joined(clauses, UiTextIn(UiText::FixClauseSeparator, language));
    if (!fix.alsoCheck.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : fix.alsoCheck) names.push_back(Caption(FindAnyField(name), name, language));
        out += Filled(UiText::FixAlsoCheck, language, {Joined(names, listSeparator)});
    }
    // The changes take effect only once written, so the button comes after all clauses and fields
    // to check; the other way out follows as an alternative to the whole.
    out += Filled(UiText::FixThenClick, language, {UiTextIn(UiText::SetAll, language)});
    if (!fix.otherwise.empty()) out += Filled(UiText::FixOtherwise, language, {fix.otherwise});
    return out;
}

}  // namespace orb::config
