// Laid-out lines drawn through the line display: glyph batches from the raster cache on the
// recording device, outlines without a font cache manager, the steady state, underlines and
// the clip mask, read back from what the renderer was asked to draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "LayoutTestSupport.h"
#include "LineDisplayTestSupport.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"
#include "movieplayer/text/GmvTextHighlighter.h"
#include "movieplayer/text/GmvTextImageDesc.h"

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

TEST_F(LineDisplay, DrawnIntoAMaskEveryGlyphIsAnOutline) {
    UseManager();
    Text(u"Hello");
    Draw();
    ASSERT_EQ(MarkedGlyphs(), 5u);
    // A mask takes shapes only: no batch, and the raster marks of the last rebuild do not
    // keep glyphs out of the outlines.
    rig->spy->Reset();
    context->maskSubmitDepth = 1;
    Draw();
    context->maskSubmitDepth = 0;
    EXPECT_TRUE(rig->spy->QuadDraws.empty());
    EXPECT_EQ(Lines().GetBatchPackage(), nullptr);
    EXPECT_GE(rig->spy->TriangleDraws, 5);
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

// The rectangles of the underline shape, one a path, in twips.
std::vector<GRect<float>> Rects(GmvShapeMeshProvider* shape) {
    std::vector<GRect<float>> out;
    if (!shape) return out;
    GmvPackedShapeWithStyles* packed = shape->GetShape();
    GmvFlattenedShape flat;
    packed->Flatten(&flat, 1.0f);
    const float unit = packed->GetScale();
    for (uint32_t i = 0; i < flat.GetPathCount(); ++i) {
        const GmvFlatPath& path = flat.GetPath(i);
        if (path.Count == 0) continue;
        GRect<float> r{1e9f, 1e9f, -1e9f, -1e9f};
        for (int32_t k = 0; k < path.Count; ++k) {
            const GPoint<float>& p = flat.GetPathPoint(path, k);
            r.left = std::min(r.left, p.x * unit);
            r.top = std::min(r.top, p.y * unit);
            r.right = std::max(r.right, p.x * unit);
            r.bottom = std::max(r.bottom, p.y * unit);
        }
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const GRect<float>& a, const GRect<float>& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return out;
}

using R = GRect<float>;
struct UnderlineCase {
    int style;
    std::vector<R> rects;
};
// One pixel is 20 twips; runs start at x 100, y 200 and are 200 twips long.
const UnderlineCase kUnderlineCases[] = {
    {GmvTextLineBuffer::Underline_None, {}},
    {GmvTextLineBuffer::Underline_Single, {{100, 200, 300, 220}}},
    {GmvTextLineBuffer::Underline_Thick, {{100, 200, 300, 240}}},
    {GmvTextLineBuffer::Underline_Dotted, {{100, 200, 140, 220}, {180, 200, 220, 220}, {260, 200, 300, 220}}},
    {GmvTextLineBuffer::Underline_DitheredSingle,
     {{100, 200, 120, 220}, {140, 200, 160, 220}, {180, 200, 200, 220}, {220, 200, 240, 220}, {260, 200, 280, 220}}},
    // A checker of one-pixel dots in two rows.
    {GmvTextLineBuffer::Underline_DitheredThick,
     {{100, 200, 120, 220}, {140, 200, 160, 220}, {180, 200, 200, 220}, {220, 200, 240, 220}, {260, 200, 280, 220},
      {120, 220, 140, 240}, {160, 220, 180, 240}, {200, 220, 220, 240}, {240, 220, 260, 240}, {280, 220, 300, 240}}},
    {7, {}},
};

TEST_F(LineDisplay, UnderlineStylesAreFilledRectangles) {
    const GMatrix2D toPixels = DisplayRig::Pixels();
    GMatrix2D fromPixels;
    fromPixels.SetInverse(toPixels);
    const GRect<float> clip{0, 0, 10000, 10000};
    for (const auto& c : kUnderlineCases) {
        GmvTextLineBuffer lines;
        lines.DrawUnderline(100, 200, 20, 20, clip, 200, c.style, 0xFF00FF00, toPixels, fromPixels);
        const auto rects = Rects(lines.GetUnderlineShape());
        ASSERT_EQ(rects.size(), c.rects.size()) << "style " << c.style;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_FLOAT_EQ(rects[i].left, c.rects[i].left) << "style " << c.style << " rect " << i;
            EXPECT_FLOAT_EQ(rects[i].top, c.rects[i].top) << "style " << c.style << " rect " << i;
            EXPECT_FLOAT_EQ(rects[i].right, c.rects[i].right) << "style " << c.style << " rect " << i;
            EXPECT_FLOAT_EQ(rects[i].bottom, c.rects[i].bottom) << "style " << c.style << " rect " << i;
        }
    }
    // A matrix that maps every twip onto one pixel gives no pixel width: the dotted walk still
    // ends, one dot a twip.
    {
        GmvTextLineBuffer flat;
        const GMatrix2D none(0, 0, 0, 0, 0, 0);
        flat.DrawUnderline(100, 200, 20, 0, clip, 200, GmvTextLineBuffer::Underline_DitheredSingle, 0xFF00FF00, none,
                           none);
        EXPECT_FALSE(Rects(flat.GetUnderlineShape()).empty());
    }
    // The run is cut to the clip rectangle.
    GmvTextLineBuffer lines;
    lines.DrawUnderline(100, 200, 20, 20, GRect<float>{150, 0, 250, 10000}, 200, GmvTextLineBuffer::Underline_Single,
                        0xFF00FF00, toPixels, fromPixels);
    const auto cut = Rects(lines.GetUnderlineShape());
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_FLOAT_EQ(cut[0].left, 150);
    EXPECT_FLOAT_EQ(cut[0].right, 250);
}

TEST_F(LineDisplay, UnderlinedTextGetsOneRunUnderTheBaseline) {
    Text(u"Hello", 0xFF336699, true);
    Draw();
    const auto rects = Rects(Lines().GetUnderlineShape());
    ASSERT_EQ(rects.size(), 1u);
    const GmvTextLine& l = *Lines().GetLine(0);
    const GRect<float>& v = Lines().GetVisibleRect();
    EXPECT_FLOAT_EQ(rects[0].left, v.left + float(l.GetOffsetX()));
    EXPECT_NEAR(rects[0].right - rects[0].left, float(Width(u"Hello")), 20.0f);
    EXPECT_GT(rects[0].top, v.top + float(l.GetOffsetY() + l.GetBaseline()));
    EXPECT_LE(rects[0].bottom, v.top + float(l.GetOffsetY() + l.GetHeight()) + 20.0f);
    EXPECT_FLOAT_EQ(rects[0].bottom - rects[0].top, 20.0f) << "one pixel";
    // Kept while nothing changes.
    GmvShapeMeshProvider* shape = Lines().GetUnderlineShape();
    Draw();
    EXPECT_EQ(Lines().GetUnderlineShape(), shape);
}

TEST_F(LineDisplay, HighlightsRecolourAndUnderlineTheirGlyphs) {
    UseManager();
    Text(u"Hello");
    GmvTextHighlighter highlights;
    GmvTextHighlightRange r;
    r.Start = r.AdjustedStart = 1;
    r.Length = r.AdjustedLength = 2;  // "el"
    r.TextColor = 0xFFFF0000;
    r.Flags = GmvTextHighlightRange::Flag_TextColor | GmvTextHighlightRange::Underline_Thick;
    highlights.CreateNew(r);
    highlights.SetBackgroundValid();
    (void)view->GetLinesCount();
    Lines().Display(context.get(), GMatrix2D(), GmvColorTransform(), true, GmvTextDisplayParams{}, &highlights);
    // The iterator gives the highlight's colour and underline to the glyphs it covers.
    std::vector<uint32_t> colors;
    std::vector<int> styles;
    for (GmvTextGlyphIterator it(*Lines().GetLine(0), &highlights); !it.IsFinished(); it.Advance()) {
        colors.push_back(it.GetColor());
        styles.push_back(it.GetUnderlineStyle());
    }
    ASSERT_GE(colors.size(), 5u);
    EXPECT_EQ(colors[0], 0xFF336699u);
    EXPECT_EQ(colors[1], 0xFFFF0000u);
    EXPECT_EQ(colors[2], 0xFFFF0000u);
    EXPECT_EQ(colors[3], 0xFF336699u);
    EXPECT_EQ(styles[0], 0);
    EXPECT_EQ(styles[1], 2);
    EXPECT_EQ(styles[2], 2);
    EXPECT_EQ(styles[3], 0);
    // One thick run under "el".
    const auto rects = Rects(Lines().GetUnderlineShape());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_FLOAT_EQ(rects[0].bottom - rects[0].top, 40.0f);
    EXPECT_NEAR(rects[0].right - rects[0].left, float(Width(u"el")), 20.0f);
}

TEST_F(LineDisplay, AShadowLayerIsDrawnBeforeTheGlyphs) {
    UseManager();
    Text(u"Hello");
    GmvTextDisplayParams params;
    params.Filter.BlurX = params.Filter.BlurY = 32;  // two pixels
    params.FilterColor = 0x80000000;
    params.FilterOffsetX = params.FilterOffsetY = 40;
    Draw(GMatrix2D(), true, params);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 2u);
    const auto& shadow = rig->spy->QuadDraws[0].Quads;
    const auto& glyphs = rig->spy->QuadDraws[1].Quads;
    ASSERT_EQ(shadow.size(), 5u);
    ASSERT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(shadow[0].Color, 0x80000000u);
    EXPECT_EQ(glyphs[0].Color, 0xFF336699u);
    // The blurred copy is larger than the glyph and lies down and to the right of it.
    EXPECT_GT(shadow[0].X1 - shadow[0].X0, glyphs[0].X1 - glyphs[0].X0);
    EXPECT_GT(shadow[0].X1, glyphs[0].X1);
    EXPECT_GT(shadow[0].Y1, glyphs[0].Y1);
    EXPECT_FLOAT_EQ(Lines().GetBatchFrame().LargestBlurX, 2.0f);
    // Knock-out shows the filtered copy alone.
    rig->spy->Reset();
    params.Filter.Flags = GmvGlyphRasterKey::KnockOut;
    Draw(GMatrix2D(), true, params);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_EQ(rig->spy->QuadDraws[0].Quads[0].Color, 0x80000000u);
}

