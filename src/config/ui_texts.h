// The window's words as UTF-8 data beside the field table: captions,
// labels, help texts, choice words, status texts and messages, in the
// window's two languages, each under an enum and a stable key. The window
// shows them as they are; a page in a browser can be served the same table.
// A text without an English form shows its Chinese form in both languages.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orb::config {

enum class Language { Chinese, English };

enum class UiText {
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
    // serve --watch: a module listed before that answers no more
    ModuleDown,
    // Searching every adapter at once: the selector's entry, a row's
    // adapter and the read that names it
    AllAdapters,
    RowAdapter,
    ReadOkOn,
    ReadFailedOn,
    // A fix worded for the window: which page, which field, what value, which button
    FixOnPage,
    FixOnWindow,
    FixTick,
    FixValueFreeIn,
    FixValueUnique,
    FixValueHostAddress,
    FixValueAddress,
    FixValueDevice,
    FixAlsoCheck,
    FixListSeparator,
    FixClauseSeparator,
    FixQuoted,
    FixReadFirst,
    FixThenClick,
    FixOtherwise,
    // An option's value refused, as the command line and serve word it
    OptionSeconds,
    OptionWholeNumber,
    OptionMac,
    OptionText,
    OptionUnknownKey,
    OptionChooseOne,
    // The browser page of `orbtallix serve`: its language switch and the
    // page a browser without a session gets
    LanguageLabel,
    LanguageEnglish,
    LanguageChinese,
    SignInHint,
    TokenWrong,
    // The browser page's module editor: what the window settles by its own
    // dialogs (a file's password, a module changed meanwhile)
    SavePassword,
    StaleConfig,
    ChangedOnModule,
    ReadAgain,
    NoChanges,
    Count_
};

struct UiTextEntry {
    UiText id;
    std::string_view key;  // stable name for other front ends: "windowTitle", "badParameters"
    const char* zh;
    const char* en;  // nullptr: the Chinese text in both languages
};

// Every text, in the order of the enum.
std::span<const UiTextEntry> UiTexts();
// The text in a language, as UTF-8 bytes.
const char* UiTextIn(UiText id, Language language);
// By stable key, or nullptr.
const UiTextEntry* FindUiText(std::string_view key);
// A label's text without its trailing colon and blanks: the field's name in
// a refusal or a fix ("设备名", "Mask"). The retry label, which has no English
// caption, names its field in English all the same.
std::string UiFieldName(UiText label, Language language);

}  // namespace orb::config
