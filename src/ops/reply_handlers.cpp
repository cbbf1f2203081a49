#include "ops/reply_handlers.h"

#include "app/main_dlg.h"
#include "net/transaction.h"
#include "ops/legacy_view.h"
#include "ops/op_texts.h"
#include "ops/search_rows.h"
#include "ops/ui_queue.h"
#include "protocol/device_config.h"
#include "protocol/legacy_config.h"
#include "protocol/search_answer.h"
#include "ui/port_dlg.h"

namespace orb::app {

using proto::Command;
using proto::ConfigFrame;
using proto::Generation;
using proto::ReadVerdict;

int OnSearchReply(SearchRowBatcher& rows, const ConfigFrame& reply) {
    auto row = proto::DecodeCurrentSearchAnswer(reply);
    if (!row) return net::kKeepListening;
    rows.Offer(std::move(*row));
    return net::kHandled;
}

int OnLegacySearchReply(SearchRowBatcher& rows, const ConfigFrame& reply) {
    auto row = proto::DecodeLegacySearchAnswer(reply);
    if (!row) return net::kEndNow;
    rows.Offer(std::move(*row));
    return net::kHandled;
}

namespace {
// The read judge as a handler result; the caller shows the answer on kHandled.
int ReadResult(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply, Generation g) {
    switch (proto::JudgeReadReply(request, reply, g)) {
    case ReadVerdict::NotMine:
        return net::kKeepListening;
    case ReadVerdict::WrongLength:
        SetStatusText(window, texts::kReadFailed);
        return net::kEndNow;
    case ReadVerdict::Ok:
        break;
    }
    return net::kHandled;
}
}  // namespace

int OnReadReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    const int result = ReadResult(window, request, reply, Generation::Current);
    if (result != net::kHandled) return result;
    // Shown on the UI thread, where Save, Load and the switches also use the block.
    RunOnUiThread(window, [w = &window, config = proto::DeviceConfig::FromPayload(reply.payload())] {
        ShowReadConfig(*w, config);
    });
    return result;
}

int OnLegacyReadReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    const int result = ReadResult(window, request, reply, Generation::Legacy);
    if (result != net::kHandled) return result;
    RunOnUiThread(window, [w = &window, record = proto::LegacyConfig::FromPayload(reply.payload())] {
        ShowLegacyConfig(*w, record);
        SetStatusText(*w, texts::kReadOk);
    });
    return result;
}

int OnWriteReply(CMainDlg& window, const ConfigFrame& request, const proto::Mac& adapterMac,
                 const ConfigFrame& reply) {
    switch (proto::JudgeWriteReply(request, reply, adapterMac)) {
    case proto::WriteVerdict::NotMine:
        return net::kKeepListening;
    case proto::WriteVerdict::EchoMismatch:
        SetStatusText(window, texts::kWriteFailed);
        return net::kEndNow;
    case proto::WriteVerdict::Ok:
        break;
    }
    // The acknowledgement's own code chooses the message, whatever was sent.
    const std::uint8_t code = reply.command();
    RunOnUiThread(window, [w = &window, code] {
        if (code == proto::ReplyCode(Command::WriteAll)) {
            SetStatusText(*w, texts::kWriteAllOk);
            LockForReboot(*w);
        } else if (code == proto::ReplyCode(Command::WriteBasic)) {
            SetStatusText(*w, texts::kWriteBasicOk);
            LockForReboot(*w);
        } else if (code == proto::ReplyCode(Command::WritePortIndex1)) {
            SetStatusText(*w, texts::kWritePort1Ok);
        } else {
            SetStatusText(*w, texts::kWritePort2Ok);
        }
    });
    return net::kHandled;
}

int OnResetReply(CMainDlg& window, const ConfigFrame& request, const ConfigFrame& reply) {
    if (proto::JudgeResetReply(request, reply) != proto::ResetVerdict::Ok) return net::kEndNow;
    SetStatusText(window, texts::kResetOk);
    return net::kHandled;
}

void ShowReadConfig(CMainDlg& window, const proto::DeviceConfig& config) {
    *window.m_pConfig = config;
    window.ShowConfig();
    // A legacy read disabled these rows and switched the page's layout.
    for (int id : op_id::kCurrentOnlyRows) window.EnableItem(id, true);
    window.m_pSinglePage->SetLegacyLayout(false);
    SetStatusText(window, texts::kReadOk);
}

void LockForReboot(CMainDlg& window) {
    for (int id : op_id::kRebootLocked) window.EnableItem(id, false);
    for (ui::CPortDlg* page : {window.m_pSinglePage, window.m_pDualPage2, window.m_pDualPage1})
        page->EnableItem(ui::port_id::kSetPort, false);
    window.SetTimer(kRebootTimerId, kRebootMilliseconds);
}

}  // namespace orb::app
