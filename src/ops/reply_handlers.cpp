/*
 * Turns judged reply frames into engine results and window updates. Each handler passes the frame
 * to a judge in client, returns the judge's result to the engine, and queues any change of widgets
 * with RunOnUiThread. The handler returns before the queued work runs, so the lambdas own copies
 * of what they show. Status texts for failures and for a reset are set straight from the worker.
 */
#include "ops/reply_handlers.h"

#include "app/main_dlg.h"
#include "client/judges.h"
#include "net/transaction.h"
#include "ops/legacy_view.h"
#include "ops/op_texts.h"
#include "ops/ui_queue.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "protocol/search_answer.h"
#include "ui/port_dlg.h"

namespace orb::app {

using proto::Command;
using proto::ConfigFrame;
using proto::Generation;

int OnSearchReply(client::SearchRows& rows, const ConfigFrame& reply) {
    return client::JudgeSearchAnswer(Generation::Current, rows, reply);
}

int OnLegacySearchReply(client::SearchRows& rows, const ConfigFrame& reply) {
    return client::JudgeSearchAnswer(Generation::Legacy, rows, reply);
}

namespace {
// The read judge as a handler result; a wrong length is reported here.
client::ReadStep JudgeRead(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply, Generation g) {
    // The qualified name matters: it calls the client library's judge, not this function again.
    client::ReadStep step = client::JudgeRead(request, g, reply);
    if (step.error) SetStatusText(window, texts::kReadFailed);
    return step;
}
}  // namespace

int OnReadReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    client::ReadStep step = JudgeRead(window, request, reply, Generation::Current);
    // No config means there is nothing to show, whether the frame failed or was passed over; the
    // result alone tells the engine how to go on.
    if (!step.config) return step.result;
    // Shown on the UI thread, where Save, Load and the switches also use the block.
    RunOnUiThread(window, [w = &window, config = std::get<proto::DeviceConfig>(*step.config)] {
        ShowReadConfig(*w, config);
    });
    return step.result;
}

int OnLegacyReadReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    client::ReadStep step = JudgeRead(window, request, reply, Generation::Legacy);
    if (!step.config) return step.result;
    // The record is copied out because step is gone by the time the lambda runs. std::get throws
    // on the wrong alternative, so the type named here must match the Generation passed to
    // JudgeRead above.
    RunOnUiThread(window, [w = &window, record = std::get<proto::LegacyConfig>(*step.config)] {
        ShowLegacyConfig(*w, record);
        SetStatusText(*w, texts::kReadOk);
    });
    return step.result;
}

int OnWriteReply(CMainDlg& window, const ConfigFrame& request, const proto::Mac& adapterMac,
                 const ConfigFrame& reply) {
    const client::WriteStep step = client::JudgeWrite(request, adapterMac, reply);
    if (step.error) SetStatusText(window, texts::kWriteFailed);
    // Just kHandled goes on to the success texts; with another result at most the failure text
    // appears and the controls stay unlocked.
    if (step.result != net::kHandled) return step.result;
    // The acknowledgement's own code chooses the message, whatever was sent.
    const std::uint8_t code = step.ack;
    RunOnUiThread(window, [w = &window, code] {
        if (code == proto::ReplyCode(Command::WriteAll)) {
            SetStatusText(*w, texts::kWriteAllOk);
            LockForReboot(*w);
        } else if (code == proto::ReplyCode(Command::WriteBasic)) {
            SetStatusText(*w, texts::kWriteBasicOk);
            LockForReboot(*w);
        } else if (code == proto::ReplyCode(Command::WritePortIndex1)) {
            // Port writes show their text but skip LockForReboot, so the controls stay usable.
            SetStatusText(*w, texts::kWritePort1Ok);
        } else {
            // Takes every code not matched above, so a new write command needs its own branch or
            // it is announced as port 2.
            SetStatusText(*w, texts::kWritePort2Ok);
        }
    });
    return step.result;
}

int OnResetReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    const client::ResetStep step = client::JudgeReset(request, reply);
    // A reply that does not acknowledge the reset puts no text on the status line here; only the
    // result reports it.
    if (step.acknowledged) SetStatusText(window, texts::kResetOk);
    return step.result;
}

void ShowReadConfig(CMainDlg& window, const proto::DeviceConfig& config) {
    *window.m_pConfig = config;
    window.ShowConfig();
    // A legacy read disabled these rows and switched the page's layout.
    for (int id : op_id::kCurrentOnlyRows) window.EnableItem(id, true);
    window.m_pSinglePage->SetLegacyLayout(false);
    // Set last, so success is announced after the block is shown and the rows are enabled again.
    SetStatusText(window, texts::kReadOk);
}

void LockForReboot(CMainDlg& window) {
    for (int id : op_id::kRebootLocked) window.EnableItem(id, false);
    // The set button is disabled on all three pages, whichever of them is on view.
    for (ui::CPortDlg* page : {window.m_pSinglePage, window.m_pDualPage2, window.m_pDualPage1})
        page->EnableItem(ui::port_id::kSetPort, false);
    window.SetTimer(kRebootTimerId, kRebootMilliseconds);
}

}  // namespace orb::app
