#pragma once
// Shared libraries loaded at run time, as LoadLibraryW finds a DLL: a relative name is looked
// up in the current folder (case-blind, as every game path), an absolute one as given. The
// library's own dependencies are found by the system's rules.
#include <cstdint>

namespace plat {

using HMODULE = void*;

// The loaded library, or null (the last error says why: 126 not found or not loadable).
HMODULE LoadLibraryW(const char16_t* path);
// The address of an exported function, or null (last error 127).
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
// The same with a name in the system's code page (UTF-8 here). "imm32.dll" is the system's
// input-method library: it is always there, and its functions are the platform's own.
HMODULE LoadLibraryA(const char* path);

constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;

}  // namespace plat
