#pragma once
// The input context of a window, as the input-method messages describe it: the composition
// string with its attributes and caret, the result string, the open and conversion status,
// and where the composition and candidate windows should appear. The platform's input
// method (SDL2 text editing) fills it; the window's messages say when it changed.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/WinTypes.h"

namespace plat {

using HIMC = uintptr_t;

// WM_IME_COMPOSITION lParam flags and ImmGetCompositionStringW indices.
constexpr uint32_t GCS_COMPREADSTR = 0x0001;
constexpr uint32_t GCS_COMPREADATTR = 0x0002;
constexpr uint32_t GCS_COMPREADCLAUSE = 0x0004;
constexpr uint32_t GCS_COMPSTR = 0x0008;
constexpr uint32_t GCS_COMPATTR = 0x0010;
constexpr uint32_t GCS_COMPCLAUSE = 0x0020;
constexpr uint32_t GCS_CURSORPOS = 0x0080;
constexpr uint32_t GCS_DELTASTART = 0x0100;
constexpr uint32_t GCS_RESULTREADSTR = 0x0200;
constexpr uint32_t GCS_RESULTREADCLAUSE = 0x0400;
constexpr uint32_t GCS_RESULTSTR = 0x0800;
constexpr uint32_t GCS_RESULTCLAUSE = 0x1000;
// Korean input methods insert the syllable being composed at the caret (wParam holds it).
constexpr uint32_t CS_INSERTCHAR = 0x2000;
constexpr uint32_t CS_NOMOVECARET = 0x4000;

// Composition attributes, one byte per character.
constexpr uint8_t ATTR_INPUT = 0;
constexpr uint8_t ATTR_TARGET_CONVERTED = 1;
constexpr uint8_t ATTR_CONVERTED = 2;
constexpr uint8_t ATTR_TARGET_NOTCONVERTED = 3;
constexpr uint8_t ATTR_INPUT_ERROR = 4;

constexpr int32_t IMM_ERROR_NODATA = -1;
constexpr int32_t IMM_ERROR_GENERAL = -2;

// WM_IME_NOTIFY wParam.
constexpr uint32_t IMN_CLOSESTATUSWINDOW = 0x0001;
constexpr uint32_t IMN_OPENSTATUSWINDOW = 0x0002;
constexpr uint32_t IMN_CHANGECANDIDATE = 0x0003;
constexpr uint32_t IMN_CLOSECANDIDATE = 0x0004;
constexpr uint32_t IMN_OPENCANDIDATE = 0x0005;
constexpr uint32_t IMN_SETCONVERSIONMODE = 0x0006;
constexpr uint32_t IMN_SETSENTENCEMODE = 0x0007;
constexpr uint32_t IMN_SETOPENSTATUS = 0x0008;
constexpr uint32_t IMN_PRIVATE = 0x000E;

// ImmNotifyIME.
constexpr uint32_t NI_OPENCANDIDATE = 0x0010;
constexpr uint32_t NI_CLOSECANDIDATE = 0x0011;
constexpr uint32_t NI_SELECTCANDIDATESTR = 0x0012;
constexpr uint32_t NI_SETCANDIDATE_PAGESTART = 0x0016;
constexpr uint32_t NI_COMPOSITIONSTR = 0x0015;
constexpr uint32_t CPS_COMPLETE = 0x0001;
constexpr uint32_t CPS_CONVERT = 0x0002;
constexpr uint32_t CPS_REVERT = 0x0003;
constexpr uint32_t CPS_CANCEL = 0x0004;

// Conversion modes.
constexpr uint32_t IME_CMODE_ALPHANUMERIC = 0x0000;
constexpr uint32_t IME_CMODE_NATIVE = 0x0001;
constexpr uint32_t IME_CMODE_KATAKANA = 0x0002;
constexpr uint32_t IME_CMODE_FULLSHAPE = 0x0008;

// Composition and candidate window placement.
constexpr uint32_t CFS_DEFAULT = 0x0000;
constexpr uint32_t CFS_RECT = 0x0001;
constexpr uint32_t CFS_POINT = 0x0002;
constexpr uint32_t CFS_FORCE_POSITION = 0x0020;
constexpr uint32_t CFS_CANDIDATEPOS = 0x0040;
constexpr uint32_t CFS_EXCLUDE = 0x0080;

struct COMPOSITIONFORM {
    uint32_t dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};

struct CANDIDATEFORM {
    uint32_t dwIndex;  // 0..3
    uint32_t dwStyle;
    POINT ptCurrentPos;
    RECT rcArea;
};

// ImmAssociateContextEx flags.
constexpr uint32_t IACE_CHILDREN = 0x0001;
constexpr uint32_t IACE_DEFAULT = 0x0010;

// The window's input context, or 0 when it has been dissociated (input methods off).
HIMC ImmGetContext(HWND hwnd);
bool ImmReleaseContext(HWND hwnd, HIMC himc);
// Strings and attributes answer their size in bytes and copy what fits into the buffer
// (nothing when bufferBytes is 0); GCS_CURSORPOS and GCS_DELTASTART answer the position.
// IMM_ERROR_GENERAL for a bad context or index.
int32_t ImmGetCompositionStringW(HIMC himc, uint32_t index, void* buffer, uint32_t bufferBytes);
// The same in the system's code page, which is UTF-8 here: strings in UTF-8 bytes, one
// attribute per byte, the cursor and delta start as byte offsets.
int32_t ImmGetCompositionStringA(HIMC himc, uint32_t index, void* buffer, uint32_t bufferBytes);
// NI_COMPOSITIONSTR with CPS_COMPLETE commits the composition the window has been shown,
// with CPS_CANCEL (or CPS_REVERT) drops it; NI_CLOSECANDIDATE is accepted (the platform's
// input method shows its own candidates).
// The candidate list record: a header of six 32-bit words, one offset per candidate (from the
// record's start), then the candidates as zero-terminated UTF-16 strings.
struct CANDIDATELIST {
    uint32_t dwSize;
    uint32_t dwStyle;
    uint32_t dwCount;
    uint32_t dwSelection;
    uint32_t dwPageStart;
    uint32_t dwPageSize;
    uint32_t dwOffset[1];
};
constexpr uint32_t IME_CAND_READ = 0x0001;

// The candidates of list `index` (0 only): the record's size in bytes, copied into `list`
// when `bufferBytes` holds it; 0 without a list. The platform's own input method gives no
// candidates (the desktop draws them itself); only scripted lists answer (headless steps).
uint32_t ImmGetCandidateListW(HIMC himc, uint32_t index, CANDIDATELIST* list, uint32_t bufferBytes);
// What the window asked of a scripted candidate list through ImmNotifyIME, in order, as
// "select N" and "page N" (for tests and the headless runner).
std::vector<std::string> ImmScriptedCandidateRequests(HWND hwnd);

// SCS_SETSTR: the composition becomes the text (its byte length given), the caret at its end;
// the window hears it as a composition. Readings are not taken.
constexpr uint32_t SCS_SETSTR = 0x0009;
bool ImmSetCompositionStringW(HIMC himc, uint32_t index, const void* composition, uint32_t compositionBytes,
                              const void* reading, uint32_t readingBytes);
bool ImmNotifyIME(HIMC himc, uint32_t action, uint32_t index, uint32_t value);
bool ImmGetOpenStatus(HIMC himc);
// Closing the input method stops text composition on the platform.
bool ImmSetOpenStatus(HIMC himc, bool open);
bool ImmGetConversionStatus(HIMC himc, uint32_t* conversion, uint32_t* sentence);
bool ImmSetConversionStatus(HIMC himc, uint32_t conversion, uint32_t sentence);
// A position inside the client area also tells the platform's input method where to show
// its windows; positions outside it (the client moves the system's windows off-screen
// because it draws its own) are kept but do not move the platform's windows.
bool ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);
bool ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form);
bool ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form);
bool ImmGetCandidateWindow(HIMC himc, uint32_t index, CANDIDATEFORM* form);
// himc 0 dissociates the window's context; IACE_DEFAULT associates the default one again.
bool ImmAssociateContextEx(HWND hwnd, HIMC himc, uint32_t flags);

