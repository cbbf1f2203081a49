// What the route files of the API share: the answer's forms and the reading
// of a request's parts. Turning values into JSON only: no rule here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/fields.h"
#include "config/option_words.h"
#include "config/ui_texts.h"
#include "config/write_rules.h"
#include "protocol/frame.h"
#include "server/api.h"
#include "server/door.h"

namespace orb::server::detail {

ApiReply Json(int status, const config::Json& value);
ApiReply Fail(const ApiError& error);
// The API's word and status for an operation's error, naming the module.
ApiError FromError(const orb::Error& error, std::string module = {});
config::Json ErrorJson(const ApiError& error);
// A refusal of the rules: 400, each problem as a value (its field, the
// rule's reason, its text in both languages); nothing was sent.
ApiReply Refused(const std::vector<config::Problem>& problems, const std::string& module = {});
// A refusal no rule typed (a file or a plan that does not parse), one line
// per problem.
ApiReply Refused(std::string_view message, const std::string& module = {});

// 400 for an option's value, in the core's words in both languages
// (config/option_words.h): `text` and `text_zh`, each after `what` (the
// value given, quoted, and ": "; or nothing).
ApiReply OptionRefused(const std::string& field, const config::Words& words, const std::string& what = {});

// A text of the window's table in both languages: {"en", "zh"}.
config::Json Words(config::UiText text);

// A parameter given as 1/true/yes (absent: false).
bool Flag(const ApiRequest& request, const std::string& name);
const std::string* Param(const ApiRequest& request, const std::string& name);
const std::string* Header(const ApiRequest& request, const std::string& lowerName);
// An If-Match or If-None-Match header: one tag, a list, or *; weak tags
// compare as strong ones.
bool TagMatches(const std::string& header, const std::string& tag);
// The MAC of a path, or the 400 that says it is none.
std::optional<proto::Mac> MacOf(const std::string& text, ApiReply& refusal);
// The body as a JSON object (an empty body as {}), or the 400.
std::optional<config::Json> BodyObject(const ApiRequest& request, ApiReply& refusal);

}  // namespace orb::server::detail
