#pragma once
// The loaders of the font tags: DefineFont (10), DefineFont2 (48), DefineFont3 (75),
// DefineCompactedFont (1005), DefineFontInfo (13), DefineFontInfo2 (62) and the font
// textures of FontTextureInfo (1002).
#include <cstdint>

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

// The offset table of DefineFont2 and DefineFont3: `count` offsets (16 or 32 bits), cut short
// by a first offset of 0 (the font has no shapes), then the code-table offset when asked.
// False when the tag ends first.
bool Gmv_ReadFontOffsets(GmvStream* stream, int32_t end, uint32_t count, bool wide, GmvArrayStorage<uint32_t>* offsets,
                         bool* noShapes, uint32_t* codeTableOffset);
