#include "platform/input/KeyboardLayouts.h"

#include <mutex>

namespace plat {
namespace {

std::vector<InstalledLayout> DefaultLayouts() {
    return {
        {0x04090409, "US", ""},
        {0xE0010412, "Korean Input System (IME 2000)", "imekr61.ime"},
    };
}

std::mutex g_mutex;
std::vector<InstalledLayout>& Table() {
    static std::vector<InstalledLayout> table = DefaultLayouts();
    return table;
}

}  // namespace

void InstallKeyboardLayouts(std::vector<InstalledLayout> layouts) {
    std::lock_guard lock(g_mutex);
    Table() = std::move(layouts);
}

void ResetKeyboardLayouts() { InstallKeyboardLayouts(DefaultLayouts()); }

std::vector<InstalledLayout> InstalledKeyboardLayouts() {
    std::lock_guard lock(g_mutex);
    return Table();
}

int32_t GetKeyboardLayoutList(int32_t count, HKL* list) {
    std::lock_guard lock(g_mutex);
    const auto& table = Table();
    if (count <= 0 || !list) return int32_t(table.size());
    int32_t n = 0;
    for (; n < count && size_t(n) < table.size(); ++n) list[n] = table[size_t(n)].layout;
    return n;
}

}  // namespace plat
