/*
 * Holds the program's string table and a registry of binary resources, both under one mutex, and
 * answers Windows-style lookups. A binary handle is a deque position plus one, so 0 means not
 * found. FindResourceW gives the handle, LoadResource passes it back after a range check, and
 * SizeofResource and LockResource read the entry it names.
 */
#include "platform/process/Resources.h"

#include <deque>
#include <mutex>
#include <string>

namespace plat {
namespace {

std::mutex g_mutex;
// Only a view: the caller's table is never copied.
std::span<const ResourceString> g_strings;
struct BinaryResource {
    std::u16string type;
    uint32_t id;
    std::vector<uint8_t> bytes;
};
// Handles are positions + 1; entries are never moved while the process runs.
std::deque<BinaryResource> g_binary;

}  // namespace

void RegisterStringTable(std::span<const ResourceString> table) {
    std::lock_guard lock(g_mutex);
    g_strings = table;
}

int LoadStringW(uintptr_t instance, uint32_t id, char16_t* buffer, int bufferUnits) {
    // With no buffer or no room, nothing is written and 0 is returned.
    if (!buffer || bufferUnits <= 0) return 0;
    buffer[0] = 0;
    // Any module other than 0 finds no strings: the buffer is left empty.
    if (instance != 0) return 0;
    std::lock_guard lock(g_mutex);
    for (const ResourceString& s : g_strings) {
        if (s.id != id) continue;
        // Leaves room for the zero. With bufferUnits 4, "Hello" copies "Hel" and returns 3.
        const size_t units = s.text.size() < size_t(bufferUnits - 1) ? s.text.size() : size_t(bufferUnits - 1);
        for (size_t i = 0; i < units; ++i) buffer[i] = s.text[i];
        buffer[units] = 0;
        return int(units);
    }
    return 0;
}

// Numbered resource types are never registered, so this always answers 0.
uintptr_t FindResourceW(uintptr_t, uint32_t, uint32_t) { return 0; }

void RegisterBinaryResource(std::u16string_view type, uint32_t id, std::vector<uint8_t> bytes) {
    std::lock_guard lock(g_mutex);
    // A matching type and id keeps its place, so handles already given out still name it, now with
    // the new bytes.
    for (BinaryResource& r : g_binary)
        if (r.type == type && r.id == id) {
            r.bytes = std::move(bytes);
            return;
        }
    g_binary.push_back(BinaryResource{std::u16string(type), id, std::move(bytes)});
}

void ClearBinaryResources() {
    std::lock_guard lock(g_mutex);
    // Clearing ends every handle and every LockResource pointer. New registrations start again at
    // handle 1, so an old handle can name another resource.
    g_binary.clear();
}

uintptr_t FindResourceW(uintptr_t instance, uint32_t id, std::u16string_view type) {
    if (instance != 0) return 0;
    std::lock_guard lock(g_mutex);
    for (size_t i = 0; i < g_binary.size(); ++i)
        if (g_binary[i].type == type && g_binary[i].id == id) return i + 1;
    return 0;
}

uint32_t SizeofResource(uintptr_t, uintptr_t resource) {
    std::lock_guard lock(g_mutex);
    return resource && resource <= g_binary.size() ? uint32_t(g_binary[resource - 1].bytes.size()) : 0;
}

uintptr_t LoadResource(uintptr_t, uintptr_t resource) {
    std::lock_guard lock(g_mutex);
    return resource && resource <= g_binary.size() ? resource : 0;
}

const void* LockResource(uintptr_t loaded) {
    std::lock_guard lock(g_mutex);
    return loaded && loaded <= g_binary.size() ? g_binary[loaded - 1].bytes.data() : nullptr;
}

}  // namespace plat
