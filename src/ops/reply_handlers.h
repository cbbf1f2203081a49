// The window's reply handlers. They run on the transaction worker, judge
// each frame through the operations library (client/judges) against a copy
// of the request taken when the transaction started, and never touch a
// widget: what the window must show is queued to the UI thread. Results
// follow the engine's contract (net::HandlerResult).
#pragma once

#include "protocol/frame.h"

namespace orb::proto {
class DeviceConfig;
}

namespace orb::client {
class SearchRows;
}

namespace orb::app {

class CMainDlg;

// First pass: a 0x84 answer is listed unless its MAC is; other frames are ignored.
int OnSearchReply(client::SearchRows& rows, const proto::ConfigFrame& reply);
// Second pass: as the first, but any other frame ends the pass.
int OnLegacySearchReply(client::SearchRows& rows, const proto::ConfigFrame& reply);

// Read of a current module: the 204-byte block is handed to the UI thread,
// copied into the window's block and shown there.
int OnReadReply(CMainDlg& window, const proto::ConfigFrame& request, const proto::ConfigFrame& reply);
// Read of a legacy module: the 55-byte record is shown (ShowLegacyConfig).
int OnLegacyReadReply(CMainDlg& window, const proto::ConfigFrame& request, const proto::ConfigFrame& reply);
// Every write: the acknowledgement must echo the module's MAC, the adapter's
// MAC and the payload; 0x81 and 0x85 start the reboot lock.
int OnWriteReply(CMainDlg& window, const proto::ConfigFrame& request, const proto::Mac& adapterMac,
                 const proto::ConfigFrame& reply);
// Factory reset: the first frame decides; only 0x83 from the module succeeds.
int OnResetReply(CMainDlg& window, const proto::ConfigFrame& request, const proto::ConfigFrame& reply);

// UI thread: a current block received by a read, into the window.
void ShowReadConfig(CMainDlg& window, const proto::DeviceConfig& config);
// UI thread: operation controls locked for the reboot, timer 1 started.
void LockForReboot(CMainDlg& window);

}  // namespace orb::app
