// What doctor found, as the values every front end shows: the JSON of
// `orbtallix doctor --json` (which serve answers too), the one finding the
// window shows after a search, and the marks of listed modules whose address
// gets in the way. Plain C++: no Qt here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "config/fields.h"
#include "doctor/doctor.h"
#include "net/adapters.h"
#include "protocol/search_answer.h"

namespace orb::doctor {

// {"adapters", "adapter", "modules", "searched", "findings": [{"id",
// "severity", "text", "fix" (the command line's words), "changes",
// "details"}]}; `checked`: the adapters looked at.
config::Json ReportJson(const Report& report, const std::vector<net::Adapter>& checked);
config::Json FindingJson(const Finding& finding);

// The finding worth the operator's eye after a search that listed `shown`
// modules: the first blocking one; failing that, when the search listed
// nothing or fewer than the doctor heard, the first warning. None when the
// modules were found and nothing is wrong.
std::optional<Finding> FindingToShow(const Report& report, std::size_t shown);

// A listed module's mark: its address is used by another module too
// ("duplicate-ip"), or it lies outside the adapter's network ("other-subnet"),
// with the finding that says why and how to fix it.
struct ModuleMark {
    std::string kind;  // the finding's id
    Finding finding;
};
// One list per row, in the rows' order. Each row is judged against the
// network of the adapter it names (a row naming none of them, against the
// first), so that two segments' modules never share an address or a
// network by accident.
std::vector<std::vector<ModuleMark>> ModuleMarks(const std::vector<net::Adapter>& adapters,
                                                 const std::vector<proto::SearchRow>& rows);

}  // namespace orb::doctor
