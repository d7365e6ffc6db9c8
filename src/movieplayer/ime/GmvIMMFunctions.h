#pragma once
// The system's input-method entry points as the movie's own Korean composition reaches them:
// looked up by name in "imm32.dll" when the movie is made, each null when absent.
#include <cstdint>

#include "platform/input/Ime.h"
#include "platform/process/Module.h"

struct GmvIMMFunctions {
    using GetContextFn = plat::HIMC (*)(plat::HWND);
    using ReleaseContextFn = bool (*)(plat::HWND, plat::HIMC);
    using GetCompositionStringFn = int32_t (*)(plat::HIMC, uint32_t, void*, uint32_t);
    using IsUIMessageFn = bool (*)(plat::HWND, uint32_t, uintptr_t, intptr_t);
    using GetDefaultIMEWndFn = plat::HWND (*)(plat::HWND);

    GmvIMMFunctions() = default;
    GmvIMMFunctions(const GmvIMMFunctions&) = delete;
    GmvIMMFunctions& operator=(const GmvIMMFunctions&) = delete;
    ~GmvIMMFunctions();

    // Loads the library and looks the seven functions up; a failed load keeps the system's
    // error code and leaves every entry null.
    void Load(const char* library = "imm32.dll");

    GetContextFn ImmGetContext = nullptr;
    ReleaseContextFn ImmReleaseContext = nullptr;
    GetCompositionStringFn ImmGetCompositionStringA = nullptr;
    GetCompositionStringFn ImmGetCompositionStringW = nullptr;
    IsUIMessageFn ImmIsUIMessageA = nullptr;
    IsUIMessageFn ImmIsUIMessageW = nullptr;
    GetDefaultIMEWndFn ImmGetDefaultIMEWnd = nullptr;
    plat::HMODULE module = nullptr;
    uint32_t errorCode = 0;
};
