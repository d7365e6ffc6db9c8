#include "platform/process/Resources.h"

#include <mutex>

namespace plat {
namespace {

std::mutex g_mutex;
std::span<const ResourceString> g_strings;

}  // namespace

void RegisterStringTable(std::span<const ResourceString> table) {
    std::lock_guard lock(g_mutex);
    g_strings = table;
}

int LoadStringW(uintptr_t instance, uint32_t id, char16_t* buffer, int bufferUnits) {
    if (!buffer || bufferUnits <= 0) return 0;
    buffer[0] = 0;
    if (instance != 0) return 0;
    std::lock_guard lock(g_mutex);
    for (const ResourceString& s : g_strings) {
        if (s.id != id) continue;
        const size_t units = s.text.size() < size_t(bufferUnits - 1) ? s.text.size() : size_t(bufferUnits - 1);
        for (size_t i = 0; i < units; ++i) buffer[i] = s.text[i];
        buffer[units] = 0;
        return int(units);
    }
    return 0;
}

uintptr_t FindResourceW(uintptr_t, uint32_t, uint32_t) { return 0; }

}  // namespace plat