TEST_F(LineDisplay, AFontGoingEmptiesThePackagesThatDrewFromIt) {
    UseManager();
    Text(u"Hello");
    Draw();
    GmvGlyphBatchPackage* package = Lines().GetBatchPackage();
    ASSERT_NE(package, nullptr);
    ASSERT_FALSE(package->Fonts.empty());
    GmvFontCache* cache = manager->GetFontCache();
    ASSERT_EQ(CachedGlyphs(), 4u);
    cache->OnFontResourceDestroyed(const_cast<GmvFontResource*>(package->Fonts[0]));
    EXPECT_EQ(CachedGlyphs(), 0u);
    EXPECT_FALSE(package->HasBatch);
    EXPECT_FALSE(cache->IsPackageValid(package, context.get(), 1.0f));
    // The next frame rebuilds from the font again.
    rig->spy->Reset();
    Draw();
    EXPECT_EQ(CachedGlyphs(), 4u);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_EQ(rig->spy->QuadDraws[0].Quads.size(), 5u);
}

TEST_F(LineDisplay, SlotsStayLockedForTheLockPeriodOnlyWithRendererEvents) {
    UseManager();
    Text(u"Hello");
    GmvFontCache* cache = manager->GetFontCache();
    auto lockedSlots = [&] {
        int n = 0;
        for (const auto& [key, node] : cache->GetRaster().GetSlots().GetGlyphs()) n += node->Slot->IsInUse() ? 1 : 0;
        return n;
    };
    Draw();
    EXPECT_FALSE(cache->HasRendererEvents());
    EXPECT_EQ(lockedSlots(), 0) << "a renderer without events: unlocked right after use";

    // A renderer that reports its frames: bound anew, the cache starts again.
    auto* eventful = new displaytest::SpyRenderer(rig->real);
    eventful->ExtraCaps = 0x60000;
    context->renderer = eventful;
    Lines().Invalidate();
    Draw();
    EXPECT_TRUE(cache->HasRendererEvents());
    EXPECT_EQ(cache->GetRenderer(), eventful);
    EXPECT_GT(lockedSlots(), 0);
    ASSERT_EQ(eventful->Handlers.size(), 1u) << "the cache registered for the renderer's events";
    eventful->SendEvent(GRenderEventHandler::Event_FrameFinished);
    EXPECT_EQ(lockedSlots(), 0) << "the lock count of 1 ran out";
    // The renderer going: the cache lets go of everything it made for it.
    eventful->SendEvent(GRenderEventHandler::Event_RendererReleased);
    EXPECT_TRUE(eventful->Handlers.empty());
    EXPECT_EQ(cache->GetRenderer(), nullptr);
    EXPECT_EQ(cache->GetRaster().GetTexture(0), nullptr);
    EXPECT_FALSE(Lines().GetBatchPackage()->HasBatch);
    context->renderer = rig->spy;
    Lines().ReleaseDisplayData();
    eventful->Release();
}

