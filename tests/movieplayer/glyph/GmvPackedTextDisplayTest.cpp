// Lines in a font whose glyphs a movie's binding packed into texture pages: they draw from
// the pages, as outlines above two thirds of the packing size times the raster scale, and
// always from the pages once the font's outlines were stripped.
#include "GlyphPackTestSupport.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/glyph/GmvGlyphPackPreparation.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "movieplayer/text/LineDisplayTestSupport.h"

using namespace loadtest;
using displaytest::DisplayRig;

namespace {

class PackedTextDisplay : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        const swf::FontTag font = glyphpacktest::DejaVuFont({'A', 'B', 'O'}, "Packed");
        auto maker = Own(new GmvImageMaker(true));
        loader->AssignState(State_ImageMaker, maker.Get());
        loader->AssignState(State_GlyphPreparation,
                            Own(new GmvGlyphPackPreparation(GmvGlyphPackConfig{}, maker.Get())).Get());
        Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineFont2(font), swf::ShowFrameTag()}));
        binding = loader->LoadMovie("main.swf", 3);
        ASSERT_TRUE(binding) << log->All();
        resource = glyphpacktest::FontOf(binding.Get());
        ASSERT_TRUE(resource);
        fontResource = static_cast<GmvFontResource*>(resource.Get());
        ASSERT_NE(fontResource->GetFont()->GetTextureGlyphData(), nullptr);
        rig = std::make_unique<DisplayRig>();
        context = std::make_unique<GmvDisplayContext>(rig->spy, 0, 1.0f, DisplayRig::Pixels(), nullptr);
        // "ABO" at 12 pixels, black.
        auto* handleRef = new GmvFontHandle(nullptr, fontResource, 0, 1.0f, nullptr, binding.Get());
        lines = std::make_unique<GmvTextLineBuffer>();
        GmvTextLine* line = lines->InsertLine(0, 3, 2, false);
        ASSERT_NE(line, nullptr);
        GmvTextLineGlyph* g = line->GetGlyphs();
        for (uint16_t i = 0; i < 3; ++i) {
            g[i].Index = i;
            g[i].SetAdvance(200);
            g[i].SetFontSize(12);
            g[i].SetCharCount(1);
        }
        g[0].Flags |= GmvTextLineGlyph::Flag_ConsumesSideEntries | GmvTextLineGlyph::Flag_NewFont |
                      GmvTextLineGlyph::Flag_NewColor;
        line->GetSideEntries()[0].Font = handleRef;
        line->GetSideEntries()[1].Color = 0xFF000000;
        line->SetTextPos(0);
        line->SetOffsetX(400);  // clear of the left edge, where quads would be cut
        line->SetNumChars(3);
        line->SetWidth(600);
        line->SetHeight(280);
        line->SetBaseline(220);
        lines->SetVisibleRect({0, 0, 20000, 20000});
    }
    void TearDown() override {
        lines.reset();
        context.reset();
        manager.Clear();
        rig.reset();
        resource.Clear();
        binding.Clear();
        LoaderTest::TearDown();
    }
    void UseManager(float maxRasterScale) {
        manager = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
        manager->SetMaxRasterScale(maxRasterScale);
        context->fontCacheManager = manager.Get();
    }
    // Whether the glyphs were drawn from the pages (raster) at the scale.
    bool RasterAt(float scale) {
        lines->Invalidate();
        rig->spy->Reset();
        lines->Display(context.get(), GMatrix2D(scale, 0, 0, 0, scale, 0), GmvColorTransform(), true, {}, nullptr);
        const GmvTextLineGlyph* g = lines->GetLine(0)->GetGlyphs();
        bool all = true, none = true;
        for (int i = 0; i < 3; ++i) {
            const bool marked = (g[i].Flags & GmvTextLineBuffer::kGlyphRasterMark) != 0;
            all = all && marked;
            none = none && !marked;
        }
        EXPECT_TRUE(all || none) << "the three glyphs are of one size";
        return all;
    }

    GCountedRef<GmvMovieBinding> binding;
    GCountedRef<GmvResource> resource;
    GmvFontResource* fontResource = nullptr;
    std::unique_ptr<DisplayRig> rig;
    std::unique_ptr<GmvDisplayContext> context;
    GCountedRef<GmvFontCacheManager> manager;
    std::unique_ptr<GmvTextLineBuffer> lines;
};

