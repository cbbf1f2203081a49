// Listed modules whose address gets in the way, as the doctor finds them:
// an address outside the adapter's network, an address several modules use.
#pragma once

#include <QString>
#include <vector>

#include "net/adapters.h"
#include "protocol/search_answer.h"

namespace orb::gui {

// One tooltip per row, in the rows' order: what is wrong and the doctor's
// fix in the window's words; empty for a row without a problem.
std::vector<QString> moduleMarks(const net::Adapter& adapter, const std::vector<proto::SearchRow>& rows);
// Rows heard on several adapters: each judged against the network of the
// adapter it names (a row naming none of them, against the first), so that
// two segments' modules never share an address or a network by accident.
std::vector<QString> moduleMarks(const std::vector<net::Adapter>& adapters, const std::vector<proto::SearchRow>& rows);

}  // namespace orb::gui
