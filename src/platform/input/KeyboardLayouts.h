#pragma once
// The keyboard layouts installed on the machine, as the system lists them and as its
// registry describes them ("SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts", one subkey
// per layout id with "Layout Text" and, for input methods, "IME File"). By default English
// and the Korean input method; tests install others.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/WinTypes.h"

namespace plat {

struct InstalledLayout {
    HKL layout = 0;  // the handle; for an input method also its registry layout id
    std::string layoutText;  // UTF-8
    std::string imeFile;  // empty for a plain layout
    // The input method file's version, major in the high word and minor in the low one (the
    // version information's file version MS); 0 when the file carries none.
    uint32_t fileVersion = 0;
};

// Replaces the table (an empty one: nothing installed).
void InstallKeyboardLayouts(std::vector<InstalledLayout> layouts);
// The default table again.
void ResetKeyboardLayouts();
std::vector<InstalledLayout> InstalledKeyboardLayouts();

// The installed handles; with count 0 or no list only how many there are.
int32_t GetKeyboardLayoutList(int32_t count, HKL* list);

// The file name of the layout's input method (at most size - 1 bytes and a terminator);
// answers its length, 0 for a plain layout or an unknown one.
uint32_t ImmGetIMEFileNameA(HKL layout, char* buffer, uint32_t size);

// The version information of the installed input method files (found by file name, case
// blind): only the root block "\\" with its fixed record is there.
struct VS_FIXEDFILEINFO {
    uint32_t dwSignature;  // 0xFEEF04BD
    uint32_t dwStrucVersion;
    uint32_t dwFileVersionMS;
    uint32_t dwFileVersionLS;
    uint32_t dwProductVersionMS;
    uint32_t dwProductVersionLS;
    uint32_t dwFileFlagsMask;
    uint32_t dwFileFlags;
    uint32_t dwFileOS;
    uint32_t dwFileType;
    uint32_t dwFileSubtype;
    uint32_t dwFileDateMS;
    uint32_t dwFileDateLS;
};
// 0 when the file has no version information.
uint32_t GetFileVersionInfoSizeA(const char* file, uint32_t* handle);
bool GetFileVersionInfoA(const char* file, uint32_t handle, uint32_t size, void* data);
// `block` "\\" points `out` into `data` at the fixed record.
bool VerQueryValueA(const void* data, const char* block, void** out, uint32_t* length);

}  // namespace plat
