// Packing a movie's glyphs into texture pages: records, shared shapes, page sizes, separate
// font pages, the glyph limit and the rasterized page.
#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/glyph/GmvGlyphPackPreparation.h"
#include "movieplayer/glyph/GmvGlyphPacker.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/shape/ShapeTestSupport.h"

using namespace shapetest;

namespace {

class GlyphPacker : public ShapeTest {
protected:
    // A font whose glyphs are all the same square outline (one shape object), or a different
    // square for each glyph when `distinct`.
    GmvFontData* MakeFont(uint32_t count, bool distinct) {
        auto* data = new GmvFontData("Squares", 0);
        data->ResizeGlyphs(count);
        data->SetGlyphShapeCount(count);
        GmvRecordShape* shared = nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            GmvRecordShape* s = shared;
            if (!s || distinct) {
                s = LoadGlyph(GlyphRecords(Square(0, -1000 + int32_t(i) * 10, 1000 - int32_t(i) * 10, 1)), 48);
                s->AddRef();  // the capture keeps only the last one
                if (!shared) shared = s;
            } else {
                s->AddRef();
            }
            data->SetGlyphShape(i, s);
        }
        return data;
    }
};

TEST_F(GlyphPacker, IdenticalShapesShareOneRectangle) {
    GmvFontData* font = MakeFont(3, false);
    GmvGlyphPacker packer;
    ASSERT_TRUE(packer.AddFont(font));
    auto& records = packer.GetRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].SharedIndex, -1);
    EXPECT_EQ(records[1].SharedIndex, 0);
    EXPECT_EQ(records[2].SharedIndex, 0);
    // Bounds at 48 pixels to 1536 units, grown by 3 pixels.
    EXPECT_FLOAT_EQ(records[0].X1, -3.0f);
    EXPECT_EQ(packer.PackRecords(), 1);
    EXPECT_EQ(records[0].Page, 0);
    const GmvPackedGlyph& owner = packer.Owner(records[2]);
    EXPECT_EQ(&owner, &records[0]);
    EXPECT_FLOAT_EQ(owner.X1, 0.0f);
    EXPECT_FLOAT_EQ(owner.Dx, 3.0f);
    std::vector<GImage*> pages = packer.MakePageImages(1);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_NE(pages[0], nullptr);
    EXPECT_EQ(pages[0]->Width, 64u);  // about 38 pixels wide: the next power of two
    // Inside the square, past the padding, the page is fully covered.
    EXPECT_EQ(pages[0]->pData[10 * pages[0]->Pitch + 10], 255);
    EXPECT_EQ(pages[0]->pData[1 * pages[0]->Pitch + 1], 0);
    for (GImage* p : pages) p->Release();
    font->Release();
}

TEST_F(GlyphPacker, TextureSidesFollowTheNeed) {
    struct Case {
        int32_t need, page, side;
    };
    const Case cases[] = {{300, 1024, 512}, {90, 1024, 128}, {700, 1024, 1024}, {512, 1024, 512}, {1, 1024, 1},
                          {0, 1024, 1}};
    for (const Case& c : cases) EXPECT_EQ(GmvGlyphPacker::TextureSide(c.need, c.page), c.side) << c.need;
}

TEST_F(GlyphPacker, SeparateFontPagesAndTheGlyphLimit) {
    GmvGlyphPackConfig config;
    config.SeparateFontPages = true;
    config.PageWidth = config.PageHeight = 64;  // one glyph a page
    GmvFontData* a = MakeFont(2, true);
    GmvFontData* b = MakeFont(2, true);
    GmvGlyphPacker packer(config);
    ASSERT_TRUE(packer.AddFont(a));
    ASSERT_TRUE(packer.AddFont(b));
    EXPECT_EQ(packer.PackRecords(), 4);
    auto& r = packer.GetRecords();
    EXPECT_LT(std::max(r[0].Page, r[1].Page), std::min(r[2].Page, r[3].Page));

    GmvGlyphPackConfig limited;
    limited.MaxGlyphsPerFont = 1;
    GmvGlyphPacker strict(limited);
    EXPECT_FALSE(strict.AddFont(a));
    EXPECT_TRUE(strict.GetRecords().empty());

    // A glyph larger than a page is left without a page.
    GmvGlyphPackConfig tiny;
    tiny.PageWidth = tiny.PageHeight = 16;
    GmvGlyphPacker small(tiny);
    small.AddFont(a);
    EXPECT_EQ(small.PackRecords(), 0);
    EXPECT_EQ(small.GetRecords()[0].Page, -1);
    a->Release();
    b->Release();
}

TEST_F(GlyphPacker, PreparationGivesEachFontItsTextureGlyphs) {
    GmvFontData* shared = MakeFont(2, false);
    GmvFontData* big = MakeFont(3, true);
    auto* a = new GmvFontResource(shared, nullptr);
    auto* b = new GmvFontResource(big, nullptr);
    GmvGlyphPackConfig config;
    config.MaxGlyphsPerFont = 2;
    auto* maker = new GmvImageMaker(true);
    auto* prep = new GmvGlyphPackPreparation(config, maker);
    maker->Release();
    EXPECT_EQ(prep->GetStateType(), uint32_t(State_GlyphPreparation));
    GmvFontResource* fonts[] = {a, b};
    uint32_t textureIds = 100;
    prep->PrepareGlyphTextures(fonts, 2, nullptr, nullptr, nullptr, &textureIds);
    EXPECT_EQ(textureIds, 101u);  // one page, one id from the binding's counter
    auto* data = static_cast<GmvTextureGlyphData*>(shared->GetTextureGlyphData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->NominalSize, 48u);
    const GmvTextureGlyph& g0 = data->GetTextureGlyph(0);
    const GmvTextureGlyph& g1 = data->GetTextureGlyph(1);
    EXPECT_EQ(g0.UvBounds.left, g1.UvBounds.left);
    EXPECT_EQ(g0.UvBounds.right, g1.UvBounds.right);
    EXPECT_GT(g0.UvBounds.right, g0.UvBounds.left);
    EXPECT_NE(data->GetTexture(100), nullptr);
    // Three glyphs against a limit of two: drawn from outlines.
    EXPECT_EQ(big->GetTextureGlyphData(), nullptr);
    prep->Release();
    a->Release();
    b->Release();
    shared->Release();
    big->Release();
}

}  // namespace
