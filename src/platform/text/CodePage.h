#pragma once
// Conversions between UTF-16 and the narrow code pages the client's texts use: UTF-8,
// code page 949 (Korean), and the process's "ANSI" and "OEM" code pages, which are settings
// here rather than properties of the machine.
//
// Every conversion is strict: a byte sequence that is not valid in the code page, or a
// character the code page cannot represent, fails the whole conversion (Windows would
// substitute characters unless asked not to). Failures set the thread's last error
// (platform/process/LastError.h): 87 for a bad argument, 122 when the destination is too
// small, 1113 when the input has no mapping.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// Code page ids as the Windows calls take them.
constexpr uint32_t kCpAcp = 0;         // the ANSI code page setting
constexpr uint32_t kCpOemCp = 1;       // the OEM code page setting
constexpr uint32_t kCpThreadAcp = 3;   // same as kCpAcp: there is no per-thread setting
constexpr uint32_t kCp949 = 949;
constexpr uint32_t kCp1252 = 1252;
constexpr uint32_t kCpUtf8 = 65001;

// The ANSI code page starts as 949, or as the number in the environment variable
// QEL_ANSI_CODEPAGE when that names a code page this machine can convert. The OEM code
// page starts as 949. The setters refuse (return false) an id that cannot be converted and
// the indirect ids 0, 1 and 3.
uint32_t GetACP();
uint32_t GetOEMCP();
bool SetAnsiCodePage(uint32_t codePage);
bool SetOemCodePage(uint32_t codePage);
// True for a concrete code page id (not 0, 1 or 3) that this machine can convert.
bool IsValidCodePage(uint32_t codePage);

// The Windows-shaped calls. srcLen -1 converts up to and including the source's
// terminator; otherwise exactly srcLen units (embedded zeros included, no terminator added).
// srcLen 0 fails with 87, as on Windows. dstLen 0 returns the size needed. Otherwise the
// result is the number of units written, or 0 on failure: when the destination is too small
// it holds the longest run of whole characters that fits (no terminator), as Windows leaves
// it; on a mapping failure its first unit is set to 0. `flags` is accepted for the call's
// shape; conversions always behave as with MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen);
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen);

// Whole-text forms: no terminators involved; empty input gives empty output; nullopt on
// invalid input (with the last error set to 1113 or 87).
std::optional<std::u16string> MultiByteToWide(uint32_t codePage, std::string_view text);
std::optional<std::string> WideToMultiByte(uint32_t codePage, std::u16string_view text);

}  // namespace plat
