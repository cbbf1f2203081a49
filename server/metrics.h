// GET /metrics: the watch's snapshot as Prometheus metrics, prefix
// orbtallix_, base units (seconds, Unix time for a moment). A pure function
// of the snapshot; the text itself is base/metrics_text's.
#pragma once

#include <string>
#include <vector>

#include "base/metrics_text.h"
#include "server/watch.h"

namespace orb::server {

std::vector<base::MetricFamily> WatchFamilies(const WatchSnapshot& snapshot);
std::string MetricsText(const WatchSnapshot& snapshot);

}  // namespace orb::server
