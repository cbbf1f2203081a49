// The module list as comma-separated values, one line per search row with
// the columns generation,name,ip,mac,version,adapter (the interface the
// module was heard on): what `orbtallix search --csv` prints and the window's
// "Export List…" saves; and one row as the JSON object of `search --json`
// and the HTTP API's module list. Texts are decoded from the modules' code
// page and written as UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/json_form.h"
#include "protocol/search_answer.h"

namespace orb::config {

inline constexpr std::string_view kSearchCsvHeader = "generation,name,ip,mac,version,adapter\n";

// One CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);
// "legacy" or "current".
std::string_view GenerationWord(const proto::SearchRow& row);
// One row's line, ending in "\n".
std::string SearchCsvLine(const proto::SearchRow& row);
// The header and every row's line, in the order given.
std::string SearchCsv(std::span<const proto::SearchRow> rows);
// {"generation", "name", "ip", "mac", "version", "adapter"}
Json SearchRowJson(const proto::SearchRow& row);

}  // namespace orb::config
