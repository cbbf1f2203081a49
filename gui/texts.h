// Every text the window shows, in one bilingual table: captions, status
// texts, messages and field help. A text without an English form shows its
// Chinese form in both languages.
#pragma once

#include <QString>

namespace orb::gui {

enum class Text {
    // Main window
    WindowTitle,
    AdapterLabel,
    RefreshAdapters,
    ModuleListGroup,
    Search,
    Reset,
    LoadConfig,
    SaveConfig,
    BasicGroup,
    NameLabel,
    DhcpLabel,
    On,
    IpLabel,
    MaskLabel,
    GatewayLabel,
    SerialNegoLabel,
    HelpMark,
    Port2Switch,
    SetAll,
    StatusPrefix,
    Ports,
    Port1,
    Port2,
    ColumnName,
    ColumnIp,
    ColumnMac,
    ColumnVersion,
    // Accessible names
    HelpPrefix,
    OctetName,
    // Port page
    ModeLabel,
    LocalPortLabel,
    Random,
    DestTypeLabel,
    DestIpLabel,
    DomainLabel,
    DestPortLabel,
    BaudLabel,
    DataBitsLabel,
    StopBitsLabel,
    ParityLabel,
    LinkLossLabel,
    CloseConnection,
    PackLengthLabel,
    PackLengthUnit,
    PackTimeoutLabel,
    PackTimeoutUnit,
    ReconnectLabel,
    ClearBuffer,
    RetryLabel,
    DestTypeIp,
    DestTypeDomain,
    ParityOdd,
    ParityEven,
    ParityMark,
    ParitySpace,
    ParityNone,
    // About box and start-up (Chinese only)
    AboutEntry,
    AboutTitle,
    AboutVersion,
    Ok,
    SocketLibraryFailed,
    // Status line
    Searching,
    SearchFinished,
    ReadOk,
    ReadFailed,
    WriteAllOk,
    WriteBasicOk,
    WritePort1Ok,
    WritePort2Ok,
    WriteFailed,
    RebootDone,
    ResetOk,
    DiagnosisFix,  // before the fix of what an empty search ran into
    // Apply to selected modules
    ApplyDialogTitle,
    ApplyPartBasic,
    ApplyPreview,
    ApplyRun,
    ApplyCancel,
    ApplyClose,
    ApplyColumnResult,
    ApplyColumnDetails,
    ApplySummary,
    OutcomeUnchanged,
    OutcomeChanged,
    OutcomeWouldChange,
    OutcomeFailed,
    OutcomeChangedAckWrong,
    OutcomeInterrupted,
    ApplyNotWritten,
    // Message boxes
    ChooseModule,
    BadParameters,
    NameTooLong,
    DomainTooLong,
    NotANumber,
    RetryFieldName,
    IsOld,
    SaveOk,
    SaveOpenFailed,
    SaveWriteFailed,
    LoadTooShort,
    LoadReadFailed,
    LoadOk,
    SaveReplace,
    Yes,
    No,
    // Field help of the main window
    HelpName,
    HelpDhcp,
    HelpIp,
    HelpMask,
    HelpGateway,
    HelpSerialNego,
    // Field help of the port page
    HelpMode,
    HelpLocalPort,
    HelpDestType,
    HelpDestIp,
    HelpDestPort,
    HelpBaud,
    HelpDataBits,
    HelpStopBits,
    HelpParity,
    HelpLinkLoss,
    HelpPackLength,
    HelpPackTimeout,
    HelpRetry,
    HelpClearBuffer,
    HelpDomain,
    // The module list's filter, context menu and marks
    Filter,
    ListShown,
    ApplyToSelected,
    ExportList,
    CsvFiles,
    ExportOk,
    ExportFailed,
    MarkDuplicateIp,
    MarkOtherSubnet,
    // Searching every adapter at once: the selector's entry, a row's
    // adapter and the read that names it
    AllAdapters,
    RowAdapter,
    ReadOkOn,
    ReadFailedOn,
    Count_
};

// The text in the language in use.
QString text(Text id);
// The text in the language given.
QString textIn(Text id, bool chinese);
// The raw UTF-8 form of the language given, for byte-limited formatting.
const char* utf8In(Text id, bool chinese);
// A label's text without its trailing colon: the field's name in a refusal.
QString fieldName(Text label);

}  // namespace orb::gui
