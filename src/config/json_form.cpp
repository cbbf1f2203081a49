/*
 * Converts a configuration to and from its JSON form, and JSON to and from text. ToJson walks the
 * field table and adds the complete bytes as hex under "raw", so bytes that no field shows survive
 * the trip. FromJson settles the generation first, then picks a starting configuration, then
 * applies the named fields through SetValue, collecting every refusal. ParseJson comes before it
 * for text from outside, because repeated keys can only be noticed while parsing.
 */
#include "config/json_form.h"

#include <algorithm>
#include <set>
#include <vector>

namespace orb::config {

namespace {
constexpr std::string_view kGenerationKey = "generation";
constexpr std::string_view kRawKey = "raw";

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}
}  // namespace

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High digit first: 0xAF gives "af".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// Takes both letter cases, while ToHex writes lower case. Nullopt means malformed; an empty text
// is valid and gives no bytes.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]);
        const int lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The shift binds tighter than the bar: "2C" gives 2 * 16 + 12 = 44.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Text that is not valid UTF-8 is written with replacement characters; the library's default would
// throw here. Other non-ASCII letters stay readable, not escaped.
std::string DumpJson(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

Result<Json> ParseJson(std::string_view text) {
    // The parser keeps the last of two equal keys without a word; a file that
    // says a thing twice is refused instead, naming the key.
    struct Container {
        bool object;
        std::string path;  // "port1", "" for the top
        std::set<std::string> keys;
        std::string lastKey;
    };
    // The objects and arrays being parsed, innermost last. Each has its own key set, so the same
    // key in two different objects is no repeat.
    std::vector<Container> open;
    std::string repeated;
    const auto named = [](const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    };
    const auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                std::string path;
                if (!open.empty())
                    path = open.back().object ? named(open.back().path, open.back().lastKey) : open.back().path;
                open.push_back({event == Json::parse_event_t::object_start, std::move(path), {}, {}});
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!open.empty()) open.pop_back();
                break;
            case Json::parse_event_t::key:
                if (open.empty()) break;
                // Kept before the check because both the message and the path of a container that
                // follows are built from it. For {"port1":{"dataBits":7,"dataBits":8}} the second
                // insert fails and repeated becomes "port1.dataBits".
                open.back().lastKey = parsed.get<std::string>();
                if (!open.back().keys.insert(open.back().lastKey).second && repeated.empty())
                    repeated = named(open.back().path, open.back().lastKey);
                break;
            default: break;
        }
        // True keeps the value; returning false would make the parser drop it.
        return true;
    };
    try {
        Json json = Json::parse(text, watch);
        // Reached only when the whole text parsed, so a syntax error is reported ahead of a
        // repeated key.
        if (!repeated.empty()) return InvalidError("the key \"" + repeated + "\" is given twice");
        return json;
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
        std::string message = e.what();
        if (const auto close = message.find("] ");
            message.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
            message.erase(0, close + 2);
        }
        return InvalidError(message);
    }
}

Json ToJson(const proto::ModuleConfig& config, const ExportOptions& options) {
    Json out = Json::object();
    out[std::string(kGenerationKey)] = std::string(proto::GenerationName(config.generation()));
    // A copy, so that secret bytes can be blanked below without touching the configuration.
    std::vector<std::uint8_t> raw(config.bytes().begin(), config.bytes().end());
    for (const Field& f : Fields(config.generation())) {
        Json value = GetValue(config, f, options.withSecrets);
        if (f.group.empty()) {
            out[std::string(f.key)] = std::move(value);
        } else {
            // The group's object comes into being with its first field, so groups appear in the
            // order of the field table.
            out[std::string(f.group)][std::string(f.key)] = std::move(value);
        }
        // The secret's field is already null, but the raw hex would still spell it out; its bytes
        // are zeroed there too. On import null keeps the stored value, so a base's password
        // survives.
        if (f.secret && !options.withSecrets) {
            std::fill_n(raw.begin() + static_cast<std::ptrdiff_t>(f.offset), f.width, std::uint8_t{0});
        }
    }
    out[std::string(kRawKey)] = ToHex(raw);
    return out;
}