// What an input method can do (ImmGetProperty). The platform's input methods number their
// candidates from 0, so IME_PROP_CANDLIST_START_FROM_1 is never given.
constexpr uint32_t IGP_PROPERTY = 0x00000004;
constexpr uint32_t IME_PROP_CANDLIST_START_FROM_1 = 0x00040000;
uint32_t ImmGetProperty(HKL layout, uint32_t index);
// The key behind a VK_PROCESSKEY message. The platform's input method never hides keys
// that way, so there is none to recover: 0.
uint32_t ImmGetVirtualKey(HWND hwnd);
// Non-zero for the messages an input method's own windows take (composition, notification,
// context and selection messages).
bool ImmIsUIMessageW(HWND imeWindow, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool ImmIsUIMessageA(HWND imeWindow, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The input method's own window of `hwnd`: the platform's input method has none (null).
HWND ImmGetDefaultIMEWnd(HWND hwnd);

// The input language: the low word of the keyboard layout (0x0409 English, 0x0412 Korean,
// 0x0411 Japanese, 0x0804 and 0x0404 Chinese). It decides how compositions are reported.
HKL GetKeyboardLayout(uint32_t threadId);
// Switches the input language and tells the windows with WM_INPUTLANGCHANGE; answers the
// previous layout.
HKL ActivateKeyboardLayout(HKL layout, uint32_t flags);

}  // namespace plat
