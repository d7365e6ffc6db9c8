#pragma once
// Dialog 222, "Error Report": the client's text 6001 asking for a description of what led
// to the error, a multi-line edit box of at most 2048 characters, and the buttons "Send"
// and "Don't Send". Closing the window counts as "Don't Send".
#include "common/string/MoString.h"
#include "platform/window/WinTypes.h"

constexpr int kErrorReportDialogId = 222;
constexpr int kErrorReportTextId = 1000;
constexpr int kErrorReportEditId = 1001;
constexpr int kErrorReportStringId = 6001;
constexpr size_t kErrorReportMaxChars = 2048;

// String 6001 in English; the client carries it in Korean, German and Russian too, which
// are not given here.
inline constexpr const char16_t* kErrorReportText =
    u"An error occurred in Lorvane.exe.  If you can write in detail about the circumstances leading to the error, "
    u"this will assist us in resolving this problem. This error report will help in improving the quality of "
    u"Lorvane.exe.  In addition, the content of this report is confidential and will be managed anonymously.";

struct ErrorReportAnswer {
    bool shown = false;  // false: the dialog could not be shown
    bool send = false;   // "Send" (else "Don't Send" or the window was closed)
    MoString text;       // what was typed before "Send"
};

// Shows the dialog modally over `owner` (the render window, or none).
ErrorReportAnswer ShowErrorReportDialog(plat::HWND owner);
