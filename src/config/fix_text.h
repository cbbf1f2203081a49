// A fix in the command line's words, which serve's answers carry too: field
// changes become an `orbtallix write` command with the module's MAC and a
// placeholder for a value the operator chooses; a host command and plain
// advice stay as they are.
#pragma once

#include <string>
#include <string_view>

#include "config/fix.h"

namespace orb::config {

// "orbtallix write 02:00:00:00:00:02 --set ip=A.B.C.D"; `mac` names the
// module when the fix does not ("" keeps the fix's own).
std::string FixWriteCommand(const Fix& fix, std::string_view mac = {});

// The whole fix on one line: "give each its own address: orbtallix write
// 02:00:00:00:00:02 --set ip=A.B.C.D", "sysctl -w ... (or ...)", advice.
std::string FixText(const Fix& fix, std::string_view mac = {});

}  // namespace orb::config
