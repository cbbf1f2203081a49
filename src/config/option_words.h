// The options a front end takes for an operation (a search's wait, an
// apply's reboot wait, a MAC) refused in the same words everywhere: the
// command line prints the English after the option's name, serve answers
// both languages under the key's name. The bounds are defined beside the
// operations' options (client/session.h, fleet/apply.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/ui_texts.h"

namespace orb::config {

// A text in both languages.
struct Words {
    std::string en;
    std::string zh;
};
Words WordsOf(UiText text);

// A number an option takes: from `low` to `high`, seconds or a count.
struct OptionBound {
    double low = 0;
    double high = 0;
    bool seconds = false;  // seconds, with a fraction; otherwise a whole number
};

// The number `text` gives within the bound, or nullopt.
std::optional<double> ParseBounded(std::string_view text, const OptionBound& bound);
// Whether a number already read (a JSON value) is within the bound.
bool WithinBound(double value, const OptionBound& bound);
// "expected seconds from 0.1 to 60", "expected a whole number from 1 to 100000".
Words BoundWords(const OptionBound& bound);

// "expected six hexadecimal pairs such as 02:0d:00:00:00:01 or ...".
Words MacWords();
// "expect and mac: choose one", the two names as the front end spells them.
Words ChooseOneWords(std::string_view first, std::string_view second);

}  // namespace orb::config