TEST_F(LineDisplay, AFullRasterCacheWarnsOnceAFrameAndLeavesTheRestToOutlines) {
    auto Warnings = [&] {
        int n = 0;
        for (const auto& m : log->messages)
            n += m.text == "Warning: Increase raster glyph cache capacity - TextureConfig.\n" ? 1 : 0;
        return n;
    };
    UseManager();
    GmvFontCacheManager::TextureConfig tiny;
    tiny.TextureWidth = 64;
    tiny.TextureHeight = 48;
    manager->SetTextureConfig(tiny);
    context->log = log.Get();
    Text(u"Wide glyphs: WMQ@&%");
    // Without renderer events, a package still never evicts its own glyphs while it is built:
    // every quad shows the glyph its item was placed as.
    Draw();
    for (const auto& item : Lines().GetBatchPackage()->Items) {
        if (!item.Node) continue;
        EXPECT_TRUE(item.Node->HasKey && item.Node->Key == item.Key);
    }
    EXPECT_TRUE(Lines().GetBatchPackage()->Incomplete);
    EXPECT_EQ(Warnings(), 1);

    // With renderer events, the slots stay locked through the frame.
    manager->GetFontCache()->OnRendererFrame(rig->spy, 0);
    log->messages.clear();
    rig->spy->Reset();
    rig->spy->ExtraCaps = 0x60000;
    auto* eventful = new displaytest::SpyRenderer(rig->real);
    eventful->ExtraCaps = 0x60000;
    rig->spy->Release();
    rig->spy = eventful;
    context->renderer = eventful;
    Draw();
    EXPECT_EQ(Warnings(), 1);
    ASSERT_NE(Lines().GetBatchPackage(), nullptr);
    EXPECT_TRUE(Lines().GetBatchPackage()->Incomplete);
    EXPECT_GT(rig->spy->TriangleDraws, 0) << "what found no room is drawn as outlines";
    // Incomplete packages are rebuilt every frame, but the warning waits for a renderer event.
    Draw();
    EXPECT_EQ(Warnings(), 1);
    rig->spy->SendEvent(GRenderEventHandler::Event_FrameFinished);
    Draw();
    EXPECT_EQ(Warnings(), 2);
}

