#include "config/option_words.h"

#include <cmath>
#include <cstdio>

#include "base/parse.h"

namespace orb::config {

namespace {

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string Replaced(std::string text, std::string_view mark, const std::string& with) {
    if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), with);
    return text;
}

std::string Filled(const std::string& text, const std::string& first, const std::string& second) {
    return Replaced(Replaced(text, "%1", first), "%2", second);
}

Words Filled(UiText text, const std::string& first, const std::string& second) {
    const Words w = WordsOf(text);
    return {Filled(w.en, first, second), Filled(w.zh, first, second)};
}

}  // namespace

Words WordsOf(UiText text) { return {UiTextIn(text, Language::English), UiTextIn(text, Language::Chinese)}; }

std::optional<double> ParseBounded(std::string_view text, const OptionBound& bound) {
    return base::ParseNumber(text, bound.low, bound.high, !bound.seconds);
}

bool WithinBound(double value, const OptionBound& bound) {
    return value >= bound.low && value <= bound.high && (bound.seconds || std::floor(value) == value);
}

Words BoundWords(const OptionBound& bound) {
    return Filled(bound.seconds ? UiText::OptionSeconds : UiText::OptionWholeNumber, Number(bound.low),
                  Number(bound.high));
}

Words MacWords() { return WordsOf(UiText::OptionMac); }

Words ChooseOneWords(std::string_view first, std::string_view second) {
    return Filled(UiText::OptionChooseOne, std::string(first), std::string(second));
}

}  // namespace orb::config
