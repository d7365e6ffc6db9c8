#pragma once
// The system font provider (state type 20): makes fonts from the system's faces for the
// names no movie and no font library supplies.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvFont;

class GmvFontProvider : public GmvStateRefBase {
public:
    GmvFontProvider() : GmvStateRefBase(State_FontProvider) {}
    ~GmvFontProvider() override;

    // A font of the face (name in UTF-8) in the style of `flags` (0x1 italic, 0x2 bold) with
    // one reference for the caller, or null when the system has no such face.
    virtual GmvFont* CreateFont(const char* name, uint32_t flags) = 0;
    // Appends the full name of every face the system has.
    virtual void ListFonts(GmvArrayStorage<GString>* names) = 0;
};
