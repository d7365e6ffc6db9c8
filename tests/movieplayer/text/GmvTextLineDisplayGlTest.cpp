// Laid-out lines drawn through the line display on the OpenGL backend (Mesa's software
// rasteriser), one pixel per 20 twips over black, compared with pictures worked out from
// the glyphs' own coverage and the underline and clip rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "LayoutTestSupport.h"
#include "common/thread/QelThreadLock.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/render/GRendererD3DxImpl.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "support/GlScreenshot.h"

namespace {

// The back buffer in pixels; with the context's 0.05 scale one pixel is 20 twips, so the target
// spans 3200 by 960 twips.
constexpr uint32_t kWidth = 160, kHeight = 48;

// Open must run before UseManager, Text and Shoot, since it makes the renderer and the display
// context they use.
class LineDisplayGl : public layouttest::LayoutTest {
protected:
    // Torn down in reverse order: the view first, then the display context that holds a raw
    // pointer to the manager, then the manager, and the renderer last.
    void TearDown() override {
        view.Clear();
        context.reset();
        manager.Clear();
        if (renderer) renderer->Release();
        renderer = nullptr;
        LayoutTest::TearDown();
    }
    // Returns false with a reason in why when no OpenGL device opens, so OPEN_GL_OR_SKIP can fail
    // or skip the test.
    bool Open(std::string* why) {
        if (!gl.Open(gltest::DeviceOptions{kWidth, kHeight}, why)) return false;
        renderer = GRendererD3DxImpl::Create(&lock);
        plat::d3d::PresentParameters pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        EXPECT_TRUE(renderer->SetDependentVideoMode(gl.device, &pp, 13, nullptr));
        // A scale of 0.05 and no translation maps 20 twips onto one pixel.
        context = std::make_unique<GmvDisplayContext>(renderer, 0, 1.0f, GMatrix2D(0.05f, 0, 0, 0, 0.05f, 0), nullptr);
        return true;
    }
    // Writes into the context, so it needs Open first; it makes raster glyphs available through
    // the manager's font cache.
    void UseManager() {
        manager = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
        context->fontCacheManager = manager.Get();
    }
    // White text over black makes each pixel's grey level equal the glyph coverage; GetLinesCount
    // forces the layout so Lines() has lines to read.
    void Text(const std::u16string& text, const char* face, float size, bool underline = false) {
        view = MakeView(float(kWidth) - 4.0f, face, size, false, true);
        view->SetText(text.c_str());
        GmvTextCharFormat f;
        f.SetColor(0xFFFFFF);
        if (underline) f.SetUnderline(true);
        view->SetTextFormat(f);
        (void)view->GetLinesCount();
    }
    GmvTextLineBuffer& Lines() { return view->GetLineBuffer(); }
    // The matrix that puts the first line's baseline on a whole pixel.
    GMatrix2D BaselineOnPixel() {
        const GmvTextLine& l = *Lines().GetLine(0);
        const float baseline = Lines().GetVisibleRect().top + float(l.GetOffsetY() + l.GetBaseline());
        // Moves the line down to the next whole pixel: a baseline at 310 twips gives ceil(15.5) *
        // 20 = 320, a shift of 10 twips, and one already at 300 is not moved.
        return GMatrix2D(1, 0, 0, 0, 1, std::ceil(baseline / 20.0f) * 20.0f - baseline);
    }
    // Each shot starts from a cleared opaque black target, draws only the line buffer, and reads
    // the back buffer back.
    plat::d3d::RgbaImage Shoot(const GMatrix2D& m, const GmvTextDisplayParams& params = {}) {
        gl.device->Clear(0, nullptr,
                         plat::d3d::CLEAR_TARGET | plat::d3d::CLEAR_ZBUFFER | plat::d3d::CLEAR_STENCIL, 0xFF000000,
                         1.0f, 0);
        gl.device->BeginScene();
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = int(kWidth);
        frame.BufferHeight = frame.Height = int(kHeight);
        // The viewport in twips, 0 to 3200 by 0 to 960, matches the 160 by 48 pixel frame.
        renderer->StartDisplay(0xFF000000, frame, 0, float(kWidth) * 20, 0, float(kHeight) * 20);
        Lines().Display(context.get(), m, GmvColorTransform(), true, params, nullptr);
        renderer->FinishDisplay();
        gl.device->EndScene();
        return gltest::ReadBackBuffer(gl.device);
    }