TEST_F(LineDisplay, SyntheticItalicOutlinesLeanAsTheRasterGlyphsDo) {
    UseManager();
    Text(u"H");
    // The line's font handle asks for a synthetic italic of the upright face.
    GmvTextLine& line = *Lines().GetLine(0);
    ASSERT_TRUE(line.GetGlyphs()[0].Has(GmvTextLineGlyph::Flag_NewFont));
    GmvFontHandle*& slot = line.GetSideEntries()[0].Font;
    ASSERT_NE(slot, nullptr);
    GmvFontHandle* italic = new GmvFontHandle(nullptr, slot->GetFontResource(), GmvFontHandle::Font_Italic, 1.0f,
                                              nullptr, nullptr);
    slot->Release();
    slot = italic;
    GmvTextGlyphIterator it(line);
    // Eight times larger: an outline.
    Draw(GMatrix2D(8, 0, 0, 0, 8, 0));
    EXPECT_GT(rig->spy->TriangleDraws, 0);
    GmvFontCache* cache = manager->GetFontCache();
    GmvFontResource* font = it.GetFont()->GetFontResource();
    const uint16_t glyph = it.GetGlyph().Index;
    EXPECT_TRUE(cache->GetShapes().Contains({font, glyph, 0, GmvGlyphShapeCache::Style_Italic}));
    GCountedRef<GmvGlyphOutline> outline =
        GCountedRef<GmvGlyphOutline>::Adopt(cache->GetGlyphShape(font, glyph, 0, false, true));
    ASSERT_TRUE(outline);
    ASSERT_TRUE(outline->Styled) << "drawn from the styled outline";
    GRect<float> styled;
    outline->Styled->ComputeBounds(&styled);
    const GRect<float> upright = font->GetFont()->GetGlyphBounds(glyph);
    // The top of the H leans right: the styled shape reaches further right than the upright one.
    EXPECT_GT(styled.right / 20.0f, upright.right + 50.0f);
    EXPECT_NEAR(styled.bottom / 20.0f, upright.bottom, 2.0f);
}

