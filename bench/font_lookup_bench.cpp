// Glyph index, advance and kerning of a 100,000-character mixed Latin and Hangul text through
// the movie player's fonts (a compacted font, a font read from tags, a system font through
// the provider) and, in the same run, through FreeType directly on the same face.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "movieplayer/font/GmvCompactFontEncoder.h"
#include "movieplayer/font/GmvCompactedFont.h"
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/kernel/GSystem.h"

namespace {

// The one face both sides read; if it fails to open, Get returns before any font is built and
// RunFreeType skips on the null face.
const char* const kFace = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

// State shared by all six benchmarks, built once by Get; plain, compacted and provider are the
// three fonts RunFont is handed.
struct Fixture {
    std::u16string text;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    GCountedRef<GmvFont> plain, compacted, provider;
    GCountedRef<GmvWin32FontProvider> system;
};

// A set face is the test of a finished build, so later calls return at once.
Fixture& Get() {
    static std::optional<GSystem> kernel;
    static Fixture f;
    if (f.face) return f;
    // A kernel is made only when none is running, and it stays alive in the static optional until
    // exit.
    if (!GSystem::IsInitialized()) kernel.emplace();
    const std::u16string words[] = {u"The quick brown fox ", u"\uD55C\uAD6D\uC5B4 \uD14D\uC2A4\uD2B8 ",
                                    u"AVATAR Typography ", u"\uAC00\uB098\uB2E4\uB77C\uB9C8 ", u"jumps over 42 dogs. "};
    // Since 7 and 5 share no factor, the word index runs 0, 2, 4, 1, 3 and repeats; the resize
    // then cuts the last word so the text is exactly 100000 units long.
    for (size_t i = 0; f.text.size() < 100000; ++i) f.text += words[(i * 7) % 5];
    f.text.resize(100000);
    FT_Init_FreeType(&f.library);
    if (FT_New_Face(f.library, kFace, 0, &f.face) != 0) return f;

    // The same face as font data and as a compacted block: codes, advances and kerning of the
    // text's characters, in 1024 units.
    std::set<uint16_t> chars(f.text.begin(), f.text.end());
    const std::vector<uint16_t> codes(chars.begin(), chars.end());
    // Converts font units to 1024 units; with 2048 units per EM the scale is 0.5, so an advance of
    // 1200 becomes 600, truncated by the int32_t casts below.
    const double scale = 1024.0 / f.face->units_per_EM;
    auto* data = new GmvFontData("NanumGothic", 0);
    data->ResizeGlyphs(uint32_t(codes.size()));
    data->ResizeLayout(uint32_t(codes.size()));
    GCountedRef<GmvCompactFontEncoder> encoder = GCountedRef<GmvCompactFontEncoder>::Adopt(new GmvCompactFontEncoder);
    encoder->StartFont("NanumGothic", 0x2000, 1024);
    // One glyph slot per code is opened first; the next loop fills code and advance into each slot
    // by its index.
    for (size_t i = 0; i < codes.size(); ++i) {
        encoder->StartGlyph();
        encoder->EndGlyph(true);
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        FT_Fixed advance = 0;
        FT_Get_Advance(f.face, FT_Get_Char_Index(f.face, codes[i]), FT_LOAD_NO_SCALE, &advance);
        const int32_t a = int32_t(double(advance) * scale);
        data->AddCode(codes[i], uint16_t(i));
        data->GetLayout(uint32_t(i))->Advance = float(a);
        encoder->SetGlyphCode(uint32_t(i), codes[i]);
        encoder->SetAdvance(uint32_t(i), a);
    }
    // Every ordered pair of distinct codes is asked, and only nonzero kerning is stored, with the
    // same truncated value in both fonts.
    for (uint16_t a : codes)
        for (uint16_t b : codes) {
            FT_Vector k{0, 0};
            FT_Get_Kerning(f.face, FT_Get_Char_Index(f.face, a), FT_Get_Char_Index(f.face, b), FT_KERNING_UNSCALED, &k);
            if (k.x == 0) continue;
            data->AddKerning(a, b, float(int32_t(double(k.x) * scale)));
            encoder->AddKerning(a, b, int32_t(double(k.x) * scale));
        }
    encoder->FinishFont();
    auto* compacted = new GmvCompactedFont;
    compacted->SetBlock(encoder->TakeBytes());
    f.plain = GCountedRef<GmvFont>::Adopt(data);
    f.compacted = GCountedRef<GmvFont>::Adopt(compacted);
    // The provider gets the screen's device context and then makes its font by face name.
    f.system = GCountedRef<GmvWin32FontProvider>::Adopt(new GmvWin32FontProvider(plat::GetDC(nullptr)));
    f.provider = GCountedRef<GmvFont>::Adopt(f.system->CreateFont("NanumGothic", 0));
    return f;
}

// Sums advance and kerning into one value kept alive by DoNotOptimize, so the lookups cannot be
// dropped; a null font skips the run.
void RunFont(benchmark::State& state, GmvFont* font) {
    Fixture& f = Get();
    if (!font) {
        state.SkipWithError("font not available");
        return;
    }
    for (auto _ : state) {
        float sum = 0;
        uint32_t previous = 0;
        for (char16_t c : f.text) {
            const int index = font->GetGlyphIndex(c);
            sum += font->GetAdvance(index);
            // A zero previous marks the first character, which has no pair; here the pair is given
            // as character codes.
            if (previous) sum += font->GetKerningAdjustment(previous, c);
            previous = c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}

void RunFreeType(benchmark::State& state) {
    Fixture& f = Get();
    if (!f.face) {
        state.SkipWithError("face not available");
        return;
    }
    for (auto _ : state) {
        FT_Pos sum = 0;
        FT_UInt previous = 0;
        for (char16_t c : f.text) {
            const FT_UInt index = FT_Get_Char_Index(f.face, c);
            FT_Fixed advance = 0;
            FT_Get_Advance(f.face, index, FT_LOAD_NO_SCALE, &advance);
            sum += advance;
            if (previous) {
                FT_Vector k{0, 0};
                FT_Get_Kerning(f.face, previous, index, FT_KERNING_UNSCALED, &k);
                sum += k.x;
            }
            // FreeType's kerning takes glyph indices, so this side keeps the index, not the code.
            previous = index;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.text.size()));
}

// All three bare runs repeat the same FreeType walk, so each font's project run gets a baseline
// measured beside it.
void BM_Compacted_project(benchmark::State& s) { RunFont(s, Get().compacted.Get()); }
void BM_Compacted_bare(benchmark::State& s) { RunFreeType(s); }
void BM_Plain_project(benchmark::State& s) { RunFont(s, Get().plain.Get()); }
void BM_Plain_bare(benchmark::State& s) { RunFreeType(s); }
void BM_Provider_project(benchmark::State& s) { RunFont(s, Get().provider.Get()); }
void BM_Provider_bare(benchmark::State& s) { RunFreeType(s); }

BENCHMARK(BM_Compacted_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compacted_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain_bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Provider_project)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Provider_bare)->Unit(benchmark::kMillisecond);

}  // namespace

QEL_BENCHMARK_MAIN_WITH_RATIOS()
