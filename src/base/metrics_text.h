// Prometheus' text exposition format (version 0.0.4) as a pure function:
// metric families in, the text a scrape gets out. No clock and no I/O here,
// so that what a scrape sees can be checked byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orb::base {

// The Content-Type of that text.
inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

enum class MetricType { Gauge, Counter };

struct MetricSample {
    std::vector<std::pair<std::string, std::string>> labels;  // name, value (any UTF-8 text)
    double value = 0;
};

struct MetricFamily {
    std::string name;  // [a-zA-Z_:][a-zA-Z0-9_:]*, the caller's to keep
    std::string help;  // one line or more: escaped here
    MetricType type = MetricType::Gauge;
    std::vector<MetricSample> samples;  // each label set once
};

// A label value as it goes between the quotes: backslash, double quote and
// line feed escaped (\\ \" \n), and every byte that starts no UTF-8
// character replaced by U+FFFD, since the format is UTF-8 and a scraper
// refuses the whole text for one bad byte.
std::string EscapeLabelValue(std::string_view value);
// A HELP text: backslash and line feed escaped, bad UTF-8 replaced.
std::string EscapeHelp(std::string_view help);
// A sample's value: whole numbers without a fraction ("3", "-1"), others
// shortest as round-trips, and NaN, +Inf, -Inf as the format spells them.
std::string FormatMetricValue(double value);

// Each family as "# HELP", "# TYPE" and one line per sample, no timestamps
// (the scrape's time is the sample's), every line ending in "\n".
std::string FormatMetrics(const std::vector<MetricFamily>& families);

}  // namespace orb::base