Result<proto::ModuleConfig> FromJson(const Json& json, const ImportOptions& options) {
    if (!json.is_object()) return InvalidError("expected a JSON object");
    const proto::ModuleConfig* base = options.base;

    std::optional<proto::Generation> generation;
    if (const auto it = json.find(kGenerationKey); it != json.end() && !it->is_null()) {
        // A value of another type leaves generation unset and meets the same refusal as an unknown
        // name. Null counts as absent.
        if (it->is_string()) generation = proto::GenerationFromName(it->get<std::string>());
        if (!generation) return InvalidError("generation: expected \"current\" or \"legacy\"");
    }

    std::optional<std::vector<std::uint8_t>> raw;
    if (const auto it = json.find(kRawKey); it != json.end() && !it->is_null()) {
        if (it->is_string()) raw = FromHex(it->get<std::string>());
        if (!raw) return InvalidError("raw: expected an even number of hexadecimal digits");
    }

    // The JSON's own word comes first, then the base, then the length of raw: 110 hex digits are
    // 55 bytes, which makes it legacy.
    if (!generation && base != nullptr) generation = base->generation();
    if (!generation && raw) {
        if (const auto c = proto::ModuleConfig::FromBytes(*raw)) generation = c->generation();
    }
    if (!generation) return InvalidError("generation: missing (\"current\" or \"legacy\")");
    if (base != nullptr && base->generation() != *generation) {
        return InvalidError("generation: the JSON is for a " + std::string(proto::GenerationName(*generation)) +
                            " module, the configuration it applies to is of a " +
                            std::string(proto::GenerationName(base->generation())) + " module");
    }
    // Must come before the configuration is built: FromBytes is dereferenced below without a test,
    // and a raw block of the other generation's length would contradict the one settled above.
    if (raw && raw->size() != proto::ConfigSize(*generation)) {
        return InvalidError("raw: " + std::to_string(raw->size()) + " bytes; a " +
                            std::string(proto::GenerationName(*generation)) + " module's configuration has " +
                            std::to_string(proto::ConfigSize(*generation)));
    }

    // A base wins over raw, whose bytes then only have to pass the checks above. The base is
    // copied, so a refusal leaves it as it was.
    proto::ModuleConfig out = base != nullptr ? *base
                              : raw           ? *proto::ModuleConfig::FromBytes(*raw)
                                              : proto::ModuleConfig::Blank(*generation);
    // With a base or raw bytes the identity and MAC are already there, and the JSON may only
    // repeat them. A blank start has none, so they are filled in from the JSON.
    const ReadOnly readOnly = base != nullptr || raw ? ReadOnly::Refuse : ReadOnly::Write;

    std::vector<std::string> problems;
    // A refusal is noted and the loop goes on, so one run reports all the problems of a file.
    const auto apply = [&](const Field& f, const Json& value) {
        if (auto s = SetValue(out, f, value, readOnly); !s) problems.push_back(s.error().message);
    };
    for (const auto& [key, value] : json.items()) {
        if (key == kGenerationKey || key == kRawKey) continue;
        // A group must be an object; null is refused here, though for a single field it means
        // keep.
        if (IsGroup(*generation, key)) {
            if (!value.is_object()) {
                problems.push_back(key + ": expected an object");
                continue;
            }
            for (const auto& [subKey, subValue] : value.items()) {
                const std::string name = key + "." + subKey;
                if (const Field* f = FindField(*generation, name)) {
                    apply(*f, subValue);
                } else {
                    problems.push_back(UnknownFieldMessage(*generation, name));
                }
            }
            continue;
        }
        const Field* f = FindField(*generation, key);
        // A dotted key at the top, such as "port1.dataBits", does name a field but is refused:
        // grouped fields are taken only from inside their group's object.
        if (f != nullptr && f->group.empty()) {
            apply(*f, value);
        } else {
            problems.push_back(UnknownFieldMessage(*generation, key));
        }
    }
    // One problem is enough to drop the result, including the fields that were accepted.
    if (!problems.empty()) return InvalidError(Join(problems));
    return out;
}

}  // namespace orb::config
