#include "platform/process/Module.h"

#include <dlfcn.h>

#include <string>

#include "platform/fs/Path.h"
#include "platform/process/LastError.h"

namespace plat {

HMODULE LoadLibraryW(const char16_t* path) {
    if (!path || !*path) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    const ResolvedPath where = ResolvePath(path);
    if (where.status != PathStatus::kFound || where.isDirectory) {
        SetLastError(kErrorModNotFound);
        return nullptr;
    }
    // A name without a folder would send dlopen to the system's search path.
    std::string native = where.native;
    if (native.find('/') == std::string::npos) native = "./" + native;
    HMODULE module = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) SetLastError(kErrorModNotFound);
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) {
        SetLastError(kErrorProcNotFound);
        return nullptr;
    }
    void* address = ::dlsym(module, name);
    if (!address) SetLastError(kErrorProcNotFound);
    return address;
}

bool FreeLibrary(HMODULE module) { return module && ::dlclose(module) == 0; }

}  // namespace plat
