// A refusal of the write rules as a value for a front end that answers
// machines and people of either language: which field, what kind of
// refusal, and its text in English and in Chinese, the Chinese built from
// the window's own words (its field captions and its refusal messages).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/fields.h"
#include "config/write_rules.h"

namespace orb::config {

struct Refusal {
    std::string field;  // dotted name ("port1.dataBits"); empty when the refusal names none
    // "unknown_field", "read_only", "scope", "too_long", "address", "value"
    std::string kind;
    std::string en;  // the rules' own line, as the command line prints it
    std::string zh;  // the field's caption in the window, the window's message, the line's reason
};

// A rule's refusal (config/write_rules.h) as a value: its field and reason
// as the rule gave them, its text in both languages.
Refusal DescribeRefusal(const Problem& problem);
std::vector<Refusal> DescribeRefusals(const std::vector<Problem>& problems);
// A line no rule typed (a file that does not parse, a plan's selection):
// the field it starts with ("port1.dataBits: ..."), if any, and the kind
// "value".
Refusal DescribeRefusal(std::string_view line);
// Every line of such a message, in order.
std::vector<Refusal> DescribeRefusals(std::string_view message);

// {"field", "kind", "text", "text_zh"}: a refusal as the API answers it.
Json RefusalJson(const Refusal& refusal);

}  // namespace orb::config
