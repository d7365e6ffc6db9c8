// The system font provider over the platform's GDI font calls, against the faces of the
// Debian packages fonts-nanum and fonts-dejavu-core.
#include <gtest/gtest.h>

#include "movieplayer/font/GmvWin32FontProvider.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

// The provider is created with one reference in SetUp and released in TearDown, over the screen's
// device context.
class GmvWin32FontProviderTest : public kerneltest::KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        provider_ = new GmvWin32FontProvider(plat::GetDC(nullptr));
    }
    void TearDown() override {
        provider_->Release();
        KernelTest::TearDown();
    }
    // Adopt takes the reference CreateFont returns; a face that does not exist gives a null font.
    GCountedRef<GmvFont> Create(const char* name, uint32_t flags = 0) {
        return GCountedRef<GmvFont>::Adopt(provider_->CreateFont(name, flags));
    }
    GmvWin32FontProvider* provider_ = nullptr;
};

constexpr uint32_t kHan = 0xD55C;  // a Hangul syllable

// A face is found by its name without regard to case or by an alias; an unknown or empty name
// gives no font rather than a substitute.
TEST_F(GmvWin32FontProviderTest, FacesExistOnlyByNameOrAlias) {
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"NanumGothic", true},
        {"nanumgothic", true},                      // letter case does not matter
        {"\xEA\xB5\xB4\xEB\xA6\xBC", true},         // the Korean interface face, by its alias
        {"Gulim", true},
        {"DejaVu Sans", true},
        {"Arial", true},
        {"MS Gothic", true},   // Japanese, by its alias
        {"IPAGothic", true},
        {"SimSun", true},      // Chinese, by its alias
        {"No Such Face Anywhere", false},           // never fontconfig's fallback face
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(bool(Create(c.name)), c.exists) << c.name;
}

TEST_F(GmvWin32FontProviderTest, FontFlagsKeepStyleAndCodePageAndMarkTheDevice) {
    // Bits 0x1, 0x2 and 0x100 of the request stay in the font's flags, 0x4000 is dropped, and 0x30
    // is added.
    GCountedRef<GmvFont> f = Create("DejaVu Sans", 0x1 | 0x2 | 0x100 | 0x4000);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFontFlags(), 0x1u | 0x2u | 0x100u | 0x30u);
    // Ascent and descent come in the same units as advances, about 1024 to the em.
    EXPECT_GT(f->GetAscent(), 700.0f);
    EXPECT_GT(f->GetDescent(), 100.0f);
}

TEST_F(GmvWin32FontProviderTest, HangulGlyphHasAnOutlineAndAFullWidthAdvance) {
    GCountedRef<GmvFont> f = Create("NanumGothic");
    ASSERT_TRUE(f);
    // A negative index means the font has no glyph for the code.
    const int g = f->GetGlyphIndex(kHan);
    ASSERT_GE(g, 0);
    EXPECT_EQ(f->GetGlyphIndex(kHan), g);  // kept, not measured again
    // A full-width advance of a 1024-unit em lies between 800 and 1100.
    EXPECT_GT(f->GetAdvance(g), 800.0f);
    EXPECT_LT(f->GetAdvance(g), 1100.0f);
    const GRect<float> b = f->GetGlyphBounds(g);
    // With y down, a glyph rising above the baseline has a negative top.
    EXPECT_LT(b.top, 0.0f);  // above the baseline
    EXPECT_GT(b.right, b.left);
    EXPECT_FLOAT_EQ(f->GetGlyphWidth(g), b.right - b.left);
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(g, 0));
    ASSERT_TRUE(shape);
    GRect<float> outline;
    shape->ComputeBounds(&outline);
    // The outline lies in the glyph box, in font units with y down.
    EXPECT_GE(outline.left, b.left - 8);
    EXPECT_LE(outline.right, b.right + 8);
    EXPECT_GE(outline.top, b.top - 8);
    EXPECT_LE(outline.bottom, b.bottom + 8);
}

