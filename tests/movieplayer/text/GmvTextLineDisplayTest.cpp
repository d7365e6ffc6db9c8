// Laid-out lines drawn through the line display: glyph batches from the raster cache on the
// recording device, outlines without a font cache manager, the steady state, underlines and
// the clip mask, read back from what the renderer was asked to draw.
#include <gtest/gtest.h>

#include <cmath>

#include "LayoutTestSupport.h"
#include "LineDisplayTestSupport.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"

namespace {

using displaytest::DisplayRig;

class LineDisplay : public layouttest::LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        rig = std::make_unique<DisplayRig>();
        context = std::make_unique<GmvDisplayContext>(rig->spy, 0, 1.0f, DisplayRig::Pixels(), nullptr);
    }
    void TearDown() override {
        view.Clear();
        context.reset();
        manager.Clear();
        rig.reset();
        LayoutTest::TearDown();
    }
    void UseManager(float maxRasterScale = 1.25f, int32_t steadyCount = 0) {
        manager = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
        manager->SetMaxRasterScale(maxRasterScale);
        manager->SetSteadyCount(steadyCount);
        context->fontCacheManager = manager.Get();
    }
    void Text(const std::u16string& text, uint32_t color = 0xFF336699, bool underline = false) {
        view->SetText(text.c_str());
        GmvTextCharFormat f;
        f.SetColor(color & 0xFFFFFF);
        if (underline) f.SetUnderline(true);
        view->SetTextFormat(f);
        view->Format();
    }
    GmvTextLineBuffer& Lines() { return view->GetLineBuffer(); }
    void Draw(const GMatrix2D& m = GMatrix2D(), bool advanced = true, const GmvTextDisplayParams& params = {}) {
        (void)view->GetLinesCount();
        Lines().Display(context.get(), m, GmvColorTransform(), advanced, params, nullptr);
    }
    // The glyphs of the first line that have an outline (every letter of a word without spaces).
    size_t MarkedGlyphs() {
        size_t n = 0;
        const GmvTextLine& l = *Lines().GetLine(0);
        for (uint32_t i = 0; i < l.GetNumGlyphs(); ++i)
            n += (l.GetGlyphs()[i].Flags & GmvTextLineBuffer::kGlyphRasterMark) ? 1 : 0;
        return n;
    }
    size_t CachedGlyphs() { return manager->GetFontCache()->GetRaster().GetSlots().GetGlyphs().size(); }

    std::unique_ptr<DisplayRig> rig;
    std::unique_ptr<GmvDisplayContext> context;
    GCountedRef<GmvFontCacheManager> manager;
};

TEST_F(LineDisplay, WithoutAFontCacheManagerEveryGlyphIsAnOutline) {
    Text(u"Hello");
    Draw();
    EXPECT_TRUE(rig->spy->QuadDraws.empty());
    EXPECT_GE(rig->spy->TriangleDraws, 5);
    EXPECT_EQ(MarkedGlyphs(), 0u);
    EXPECT_EQ(Lines().GetBatchPackage(), nullptr);
    EXPECT_EQ(rig->spy->Count("mask0"), 0);
}

TEST_F(LineDisplay, SmallTextDrawsFromTheRasterCacheInTheTextColour) {
    UseManager();
    Text(u"Hello");
    Draw();
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    const auto& draw = rig->spy->QuadDraws[0];
    ASSERT_EQ(draw.Quads.size(), 5u);
    EXPECT_NE(draw.Texture, nullptr);
    EXPECT_EQ(draw.Texture, manager->GetFontCache()->GetRaster().GetTexture(0));
    EXPECT_EQ(rig->spy->TriangleDraws, 0) << "no glyph is left to the outlines";
    const GRect<float>& v = Lines().GetVisibleRect();
    float previous = -1e9f;
    for (const GmvTexturedQuad& q : draw.Quads) {
        EXPECT_EQ(q.Color, 0xFF336699u);
        EXPECT_LT(q.X0, q.X1);
        EXPECT_LT(q.Y0, q.Y1);
        EXPECT_GE(q.X0, v.left);
        EXPECT_GT(q.X0, previous) << "glyphs follow the pen";
        previous = q.X0;
        EXPECT_GE(q.U0, 0.0f);
        EXPECT_LE(q.U1, 1.0f);
        EXPECT_LT(q.U0, q.U1);
        // 12 pixels of text: no glyph is taller than the line.
        EXPECT_LE(q.Y1 - q.Y0, float(Lines().GetLine(0)->GetHeight()) + 40.0f);
    }
    // Drawn again unchanged: the same package, nothing rasterized or uploaded again.
    GmvGlyphBatchPackage* package = Lines().GetBatchPackage();
    const size_t cached = CachedGlyphs();
    rig->spy->Reset();
    Draw();
    EXPECT_EQ(Lines().GetBatchPackage(), package);
    EXPECT_EQ(CachedGlyphs(), cached);
    EXPECT_EQ(manager->GetFontCache()->GetRaster().GetPendingUpdateCount(), 0u);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_EQ(rig->spy->QuadDraws[0].Quads.size(), 5u);
}

