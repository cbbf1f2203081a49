/*
 * Builds the text of a scrape by appending to one string. FormatMetrics walks families and samples
 * in the order given and hands help texts, label values and numbers to their own helpers. Both
 * text helpers share Escape, which goes through the text character by character and lets
 * Utf8Length decide what is well formed. Family and label names go out as they are, so the caller
 * must keep them valid.
 */
#include "base/metrics_text.h"

#include <charconv>
#include <cmath>

namespace orb::base {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 character at text[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    // b() does not check for the end of the text; tail() does. A byte after the first is therefore
    // read only once tail() has passed for it, and i itself must lie inside the text.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto tail = [&](std::size_t k) { return i + k < text.size() && (b(k) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
        if (c == 0xED && b(1) > 0x9F) return 0;  // a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
        if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

std::string Escape(std::string_view text, bool quote) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\\' || c == '\n' || (quote && c == '"')) {
            out += '\\';
            out += c == '\n' ? 'n' : c;
            ++i;
            continue;
        }
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            out += kReplacement;
            // Only the one bad byte is skipped, so decoding resumes at the very next one. A
            // three-byte character cut after two, E2 82 followed by 'A', gives two replacements
            // and then the 'A'.
            ++i;
            continue;
        }
        out.append(text, i, n);
        i += n;
    }
    return out;
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) { return Escape(value, true); }

std::string EscapeHelp(std::string_view help) { return Escape(help, false); }

std::string FormatMetricValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    // Whole numbers as integers up to 2^53, where a double still holds each one.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
        // The bound just tested keeps the cast within long long. 3.0 gives "3", and -0.0 gives
        // "0".
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, r.ptr);
    }
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string FormatMetrics(const std::vector<MetricFamily>& families) {
    std::string out;
    for (const MetricFamily& f : families) {
        out += "# HELP " + f.name + " " + EscapeHelp(f.help) + "\n";
        out += "# TYPE " + f.name + (f.type == MetricType::Counter ? " counter\n" : " gauge\n");
        for (const MetricSample& s : f.samples) {
            out += f.name;
            // Without labels the braces are left out: "up 3", against "up{a="x",b="y"} 3".
            if (!s.labels.empty()) {
                out += '{';
                for (std::size_t i = 0; i < s.labels.size(); ++i) {
                    if (i) out += ',';
                    out += s.labels[i].first;
                    out += "=\"";
                    out += EscapeLabelValue(s.labels[i].second);
                    out += '"';
                }
                out += '}';
            }
            out += ' ';
            out += FormatMetricValue(s.value);
            out += '\n';
        }
    }
    return out;
}

}  // namespace orb::base
