/*
 * Tests the text format values: character and paragraph formats record which fields were set in a
 * presence mask, and Merge, Intersect, equality and hashing all work from that mask. Shared copies
 * come from GmvTextAllocator and GmvTextFormatCache, which return one referenced object per
 * distinct value, and the caller releases each pointer it gets. Formats that carry an image
 * description get a new object on each call. The cache tests also trace when a full set purges
 * unreferenced entries and how its limit moves.
 */
#include "movieplayer/text/GmvTextCharFormat.h"

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/text/GmvTextAllocator.h"
#include "movieplayer/text/GmvTextFormatCache.h"
#include "movieplayer/text/GmvTextImageDesc.h"
#include "movieplayer/text/GmvTextParaFormat.h"

namespace {

using texttest::TextTest;

// Font size is stored in twips, twenty per point, cut down to a whole number and held at 0xFFFF.
// For example, 10.37 × 20 = 207.4 gives 207, and 3276.5 × 20 = 65530 fits. But 3276.8 × 20 = 65536
// overflows the field and is held at 0xFFFF, as is 5000.
TEST_F(TextTest, FontSizeAndSpacingStoreTwips) {
    struct Case {
        float points;
        uint16_t twips;
    };
    const Case cases[] = {{12.0f, 240}, {0.5f, 10}, {10.37f, 207}, {3276.5f, 65530}, {3276.8f, 0xFFFF}, {5000.0f, 0xFFFF}};
    for (const Case& c : cases) {
        GmvTextCharFormat f;
        f.SetFontSize(c.points);
        EXPECT_EQ(f.GetFontSize(), c.twips) << c.points;
        EXPECT_TRUE(f.IsPresent(GmvTextCharFormat::Present_FontSize));
    }
    GmvTextCharFormat f;
    f.SetLetterSpacing(-1.26f);  // -25.2 twips, cut toward zero
    EXPECT_EQ(f.GetLetterSpacing(), -25);
    f.SetLetterSpacing(1e9f);  // held at the field's end
    EXPECT_EQ(f.GetLetterSpacing(), 32767);
}

TEST_F(TextTest, NewAndDefaultCharFormats) {
    // A fresh format has an empty mask, yet GetColor already returns 0xFF000000, so readers must
    // check IsPresent rather than trust a getter's value.
    GmvTextCharFormat f;
    EXPECT_EQ(f.GetPresentMask(), 0);
    EXPECT_EQ(f.GetColor(), 0xFF000000u);
    EXPECT_TRUE(f.GetFontName().IsEmpty());
    // InitDefaults sets twelve points, which reads back as 240 twips.
    f.InitDefaults();
    EXPECT_STREQ(f.GetFontName().ToCStr(), "Times New Roman");
    EXPECT_EQ(f.GetFontSize(), 240);
    EXPECT_EQ(f.GetColor(), 0xFF000000u);
    // Colour, name, single name, size and the four styles; not alpha, spacing or link.
    EXPECT_EQ(f.GetPresentMask(), 0x0001 | 0x0004 | 0x1000 | 0x0008 | 0x0010 | 0x0020 | 0x0040 | 0x0080);
}

// Renaming the face keeps the stored handle only when the new name matches the old one ignoring
// case; any other name, even a near miss, drops the handle together with its reference.
TEST_F(TextTest, FontNameSettersKeepTheHandleOnlyForTheSameFace) {
    struct Case {
        const char* name;
        bool keeps;
    };
    const Case cases[] = {{"arial", true}, {"ARIAL", true}, {"Arial Black", false}, {"Arila", false}};
    for (const Case& c : cases) {
        // The handle starts with the caller's reference and SetFontHandle adds the format's, hence
        // 2; once the format drops it, 1 is left.
        GmvFontHandle* h = new GmvFontHandle("Arial", 0);
        GmvTextCharFormat f;
        f.SetFontName("Arial");
        f.SetFontHandle(h);
        EXPECT_EQ(h->GetRefCount(), 2);
        f.SetFontName(c.name);
        EXPECT_EQ(f.GetFontHandle() != nullptr, c.keeps) << c.name;
        EXPECT_EQ(h->GetRefCount(), c.keeps ? 2 : 1) << c.name;
        h->Release();
    }
    // Per this test, setting bold to the value it already has, or setting underline, kerning,
    // colour or size, leaves the handle, while turning italic on drops it and clears
    // Present_FontHandle.
    GmvFontHandle* h = new GmvFontHandle("Arial", 0);
    GmvTextCharFormat f;
    f.SetBold(true);
    f.SetFontHandle(h);
    f.SetBold(true);
    f.SetUnderline(true);
    f.SetKerning(true);
    f.SetColor(0x123456);
    f.SetFontSize(30);
    EXPECT_EQ(f.GetFontHandle(), h);
    f.SetItalic(true);
    EXPECT_EQ(f.GetFontHandle(), nullptr);
    EXPECT_FALSE(f.IsPresent(GmvTextCharFormat::Present_FontHandle));
    h->Release();
}

TEST_F(TextTest, SingleFontNameFollowsTheComma) {
    GmvTextCharFormat f;
    // A name holding a comma does not count as a single name; the UTF-16 overload takes its length
    // explicitly.
    f.SetFontName("Arial,Gulim");
    EXPECT_FALSE(f.HasSingleFontName());
    f.SetFontName(u"Gulim", 5);
    EXPECT_TRUE(f.HasSingleFontName());
    EXPECT_STREQ(f.GetFontName().ToCStr(), "Gulim");
}

TEST_F(TextTest, MergeTakesOnlyWhatIsPresent) {
    GmvTextCharFormat base;
    base.InitDefaults();
    base.SetUrl("http://a");
    const GmvTextCharFormat empty;
    // Merging an empty format changes nothing in either direction, URL included.
    EXPECT_EQ(base.Merge(empty), base);
    // Merged under a format, an empty one yields the other's fields only.
    EXPECT_EQ(empty.Merge(base), base);

    GmvTextCharFormat over;
    over.SetBold(true);
    over.SetColor(0xFF0000);
    over.SetAlpha(0x80);
    // Merge takes from over only what over marks present: bold and colour replace base's, the
    // alpha 0x80 goes into the colour's top byte to give 0x80FF0000, and name and URL stay from
    // base. Only Present_Alpha is new to the mask, since base already marked colour and the
    // styles.
    const GmvTextCharFormat m = base.Merge(over);
    EXPECT_TRUE(m.IsBold());
    EXPECT_EQ(m.GetColor(), 0x80FF0000u);
    EXPECT_STREQ(m.GetFontName().ToCStr(), "Times New Roman");
    EXPECT_STREQ(m.GetUrl().ToCStr(), "http://a");
    EXPECT_EQ(m.GetPresentMask(), base.GetPresentMask() | GmvTextCharFormat::Present_Alpha);
}

TEST_F(TextTest, IntersectKeepsWhatBothShare) {
    GmvTextCharFormat bold;
    bold.SetBold(true);
    bold.SetFontName("Arial");
    bold.SetFontSize(12);
    GmvTextCharFormat plain;
    plain.SetBold(false);
    plain.SetFontName("ARIAL");
    plain.SetFontSize(12);
    // Intersect keeps a field only when both sides mark it and the values agree. Bold differs and
    // drops out, the names match ignoring case, and both sizes of 12 points are 240 twips.
    const GmvTextCharFormat r = bold.Intersect(plain);
    EXPECT_FALSE(r.IsPresent(GmvTextCharFormat::Present_Bold));
    EXPECT_TRUE(r.IsPresent(GmvTextCharFormat::Present_FontName));
    EXPECT_EQ(r.GetFontSize(), 240);

    GmvTextCharFormat a, b;
    a.SetColor(0x00FF00);
    b.SetColor(0x00FF00);
    b.SetAlpha(0x10);  // the colour's top byte differs now
    // The colours differ in the top byte once alpha is set, so the shared colour drops out.
    EXPECT_FALSE(a.Intersect(b).IsPresent(GmvTextCharFormat::Present_Color));
}

TEST_F(TextTest, CharFormatEqualityAndHashIgnoreNameCase) {
    GmvTextCharFormat a, b;
    a.SetFontName("Gulim");
    a.SetUrl("HTTP://X");
    b.SetFontName("GULIM");
    b.SetUrl("http://x");
    // Name and URL compare without regard to case, and the hash agrees for such equal formats.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.HashValue(), b.HashValue());
    // Setting underline to false still marks it present, and that alone makes b differ from a.
    b.SetUnderline(false);
    EXPECT_NE(a, b);
    // Equal handles need not be one object.
    GmvFontHandle* h1 = new GmvFontHandle("Gulim", GmvFontHandle::Font_Bold);
    // The handles differ in name case and in the extra 0x2000 bit, yet compare equal with equal
    // hashes; h3 lacks Font_Bold and makes the formats unequal.
    GmvFontHandle* h2 = new GmvFontHandle("gulim", GmvFontHandle::Font_Bold | 0x2000);
    GmvFontHandle* h3 = new GmvFontHandle("Gulim", 0);
    GmvTextCharFormat x, y;
    x.SetFontHandle(h1);
    y.SetFontHandle(h2);
    EXPECT_EQ(x, y);
    EXPECT_EQ(x.HashValue(), y.HashValue());
    y.SetFontHandle(h3);
    EXPECT_NE(x, y);
    h1->Release();
    h2->Release();
    h3->Release();
}

TEST_F(TextTest, ParagraphFormatFields) {
    GmvTextParaFormat p;
    EXPECT_EQ(p.GetPresentMask(), 0);
    p.SetDisplay(GmvTextParaFormat::Display_None);
    p.SetIndent(-5);
    p.SetBullet(true);
    // InitDefaults resets indent and bullet but keeps the display mode set before it.
    p.InitDefaults();
    // Defaults keep the display mode and mark a left alignment.
    EXPECT_EQ(p.GetPresentMask(), GmvTextParaFormat::Present_Display | (2 << 11) | GmvTextParaFormat::Present_Align);
    EXPECT_EQ(p.GetIndent(), 0);
    EXPECT_FALSE(p.IsBullet());

    GmvTextParaFormat q;
    q.SetAlignment(GmvTextParaFormat::Align_Center);
    EXPECT_EQ(q.GetPresentMask(), 0x0001 | (3 << 9));
    GmvTextParaFormat bulletValueOnly;
    bulletValueOnly.SetBullet(true);
    // ClearBullet resets the stored value to false.
    bulletValueOnly.ClearBullet();
    EXPECT_FALSE(bulletValueOnly.IsBullet());

    const uint32_t stops[] = {10, 20, 30};
    q.SetTabStops(stops, 3);
    size_t n = 0;
    const uint32_t* got = q.GetTabStops(&n);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(got[2], 30u);
    q.SetTabStop(5, 99);  // outside the array: ignored
    // An empty array clears the stops: the presence bit goes and GetTabStops returns nullptr.
    q.SetTabStops(stops, 0);
    EXPECT_FALSE(q.IsPresent(GmvTextParaFormat::Present_TabStops));
    EXPECT_EQ(q.GetTabStops(&n), nullptr);
}

TEST_F(TextTest, ParagraphMergeIntersectAndEquality) {
    GmvTextParaFormat base;
    base.InitDefaults();
    const uint32_t stops[] = {4, 8};
    base.SetTabStops(stops, 2);
    GmvTextParaFormat over;
    over.SetAlignment(GmvTextParaFormat::Align_Right);
    over.SetBullet(true);
    over.SetLeftMargin(7);
    // Merge takes alignment, bullet and margin from over and keeps base's two tab stops, which
    // over never set.
    const GmvTextParaFormat m = base.Merge(over);
    EXPECT_EQ(m.GetAlignment(), GmvTextParaFormat::Align_Right);
    EXPECT_TRUE(m.IsBullet());
    EXPECT_EQ(m.GetLeftMargin(), 7);
    EXPECT_EQ(m.GetTabStopsCount(), 2u);

    GmvTextParaFormat other = m;
    EXPECT_EQ(other, m);
    EXPECT_EQ(other.HashValue(), m.HashValue());
    const uint32_t otherStops[] = {4, 9};
    // Tab stops compare element by element, so {4, 9} against {4, 8} makes the formats unequal.
    // Intersect then drops the stops but keeps the matching left margin.
    other.SetTabStops(otherStops, 2);
    EXPECT_NE(other, m);
    const GmvTextParaFormat common = other.Intersect(m);
    EXPECT_FALSE(common.IsPresent(GmvTextParaFormat::Present_TabStops));
    EXPECT_TRUE(common.IsPresent(GmvTextParaFormat::Present_LeftMargin));
}

TEST_F(TextTest, AllocatorSharesEqualFormats) {
    // The allocator keeps one shared copy per distinct value; names compare ignoring case, so a
    // and b map to the same object.
    GmvTextAllocator* alloc = new GmvTextAllocator(Global());
    GmvTextCharFormat a;
    a.SetFontName("Arial");
    GmvTextCharFormat b;
    b.SetFontName("ARIAL");
    GmvTextCharFormat* sa = alloc->AllocCharFormat(a);
    GmvTextCharFormat* sb = alloc->AllocCharFormat(b);
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(sa->GetRefCount(), 3);  // the set's and two callers'
    GmvTextParaFormat p;
    p.SetIndent(3);
    GmvTextParaFormat* pa = alloc->AllocParaFormat(p);
    GmvTextParaFormat* pb = alloc->AllocParaFormat(p);
    EXPECT_EQ(pa, pb);

    // A format standing for an image is never shared.
    GmvTextImageDesc* image = new GmvTextImageDesc();
    GmvTextCharFormat withImage;
    withImage.SetImageDesc(image);
    GmvTextCharFormat* i1 = alloc->AllocCharFormat(withImage);
    GmvTextCharFormat* i2 = alloc->AllocCharFormat(withImage);
    EXPECT_NE(i1, i2);
    EXPECT_EQ(i1->GetImageDesc(), image);
    // The image format's count of 1 is the caller's alone, so the set took no reference to it.
    EXPECT_EQ(i1->GetRefCount(), 1);
    // Every pointer the allocator returns carries a reference, even when two pointers are the same
    // object.
    for (GmvTextCharFormat* f : {sa, sb, i1, i2}) f->Release();
    pa->Release();
    pb->Release();
    image->Release();
    alloc->Release();
}

TEST_F(TextTest, AllocatorWithoutFontHandlesDropsThem) {
    // With Flag_NoFontHandles the stored copy has no handle, and the handle's count stays at 2, so
    // the shared copy took no reference.
    GmvTextAllocator* alloc = new GmvTextAllocator(Global(), GmvTextAllocator::Flag_NoFontHandles);
    GmvFontHandle* h = new GmvFontHandle("Arial", 0);
    GmvTextCharFormat f;
    f.SetFontHandle(h);
    GmvTextCharFormat* s = alloc->AllocCharFormat(f);
    EXPECT_EQ(s->GetFontHandle(), nullptr);
    EXPECT_EQ(h->GetRefCount(), 2);  // the caller's and f's
    s->Release();
    h->Release();
    alloc->Release();
}

// Fills a set with n distinct formats (font sizes from `first` on), keeping the ones in
// `held` referenced and releasing the others.
template <class Share>
void Fill(Share share, int first, int n, std::vector<GmvTextCharFormat*>* held, bool keep) {
    // share returns a referenced pointer; releasing it at once leaves the entry in the set with
    // nobody else holding it, which lets a later purge drop it.
    for (int i = 0; i < n; ++i) {
        GmvTextCharFormat f;
        // Each i gives a distinct size, hence a distinct value and a new entry.
        f.SetFontSizeInTwips(uint16_t(first + i));
        GmvTextCharFormat* s = share(f);
        if (keep) held->push_back(s);
        else s->Release();
    }
}

TEST_F(TextTest, PurgeKeepsHeldFormatsAndMovesTheLimit) {
    GmvTextFormatCache cache(Global());
    auto share = [&](const GmvTextCharFormat& f) { return cache.GetTextFormat(f); };
    std::vector<GmvTextCharFormat*> held;
    // 100 formats, all still held: the next insert purges nothing and moves the limit on.
    Fill(share, 1, 100, &held, true);
    EXPECT_EQ(cache.GetTextFormats().GetLimit(), 100u);
    Fill(share, 101, 1, &held, true);
    EXPECT_EQ(cache.GetTextFormats().GetCount(), 101u);
    // Count 101 now exceeds the old limit of 100, which has risen to 110.
    EXPECT_EQ(cache.GetTextFormats().GetLimit(), 110u);
    // Release all but 30: the purge of the next full insert keeps those 30, and the limit
    // falls back to 100.
    for (size_t i = 30; i < held.size(); ++i) held[i]->Release();
    held.resize(30);
    // Nine more unheld inserts bring the count to 110, equal to the limit, with no purge yet.
    Fill(share, 1000, 9, &held, false);
    EXPECT_EQ(cache.GetTextFormats().GetCount(), 110u);
    Fill(share, 2000, 1, &held, true);
    // This insert finds the set full and purges the 80 unheld entries (71 released plus 9). It
    // keeps the 30 held ones plus the new one, so the count is 31.
    EXPECT_EQ(cache.GetTextFormats().GetCount(), 31u);
    EXPECT_EQ(cache.GetTextFormats().GetLimit(), 100u);
    for (GmvTextCharFormat* f : held) {
        EXPECT_TRUE(cache.GetTextFormats().Holds(f));
        // A copy with the same value must map back to the held entry, so the purge left it
        // findable.
        GmvTextCharFormat again(*f, nullptr);
        GmvTextCharFormat* same = cache.GetTextFormat(again);
        EXPECT_EQ(same, f);
        // The lookup added a reference, so it is released here.
        same->Release();
    }
    for (GmvTextCharFormat* f : held) f->Release();
    // The memory-pressure purge drops everything nobody holds and shrinks the table.
    EXPECT_TRUE(cache.PurgeTextFormats(false));
    EXPECT_EQ(cache.GetTextFormats().GetCount(), 0u);
    // With nothing left to drop, the purge reports false.
    EXPECT_FALSE(cache.PurgeTextFormats(true));
}

TEST_F(TextTest, CacheSharesByValueAndNeverCachesImages) {
    GmvTextFormatCache cache(Global(), GmvTextFormatCache::Option_NoFontHandles);
    GmvTextCharFormat a;
    a.SetColor(0x102030);
    GmvTextCharFormat* x = cache.GetTextFormat(a);
    GmvTextCharFormat* y = cache.GetTextFormat(a);
    // An equal value maps to the same shared object.
    EXPECT_EQ(x, y);
    GmvTextImageDesc* image = new GmvTextImageDesc();
    a.SetImageDesc(image);
    GmvTextCharFormat* i1 = cache.GetTextFormat(a);
    GmvTextCharFormat* i2 = cache.GetTextFormat(a);
    EXPECT_NE(i1, i2);
    // Only the colour-only format is stored; the image formats never enter the set.
    EXPECT_EQ(cache.GetTextFormats().GetCount(), 1u);
    GmvTextParaFormat p;
    p.SetLeading(-2);
    GmvTextParaFormat* p1 = cache.GetParagraphFormat(p);
    GmvTextParaFormat* p2 = cache.GetParagraphFormat(p);
    EXPECT_EQ(p1, p2);
    for (GmvTextCharFormat* f : {x, y, i1, i2}) f->Release();
    p1->Release();
    p2->Release();
    image->Release();
}

}  // namespace
