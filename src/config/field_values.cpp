// The field table's values: bytes read as JSON values and set from them
// (or from command-line text), each refused with the field's name and why.
#include "config/fields.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "config/text_codec.h"
#include "config/write_rules.h"
#include "protocol/ipv4.h"
#include "protocol/mac.h"
#include "protocol/text.h"

namespace orb::config {

namespace {

using proto::kBaudRates;

// ---- bytes <-> values ----------------------------------------------------

std::uint64_t ReadUInt(std::span<const std::uint8_t> b) {
    // Little-endian: starts at the last byte, so 80 25 00 00 becomes 0x2580, which is 9600. The
    // countdown tests i before lowering it, so the unsigned index never wraps.
    std::uint64_t v = 0;
    for (std::size_t i = b.size(); i-- > 0;) v = v << 8 | b[i];
    return v;
}

// Low byte first, the reverse of ReadUInt. Bits beyond the width of the span are dropped silently,
// so the caller has to check the range before it writes.
void WriteUInt(std::span<std::uint8_t> b, std::uint64_t v) {
    for (auto& byte : b) {
        byte = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

std::string FormatIpv4(std::span<const std::uint8_t> b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "AA:BB:CC:DD:EE:FF" (either case; '-' accepted as the separator).
std::optional<proto::Mac> ParseMac(std::string_view s) {
    // Six pairs of digits and five separators make 17 characters; this check also keeps the
    // indexing below inside the text.
    if (s.size() != 17) return std::nullopt;
    proto::Mac out{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int hi = HexDigit(s[3 * i]);
        const int lo = HexDigit(s[3 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Each separator is judged on its own, so a text that mixes ':' and '-' passes too. The
        // last pair has none after it.
        if (i < 5 && s[3 * i + 2] != ':' && s[3 * i + 2] != '-') return std::nullopt;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold for
               // non-ASCII bytes, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Quoted(std::string_view s) {
    // Command-line text may not be valid UTF-8. With the default handler dump would throw on it;
    // replace puts U+FFFD in its place, so an error message can still be built.
    return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A number that is outside the field's range or list, as the message says it.
std::string NotAllowed(const Field& f, const std::string& number) {
    // Gives "9 is outside 5-8" for a range, and "is not one of" with the whole list for a baud
    // rate or a choice.
    if (f.kind == FieldKind::UInt) return number + " is outside " + DescribeValues(f);
    return number + " is not one of " + DescribeValues(f);
}

// The numeric forms a JSON value can take for a number field. nullopt with
// `why` set when the value is refused before any comparison.
std::optional<std::uint64_t> WholeNumber(const Field& f, const Json& v, std::string& why) {
    // Must come before the signed test: is_number_integer is also true for unsigned values, and
    // one above the int64 range would turn negative there.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        // A Json built in code from a signed int lands here even when it is not negative, so it is
        // accepted like a parsed one.
        if (n >= 0) return static_cast<std::uint64_t>(n);
        why = NotAllowed(f, std::to_string(n));
        return std::nullopt;
    }
    // A fraction is refused even when it is whole in value: 9600.0 is stored as floating point and
    // gives "expected a whole number, not 9600.0".
    why = v.is_number() ? "expected a whole number, not " + v.dump() : "expected a number";
    return std::nullopt;
}

// Strings come out without JSON quotes, for use inside messages.
std::string Fmt(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

// ---- values ----------------------------------------------------------------

Json GetValue(const proto::ModuleConfig& config, const Field& f, bool withSecrets) {
    // Null stands for "no value to show", here and for a hidden secret. SetValue takes null as
    // "leave as it is", so a configuration exported without its password can be applied again
    // without erasing the one stored.
    if (f.generation != config.generation()) return nullptr;
    if (f.secret && !withSecrets) return nullptr;
    const auto b = config.bytes().subspan(f.offset, f.width);
    switch (f.kind) {
        // Any nonzero byte reads as true, so 1 and 2 look the same here; only a byte comparison
        // such as the one in Diff tells them apart.
        case FieldKind::Bool: return b[0] != 0;
        case FieldKind::UInt:
        case FieldKind::Baud: return ReadUInt(b);
        case FieldKind::Ipv4: return FormatIpv4(b);
        case FieldKind::Mac: {
            proto::Mac mac{};
            std::copy(b.begin(), b.end(), mac.begin());
            return proto::FormatMac(mac);
        }
        case FieldKind::Text: return DecodeModuleText(proto::ReadText(b));
        case FieldKind::Choice:
            // A byte past the end of the names is returned as a number so that it is not lost:
            // with five parity names, 4 gives the last name and 7 gives the number 7. SetValue
            // accepts that number back.
            if (b[0] < f.choices.size()) return std::string(f.choices[b[0]]);
            return std::uint64_t{b[0]};
    }
    return nullptr;
}

// The field must belong to the configuration's generation. Otherwise GetValue returns null, and
// taking a string from that throws for a text field.
std::string DisplayValue(const proto::ModuleConfig& config, const Field& f) {
    if (f.secret) return "(hidden)";
    const Json v = GetValue(config, f, true);
    // Quotes keep an empty text visible, as "" instead of nothing.
    if (f.kind == FieldKind::Text) return Quoted(v.get<std::string>());
    return Fmt(v);
}

// Each kind checks the type and form of the value before it writes, so a refused call leaves the
// configuration's bytes untouched. Numbers, MACs and texts are also compared with what is stored,
// and an equal value succeeds without a write. The read-only flag is consulted for numbers and
// MACs, the kinds that carry it in the field table.
Status SetValue(proto::ModuleConfig& config, const Field& f, const Json& v, ReadOnly readOnly) {
    const std::string name = f.name();
    const auto fail = [&](const std::string& why) -> Status { return InvalidError(name + ": " + why); };
    if (f.generation != config.generation()) {
        return fail(std::string("not a field of a ") + std::string(proto::GenerationName(config.generation())) +
                    " module");
    }
    if (v.is_null()) return Success();
    // A view into the configuration's own bytes: writing through b changes the configuration.
    const auto b = config.bytes().subspan(f.offset, f.width);
    // Read with secrets included, since an unchanged password has to be recognised like any other
    // text.
    const Json shown = GetValue(config, f, true);
    const auto refuseReadOnly = [&](const std::string& wanted) -> Status {
        return fail("read-only; the module reports " + Fmt(shown) + ", not " + wanted);
    };

    switch (f.kind) {
        case FieldKind::Bool: {
            if (!v.is_boolean()) return fail("expected true or false");
            const bool want = v.get<bool>();
            // A switch stored as 2 already reads as true, so setting it to true keeps the 2 and
            // does not normalise it to 1.
            if (want == shown.get<bool>()) return Success();
            b[0] = want ? 1 : 0;
            return Success();
        }
        case FieldKind::UInt:
        case FieldKind::Baud: {
            std::string why;
            const auto n = WholeNumber(f, v, why);
            if (!n) return fail(why);
            // Comes before the read-only and range checks, so a value the module already holds can
            // be written back whatever it is. If dataBits is stored as 9, setting 9 succeeds,
            // while 4 is refused as outside 5-8.
            if (*n == shown.get<std::uint64_t>()) return Success();
            if (f.readOnly && readOnly == ReadOnly::Refuse) return refuseReadOnly(std::to_string(*n));
            // The comparison is done in 64 bits, before any narrowing: 65536 for a two-byte port
            // is refused here, where WriteUInt would have stored 0.
            const bool allowed = f.kind == FieldKind::UInt
                                     ? *n >= f.minValue && *n <= f.maxValue
                                     : std::find(kBaudRates.begin(), kBaudRates.end(), *n) != kBaudRates.end();
            if (!allowed) return fail(NotAllowed(f, std::to_string(*n)));
            WriteUInt(b, *n);
            return Success();
        }
        case FieldKind::Ipv4: {
            if (!v.is_string()) return fail("expected " + DescribeValues(f));
            const auto ip = proto::ParseIpv4Text(v.get<std::string>());
            if (!ip) return fail(Quoted(v.get<std::string>()) + " is not " + DescribeValues(f));
            // No comparison with the stored value is needed: the text form names all four bytes,
            // so an unchanged address writes the same bytes again.
            std::copy(ip->begin(), ip->end(), b.begin());
            return Success();
        }
        case FieldKind::Mac: {
            if (!v.is_string()) return fail("expected " + DescribeValues(f));
            const auto mac = ParseMac(v.get<std::string>());
            if (!mac) return fail(Quoted(v.get<std::string>()) + " is not " + DescribeValues(f));
            // Compares bytes, not spelling, so the module's own MAC in lower case or with '-'
            // counts as unchanged and passes even though the field is read-only.
            if (std::equal(mac->begin(), mac->end(), b.begin())) return Success();
            if (f.readOnly && readOnly == ReadOnly::Refuse) return refuseReadOnly(proto::FormatMac(*mac));
            std::copy(mac->begin(), mac->end(), b.begin());
            return Success();
        }
        case FieldKind::Text: {
            if (!v.is_string()) return fail("expected a text");
            const std::string& text = v.get_ref<const std::string&>();
            // An unchanged text writes nothing: the bytes after its NUL, and
            // bytes that only decode to U+FFFD, stay as they are.
            if (text == shown.get_ref<const std::string&>()) return Success();
            if (text.find('\0') != std::string::npos) return fail("text contains a NUL character");
            const auto encoded = EncodeModuleText(text);
            if (!encoded) return fail(encoded.error().message);
            // The length that counts is the encoded one, in the modules' code page, and not the
            // number of characters or UTF-8 bytes in the JSON.
            if (!TextFits(f.width, encoded->size(), false)) {
                return fail("text too long (" + std::to_string(encoded->size()) +
                            " bytes in the modules' code page, at most " + std::to_string(TypedTextRoom(f.width)) +
                            ")");
            }
            if (f.terminated) {
                proto::WriteTerminatedText(b, *encoded);
            } else {
                proto::WriteFixedText(b, *encoded);
            }
            return Success();
        }
        case FieldKind::Choice: {
            if (v.is_string()) {
                const std::string& s = v.get_ref<const std::string&>();
                const auto it = std::find_if(f.choices.begin(), f.choices.end(),
                                             [&](std::string_view c) { return EqualsIgnoringCase(c, s); });
                if (it == f.choices.end()) return fail(Quoted(s) + " is not one of " + DescribeValues(f));
                // The position in the list is the stored byte, so the order of the names in the
                // table is part of the format. Case is ignored: "NONE" finds "None".
                b[0] = static_cast<std::uint8_t>(it - f.choices.begin());
                return Success();
            }
            // A number is only the stored value outside the list, kept as it is.
            std::string why;
            const auto n = WholeNumber(f, v, why);
            if (!n) return fail(v.is_number() ? why : "expected one of " + DescribeValues(f));
            // With five parity names, a stored 7 may be set to 7 again. A 2 is refused even when 2
            // is stored, because that value has a name and has to be given by it.
            if (*n == b[0] && *n >= f.choices.size()) return Success();
            return fail(NotAllowed(f, std::to_string(*n)));
        }
    }
    return fail("unsupported field kind");
}

// Turns the text into the JSON type that the field's kind expects and leaves range, list and
// read-only checks to SetValue. The text never becomes null, so unlike a JSON null it cannot mean
// "leave as it is".
Status Set(proto::ModuleConfig& config, std::string_view name, std::string_view text, ReadOnly readOnly) {
    const Field* f = FindField(config.generation(), name);
    if (f == nullptr) return InvalidError(UnknownFieldMessage(config.generation(), name));
    const auto fail = [&](const std::string& why) -> Status { return InvalidError(f->name() + ": " + why); };
    const auto digits = [](std::string_view s) {
        // An empty text does not count as digits, and neither do signs, spaces or a decimal point.
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };

    Json value;
    switch (f->kind) {
        case FieldKind::Bool:
            if (EqualsIgnoringCase(text, "true") || text == "1") {
                value = true;
            } else if (EqualsIgnoringCase(text, "false") || text == "0") {
                value = false;
            } else {
                return fail(Quoted(text) + " is not true, false, 1 or 0");
            }
            break;
        case FieldKind::UInt:
        case FieldKind::Baud: {
            // The minus is split off only to choose the better message: "-5" is reported as
            // outside the range, "-x" as not a whole number.
            const bool negative = !text.empty() && text.front() == '-';
            const std::string_view magnitude = negative ? text.substr(1) : text;
            if (!digits(magnitude)) return fail(Quoted(text) + " is not a whole number");
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), n);
            // Digits alone can still exceed 64 bits; from_chars then reports an error and leaves n
            // at 0, which must not be taken for the value. The message repeats the text as typed.
            if (negative || ec != std::errc() || end != magnitude.data() + magnitude.size()) {
                return fail(NotAllowed(*f, std::string(text)));
            }
            value = n;
            break;
        }
        case FieldKind::Choice:
            // Digits are passed on as a number, which SetValue accepts only as the stored value
            // outside the list. Everything else is taken as a name.
            if (digits(text)) {
                // A stored byte has at most three digits; anything longer is no stored value.
                if (text.size() > 3) return fail(NotAllowed(*f, std::string(text)));
                std::uint64_t n = 0;
                // The result needs no check: one to three digits give at most 999.
                std::from_chars(text.data(), text.data() + text.size(), n);
                value = n;
            } else {
                value = std::string(text);
            }
            break;
        case FieldKind::Ipv4:
        case FieldKind::Mac:
        case FieldKind::Text: value = std::string(text); break;
    }
    return SetValue(config, *f, value, readOnly);
}

// A secret asked for without withSecrets is no error: the result is a success holding null. Only
// an unknown name fails.
Result<Json> Get(const proto::ModuleConfig& config, std::string_view name, bool withSecrets) {
    const Field* f = FindField(config.generation(), name);
    if (f == nullptr) return InvalidError(UnknownFieldMessage(config.generation(), name));
    return GetValue(config, *f, withSecrets);
}

}  // namespace orb::config
