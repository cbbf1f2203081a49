// What the route files of the API share: the answer's forms and the reading
// of a request's parts. Turning values into JSON only: no rule here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/fields.h"
#include "config/ui_texts.h"
#include "protocol/frame.h"
#include "server/api.h"
#include "server/door.h"

namespace orb::server::detail {

ApiReply Json(int status, const config::Json& value);
ApiReply Fail(const ApiError& error);
// The API's word and status for an operation's error, naming the module.
ApiError FromError(const orb::Error& error, std::string module = {});
config::Json ErrorJson(const ApiError& error);
// A refusal of the rules (one line per problem, each naming its field): 400,
// each problem as a value with its text in both languages; nothing was sent.
ApiReply Refused(std::string_view message, const std::string& module = {});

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
