#include "config/refusal_words.h"

#include "config/field_words.h"
#include "config/fields.h"
#include "config/ui_texts.h"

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

Refusal DescribeRefusal(const Problem& problem) {
    Refusal r;
    r.en = problem.text;
    r.field = problem.field;
    r.kind = RefusalReasonName(problem.reason);
    // The window's words: its caption of the field and its message.
    const Field* f = AnyField(r.field);
    const FieldWords* w = f ? WordsOf(*f) : nullptr;
    std::string caption = w ? UiFieldName(w->label, Language::Chinese) : r.field;
    // A port's field by its page too: both ports' pages carry the same captions.
    if (const auto page = f && w ? PageOf(*f) : std::nullopt; page == UiPage::Port1 || page == UiPage::Port2)
        caption = std::string(UiTextIn(PageTitle(*page), Language::Chinese)) + " " + caption;
    std::string message = UiTextIn(UiText::BadParameters, Language::Chinese);
    std::string zhCaption = caption.empty() ? std::string() : caption + ": ";
    if (problem.reason == RefusalReason::TooLong && f && (f->key == "name" || f->key == "destDomain")) {
        // The window's own messages for its two long texts; they name the field themselves.
        const UiText text = f->key == "name" ? UiText::NameTooLong : UiText::DomainTooLong;
        message = Replace(UiTextIn(text, Language::Chinese), "%1", std::to_string(TypedTextRoom(f->width)));
        zhCaption.clear();
    }
    r.zh = zhCaption + message + " (" + r.en + ")";
    return r;
}

std::vector<Refusal> DescribeRefusals(const std::vector<Problem>& problems) {
    std::vector<Refusal> out;
    for (const Problem& p : problems) out.push_back(DescribeRefusal(p));
    return out;
}

Refusal DescribeRefusal(std::string_view line) {
    Problem p{{}, RefusalReason::Value, std::string(line)};
    if (const auto colon = line.find(": "); colon != std::string_view::npos && AnyField(line.substr(0, colon)))
        p.field = std::string(line.substr(0, colon));
    return DescribeRefusal(p);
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
