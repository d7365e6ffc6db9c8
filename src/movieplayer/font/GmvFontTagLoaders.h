#pragma once
// The loaders of the font tags: DefineFont (10), DefineFont2 (48), DefineFont3 (75),
// DefineCompactedFont (1005), DefineFontInfo (13), DefineFontInfo2 (62) and the font
// textures of FontTextureInfo (1002).
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"

struct GmvTagDesc;
class GmvFont;
class GmvLoadRun;
class GmvStream;
class GmvTagTable;

void Gmv_DefineFontLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_DefineFontInfoLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_FontTextureInfoLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_InstallFontLoaders(GmvTagTable* table);

// The movie's font of an id (no reference added), or null.
GmvFont* Gmv_FindMovieFont(GmvLoadRun* run, uint32_t fontId);

// The fields of DefineFont2 and DefineFont3 before the offset table: style bits as font
// flags (0x2000 layout, 0x200 or 0x100 code page, 0x8000 small text, 0x4000 wide codes,
// 0x1 italic, 0x2 bold), the name and the glyph count. False when the tag ends first.
struct GmvDefineFont2Header {
    static constexpr uint32_t kFlagMask = 0x2000 | 0x300 | 0x8000 | 0x4000 | 0x3;
    GString Name;
    uint32_t Flags = 0;
    uint32_t Count = 0;
    bool WideOffsets = false;
};
bool Gmv_ReadDefineFont2Header(GmvStream* stream, int32_t end, GmvDefineFont2Header* out);

// The offset table of DefineFont2 and DefineFont3: `count` offsets (16 or 32 bits), cut short
// by a first offset of 0 (the font has no shapes), then the code-table offset when asked.
// False when the tag ends first.
bool Gmv_ReadFontOffsets(GmvStream* stream, int32_t end, uint32_t count, bool wide, GmvArrayStorage<uint32_t>* offsets,
                         bool* noShapes, uint32_t* codeTableOffset);
