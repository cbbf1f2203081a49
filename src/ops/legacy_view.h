// The 55-byte record of a legacy module in the window: shown after a read in
// the main window (name, addresses) and on the single-port page, and
// collected from the same controls for a write. The window's configuration
// block is neither read nor changed by either direction.
#pragma once

namespace orb::proto {
class LegacyConfig;
}

namespace orb::app {

class CMainDlg;

// UI thread. Also sets the page's legacy layout and disables the rows that
// legacy modules lack; the edit fields follow when message 1027 is handled.
void ShowLegacyConfig(CMainDlg& window, const proto::LegacyConfig& record);

// UI thread, after the main window's exchange towards the members. Runs the
// single page's exchange itself. false: a message box named the field that
// cannot be stored (a name over 20 bytes, a numeric edit without a number)
// and `record` must not be sent. The address check is the caller's.
bool CollectLegacyConfig(CMainDlg& window, proto::LegacyConfig& record);

}  // namespace orb::app
