#pragma once
// Font tags: DefineFont, DefineFont2 and DefineFont3 with their glyph shapes, code table,
// layout and kerning, DefineFontInfo and DefineFontInfo2; and a font description built from a
// TrueType face through FreeType. Glyph coordinates are in a 1024-unit em square for
// DefineFont and DefineFont2 and twenty times finer for DefineFont3; y grows downward.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "swf/Tags.h"

namespace swf {

struct FontGlyph {
    uint16_t code = 0;
    std::vector<ShapeRecord> shape;  // one fill (index 1), no lines
    int32_t advance = 0;
    Rect bounds;
};

struct KerningPair {
    uint16_t left = 0, right = 0;
    int16_t adjustment = 0;
};

struct FontTag {
    uint16_t id = 0;
    int version = 2;  // DefineFont2 or 3 (DefineFont is written by DefineFont1)
    std::string name;
    bool shiftJis = false, smallText = false, ansi = false, italic = false, bold = false;
    std::optional<bool> wideCodes;    // default: DefineFont3, or any code above 255
    std::optional<bool> wideOffsets;  // default: when the offsets need it
    uint8_t language = 0;
    std::vector<FontGlyph> glyphs;
    bool hasLayout = true;
    int16_t ascent = 0, descent = 0, leading = 0;
    std::vector<KerningPair> kerning;
    std::optional<uint16_t> kerningCount;
    std::optional<uint32_t> codeTableOffset;
    // DefineFont2/3 without glyph shapes: a first offset of 0, no further offsets, no shapes.
    bool stripped = false;
};

Tag DefineFont2(const FontTag& f);
// DefineFont (tag 10): the offset table and the glyph shapes only.
Tag DefineFont1(const FontTag& f);
// DefineFontInfo (version 1) or DefineFontInfo2 (version 2) for the font's name, style and codes.
Tag DefineFontInfo(const FontTag& f, int version);

// Fills `out.glyphs`, metrics and kerning from the face at `path` for the given character codes
// (sorted and made unique, one glyph per code); codes the face lacks get an empty glyph with
// the face's default advance. Units follow out.version (set it before the call).
bool LoadFontFace(const std::string& path, std::vector<uint16_t> codes, FontTag& out, std::string& error);

}  // namespace swf
