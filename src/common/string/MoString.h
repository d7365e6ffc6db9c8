#pragma once
// The program's wide string and the helpers every subsystem uses around it: conversions
// from and to the narrow code pages, printf-style formatting, numbers, editing, splitting
// and paths.
//
// Conversions into MoString work through a 4096-unit buffer: text that needs more (its
// terminator included) gives the empty string, as does text that is not valid in its code
// page. The ...Tls conversions hand out buffers from per-thread rings of 100, so code that
// needs a C string for one call allocates nothing; a pointer stays valid until the same
// thread has made 100 further calls on the same ring.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/text/Format.h"

using MoString = std::u16string;
using MoStringVector = std::vector<MoString>;

// Result codes of the buffer conversions, with their Windows values.
constexpr int32_t kS_OK = 0;
constexpr int32_t kE_FAIL = int32_t(0x80004005u);
constexpr int32_t kE_INVALIDARG = int32_t(0x80070057u);

// ---- Conversions ---------------------------------------------------------------------

constexpr size_t kMoConvertUnits = 4096;
constexpr size_t kMoRingSize = 100;
constexpr size_t kMoRingBufferUnits = 1024;

// A null text converts as the empty string.
MoString Utf8ToWide(const char* text);
MoString AnsiToWide(const char* text);  // through the ANSI code page
MoString Cp949ToWide(const char* text);

// Convert text and its terminator into a buffer of `size` units. Text that does not fit is
// cut after the last whole character that does; text not valid in the code page gives the
// empty string. The buffer is always terminated; the result is the text's length.
size_t ConvertToWideCut(uint32_t codePage, const char* text, char16_t* buf, size_t size);
size_t ConvertToNarrowCut(uint32_t codePage, const char16_t* text, char* buf, size_t size);

// Text longer than 1023 units is cut to what fits.
const char16_t* AnsiToWideTls(const char* text);
const char* WideToAnsiTls(const char16_t* text);

// Converts text and its terminator into `dest` of `destSize` bytes through code page 949
// and returns the bytes written, terminator included. Text that does not fit is cut after
// the last whole character that does, and terminated; text without a mapping gives 0 and
// an empty `dest`.
int WideToCp949(const char16_t* text, char* dest, size_t destSize);

// Into 256-unit buffers: kS_OK, kE_FAIL when the text does not convert or fit, kE_INVALIDARG
// for a null argument. The last element of the destination is always 0.
int32_t AnsiToWideBuffer(const char* text, char16_t (&dest)[256]);
int32_t WideToAnsiBuffer(const char16_t* text, char (&dest)[256]);

// ---- Formatting and numbers ----------------------------------------------------------

// printf-style into at most 4095 units (longer output is cut).
MoString VFormatString(const char16_t* format, std::span<const plat::FormatArg> args);
template <class... Args>
MoString FormatString(plat::WFormat<Args...> format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    return VFormatString(format.Get(), packed);
}

MoString IntToString(int32_t value);
// Groups thousands with "," ("." while the program's language is German, 5).
MoString Int64ToString(int64_t value);
// Leading spaces, one optional "-", digits, optionally "." and digits; anything else ends
// the number. No "+", no exponent; no digits gives 0.
float ParseFloatW(const char16_t* text);

// The program-wide language index (0 Korean ... 5 German ... 9 American English) that the
// client properties set when the language is chosen.
int32_t ProgramLanguageIndex();
void SetProgramLanguageIndex(int32_t language);

// ---- Editing and splitting -----------------------------------------------------------

// Only the ASCII letters change; every other unit passes unchanged.
MoString ToUpperString(const MoString& text);
MoString ToLowerString(const MoString& text);
// Removes trailing units that are in `chars`, and with `bothEnds` leading ones too.
void TrimChars(MoString& text, const MoString& chars, bool bothEnds);
// Both ends; space, tab, line feed and carriage return.
void TrimWhitespace(MoString& text);
// Fields between delimiters (any unit of `delimiters`), empty fields kept. With `maxCount`
// not 0, the field after the first `maxCount` ones holds the rest of the text.
MoStringVector SplitString(const MoString& text, const MoString& delimiters, int16_t maxCount);
void ReplaceSlashes(MoString& text);

// ---- Paths ---------------------------------------------------------------------------
// A backslash and a slash both separate folders. A path longer than 1024 units, or with a
// folder, title or extension longer than 255 units, gives empty results.

constexpr size_t kMoMaxPath = 1024;
constexpr size_t kMoMaxPathPart = 255;

// Leaves the outputs unchanged for a path that is too long.
void SplitPath(const MoString& path, MoString& drive, MoString& folder, MoString& title,
               MoString& extension);
MoString GetFileName(const MoString& path);
MoString GetFileTitle(const MoString& path);
// With its dot; empty when the last dot lies in the folder.
MoString GetFileExtension(const MoString& path);
// "a\\b\\c.dds" and "_x" give "a\\b\\c_x.dds"; a path without a dot gives the empty string.
MoString InsertBeforeExtension(const MoString& path, const MoString& text);

// ---- Debugger output -----------------------------------------------------------------

// One line "[hh.mm.ss:mmm] " + the message (cut to 255 units) to the debugger output; it
// never reaches the log file.
void VOutputDebugTrace(const char16_t* format, std::span<const plat::FormatArg> args);
template <class... Args>
void OutputDebugTrace(plat::WFormat<Args...> format, const Args&... args) {
    const auto packed = plat::MakeFormatArgs(args...);
    VOutputDebugTrace(format.Get(), packed);
}