// Index -1 answers fixed defaults: advance and width 512, height 1024, a box from 0,0 to 512,1024,
// and no shape.
TEST_F(GmvWin32FontProviderTest, MissingGlyphAnswersTheDefaults) {
    GCountedRef<GmvFont> f = Create("DejaVu Sans");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetGlyphIndex(kHan), -1);  // DejaVu has no Hangul
    EXPECT_EQ(f->GetAdvance(-1), 512.0f);
    EXPECT_EQ(f->GetGlyphWidth(-1), 512.0f);
    EXPECT_EQ(f->GetGlyphHeight(-1), 1024.0f);
    const GRect<float> b = f->GetGlyphBounds(-1);
    EXPECT_EQ(b.left, 0.0f);
    EXPECT_EQ(b.top, 0.0f);
    EXPECT_EQ(b.right, 512.0f);
    EXPECT_EQ(b.bottom, 1024.0f);
    EXPECT_EQ(f->GetGlyphShape(-1, 0), nullptr);
}

TEST_F(GmvWin32FontProviderTest, LatinAdvanceAndKerningInEmUnits) {
    GCountedRef<GmvFont> f = Create("DejaVu Sans");
    ASSERT_TRUE(f);
    // 'A' is 1401 of 2048 units: 700.5 of 1024, give or take the 240-pixel rounding.
    const int a = f->GetGlyphIndex('A');
    ASSERT_GE(a, 0);
    EXPECT_NEAR(f->GetAdvance(a), 700.5f, 4.5f);
    EXPECT_LT(f->GetKerningAdjustment('A', 'V'), 0.0f);
    // A code beyond the 16-bit range gets no kerning.
    EXPECT_EQ(f->GetKerningAdjustment('A', 0x10000), 0.0f);
    // A space has no outline.
    const int space = f->GetGlyphIndex(' ');
    ASSERT_GE(space, 0);
    EXPECT_EQ(f->GetGlyphShape(space, 0), nullptr);
}

// East Asian glyphs are hinted rasters at sizes up to 24 and not from 25; a Latin glyph and index
// -1 never are, and no glyph here is a hinted vector.
TEST_F(GmvWin32FontProviderTest, DefaultRuleHintsEastAsianRastersUpTo24Pixels) {
    GCountedRef<GmvFont> f = Create("NanumGothic");
    ASSERT_TRUE(f);
    const int han = f->GetGlyphIndex(kHan), latin = f->GetGlyphIndex('A');
    ASSERT_GE(han, 0);
    ASSERT_GE(latin, 0);
    struct Case {
        int glyph;
        uint32_t size;
        bool raster;
    };
    const Case cases[] = {{han, 16, true}, {han, 24, true}, {han, 25, false}, {han, 30, false},
                          {latin, 16, false}, {-1, 16, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(f->IsHintedRasterGlyph(c.glyph, c.size), c.raster) << c.glyph << " at " << c.size;
        EXPECT_FALSE(f->IsHintedVectorGlyph(c.glyph, c.size));
    }
    // The raster at 16 is between 5 and 20 pixels wide, every pixel 0 or 255, with at least one
    // set.
    const GmvGlyphRaster* r = f->GetGlyphRaster(han, 16);
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->Width, 4u);
    EXPECT_LE(r->Width, 20u);
    size_t on = 0;
    for (size_t i = 0; i < size_t(r->Width) * r->Height; ++i) {
        EXPECT_TRUE(r->Pixels[i] == 0 || r->Pixels[i] == 255);
        on += r->Pixels[i] != 0;
    }
    EXPECT_GT(on, 0u);
    // Above 24 pixels there is no raster.
    EXPECT_EQ(f->GetGlyphRaster(han, 30), nullptr);
    // The ideographic space renders nothing: a 1 x 1 empty raster.
    const int blank = f->GetGlyphIndex(0x3000);
    ASSERT_GE(blank, 0);
    const GmvGlyphRaster* e = f->GetGlyphRaster(blank, 16);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Width, 1u);
    EXPECT_EQ(e->Height, 1u);
    EXPECT_EQ(e->Pixels[0], 0);
}

