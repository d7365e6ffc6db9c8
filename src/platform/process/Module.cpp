/*
 * Loads shared libraries through dlopen and dlsym behind Windows names, and reports failures as
 * 126 or 127 in the last error. "imm32.dll", in any letter case, gets a handle that is the address
 * of a built-in export table. GetProcAddress and FreeLibrary check for that handle before calling
 * dlsym or dlclose.
 */
#include "platform/process/Module.h"

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <strings.h>

#include "platform/fs/Path.h"
#include "platform/input/Ime.h"
#include "platform/process/LastError.h"
#include "platform/text/Unicode.h"

namespace plat {
namespace {

// The system libraries the platform gives itself: a name and the functions it exports.
struct BuiltinExport {
    const char* name;
    void* address;
};
// GetProcAddress searches this table, in order, for built-in imm32 calls.
const BuiltinExport kImm32[] = {
    {"ImmGetContext", reinterpret_cast<void*>(&ImmGetContext)},
    {"ImmReleaseContext", reinterpret_cast<void*>(&ImmReleaseContext)},
    {"ImmGetCompositionStringA", reinterpret_cast<void*>(&ImmGetCompositionStringA)},
    {"ImmGetCompositionStringW", reinterpret_cast<void*>(&ImmGetCompositionStringW)},
    {"ImmIsUIMessageA", reinterpret_cast<void*>(&ImmIsUIMessageA)},
    {"ImmIsUIMessageW", reinterpret_cast<void*>(&ImmIsUIMessageW)},
    {"ImmGetDefaultIMEWnd", reinterpret_cast<void*>(&ImmGetDefaultIMEWnd)},
};
// Its handle: the table's address, which no loaded library can have.
HMODULE BuiltinImm32() { return const_cast<BuiltinExport*>(kImm32); }

}  // namespace

HMODULE LoadLibraryA(const char* path) {
    if (path && ::strcasecmp(path, "imm32.dll") == 0) return BuiltinImm32();
    // A null path, or one the conversion gives no value for, becomes empty, so LoadLibraryW fails
    // with 126.
    const std::u16string wide = Utf8ToUtf16(path ? path : "").value_or(std::u16string());
    return LoadLibraryW(wide.c_str());
}

HMODULE LoadLibraryW(const char16_t* path) {
    if (!path || !*path) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    // The game's path lookup turns the name into a native path. A missing file or a folder fails
    // with 126 before dlopen is tried.
    const ResolvedPath where = ResolvePath(path);
    if (where.status != PathStatus::kFound || where.isDirectory) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    // A name without a folder would send dlopen to the system's search path.
    std::string native = where.native;
    if (native.find('/') == std::string::npos) native = "./" + native;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here and not at the first
    // call. RTLD_LOCAL keeps the library's symbols from resolving later loads.
    HMODULE module = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) SetLastError(kErrorModNotFound);
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    if (module == BuiltinImm32()) {
        for (const BuiltinExport& e : kImm32)
            if (std::strcmp(e.name, name) == 0) return e.address;
        SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    void* address = ::dlsym(module, name);
    if (!address) SetLastError(kErrorProcNotFound);
    return address;
}

// Null gives false. The built-in handle is never closed and just answers true.
bool FreeLibrary(HMODULE module) { return module && (module == BuiltinImm32() || ::dlclose(module) == 0); }

}  // namespace plat
