#pragma once
// The flags of a load.
#include <cstdint>

enum GmvLoadFlag : uint32_t {
    LoadFlag_WaitAll = 0x01,
    LoadFlag_WaitFirstFrame = 0x02,
    LoadFlag_AsyncBind = 0x10,
    LoadFlag_BindNow = 0x20,
    LoadFlag_OnThread = 0x40,
    LoadFlag_NoImageMaker = 0x80,
    LoadFlag_ImageFiles = 0x10000,
    // DefineFont2 and DefineFont3 stay as read even when the loader compacts fonts.
    LoadFlag_KeepFonts = 0x20000,
    LoadFlag_GfxOnly = 0x80000,
    LoadFlag_NoImports = 0x100000,
    LoadFlag_QuietOpen = 0x200000,
    LoadFlag_ThreadSafe = 0x10000000,
};