    gltest::GlFixture gl;
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = nullptr;
    std::unique_ptr<GmvDisplayContext> context;
    GCountedRef<GmvFontCacheManager> manager;
};

// Fails the test when an OpenGL device is required, otherwise skips it with the reason Open gave.
#define OPEN_GL_OR_SKIP()                                                                             \
    do {                                                                                              \
        std::string why_;                                                                             \
        if (!Open(&why_)) {                                                                           \
            if (gltest::GlRequired()) FAIL() << "no OpenGL device: " << why_;                         \
            GTEST_SKIP() << "OpenGL screenshot test skipped: no EGL display or context (" << why_ << ")"; \
        }                                                                                             \
    } while (0)

// The picture of the first line's raster glyphs, worked out from each glyph's coverage as a
// cache of its own rasterizes it, placed at the pen on whole pixels.
gltest::Expected RasterPicture(GmvTextLineBuffer& lines, GmvFontCache& cache, const GMatrix2D& m) {
    gltest::Expected e(kWidth, kHeight);
    e.Fill(0, 0, int32_t(kWidth), int32_t(kHeight), 0xFF000000);
    // One coverage byte per pixel; overlapping glyph boxes keep the larger value.
    std::vector<uint8_t> cover(size_t(kWidth) * kHeight, 0);
    const GmvTextLine& line = *lines.GetLine(0);
    const GRect<float>& v = lines.GetVisibleRect();
    // The pen is in twips and gains every glyph's advance, including glyphs that are skipped, so
    // later glyphs stay in place.
    float pen = v.left + float(line.GetOffsetX());
    // The baseline in pixels, including the matrix's vertical shift that BaselineOnPixel put on a
    // whole pixel.
    const float baseline = (v.top + float(line.GetOffsetY() + line.GetBaseline()) + m.M[1][2]) / 20.0f;
    GmvGlyphTextureCache own;
    own.SetTextureConfig(GmvGlyphTextureCache::TextureConfig{});
    for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance()) {
        const GmvTextLineGlyph& g = it.GetGlyph();
        // Rounded to the nearest pixel before the advance is added: a pen at 250 twips with no
        // shift gives floor(12.5 + 0.5) = 13.
        const float penPx = std::floor((pen + m.M[0][2]) / 20.0f + 0.5f);
        pen += float(g.GetAdvance());
        // Only glyphs the layout marked for the raster cache are drawn here; the others add only
        // their advance.
        if (!(g.Flags & GmvTextLineBuffer::kGlyphRasterMark)) continue;
        GmvFontResource* font = it.GetFont()->GetFontResource();
        // The font size rounded to whole pixels keys the outline, the raster key and the bitmap
        // alike, e.g. 15.6 gives 16.
        const int32_t h = int32_t(g.GetFontSize() + 0.5f);
        GCountedRef<GmvGlyphOutline> outline =
            GCountedRef<GmvGlyphOutline>::Adopt(cache.GetGlyphShape(font, g.Index, uint32_t(h), false, false));
        if (!outline) continue;
        GmvGlyphRasterKey key;
        key.Font = font;
        key.GlyphIndex = g.Index;
        key.PixelSize = uint8_t(h);
        key.KeyFlags = GmvGlyphRasterKey::ExactSize;
        GmvGlyphTextureCache::GlyphSource src;
        src.Outline = &outline->Shape;
        src.Bitmap = font->GetFont()->GetGlyphRaster(g.Index, uint32_t(h));
        src.Size16 = h * 16;
        // A separate cache with the default texture config, so the reference picture shares no
        // state with the manager's cache.
        GmvGlyphRectNode* node = own.RasterizeGlyph(nullptr, key, src);
        if (!node) continue;
        // This glyph's box in the update image is the last pending update.
        const GTextureUpdateRect& r = own.GetPendingUpdate(own.GetPendingUpdateCount() - 1);
        const GImage* image = own.GetUpdateImage();
        // The node's origin offset places the box relative to the pen and the baseline.
        const int32_t left = int32_t(penPx) + node->X - node->OriginX;
        const int32_t top = int32_t(baseline) + node->Y - node->OriginY;
        // The ring of padding around the box is never drawn.
        for (int32_t y = 1; y < r.Bottom - r.Top - 1; ++y)
            for (int32_t x = 1; x < r.Right - r.Left - 1; ++x) {
                const int32_t px = left + x, py = top + y;
                // Parts of a box outside the target are dropped.
                if (px < 0 || py < 0 || px >= int32_t(kWidth) || py >= int32_t(kHeight)) continue;
                uint8_t& c = cover[size_t(py) * kWidth + size_t(px)];
                c = std::max(c, image->pData[size_t(r.Top + y) * image->Pitch + size_t(r.Left + x)]);
            }
        // Pending updates are flushed after each glyph has been read.
        own.FlushUpdates(nullptr);
    }
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t c = cover[size_t(y) * kWidth + x];
            // The same coverage in red, green and blue, fully opaque.
            e.Set(x, y, 0xFF000000u | (c << 16) | (c << 8) | c);
        }
    return e;
}

