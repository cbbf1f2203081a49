/*
 * Builds the API's JSON answers and reads the parts of a request. An operation's error passes
 * through FromError into an ApiError, which Fail or ErrorJson turns into JSON; refusals of rules
 * and options start from the same ErrorJson and add their Chinese text. The readers that can
 * refuse return nullopt and fill the caller's ApiReply, which the caller returns as it is. No
 * state is kept between calls.
 */
#include "server/api_detail.h"

#include "config/json_form.h"
#include "config/refusal_words.h"
#include "protocol/mac.h"

namespace orb::server::detail {

namespace {

// The API's word for each kind of error.
std::string KindWord(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NoAnswer: return "no_answer";
        case ErrorKind::WrongLength: return "wrong_length";
        case ErrorKind::OtherGeneration: return "other_generation";
        case ErrorKind::TwoGenerations: return "two_generations";
        case ErrorKind::Inconsistent: return "inconsistent";
        case ErrorKind::EchoMismatch: return "echo_mismatch";
        case ErrorKind::NotAcknowledged: return "not_acknowledged";
        case ErrorKind::Socket: return "socket";
        case ErrorKind::Stopped: return "stopped";
        case ErrorKind::Invalid: return "invalid";
        case ErrorKind::File: return "file";
        case ErrorKind::Busy: return "busy";
    }
    // Reached only by a value with no case above. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a kind added later.
    return "error";
}

int StatusOf(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Busy: return 409;
        case ErrorKind::Invalid: return 400;
        case ErrorKind::NoAnswer: return 504;
        case ErrorKind::Socket:
        case ErrorKind::File: return 500;
        default: return 502;  // the module answered, and the answer was not believed
    }
}

}  // namespace

ApiReply Json(int status, const config::Json& value) {
    return {status, config::DumpJson(value), "application/json", {}};
}
ApiReply Fail(const ApiError& error) { return {error.status, ErrorBody(error), "application/json", {}}; }

ApiError FromError(const orb::Error& error, std::string module) {
    return {StatusOf(error.kind), KindWord(error.kind), "", std::move(module), error.message};
}

// Parses ErrorBody's text back and takes its "error" member, so an error inside a larger answer
// has the form Fail sends alone. ErrorBody must give valid JSON, since value() is taken unchecked.
config::Json ErrorJson(const ApiError& error) { return config::ParseJson(ErrorBody(error)).value()["error"]; }

namespace {

// The first refusal gives the top-level field and reason, and text_zh joins the Chinese texts with
// line breaks. Without refusals, field and text_zh are empty, reason is left out and the list is
// [].
ApiReply RefusedAs(const std::vector<config::Refusal>& refusals, const std::string& text, const std::string& module) {
    config::Json list = config::Json::array();
    std::string zh;
    for (const config::Refusal& r : refusals) {
        list.push_back(config::RefusalJson(r));
        zh += (zh.empty() ? "" : "\n") + r.zh;
    }
    ApiError error{400, "invalid", refusals.empty() ? "" : refusals.front().field, module, text};
    config::Json o = ErrorJson(error);
    if (!refusals.empty()) o["reason"] = refusals.front().kind;
    o["text_zh"] = zh;
    o["refusals"] = std::move(list);
    return Json(400, config::Json{{"error", o}});
}

}  // namespace

ApiReply Refused(const std::vector<config::Problem>& problems, const std::string& module) {
    return RefusedAs(config::DescribeRefusals(problems), config::JoinProblems(problems), module);
}

ApiReply Refused(std::string_view message, const std::string& module) {
    return RefusedAs(config::DescribeRefusals(message), std::string(message), module);
}

ApiReply OptionRefused(const std::string& field, const config::Words& words, const std::string& what) {
    config::Json o = ErrorJson({400, "invalid", field, "", what + words.en});
    o["text_zh"] = what + words.zh;
    return Json(400, config::Json{{"error", o}});
}

config::Json Words(config::UiText text) {
    return {{"en", config::UiTextIn(text, config::Language::English)},
            {"zh", config::UiTextIn(text, config::Language::Chinese)}};
}

// The pointer leads into the request's own map, so it must not outlive the request. nullptr means
// absent, which keeps a parameter given empty apart from one not given.
const std::string* Param(const ApiRequest& request, const std::string& name) {
    const auto it = request.params.find(name);
    return it == request.params.end() ? nullptr : &it->second;
}

const std::string* Header(const ApiRequest& request, const std::string& lowerName) {
    const auto it = request.headers.find(lowerName);
    return it == request.headers.end() ? nullptr : &it->second;
}

// A parameter present but empty also counts as set. The comparison minds case, so "TRUE" reads as
// false.
bool Flag(const ApiRequest& request, const std::string& name) {
    const std::string* v = Param(request, name);
    return v != nullptr && (*v == "1" || *v == "true" || *v == "yes" || v->empty());
}

std::optional<proto::Mac> MacOf(const std::string& text, ApiReply& refusal) {
    const auto mac = proto::ParseMacText(text);
    if (!mac) refusal = OptionRefused("mac", config::MacWords(), "\"" + text + "\": ");
    return mac;
}

std::optional<config::Json> BodyObject(const ApiRequest& request, ApiReply& refusal) {
    if (request.body.empty()) return config::Json::object();
    auto body = config::ParseJson(request.body);
    if (!body || !body->is_object()) {
        refusal = Fail({400, "invalid", "body", "", body ? "the body must be a JSON object" : body.error().message});
        return std::nullopt;
    }
    return std::move(*body);
}

// Splits at commas, so a tag must not contain one. With W/"a", "b" and the tag "b", the first
// piece loses its W/ and does not match, the second loses its leading space and does. An empty
// header matches nothing.
bool TagMatches(const std::string& header, const std::string& tag) {
    std::size_t i = 0;
    while (i < header.size()) {
        const auto comma = header.find(',', i);
        std::string one = header.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        i = comma == std::string::npos ? header.size() : comma + 1;
        while (!one.empty() && one.front() == ' ') one.erase(0, 1);
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (one.starts_with("W/")) one.erase(0, 2);
        if (one == "*" || one == tag) return true;
    }
    return false;
}

}  // namespace orb::server::detail