TEST_F(LineDisplay, TheSteadyStateComesAfterExactlyTheSteadyCountOfStillFrames) {
    UseManager(1.25f, 2);
    Text(u"Hello");
    const GMatrix2D at(1, 0, 200, 0, 1, 100);
    Draw(at);  // the matrix is new: moving
    const size_t nominalGlyphs = CachedGlyphs();
    EXPECT_EQ(nominalGlyphs, 4u) << "H, e, l and o";
    EXPECT_EQ(Lines().GetCachedParams().Glyph.Flags & GmvGlyphRasterKey::ExactSize, 0);
    Draw(at, false);  // a frame in which the movie did not advance does not count
    Draw(at);
    EXPECT_EQ(Lines().GetSteadyCounter(), 1u);
    EXPECT_EQ(Lines().GetCachedParams().Glyph.Flags & GmvGlyphRasterKey::ExactSize, 0);
    EXPECT_EQ(CachedGlyphs(), nominalGlyphs);
    Draw(at);
    // Steady: rebuilt once at the exact size, so the four letters again under exact keys.
    EXPECT_NE(Lines().GetCachedParams().Glyph.Flags & GmvGlyphRasterKey::ExactSize, 0);
    EXPECT_EQ(CachedGlyphs(), 2 * nominalGlyphs);
    GmvGlyphBatchPackage* steadyPackage = Lines().GetBatchPackage();
    for (int i = 0; i < 3; ++i) Draw(at);
    EXPECT_EQ(Lines().GetBatchPackage(), steadyPackage) << "no rebuild while steady";
    EXPECT_EQ(Lines().GetSteadyCounter(), 2u);
    // Any move leaves the steady state.
    Draw(GMatrix2D(1, 0, 201, 0, 1, 100));
    EXPECT_EQ(Lines().GetSteadyCounter(), 0u);
    EXPECT_EQ(Lines().GetCachedParams().Glyph.Flags & GmvGlyphRasterKey::ExactSize, 0);
}

TEST_F(LineDisplay, SteadyTextAbsorbsMovesBelowThreeTenthsOfAPixel) {
    UseManager(1.25f, 2);
    Text(u"Hello");
    GmvTextDisplayParams steady;
    steady.Glyph.Flags = GmvGlyphRasterKey::ExactSize;
    Draw(GMatrix2D(1, 0, 200, 0, 1, 100), true, steady);
    GmvGlyphBatchPackage* package = Lines().GetBatchPackage();
    ASSERT_NE(package, nullptr);
    // A twentieth of a pixel at each of three corners: 0.15 pixels in all. The batch stays
    // and is drawn where the last rebuild put it.
    rig->spy->Reset();
    Draw(GMatrix2D(1, 0, 201, 0, 1, 100), true, steady);
    EXPECT_EQ(Lines().GetBatchPackage(), package);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_FLOAT_EQ(rig->spy->QuadDraws[0].Matrix.M[0][2], 200.0f);
    // A pixel and a half is a change: drawn at the new place.
    rig->spy->Reset();
    Draw(GMatrix2D(1, 0, 230, 0, 1, 100), true, steady);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_FLOAT_EQ(rig->spy->QuadDraws[0].Matrix.M[0][2], 230.0f);
}

TEST_F(LineDisplay, LargeTextIsDrawnAsOutlines) {
    UseManager();
    // Scaled eight times, even the lower-case letters of 12-pixel text are more than 44
    // pixels high at their nominal size (96 pixels: 128).
    Text(u"Hello");
    Draw(GMatrix2D(8, 0, 0, 0, 8, 0));
    EXPECT_EQ(MarkedGlyphs(), 0u);
    EXPECT_TRUE(rig->spy->QuadDraws.empty() || rig->spy->QuadCount() == 0);
    EXPECT_GE(rig->spy->TriangleDraws, 5);
}