TEST_F(PackedTextDisplay, LinesDrawFromThePackedPages) {
    UseManager(3.0f);
    ASSERT_TRUE(RasterAt(1.0f));
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    const auto& draw = rig->spy->QuadDraws[0];
    ASSERT_EQ(draw.Quads.size(), 3u);
    const auto* data = static_cast<const GmvTextureGlyphData*>(fontResource->GetFont()->GetTextureGlyphData());
    const GmvTextureGlyph& a = data->GetTextureGlyph(0);
    auto* page = static_cast<GmvBitmapResource*>(a.Image.GetResource());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(draw.Texture, page->GetHolder()->PeekTexture());
    EXPECT_FLOAT_EQ(draw.Quads[0].U0, a.UvBounds.left);
    EXPECT_FLOAT_EQ(draw.Quads[0].V1, a.UvBounds.bottom);
    EXPECT_EQ(draw.Quads[0].Color, 0xFF000000u);
    // The second glyph sits one advance to the right of the first.
    const GmvTextureGlyph& b = data->GetTextureGlyph(1);
    EXPECT_NEAR(draw.Quads[1].X0 - draw.Quads[0].X0,
                200.0f + ((b.UvBounds.left - b.UvOriginX) - (a.UvBounds.left - a.UvOriginX)) * float(page->GetHolder()->GetWidth()) *
                             12.0f * 20.0f / 1024.0f * data->GetGlyphScale(),
                0.01f);
    EXPECT_EQ(rig->spy->TriangleDraws, 0);
    // The page's texture goes (the renderer let it go): the batch that drew from it is not
    // drawn again but rebuilt on the page's new texture.
    GmvGlyphBatchPackage* package = lines->GetBatchPackage();
    GmvFontCache* cache = manager->GetFontCache();
    ASSERT_TRUE(cache->IsPackageValid(package, context.get(), 1.0f));
    page->GetHolder()->OnTextureEvent(rig->real, GTextureListener::Event_RendererReleased);
    EXPECT_FALSE(cache->IsPackageValid(package, context.get(), 1.0f));
    rig->spy->Reset();
    lines->Display(context.get(), GMatrix2D(), GmvColorTransform(), true, {}, nullptr);
    ASSERT_EQ(rig->spy->QuadDraws.size(), 1u);
    EXPECT_EQ(rig->spy->QuadDraws[0].Texture, page->GetHolder()->PeekTexture());
    EXPECT_NE(rig->spy->QuadDraws[0].Texture, nullptr);
}

struct SwitchCase {
    bool manager;
    float scale;
    bool raster;
};
// 48-pixel pages: outlines above 48 x 2/3 x 1.25 = 40 pixels without a manager (whose raster
// scale is 1.25 then), above 96 pixels with the game's 3.0. The glyphs are 12 pixels.
const SwitchCase kSwitchCases[] = {
    {false, 3.25f, true},  // 39 pixels
    {false, 3.5f, false},  // 42 pixels
    {true, 7.9f, true},    // 94.8 pixels
    {true, 8.1f, false},   // 97.2 pixels
};

TEST_F(PackedTextDisplay, RasterOrOutlineSwitchesAtTwoThirdsOfThePageSizeTimesTheRasterScale) {
    for (const auto& c : kSwitchCases) {
        if (c.manager && !manager) UseManager(3.0f);
        EXPECT_EQ(RasterAt(c.scale), c.raster) << "scale " << c.scale;
    }
    // Outlines stripped from the font: the pages are all there is.
    fontResource->GetFont()->AddFontFlags(GmvFont::Font_NoShapes);
    EXPECT_TRUE(RasterAt(8.1f));
    EXPECT_EQ(rig->spy->QuadCount(), 3u);
}

}  // namespace