TEST_F(LineDisplay, InlineImagesAreDrawnAtThePenWithTheirOwnMatrix) {
    // A line of one image glyph: a 400 x 300 twip red rectangle standing on the baseline.
    auto picture = GCountedRef<GmvShapeMeshProvider>::Adopt(new GmvShapeMeshProvider);
    picture->SetFillStyle(0xFFFF0000);
    picture->MoveTo(0, 0);
    picture->LineTo(400, 0);
    picture->LineTo(400, 300);
    picture->LineTo(0, 300);
    picture->LineTo(0, 0);
    picture->FinishPath(false);
    auto* image = new GmvTextImageDesc;
    image->ImageShape = GCountedRef<GRefCountImpl>(picture->GetShape());
    image->ScreenWidth = 400;
    image->Matrix = GMatrix2D(1, 0, 0, 0, 1, -300);
    auto lines = std::make_unique<GmvTextLineBuffer>();
    GmvTextLine* line = lines->InsertLine(0, 1, 1, false);
    ASSERT_NE(line, nullptr);
    GmvTextLineGlyph& g = line->GetGlyphs()[0];
    g.SetAdvance(400);
    g.SetCharCount(1);
    g.Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_Image;
    line->GetSideEntries()[0].Image = image;
    line->SetOffsetX(100);
    line->SetWidth(400);
    line->SetHeight(400);
    line->SetBaseline(340);
    lines->SetVisibleRect({40, 40, 4000, 4000});
    lines->Display(context.get(), GMatrix2D(), GmvColorTransform(), true, GmvTextDisplayParams{}, nullptr);
    EXPECT_GT(rig->spy->TriangleDraws, 0);
    // The pen at the line's start and baseline, then the image's own matrix.
    EXPECT_FLOAT_EQ(rig->spy->LastShapeMatrix.M[0][2], 40 + 100);
    EXPECT_FLOAT_EQ(rig->spy->LastShapeMatrix.M[1][2], 40 + 340 - 300);
    lines.reset();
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