TEST_F(GmvWin32FontProviderTest, OutlinesLargerThanTheFirstBufferAreFetchedOnTheSecondTry) {
    GCountedRef<GmvFont> f = Create("NanumMyeongjo");
    ASSERT_TRUE(f);
    const int g = f->GetGlyphIndex(0xBDC1);  // a Hangul syllable of many strokes
    ASSERT_GE(g, 0);
    // Its native outline does not fit the provider's first 1016 bytes.
    plat::HFONT probe = plat::CreateFontW(-240, 0, 0, 0, plat::FW_NORMAL, 0, 0, 0, plat::DEFAULT_CHARSET, 0, 0,
                                          plat::ANTIALIASED_QUALITY, 0, u"NanumMyeongjo");
    ASSERT_NE(probe, nullptr);
    const plat::HDC dc = plat::GetDC(nullptr);
    plat::HGDIOBJ old = plat::SelectObject(dc, probe);
    plat::GLYPHMETRICS m{};
    const plat::MAT2 identity = plat::IdentityMat2();
    // With no buffer the call returns the size the native outline needs.
    const uint32_t need = plat::GetGlyphOutlineW(dc, 0xBDC1, plat::GGO_NATIVE, &m, 0, nullptr, &identity);
    uint8_t small[16];
    // Both a too small buffer and a code no face holds give GDI_ERROR.
    EXPECT_EQ(plat::GetGlyphOutlineW(dc, 0xBDC1, plat::GGO_NATIVE, &m, sizeof small, small, &identity), plat::GDI_ERROR);
    EXPECT_EQ(plat::GetGlyphOutlineW(dc, 0x10FFFF, plat::GGO_NATIVE, &m, 0, nullptr, &identity), plat::GDI_ERROR);
    // The old object is put back before the probe font is deleted, leaving the screen context as
    // it was.
    plat::SelectObject(dc, old);
    plat::DeleteObject(probe);
    // The needed size above 1016 bytes proves the first buffer too small, so the shape below needs
    // the second try.
    EXPECT_GT(need, 1016u);
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(g, 0));
    EXPECT_TRUE(shape);
}

// CFF faces have cubic outlines, which come out as quadratics; only the optional Noto CJK
// package has such a face.
TEST_F(GmvWin32FontProviderTest, CubicOutlinesComeOutAsQuadratics) {
    GCountedRef<GmvFont> f = Create("Noto Sans CJK KR");
    // Without this face the test is skipped rather than failed.
    if (!f) GTEST_SKIP() << "fonts-noto-cjk is not installed: the cubic outlines of CFF faces are not exercised";
    const int g = f->GetGlyphIndex(kHan);
    ASSERT_GE(g, 0);
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(g, 0));
    ASSERT_TRUE(shape);
    GRect<float> outline;
    shape->ComputeBounds(&outline);
    const GRect<float> box = f->GetGlyphBounds(g);
    EXPECT_GE(outline.left, box.left - 8);
    EXPECT_LE(outline.right, box.right + 8);
}

TEST_F(GmvWin32FontProviderTest, JapaneseAndChineseFacesHintTheirSmallGlyphs) {
    struct Case {
        const char* face;
        uint32_t code;
    };
    const Case cases[] = {{"MS Gothic", 0x3042}, {"MS Gothic", 0x65E5}, {"SimSun", 0x4E2D}};
    for (const Case& c : cases) {
        GCountedRef<GmvFont> f = Create(c.face);
        ASSERT_TRUE(f) << c.face;
        const int g = f->GetGlyphIndex(c.code);
        ASSERT_GE(g, 0) << c.face;
        // Each glyph has a full-width advance, over 800 of about 1024 units.
        EXPECT_GT(f->GetAdvance(g), 800.0f) << c.face;  // full width
        EXPECT_TRUE(f->IsHintedRasterGlyph(g, 16)) << c.face;
        EXPECT_FALSE(f->IsHintedRasterGlyph(g, 30)) << c.face;
        // A glyph hinted as a raster at 16 still yields an outline at that size, and a raster at
        // 12.
        GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(f->GetGlyphShape(g, 16));
        EXPECT_TRUE(shape) << c.face;
        EXPECT_NE(f->GetGlyphRaster(g, 12), nullptr) << c.face;
    }
}

TEST_F(GmvWin32FontProviderTest, ListsTheSystemFaces) {
    GmvArrayStorage<GString> names;
    provider_->ListFonts(&names);
    bool nanum = false;
    // The listed names are compared without regard to case.
    for (size_t i = 0; i < names.GetSize(); ++i) nanum |= GString::CompareNoCase(names[i].ToCStr(), "NanumGothic") == 0;
    EXPECT_TRUE(nanum);
}

}  // namespace
