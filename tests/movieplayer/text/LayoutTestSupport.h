/*
 * Gives each layout test a fixture that builds text views over a font chain of provider, states
 * and resolver, plus helpers that flatten laid-out lines into plain structs and predict widths and
 * heights in twips. SetUp creates the chain in dependency order: states take the provider, the
 * resolver takes the states, and each view takes the resolver and the log. Face caches one font
 * per face name, and Advance, Width and LineHeight read their metrics from those cached fonts.
 */
#pragma once
// Views laid out with the system's faces through a font resolver over the font provider,
// and the expected pen positions worked out from the same faces' own advances.
#include <cmath>
#include <string>
#include <vector>

#include "../load/LoadTestSupport.h"
#include "TextTestSupport.h"
#include "movieplayer/font/GmvFontResolver.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/text/GmvTextLine.h"
#include "movieplayer/text/GmvTextView.h"

namespace layouttest {

// pos is the text position of the glyph's first character, x the pen offset from the line's start,
// and index -1 where the glyph index is 0xFFFF.
struct GlyphDump {
    int32_t pos, x, advance, index;
};
struct LineDump {
    int32_t first, count, x, y, width, height, leading;
    std::vector<GlyphDump> glyphs;
};

// Walks every line of the view's line buffer in order and copies its position, count, offsets,
// size and leading, then lists its glyphs with pen offsets built from their advances.
inline std::vector<LineDump> Dump(GmvTextView& view) {
    std::vector<LineDump> out;
    const size_t n = view.GetLinesCount();
    for (size_t i = 0; i < n; ++i) {
        const GmvTextLine& l = *view.GetLineBuffer().GetLine(i);
        LineDump d{l.GetTextPos(), l.GetNumChars(), l.GetOffsetX(), l.GetOffsetY(), l.GetWidth(), l.GetHeight(),
                   l.GetLeading(), {}};
        // The pen restarts at 0 on each line, so x excludes the line's OffsetX; pos moves by each
        // glyph's character count, so a glyph covering several characters skips them all.
        int32_t pen = 0, pos = l.GetTextPos();
        const GmvTextLineGlyph* g = l.GetGlyphs();
        for (uint32_t k = 0; k < l.GetNumGlyphs(); ++k) {
            d.glyphs.push_back({pos, pen, g[k].GetAdvance(), g[k].Index == 0xFFFF ? -1 : int32_t(g[k].Index)});
            pen += g[k].GetAdvance();
            pos += int32_t(g[k].GetCharCount());
        }
        out.push_back(std::move(d));
    }
    return out;
}

class LayoutTest : public texttest::TextTest {
protected:
    void SetUp() override {
        texttest::TextTest::SetUp();
        provider = GCountedRef<GmvWin32FontProvider>::Adopt(new GmvWin32FontProvider(plat::GetDC(nullptr)));
        states = GCountedRef<GmvFontStates>::Adopt(new GmvFontStates);
        states->SetStates(nullptr, nullptr, provider.Get(), nullptr);
        resolver = GCountedRef<GmvFontResolver>::Adopt(new GmvFontResolver(nullptr, states.Get(), nullptr));
        log = GCountedRef<loadtest::RecordingLog>::Adopt(new loadtest::RecordingLog);
        view = MakeView();
    }
    // The view is cleared first because it holds the resolver and log; the kernel fixture is torn
    // down last, after every object made over it.
    void TearDown() override {
        view.Clear();
        fonts.clear();
        resolver.Clear();
        states.Clear();
        provider.Clear();
        log.Clear();
        texttest::TextTest::TearDown();
    }

    // A view of the width in pixels with a text field's default formats in the face and size.
    GCountedRef<GmvTextView> MakeView(float widthPx = 400, const char* face = "DejaVu Sans", float sizePx = 12,
                                      bool wrap = true, bool multiline = true) {
        auto v = GCountedRef<GmvTextView>::Adopt(new GmvTextView(resolver.Get(), log.Get()));
        v->GetDocument()->InitDefaultFormats();
        GmvTextCharFormat f;
        f.SetFontName(face);
        f.SetFontSize(sizePx);
        v->SetDefaultTextFormat(v->GetDocument()->GetDefaultCharFormat()->Merge(f));
        // Bounds are in twips at 20 per pixel: 400 px gives 8000 + 80 = 8080 twips across, and the
        // height is 2000 px.
        v->SetBounds({0, 0, widthPx * 20 + 80, 2000 * 20});
        v->SetMultiline(multiline);
        if (wrap) v->SetWordWrap();
        return v;
    }

    // Linear search of the cache; a miss creates the face once through the provider and keeps it
    // until TearDown.
    GmvFont* Face(const char* face) {
        for (auto& [name, font] : fonts)
            if (name == face) return font.Get();
        fonts.emplace_back(face, GCountedRef<GmvFont>::Adopt(provider->CreateFont(face, 0)));
        return fonts.back().second.Get();
    }
    // The advance of a character in twips, rounded as the pen moves.
    int32_t Advance(char16_t c, const char* face = "DejaVu Sans", float sizePx = 12) {
        GmvFont* f = Face(face);
        // Font units are 1024 per em: an advance of 627 at 12 px gives 627 × 240 / 1024 = 146.95,
        // rounded to 147 twips.
        return int32_t(std::lround(f->GetAdvance(f->GetGlyphIndex(c)) * sizePx * 20.0f / 1024.0f));
    }
    int32_t Width(const std::u16string& s, const char* face = "DejaVu Sans", float sizePx = 12) {
        int32_t w = 0;
        // Sums advances that were rounded one by one, so the result can differ from rounding the
        // unrounded total.
        for (char16_t c : s) w += Advance(c, face, sizePx);
        return w;
    }
    int32_t LineHeight(const char* face = "DejaVu Sans", float sizePx = 12) {
        GmvFont* f = Face(face);
        const float scale = sizePx * 20.0f / 1024.0f;
        return int32_t(std::lround(f->GetAscent() * scale + f->GetDescent() * scale));
    }

    GCountedRef<GmvWin32FontProvider> provider;
    GCountedRef<GmvFontStates> states;
    GCountedRef<GmvFontResolver> resolver;
    GCountedRef<loadtest::RecordingLog> log;
    GCountedRef<GmvTextView> view;
    std::vector<std::pair<std::string, GCountedRef<GmvFont>>> fonts;
};

}  // namespace layouttest
