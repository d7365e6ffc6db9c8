#pragma once
// Static texts written with the SWF tools in a DejaVu Sans subset, played by a movie root:
// runs are spelled as strings and turned into glyph indices and advances of that font.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/font/FontTestSupport.h"
#include "movieplayer/text/GmvStaticText.h"
#include "swf/Fonts.h"

namespace statictext {

constexpr uint16_t kFontId = 1;

// Codes of the test font: sorted, so a glyph's index is its code's place in the list.
inline std::vector<uint16_t> Codes() {
    std::vector<uint16_t> codes = fonttest::LatinCodes();
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

inline const swf::FontTag& Font() {
    static const swf::FontTag font = [] {
        swf::FontTag f = fonttest::DejaVuSubset(2, kFontId, Codes());
        f.name = "StaticSans";
        return f;
    }();
    return font;
}

inline uint32_t GlyphOf(char c) {
    const std::vector<uint16_t> codes = Codes();
    return uint32_t(std::find(codes.begin(), codes.end(), uint16_t(c)) - codes.begin());
}

// The font's advance of the character at the height (twips), rounded to whole twips.
inline int32_t AdvanceOf(char c, uint16_t height) {
    return int32_t(std::lround(double(Font().glyphs[GlyphOf(c)].advance) * height / 1024.0));
}

inline int32_t WidthOf(const std::string& text, uint16_t height) {
    int32_t w = 0;
    for (char c : text) w += AdvanceOf(c, height);
    return w;
}

// A run of the text at the font's advances.
inline swf::TextRecord Spell(const std::string& text, uint16_t height = 240) {
    swf::TextRecord r;
    for (char c : text) r.glyphs.emplace_back(GlyphOf(c), AdvanceOf(c, height));
    r.textHeight = height;
    return r;
}

inline swf::TextTag Text(uint16_t id, int version, std::vector<swf::TextRecord> records,
                         swf::Rect bounds = {0, 4000, 0, 1000}) {
    swf::TextTag t;
    t.id = id;
    t.version = version;
    t.bounds = bounds;
    t.records = std::move(records);
    return t;
}

inline swf::PlaceTag Place(uint16_t depth, uint16_t id, int32_t x = 0, int32_t y = 0) {
    swf::PlaceTag p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = swf::Matrix::Translate(x, y);
    return p;
}

class StaticTextTest : public coretest::MovieCoreTest {
protected:
    // Plays a movie of the font, the tags and one frame.
    GmvMovieRoot* PlayTags(std::vector<swf::Tag> tags) {
        tags.insert(tags.begin(), swf::DefineFont2(Font()));
        tags.push_back(swf::ShowFrameTag());
        return Play(MovieOf(std::move(tags)));
    }
    GmvStaticText* TextAt(int32_t depth, GmvSprite* clip = nullptr) const {
        GmvSprite* parent = clip ? clip : Root();
        return parent ? dynamic_cast<GmvStaticText*>(parent->GetDisplayList().GetCharacterAtDepth(depth)) : nullptr;
    }
};

}  // namespace statictext
