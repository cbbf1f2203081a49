#include "config/refusal_words.h"

#include "config/field_words.h"
#include "config/fields.h"
#include "config/ui_texts.h"
#include "config/write_rules.h"

namespace orb::config {

namespace {

const Field* AnyField(std::string_view name) {
    const Field* f = FindField(proto::Generation::Current, name);
    return f ? f : FindField(proto::Generation::Legacy, name);
}

std::string Replace(std::string text, std::string_view mark, const std::string& with) {
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), with);
    return text;
}

}  // namespace

Refusal DescribeRefusal(std::string_view line) {
    Refusal r;
    r.en = std::string(line);
    std::string_view why = line;
    if (line.starts_with("unknown field \"")) {
        const auto end = line.find('"', 15);
        r.field = std::string(line.substr(15, end == std::string_view::npos ? std::string_view::npos : end - 15));
        r.kind = "unknown_field";
    } else if (const auto colon = line.find(": "); colon != std::string_view::npos && AnyField(line.substr(0, colon))) {
        r.field = std::string(line.substr(0, colon));
        why = line.substr(colon + 2);
    }
    const Field* f = AnyField(r.field);
    if (r.kind.empty()) {
        if (why.find("not written by scope") != std::string_view::npos)
            r.kind = "scope";
        else if (why.find("read-only") != std::string_view::npos)
            r.kind = "read_only";
        else if (f && f->kind == FieldKind::Text && why.find("too long") != std::string_view::npos)
            r.kind = "too_long";
        else if (f && AddressRoleOf(*f))
            r.kind = "address";
        else
            r.kind = "value";
    }
    // The window's words: its caption of the field and its message.
    const FieldWords* w = f ? WordsOf(*f) : nullptr;
    std::string caption = w ? UiFieldName(w->label, Language::Chinese) : r.field;
    // A port's field by its page too: both ports' pages carry the same captions.
    if (const auto page = f && w ? PageOf(*f) : std::nullopt; page == UiPage::Port1 || page == UiPage::Port2)
        caption = std::string(UiTextIn(PageTitle(*page), Language::Chinese)) + " " + caption;
    std::string message = UiTextIn(UiText::BadParameters, Language::Chinese);
    std::string zhCaption = caption.empty() ? std::string() : caption + ": ";
    if (r.kind == "too_long" && f && (f->key == "name" || f->key == "destDomain")) {
        // The window's own messages for its two long texts; they name the field themselves.
        const UiText text = f->key == "name" ? UiText::NameTooLong : UiText::DomainTooLong;
        message = Replace(UiTextIn(text, Language::Chinese), "%1", std::to_string(TypedTextRoom(f->width)));
        zhCaption.clear();
    }
    r.zh = zhCaption + message + " (" + r.en + ")";
    return r;
}

std::vector<Refusal> DescribeRefusals(std::string_view message) {
    std::vector<Refusal> out;
    while (!message.empty()) {
        const auto nl = message.find('\n');
        const std::string_view line = message.substr(0, nl);
        if (!line.empty()) out.push_back(DescribeRefusal(line));
        message = nl == std::string_view::npos ? std::string_view{} : message.substr(nl + 1);
    }
    return out;
}

Json RefusalJson(const Refusal& refusal) {
    return {{"field", refusal.field}, {"kind", refusal.kind}, {"text", refusal.en}, {"text_zh", refusal.zh}};
}

}  // namespace orb::config
