// Raster glyphs: distinct Hangul glyphs of a Nanum face rasterized into the glyph
// cache at 16 and 24 pixels, against FreeType's own smooth rasterizer (FT_Render_Glyph) on
// the same face and sizes. Then the warm frame: a working set under capacity looked up in the
// cache frame after frame, which must miss nothing after the first frame; and a still
// paragraph of 2000 glyphs drawn through the line display, its glyph batch confirmed and
// drawn again each frame.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdio>
#include <memory>
#include <vector>

#include "../bench/RatioReporter.h"
#include "../bench/RecordingBenchDevice.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/glyph/GmvGlyphTextureCache.h"
#include "movieplayer/kernel/GSystem.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "mptool/MpTool.h"

namespace {

const char kFace[] = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr int kGlyphs = 600;

// Outlines in em units of 1024 with y down, as the glyph cache takes them.
struct Decomposer {
    GmvFlattenedShape* flat;
    float scale;
};
int MoveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->flat->BeginPathAt(0, -1, -1, float(to->x) * d->scale, -float(to->y) * d->scale);
    return 0;
}
int LineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->flat->LineTo(float(to->x) * d->scale, -float(to->y) * d->scale);
    return 0;
}
int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->flat->CurveTo(float(c->x) * d->scale, -float(c->y) * d->scale, float(to->x) * d->scale, -float(to->y) * d->scale);
    return 0;
}
int CubicTo(const FT_Vector*, const FT_Vector*, const FT_Vector* to, void* user) { return LineTo(to, user); }

struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::vector<FT_UInt> glyphs;
    std::vector<GmvFlattenedShape*> outlines;
    Face() {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, kFace, 0, &face)) return;
        const float scale = 1024.0f / float(face->units_per_EM);
        FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
        // Syllables from U+AC00 on: distinct shapes, as a page of Hangul text has.
        for (FT_ULong ch = 0xAC00; glyphs.size() < kGlyphs && ch <= 0xD7A3; ch += 7) {
            const FT_UInt g = FT_Get_Char_Index(face, ch);
            if (g && !FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) {
                auto* flat = new GmvFlattenedShape;
                flat->SetTolerance(1.0f);
                Decomposer d{flat, scale};
                FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
                glyphs.push_back(g);
                outlines.push_back(flat);
            }
        }
    }
    ~Face() {
        for (GmvFlattenedShape* f : outlines) delete f;
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

Face& TheFace() {
    static Face f;
    return f;
}

GmvGlyphTextureCache::TextureConfig RoomyConfig() {
    GmvGlyphTextureCache::TextureConfig c;
    c.MaxNumTextures = 4;  // the whole set fits: rasterizing, not eviction, is measured
    return c;
}

void Project(benchmark::State& state) {
    Face& f = TheFace();
    const int pixels = int(state.range(0));
    GmvGlyphTextureCache cache;
    cache.SetTextureConfig(RoomyConfig());
    for (auto _ : state) {
        state.PauseTiming();
        cache.SetTextureConfig(RoomyConfig());
        state.ResumeTiming();
        for (size_t i = 0; i < f.outlines.size(); ++i) {
            GmvGlyphRasterKey k;
            k.GlyphIndex = uint16_t(f.glyphs[i]);
            k.PixelSize = uint8_t(pixels);
            k.KeyFlags = GmvGlyphRasterKey::ExactSize;
            GmvGlyphTextureCache::GlyphSource src;
            src.Outline = f.outlines[i];
            src.Size16 = pixels * 16;
            benchmark::DoNotOptimize(cache.RasterizeGlyph(nullptr, k, src));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.outlines.size()));
}

void Bare(benchmark::State& state) {
    Face& f = TheFace();
    FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(state.range(0)));
    for (auto _ : state) {
        for (FT_UInt g : f.glyphs) {
            if (FT_Load_Glyph(f.face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) continue;
            benchmark::DoNotOptimize(FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.glyphs.size()));
}

// 2000 glyph lookups a frame from a working set that fits: every frame after the first must
// find all of them.
void WarmFrame(benchmark::State& state) {
    Face& f = TheFace();
    GmvGlyphTextureCache cache;
    cache.SetTextureConfig(RoomyConfig());
    std::vector<GmvGlyphRasterKey> keys;
    for (size_t i = 0; i < 200 && i < f.outlines.size(); ++i) {
        GmvGlyphRasterKey k;
        k.GlyphIndex = uint16_t(f.glyphs[i]);
        k.PixelSize = 16;
        k.KeyFlags = GmvGlyphRasterKey::ExactSize;
        GmvGlyphTextureCache::GlyphSource src;
        src.Outline = f.outlines[i];
        src.Size16 = 256;
        if (cache.RasterizeGlyph(nullptr, k, src)) keys.push_back(k);
    }
    int64_t misses = 0;
    for (auto _ : state) {
        for (int n = 0; n < 2000; ++n)
            if (!cache.Find(keys[size_t(n) % keys.size()])) ++misses;
    }
    state.counters["misses"] = double(misses);
    if (misses) std::fprintf(stderr, "warm frames missed %lld glyphs\n", static_cast<long long>(misses));
}

// A still paragraph of 2000 Hangul glyphs (200 distinct ones) drawn frame after frame through
// the line display: the glyph batch is confirmed and drawn again; after the first frame no
// frame may rebuild it or add a glyph to the cache.
void WarmSteadyText(benchmark::State& state) {
    RecordingBenchDevice dev;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
    renderer->SetDependentVideoMode(dev.device, &dev.pp, 13, nullptr);
    // 200 distinct syllables ten times over, a space every ten.
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t c = 0xAC00 + uint32_t(i % 200) * 7;
        text += char(0xE0 | (c >> 12));
        text += char(0x80 | ((c >> 6) & 0x3F));
        text += char(0x80 | (c & 0x3F));
        if (i % 10 == 9) text += ' ';
    }
    mptool::LayoutOptions options;
    options.Width = 1000;
    options.Font = "NanumGothic";
    options.Size = 16;
    options.Plain = true;
    mptool::LayoutField field(text, options);
    GmvTextView* view = field.view.Get();
    (void)view->GetLinesCount();
    GmvFontCacheManager::TextureConfig roomy;
    roomy.MaxNumTextures = 4;
    auto still = std::make_unique<mptool::StillTextDisplay>(renderer, roomy);
    GmvFontCacheManager* manager = still->manager.Get();
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 1024;
    frame.BufferHeight = frame.Height = 768;
    GmvTextLineBuffer& lines = view->GetLineBuffer();
    auto draw = [&] {
        renderer->StartDisplay(0xFF000000, frame, 0, 1024 * 20, 0, 768 * 20);
        lines.Display(&still->context, GMatrix2D(), GmvColorTransform(), true, still->params, nullptr);
        renderer->FinishDisplay();
    };
    draw();
    const GmvGlyphBatchPackage* first = lines.GetBatchPackage();
    const size_t cached = manager->GetFontCache()->GetRaster().GetSlots().GetGlyphs().size();
    int64_t misses = 0;
    for (auto _ : state) {
        draw();
        if (lines.GetBatchPackage() != first ||
            manager->GetFontCache()->GetRaster().GetSlots().GetGlyphs().size() != cached)
            ++misses;
    }
    state.counters["glyphs"] = double(first ? first->GetQuadCount() : 0);
    state.counters["rebuilt_frames"] = double(misses);
    if (misses) std::fprintf(stderr, "steady frames rebuilt their glyph batch %lld times\n", static_cast<long long>(misses));
    lines.ReleaseDisplayData();
    still.reset();
    renderer->Release();
}

}  // namespace

int main(int argc, char** argv) {
    GSystem kernel;
    if (TheFace().outlines.empty()) {
        std::fprintf(stderr, "glyph_raster_bench: cannot read %s\n", kFace);
        return 1;
    }
    for (int px : {16, 24}) {
        benchmark::RegisterBenchmark("glyphs/project", Project)->Arg(px)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("glyphs/bare", Bare)->Arg(px)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("warm_frame_2000", WarmFrame)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("warm_steady_text_2000", WarmSteadyText)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (GmvFlattenedShape*& f : TheFace().outlines) {
        delete f;
        f = nullptr;
    }
    TheFace().outlines.clear();
    return 0;
}