TEST_F(LineDisplay, AFirstLineTallerThanTheFieldIsClippedByOneMask) {
    // Outlines need the mask; the raster glyphs of a batch are cut to the field instead.
    Text(u"Hello");
    // The text area is shorter than the line.
    view->SetBounds({0, 0, 400 * 20, 40 + 40 + 100});
    view->Format();
    ASSERT_TRUE(Lines().IsFirstLineCut(0));
    Draw();
    EXPECT_EQ(rig->spy->Count("mask0"), 1);
    EXPECT_EQ(rig->spy->Count("endmask"), 1);
    EXPECT_EQ(rig->spy->Count("dropmask"), 1);
    // The mask is the visible rectangle: its vertices, from the rectangle's left-top.
    const GRect<float>& v = Lines().GetVisibleRect();
    EXPECT_EQ(rig->spy->MaskIndices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    const int16_t w = int16_t(v.right - v.left), h = int16_t(v.bottom - v.top);
    EXPECT_EQ(rig->spy->MaskVertices, (std::vector<int16_t>{0, 0, w, 0, 0, h, w, h}));
    EXPECT_FLOAT_EQ(rig->spy->MaskMatrix.M[0][2], v.left);
    EXPECT_FLOAT_EQ(rig->spy->MaskMatrix.M[1][2], v.top);
}

TEST_F(LineDisplay, LinesBelowTheFieldAreNotDrawn) {
    view->SetBounds({0, 0, 400 * 20, 40 + 40 + 300});
    Text(u"A\nB\nC");
    ASSERT_EQ(Lines().GetCount(), 3u);
    // Only the first line fits (static text would draw all three).
    EXPECT_EQ(Lines().GetVisibleLinesEnd(0), 1u);
    Lines().SetFlags(GmvTextLineBuffer::Flag_Static);
    EXPECT_EQ(Lines().GetVisibleLinesEnd(0), 3u);
}

TEST_F(LineDisplay, MissingGlyphsAreOutlinedBoxes) {
    // A character no face has: the line keeps a glyph index of 0xFFFF.
    Text(u"\uE000");
    const GmvTextLine& l = *Lines().GetLine(0);
    ASSERT_GE(l.GetNumGlyphs(), 1u);
    if (l.GetGlyphs()[0].Index != GmvTextLineGlyph::kNoGlyph) GTEST_SKIP() << "a system face has the character";
    Draw();
    ASSERT_EQ(rig->spy->LineStrips.size(), 1u);
    EXPECT_EQ(rig->spy->LineStrips[0], (std::vector<int16_t>{32, 32, 480, 32, 480, -656, 32, -656, 32, 32}));
    EXPECT_EQ(rig->spy->Count("lines4"), 1);
}

struct ScaleCase {
    GMatrix2D m;
    float expected;
};
TEST(LineBufferScale, VerticalScaleIsTheHeightAcrossTheBaseline) {
    const float r = std::sqrt(0.5f);
    const ScaleCase cases[] = {
        {GMatrix2D(), 1.0f},
        {GMatrix2D(2, 0, 50, 0, 3, 70), 3.0f},
        {GMatrix2D(0, -2, 0, 2, 0, 0), 2.0f},     // turned a quarter, scaled twice
        {GMatrix2D(r, -r, 0, r, r, 0), 1.0f},     // turned an eighth
        {GMatrix2D(1, 0.5f, 0, 0, 1, 0), 1.0f},   // sheared along the baseline
        {GMatrix2D(0, 0, 0, 0, 4, 0), 4.0f},      // no baseline: the height alone
    };
    for (const auto& c : cases) EXPECT_NEAR(GmvTextLineBuffer::GetVerticalScale(c.m), c.expected, 1e-5f);
}

TEST(LineBufferMask, WideRectanglesAreScaledIntoSixteenBits) {
    GMatrix2D m;
    GRect<int32_t> out;
    GmvTextLineBuffer::PrepareMaskRect(&m, GRect<float>{100, 200, 100 + 65534, 300}, &out);
    EXPECT_EQ(out.right, 32767);
    EXPECT_EQ(out.bottom, 100);
    GPoint<float> far;
    m.Transform(&far, GPoint<float>{32767, 100});
    EXPECT_FLOAT_EQ(far.x, 100 + 65534);
    EXPECT_FLOAT_EQ(far.y, 300);
}

}  // namespace
