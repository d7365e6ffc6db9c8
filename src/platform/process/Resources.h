#pragma once
// The program's own resources, as a Windows executable carries them. Here the program
// registers its string table once at start-up; it carries no bitmaps, icons or cursors, so
// a lookup of one of those finds nothing (the window then shows the default icon and the
// platform's arrow pointer).
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace plat {

struct ResourceString {
    uint32_t id;
    std::u16string_view text;
};

// The string table of the program; the table must live as long as the process.
void RegisterStringTable(std::span<const ResourceString> table);

// Copies the string `id` of the program's table into `buffer`, at most `bufferUnits` - 1
// units and a zero, and answers the units copied; 0 (and an empty buffer) when the id is
// not in the table. `instance` is the module: 0, the program itself, is the only one.
int LoadStringW(uintptr_t instance, uint32_t id, char16_t* buffer, int bufferUnits);

// Resource types, with their Windows values.
constexpr uint32_t RT_CURSOR = 1;
constexpr uint32_t RT_BITMAP = 2;
constexpr uint32_t RT_ICON = 3;
// A resource of another kind than a string: never found (0).
uintptr_t FindResourceW(uintptr_t instance, uint32_t id, uint32_t type);

// Binary resources of a named type ("QEL_CURSOR"). The program carries none; tests and
// tools register theirs (a second registration of a type and id replaces the bytes).
void RegisterBinaryResource(std::u16string_view type, uint32_t id, std::vector<uint8_t> bytes);
void ClearBinaryResources();
// The resource of the type and id, or 0.
uintptr_t FindResourceW(uintptr_t instance, uint32_t id, std::u16string_view type);
uint32_t SizeofResource(uintptr_t instance, uintptr_t resource);
uintptr_t LoadResource(uintptr_t instance, uintptr_t resource);
// The bytes of a loaded resource (valid until the resources are cleared), or null.
const void* LockResource(uintptr_t loaded);

}  // namespace plat
