/*
 * Turns one watch snapshot into metric families and then into the text of a scrape. A single pass
 * over the modules fills the per-module families and counts the shared IPs, which become samples
 * only once the pass is over. The families are then moved into the result in a fixed order, and
 * those with nothing to tell, drift without a plan or the search figures before a first search,
 * are left out. It keeps no state between calls.
 */
#include "server/metrics.h"

#include <map>

#include "config/text_codec.h"
#include "protocol/mac.h"
#include "protocol/module_config.h"

namespace orb::server {

namespace {

using base::MetricFamily;
using base::MetricType;

// Parsed and formatted again, so that the label has FormatMac's spelling rather than the row's
// own.
std::string MacLabel(const proto::SearchRow& row) { return proto::FormatMac(proto::MacFromRowText(row.mac)); }

}  // namespace

std::vector<MetricFamily> WatchFamilies(const WatchSnapshot& s) {
    MetricFamily up{"orbtallix_module_up",
                    "1 when the module answered the watch's last search, 0 when it did not (seen since serve started)",
                    MetricType::Gauge,
                    {}};
    MetricFamily info{"orbtallix_module_info",
                      "A module as its last search answer named it: generation, name (UTF-8), IP and version",
                      MetricType::Gauge,
                      {}};
    MetricFamily seen{"orbtallix_module_last_seen_timestamp_seconds",
                      "When the module last answered a search, as Unix time",
                      MetricType::Gauge,
                      {}};
    MetricFamily drift{"orbtallix_module_drift",
                       "The plan's fields the module holds otherwise (--plan; modules the plan names that were read in "
                       "the last round)",
                       MetricType::Gauge,
                       {}};
    MetricFamily duplicate{
        "orbtallix_duplicate_ip",
        "Modules answering with this IP address, for an address two or more modules that are up share",
        MetricType::Gauge,
        {}};
    // Counts by IP, in a sorted map so that the samples come out in the same order at each scrape.
    std::map<std::string, std::size_t> shared;
    for (const WatchedModule& m : s.modules) {
        const std::string mac = MacLabel(m.row);
        up.samples.push_back({{{"mac", mac}, {"adapter", m.row.adapter}}, m.up ? 1.0 : 0.0});
        // The value is always 1 and the facts are in the labels, so a module that changes its
        // name, IP or version starts a new series; mac and adapter match it to the up and
        // last-seen samples.
        info.samples.push_back({{{"mac", mac},
                                 {"adapter", m.row.adapter},
                                 {"generation", std::string(proto::GenerationName(m.row.generation()))},
                                 {"name", config::DecodeModuleText(m.row.name)},
                                 {"ip", m.row.ip},
                                 {"version", m.row.version}},
                                1});
        seen.samples.push_back({{{"mac", mac}, {"adapter", m.row.adapter}}, m.lastSeen});
        // A module without a drift result gets no sample, while one with an empty result gets 0: a
        // missing sample must not be read as agreeing with the plan.
        if (m.drift) drift.samples.push_back({{{"mac", mac}}, double(m.drift->size())});
        // Modules that are down are not counted even when flagged: three flagged modules on one
        // IP, one of them down, give 2.
        if (m.up && m.duplicateIp) ++shared[m.row.ip];
    }
    for (const auto& [ip, n] : shared) duplicate.samples.push_back({{{"ip", ip}}, double(n)});
    std::vector<MetricFamily> out{std::move(up), std::move(info), std::move(seen)};
    // With a plan the family is added even when it has no samples.
    if (s.planned) out.push_back(std::move(drift));
    out.push_back(std::move(duplicate));
    // Before the first round ends there is no search to tell of.
    if (s.searchSeconds) {
        out.push_back({"orbtallix_search_duration_seconds",
                       "How long the watch's last search took",
                       MetricType::Gauge,
                       {{{}, *s.searchSeconds}}});
        // Tied to searchSeconds as well: a 0 here means a search that nobody answered, not one
        // still to come.
        out.push_back({"orbtallix_search_modules",
                       "Modules that answered the watch's last search",
                       MetricType::Gauge,
                       {{{}, double(s.searchModules)}}});
    }
    MetricFamily errors{"orbtallix_watch_errors_total",
                        "Watch rounds or modules that failed since serve started: port (a round never had the "
                        "modules' port), search (the search failed), read (a planned module answered the search, "
                        "not its read), plan (the plan does not fit a module)",
                        MetricType::Counter,
                        {}};
    // One sample for each kind the snapshot holds, with its count as it stands there; nothing is
    // added up here, so a scrape changes no count.
    for (const auto& [kind, n] : s.errors) errors.samples.push_back({{{"kind", kind}}, double(n)});
    out.push_back(std::move(errors));
    return out;
}

std::string MetricsText(const WatchSnapshot& snapshot) { return base::FormatMetrics(WatchFamilies(snapshot)); }

}  // namespace orb::server
