/*
 * Turns a config::Fix into a sentence for the window's user. fixText() returns a host command or
 * plain advice almost as it stands; otherwise it builds one clause per group of field changes,
 * then adds the fields to check, the button to click and any alternative. The helpers look up a
 * field's caption, page and value words, falling back to the raw name or value.
 */
#include "gui/fix_words.h"

#include <QStringList>

#include "config/field_words.h"
#include "config/fields.h"
#include "gui/texts.h"

namespace orb::gui {
namespace {

// A name known to both generations resolves to the current one; null when neither knows it.
const config::Field* findField(const std::string& name) {
    const config::Field* f = config::FindField(proto::Generation::Current, name);
    return f ? f : config::FindField(proto::Generation::Legacy, name);
}

QString quoted(const QString& s, bool chinese) { return textIn(Text::FixQuoted, chinese).arg(s); }

// The field as the window captions it, or its dotted name when no page shows it.
QString caption(const config::Field* f, const std::string& name, bool chinese) {
    // An unknown field and a known one without window words both end as the quoted dotted name.
    const config::FieldWords* w = f ? config::WordsOf(*f) : nullptr;
    if (!w) return quoted(QString::fromStdString(name), chinese);
    const config::Language language = chinese ? config::Language::Chinese : config::Language::English;
    return quoted(QString::fromStdString(config::UiFieldName(w->label, language)), chinese);
}

// Kinds other than Exact are described by a phrase; only FreeAddressIn also puts c.value into it.
// Exact leaves the switch to have its value worded below.
QString valueWords(const config::FieldChange& c, const config::Field* f, bool chinese) {
    switch (c.wanted) {
        case config::Wanted::FreeAddressIn:
            return textIn(Text::FixValueFreeIn, chinese).arg(QString::fromStdString(c.value));
        case config::Wanted::UniqueAddress: return textIn(Text::FixValueUnique, chinese);
        case config::Wanted::HostAddress: return textIn(Text::FixValueHostAddress, chinese);
        case config::Wanted::Address: return textIn(Text::FixValueAddress, chinese);
        case config::Wanted::DeviceSetting: return textIn(Text::FixValueDevice, chinese);
        case config::Wanted::Exact: break;
    }
    // A value of a list by the window's word for it.
    const config::FieldWords* w = f ? config::WordsOf(*f) : nullptr;
    // The word for false comes first: "true" takes index 1, any other value index 0.
    if (w && f->kind == config::FieldKind::Bool && !w->choices.empty())
        return quoted(textIn(w->choices[c.value == "true" ? 1 : 0], chinese), chinese);
    if (w && f->kind == config::FieldKind::Choice && !w->choices.empty()) {
        // The two lists run in parallel: a value equal to f->choices[2] is shown as w->choices[2].
        // A value not found is quoted as it is.
        for (std::size_t i = 0; i < f->choices.size() && i < w->choices.size(); ++i)
            if (f->choices[i] == c.value) return quoted(textIn(w->choices[i], chinese), chinese);
    }
    return quoted(QString::fromStdString(c.value), chinese);
}

// Exact values never merge, even when equal, so each such field keeps its own clause. Two unknown
// fields both have no page and count as being on the same one.
bool sameClause(const config::FieldChange& a, const config::FieldChange& b) {
    const config::Field* fa = findField(a.field);
    const config::Field* fb = findField(b.field);
    const auto pa = fa ? config::PageOf(*fa) : std::nullopt;
    const auto pb = fb ? config::PageOf(*fb) : std::nullopt;
    return pa == pb && a.wanted == b.wanted && a.value == b.value && a.wanted != config::Wanted::Exact;
}

}  // namespace

QString fixText(const config::Fix& fix, bool chinese) {
    if (!fix.command.empty())
        return QString::fromStdString(fix.advice.empty() ? fix.command : fix.command + " " + fix.advice);
    // Advice is used alone only when there are no changes; beside changes it is not added.
    if (fix.changes.empty()) return QString::fromStdString(fix.advice);

    QString out;
    if (!fix.module.empty()) out += textIn(Text::FixReadFirst, chinese).arg(QString::fromStdString(fix.module));
    // Changes on one page to the same kind of value make one clause naming their fields.
    QStringList clauses;
    // Only neighbours merge. If changes 0 and 1 match and 2 differs, the first pass stops with
    // next at 2 and makes one clause with two names; the second starts at 2.
    for (std::size_t i = 0; i < fix.changes.size();) {
        const config::FieldChange& c = fix.changes[i];
        const config::Field* f = findField(c.field);
        QStringList names{caption(f, c.field, chinese)};
        std::size_t next = i + 1;
        for (; next < fix.changes.size() && sameClause(c, fix.changes[next]); ++next)
            names << caption(findField(fix.changes[next].field), fix.changes[next].field, chinese);
        const QString fields = names.join(textIn(Text::FixListSeparator, chinese));
        const auto page = f ? config::PageOf(*f) : std::nullopt;
        const config::FieldWords* w = f ? config::WordsOf(*f) : nullptr;
        // A check box on the main window is worded as a tick only when it is to be set; "false"
        // takes the ordinary wording below.
        if (page == config::UiPage::Window && w && w->check && c.wanted == config::Wanted::Exact && c.value == "true")
            clauses << textIn(Text::FixTick, chinese).arg(quoted(textIn(*w->check, chinese), chinese));
        else if (!page || page == config::UiPage::Window)
            clauses << textIn(Text::FixOnWindow, chinese).arg(fields, valueWords(c, f, chinese));
        else
            clauses << textIn(Text::FixOnPage, chinese)
                           .arg(textIn(config::PageTitle(*page), chinese), fields, valueWords(c, f, chinese));
        i = next;
    }
    out += clauses.join(textIn(Text::FixClauseSeparator, chinese));
    if (!fix.alsoCheck.empty()) {
        QStringList names;
        for (const std::string& name : fix.alsoCheck) names << caption(findField(name), name, chinese);
        out += textIn(Text::FixAlsoCheck, chinese).arg(names.join(textIn(Text::FixListSeparator, chinese)));
    }
    out += textIn(Text::FixThenClick, chinese).arg(textIn(Text::SetAll, chinese));
    if (!fix.otherwise.empty()) out += textIn(Text::FixOtherwise, chinese).arg(QString::fromStdString(fix.otherwise));
    return out;
}

}  // namespace orb::gui
