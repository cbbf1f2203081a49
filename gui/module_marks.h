// Listed modules whose address gets in the way, as the doctor finds them:
// an address outside the adapter's network, an address several modules use.
#pragma once

#include <QString>
#include <vector>

#include "net/adapters.h"
#include "protocol/search_answer.h"

namespace orb::gui {

// One tooltip per row, in the rows' order: what is wrong and the doctor's
// fix; empty for a row without a problem.
std::vector<QString> moduleMarks(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows);

}  // namespace orb::gui
