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
};

// Replaces the table (an empty one: nothing installed).
void InstallKeyboardLayouts(std::vector<InstalledLayout> layouts);
// The default table again.
void ResetKeyboardLayouts();
std::vector<InstalledLayout> InstalledKeyboardLayouts();

// The installed handles; with count 0 or no list only how many there are.
int32_t GetKeyboardLayoutList(int32_t count, HKL* list);

}  // namespace plat
