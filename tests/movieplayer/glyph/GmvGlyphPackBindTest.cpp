// A movie bound with the glyph preparation state installed: its font's glyphs are packed
// into a page and the font draws from texture glyphs.
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvTextureGlyphData.h"
#include "movieplayer/glyph/GmvFontPacker.h"
#include "movieplayer/glyph/GmvGlyphPackPreparation.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/LoadTestSupport.h"
#include "GlyphPackTestSupport.h"

using namespace loadtest;

namespace {

using GlyphPackBinding = LoaderTest;

TEST_F(GlyphPackBinding, BoundFontsDrawFromPackedPages) {
    const swf::FontTag font = glyphpacktest::DejaVuFont({'A', 'B', 'O'}, "Packed");
    loader->AssignState(State_ImageMaker, Own(new GmvImageMaker(true)).Get());
    auto maker = Own(new GmvImageMaker(true));
    loader->AssignState(State_GlyphPreparation, Own(new GmvGlyphPackPreparation(GmvGlyphPackConfig{}, maker.Get())).Get());
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineFont2(font), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    GCountedRef<GmvResource> r = glyphpacktest::FontOf(b.Get());
    ASSERT_TRUE(r);
    GmvFont* f = static_cast<GmvFontResource*>(r.Get())->GetFont();
    auto* data = static_cast<GmvTextureGlyphData*>(f->GetTextureGlyphData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetTextureGlyphCount(), 3u);
    EXPECT_EQ(data->GetTextureCount(), 1u);
    // Three different letters: three rectangles of one page, none overlapping.
    const GmvTextureGlyph& a = data->GetTextureGlyph(0);
    const GmvTextureGlyph& o = data->GetTextureGlyph(2);
    EXPECT_GT(a.UvBounds.right, a.UvBounds.left);
    EXPECT_TRUE(a.UvBounds.right <= o.UvBounds.left || o.UvBounds.right <= a.UvBounds.left ||
                a.UvBounds.bottom <= o.UvBounds.top || o.UvBounds.bottom <= a.UvBounds.top);
    GmvResource* page = a.Image.GetResource();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(static_cast<GmvBitmapResource*>(page)->GetUse(), uint32_t(GmvBitmapResource::Use_FontTexture));
}

TEST_F(GlyphPackBinding, MovieFontsArePackedOnlyWithAnImageMakerAndParameters) {
    const swf::FontTag font = glyphpacktest::DejaVuFont({'A', 'B'}, "Later");
    // No preparation state: the binding leaves the font alone.
    Add("main.swf", MovieOf(swf::Signature::FWS, {swf::DefineFont2(font), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("main.swf", 3);
    ASSERT_TRUE(b) << log->All();
    GCountedRef<GmvResource> r = glyphpacktest::FontOf(b.Get());
    ASSERT_TRUE(r);
    GmvFontResource* fonts[] = {static_cast<GmvFontResource*>(r.Get())};
    GmvFont* f = fonts[0]->GetFont();
    ASSERT_EQ(f->GetTextureGlyphData(), nullptr);

    auto maker = Own(new GmvImageMaker(true));
    const GmvGlyphPackConfig params;
    uint32_t nextId = 7;
    GmvFontPacker::PackMovieFonts(nullptr, fonts, 1, &params, nullptr, log.Get(), &nextId);
    GmvFontPacker::PackMovieFonts(maker.Get(), fonts, 1, nullptr, nullptr, log.Get(), &nextId);
    EXPECT_EQ(f->GetTextureGlyphData(), nullptr);
    EXPECT_EQ(nextId, 7u);

    GmvFontPacker::PackMovieFonts(maker.Get(), fonts, 1, &params, nullptr, log.Get(), &nextId);
    auto* data = static_cast<GmvTextureGlyphData*>(f->GetTextureGlyphData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetTextureGlyphCount(), 2u);
    EXPECT_EQ(nextId, 8u) << "one page, its id from the binding's counter";
    EXPECT_NE(data->GetTexture(7), nullptr);
    // Packed once: a second run leaves the font's texture glyphs as they are.
    GmvFontPacker::PackMovieFonts(maker.Get(), fonts, 1, &params, nullptr, log.Get(), &nextId);
    EXPECT_EQ(f->GetTextureGlyphData(), data);
    EXPECT_EQ(nextId, 8u);
}

}  // namespace
