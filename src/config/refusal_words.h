// A refusal of the write rules as a value for a front end that answers
// machines and people of either language: which field, what kind of
// refusal, and its text in English and in Chinese, the Chinese built from
// the window's own words (its field captions and its refusal messages).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/fields.h"

namespace orb::config {

struct Refusal {
    std::string field;  // dotted name ("port1.dataBits"); empty when the refusal names none
    // "unknown_field", "read_only", "scope", "too_long", "address", "value"
    std::string kind;
    std::string en;  // the rules' own line, as the command line prints it
    std::string zh;  // the field's caption in the window, the window's message, the line's reason
};

// One line of a refusal (`port1.dataBits: 9 is outside 5-8`,
// `unknown field "port1.foo"`) as a value.
Refusal DescribeRefusal(std::string_view line);
// Every line of a refusal message, in order.
std::vector<Refusal> DescribeRefusals(std::string_view message);

// {"field", "kind", "text", "text_zh"}: a refusal as the API answers it.
Json RefusalJson(const Refusal& refusal);

}  // namespace orb::config