// Counts pixels whose first byte is above zero; with grey or white pixels any channel would give
// the same count.
int Lit(const plat::d3d::RgbaImage& image) {
    int n = 0;
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) n += image.Row(y)[x * 4] > 0 ? 1 : 0;
    return n;
}

TEST_F(LineDisplayGl, AHangulParagraphShowsEachGlyphsCoverage) {
    OPEN_GL_OR_SKIP();
    UseManager();
    Text(u"\uD55C\uAE00 \uBB38\uB2E8 \uC785\uB2C8\uB2E4", "NanumBarunGothic", 16);
    const GmvTextLine& l = *Lines().GetLine(0);
    ASSERT_GT(l.GetNumGlyphs(), 3u);
    // kNoGlyph in the first glyph means no face supplied the Hangul characters.
    ASSERT_NE(l.GetGlyphs()[0].Index, GmvTextLineGlyph::kNoGlyph) << "no Hangul face";
    // Steady text at its exact size without sub-pixel smoothing: glyphs land on whole pixels.
    GmvTextDisplayParams steady;
    // Exact size with option 1, the same way RasterPicture rasterizes, so the shot and the
    // reference should agree pixel for pixel.
    steady.Glyph.Flags = GmvGlyphRasterKey::ExactSize;
    steady.Glyph.Options = 1;
    const GMatrix2D m = BaselineOnPixel();
    const plat::d3d::RgbaImage shot = Shoot(m, steady);
    const gltest::Expected e = RasterPicture(Lines(), *manager->GetFontCache(), m);
    // Guards against an empty reference, which would match a black shot.
    EXPECT_GT(Lit(e.image), 100) << "the glyphs cover pixels";
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 3));
}

TEST_F(LineDisplayGl, UnderlinesAreSolidOnePixelRows) {
    OPEN_GL_OR_SKIP();
    Text(u"HHHH", "DejaVu Sans", 12, true);
    const GMatrix2D m = BaselineOnPixel();
    const plat::d3d::RgbaImage shot = Shoot(m);
    GmvPackedShapeWithStyles* shape = Lines().GetUnderlineShape() ? Lines().GetUnderlineShape()->GetShape() : nullptr;
    ASSERT_NE(shape, nullptr);
    GRect<float> b;
    shape->ComputeBounds(&b);
    // The underline's bounds, shifted by the matrix and rounded to pixel edges.
    const int32_t x0 = int32_t(std::lround((b.left + m.M[0][2]) / 20)), x1 = int32_t(std::lround((b.right + m.M[0][2]) / 20));
    const int32_t y0 = int32_t(std::lround((b.top + m.M[1][2]) / 20)), y1 = int32_t(std::lround((b.bottom + m.M[1][2]) / 20));
    // A single underline covers exactly one pixel row.
    EXPECT_EQ(y1 - y0, 1);
    gltest::Expected e(kWidth, kHeight);
    e.Fill(x0, y0, x1, y1, 0xFFFFFFFF);
    // Capitals have no descenders: the row below the underline stays black.
    e.Fill(x0, y1, x1, y1 + 1, 0xFF000000);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 2));
}

