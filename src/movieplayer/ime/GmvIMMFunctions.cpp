/*
 * Loads the input-method library at run time and fills the struct's seven function pointers by
 * exported name; the destructor frees whichever library the last Load kept.
 */
#include "movieplayer/ime/GmvIMMFunctions.h"

#include "platform/process/LastError.h"

namespace {

template <typename Fn>
void Find(plat::HMODULE module, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(plat::GetProcAddress(module, name));
}

}  // namespace

GmvIMMFunctions::~GmvIMMFunctions() {
    if (module) plat::FreeLibrary(module);
}

// A second Load frees the earlier handle first, so only one is held. A successful load clears
// errorCode, so an error left from an earlier failure is not logged later.
void GmvIMMFunctions::Load(const char* library) {
    if (module) plat::FreeLibrary(module);
    module = plat::LoadLibraryA(library);
    if (!module) {
        errorCode = plat::GetLastError();
        ImmGetContext = nullptr;
        ImmReleaseContext = nullptr;
        ImmGetCompositionStringA = ImmGetCompositionStringW = nullptr;
        ImmIsUIMessageA = ImmIsUIMessageW = nullptr;
        ImmGetDefaultIMEWnd = nullptr;
        return;
    }
    Find(module, "ImmGetContext", &ImmGetContext);
    Find(module, "ImmReleaseContext", &ImmReleaseContext);
    Find(module, "ImmGetCompositionStringA", &ImmGetCompositionStringA);
    Find(module, "ImmGetCompositionStringW", &ImmGetCompositionStringW);
    Find(module, "ImmIsUIMessageA", &ImmIsUIMessageA);
    Find(module, "ImmIsUIMessageW", &ImmIsUIMessageW);
    Find(module, "ImmGetDefaultIMEWnd", &ImmGetDefaultIMEWnd);
    errorCode = 0;
}