TEST_F(LineDisplayGl, AClippedFirstLineDrawsNothingBelowTheField) {
    OPEN_GL_OR_SKIP();
    Text(u"Hgjpqy", "DejaVu Sans", 24);
    // A field 14 pixels high inside its gutter, shorter than the line.
    view->SetBounds({0, 0, float(kWidth) * 20, 80 + 14 * 20});
    (void)view->GetLinesCount();
    ASSERT_TRUE(Lines().IsFirstLineCut(0));
    const plat::d3d::RgbaImage shot = Shoot(GMatrix2D());
    // The visible rectangle's bottom in pixels under the context's 1/20 scale: a bottom of 320
    // twips gives row 16.
    const int32_t bottom = int32_t(Lines().GetVisibleRect().bottom / 20);
    gltest::Expected e(kWidth, kHeight);
    // Every row from the cut downwards must stay black.
    e.Fill(0, bottom, int32_t(kWidth), int32_t(kHeight), 0xFF000000);
    EXPECT_TRUE(gltest::MatchesImage(shot, e, 0));
    // Above the cut the letters are drawn.
    int lit = 0;
    // Counts clearly lit pixels, above half brightness, above the cut so that a line clipped away
    // entirely fails.
    for (int32_t y = 0; y < bottom; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) lit += shot.Row(uint32_t(y))[x * 4] > 128 ? 1 : 0;
    EXPECT_GT(lit, 20);
}

TEST_F(LineDisplayGl, ABlurredShadowLiesUnderTheGlyphsAndSpreadsBeyondThem) {
    OPEN_GL_OR_SKIP();
    UseManager();
    Text(u"HI", "DejaVu Sans", 20);
    GmvTextDisplayParams params;
    params.Glyph.Flags = GmvGlyphRasterKey::ExactSize;
    params.Glyph.Options = 1;
    params.Filter.Flags = GmvGlyphRasterKey::ExactSize;
    params.Filter.BlurX = params.Filter.BlurY = 32;  // two pixels
    // The shadow colour: its light shows only in the blue channel, which the checks below read.
    params.FilterColor = 0xFF0000FF;
    params.FilterOffsetX = params.FilterOffsetY = 60;  // three pixels
    const GMatrix2D m = BaselineOnPixel();
    const plat::d3d::RgbaImage shot = Shoot(m, params);
    // The glyphs alone, drawn over the shadow, keep their coverage where they are solid.
    const gltest::Expected glyphs = RasterPicture(Lines(), *manager->GetFontCache(), m);
    gltest::Expected solid(kWidth, kHeight);
    int shadowOnly = 0, shadowFaint = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint8_t* want = glyphs.image.Row(y) + x * 4;
            const uint8_t* got = shot.Row(y) + x * 4;
            // Where the glyph's own coverage is full, the glyph drawn over the shadow must stay
            // white.
            if (want[0] == 255) solid.Set(x, y, 0xFFFFFFFF);
            // Shadow-only pixels have no glyph coverage and no red, but some blue.
            if (want[0] == 0 && got[0] == 0 && got[2] > 0) {
                ++shadowOnly;
                // Blue below 200 shows the blur fading towards its edge.
                shadowFaint += got[2] < 200 ? 1 : 0;
            }
        }
    EXPECT_TRUE(gltest::MatchesImage(shot, solid, 3));
    EXPECT_GT(shadowOnly, 20) << "blue where no glyph is";
    EXPECT_GT(shadowFaint, 10) << "the blur fades out";
}

}  // namespace
