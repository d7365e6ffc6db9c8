// DefineText and DefineText2 read into definitions, turned into lines by their placed
// characters, and drawn by the movie root.
#include "movieplayer/text/GmvStaticText.h"

#include <gtest/gtest.h>

#include "movieplayer/font/GmvFontHandle.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "movieplayer/text/LineDisplayTestSupport.h"
#include "movieplayer/text/StaticTextTestSupport.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"

namespace {

using namespace statictext;

class StaticText : public StaticTextTest {};

// textPos is the index of the line's first character in the text. color is ARGB.
struct LineExpect {
    int32_t x, y, textPos;
    std::string text;
    uint32_t color;
};

// A run with no x continues after the previous run, a run with no y keeps its baseline, and a run
// with no colour keeps the last one. Here the third run is green. A line's top is its baseline
// minus 240: 300 becomes 60 and 600 becomes 360.
TEST_F(StaticText, RunsBecomeLinesWithTheirPositionsGlyphsAndColours) {
    swf::TextRecord first = Spell("Hel");
    first.fontId = kFontId;
    first.xOffset = 100;
    first.yOffset = 300;  // no colour: black
    swf::TextRecord second = Spell("lo");
    second.color = swf::Rgba{0, 255, 0, 128};  // no x: it continues after "Hel"
    swf::TextRecord third = Spell("Wo");
    third.xOffset = 100;
    third.yOffset = 600;
    // The same runs as DefineText (depth 1, colours without alpha) and DefineText2 (depth 2).
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 1, {first, second, third})),
                          swf::DefineText(Text(3, 2, {first, second, third})), swf::PlaceObject2(Place(1, 2), 8),
                          swf::PlaceObject2(Place(2, 3), 8)}));
    // The version is also the depth at which that text was placed.
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        GmvStaticText* text = TextAt(version);
        ASSERT_TRUE(text);
        const GmvTextLineBuffer& lines = text->GetLineBuffer();
        ASSERT_EQ(lines.GetCount(), 3u);
        EXPECT_TRUE(lines.GetFlags() & GmvTextLineBuffer::Flag_Static);
        // DefineText (version 1) drops alpha, so green is 0xFF00FF00; version 2 keeps alpha 128
        // and gives 0x8000FF00.
        const uint32_t green = version == 2 ? 0x8000FF00u : 0xFF00FF00u;
        // The font has layout metrics: lines stand on their baseline 240 twips below their top.
        const LineExpect expected[] = {
            {100, 60, 0, "Hel", 0xFF000000u},
            {100 + WidthOf("Hel", 240), 60, 3, "lo", green},
            {100, 360, 5, "Wo", green},
        };
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const GmvTextLine& line = *lines.GetLine(i);
            const LineExpect& e = expected[i];
            EXPECT_FALSE(line.IsCompact());
            EXPECT_EQ(line.GetOffsetX(), e.x);
            EXPECT_EQ(line.GetOffsetY(), e.y);
            EXPECT_EQ(line.GetBaseline(), 240);
            // Text positions count the characters of earlier lines: "Hel" gives 3, and "Hel"+"lo"
            // gives 5.
            EXPECT_EQ(line.GetTextPos(), e.textPos);
            EXPECT_EQ(line.GetWidth(), WidthOf(e.text, 240));
            ASSERT_EQ(line.GetNumGlyphs(), e.text.size());
            size_t k = 0;
            for (GmvTextGlyphIterator it(line); !it.IsFinished(); it.Advance(), ++k) {
                EXPECT_EQ(it.GetGlyph().Index, GlyphOf(e.text[k]));
                EXPECT_EQ(it.GetGlyph().GetAdvance(), AdvanceOf(e.text[k], 240));
                EXPECT_EQ(it.GetGlyph().GetFontSize(), 12.0f);
                EXPECT_EQ(it.GetColor(), e.color);
                ASSERT_TRUE(it.GetFont());
                EXPECT_STREQ(it.GetFont()->GetName().ToCStr(), "StaticSans");
            }
        }
        GRect<float> bounds;
        text->ComputeBounds(&bounds, GMatrix2D());
        EXPECT_EQ(bounds.right, 4000);
        EXPECT_EQ(bounds.bottom, 1000);
    }
}

// A run whose font is missing is logged and turned into no line, but its width still moves the
// next run along. Offsets are measured from the area's top-left corner (-200, -100): x = 20 +
// width("Hi") + 200, and y = 300 − 240 + 100 = 160. The kept line starts at text position 0.
TEST_F(StaticText, ARunWithoutAFontIsSkippedWithAnErrorAndTheAreaStaysRight) {
    swf::TextRecord lost = Spell("Hi");
    lost.fontId = 9;
    lost.xOffset = 20;
    lost.yOffset = 300;
    swf::TextRecord kept = Spell("ok");
    kept.fontId = kFontId;
    // The bounds reach left of the origin: the area starts there and the lines from it.
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 1, {lost, kept}, {-200, 3000, -100, 800})),
                          swf::PlaceObject2(Place(1, 2), 8)}));
    EXPECT_NE(log->All().find("Error: text style with undefined font; FontId = 9\n"), std::string::npos) << log->All();
    GmvStaticText* text = TextAt(1);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetTextArea().left, -200);
    EXPECT_EQ(text->GetTextArea().top, -100);
    EXPECT_EQ(text->GetTextArea().right, 3000);
    ASSERT_EQ(text->GetLineBuffer().GetCount(), 1u);
    // The kept run has the font and continues after the lost one at the lost one's baseline.
    EXPECT_EQ(text->GetLineBuffer().GetLine(0)->GetOffsetX(), 20 + WidthOf("Hi", 240) + 200);
    EXPECT_EQ(text->GetLineBuffer().GetLine(0)->GetOffsetY(), 300 - 240 + 100);
    EXPECT_EQ(text->GetLineBuffer().GetLine(0)->GetTextPos(), 0);
    GRect<float> bounds;
    text->ComputeBounds(&bounds, GMatrix2D());
    EXPECT_EQ(bounds.left, -200);
    EXPECT_EQ(bounds.bottom, 800);
}

// height is in twips and pixels is height/20. stored is the low 12 bits of SizeAndCount.
// fractional is whether the size is kept in sixteenths.
struct SizeCase {
    uint16_t height;
    float pixels;
    uint16_t stored;
    bool fractional;
};
// 12.5 px × 16 = 200 and 255.5 × 16 = 4088 are kept as sixteenths, while 12 px is kept whole as
// 12. 256.5 px drops its half and is stored as 256.
const SizeCase kSizes[] = {
    {250, 12.5f, 200, true},
    {240, 12.0f, 12, false},
    {5110, 255.5f, 4088, true},
    {5130, 256.5f, 256, false},  // from 256 pixels sizes are whole
};

TEST_F(StaticText, TextHeightsBecomeGlyphSizesInPixelsOrSixteenths) {
    std::vector<swf::TextRecord> runs;
    for (const SizeCase& c : kSizes) {
        swf::TextRecord r = Spell("a", c.height);
        r.fontId = kFontId;
        r.textHeight = c.height;
        runs.push_back(r);
    }
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 2, runs)), swf::PlaceObject2(Place(1, 2), 8)}));
    GmvStaticText* text = TextAt(1);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->GetLineBuffer().GetCount(), std::size(kSizes));
    for (size_t i = 0; i < std::size(kSizes); ++i) {
        const SizeCase& c = kSizes[i];
        const GmvTextLineGlyph& g = text->GetLineBuffer().GetLine(i)->GetGlyphs()[0];
        // A fractional size reads back as floor(pixels × 16) / 16, and a whole size as
        // floor(pixels).
        EXPECT_EQ(g.GetFontSize(), std::floor(c.pixels * (c.fractional ? 16 : 1)) / (c.fractional ? 16 : 1)) << c.height;
        EXPECT_EQ(g.SizeAndCount & 0x0FFF, c.stored) << c.height;
        EXPECT_EQ(g.Has(GmvTextLineGlyph::Flag_FractionalSize), c.fractional) << c.height;
    }
}

// Font 3 is a copy of the test font without layout metrics. A line is compact only for font 3 with
// 10 glyphs; 300 glyphs, or the font with metrics, give a wide line. Width and height are measured
// only with metrics, at 100 per glyph.
TEST_F(StaticText, LineFormFollowsGlyphCountAndLayoutMetrics) {
    swf::FontTag plain = Font();
    plain.id = 3;
    plain.hasLayout = false;
    ASSERT_TRUE(PlayTags({swf::DefineFont2(plain)}));
    struct Case {
        uint16_t font;
        size_t glyphs;
        bool wide;
        bool measured;
    };
    const Case cases[] = {
        {kFontId, 10, true, true},
        {3, 10, false, false},
        {3, 300, true, false},
        {kFontId, 300, true, true},
    };
    for (const Case& c : cases) {
        GmvResourceHandle font;
        ASSERT_TRUE(binding->GetDefinition()->GetLoadData()->GetResourceHandle(&font, c.font));
        GCountedRef<GmvStaticTextDef> def = GCountedRef<GmvStaticTextDef>::Adopt(new GmvStaticTextDef);
        def->Bounds = GRect<float>{0, 0, 1000, 1000};
        GmvStaticTextDef::TextRecord* r = def->AddRecord();
        r->Font = font;
        r->TextHeight = 200;
        r->ResizeGlyphs(c.glyphs);
        for (auto& g : r->Glyphs) g = {GlyphOf('a'), 100};
        // An index that does not fit in 16 bits is stored as kNoGlyph.
        r->Glyphs.back().Index = 0x10000 + GlyphOf('a');  // no 16-bit index: no glyph
        EXPECT_EQ(r->GetWidth(), 100.0f * float(c.glyphs));
        // The definition is built by hand here, not read from a tag, and each text is released at
        // the end of its case.
        GmvStaticText* text = GmvStaticText::Create(def.Get(), Root(), 7, binding.Get());
        ASSERT_TRUE(text);
        const GmvTextLine& line = *text->GetLineBuffer().GetLine(0);
        EXPECT_EQ(line.IsCompact(), !c.wide) << c.glyphs;
        EXPECT_EQ(line.GetNumGlyphs(), c.glyphs);
        EXPECT_EQ(line.GetGlyphs()[c.glyphs - 1].Index, GmvTextLineGlyph::kNoGlyph);
        EXPECT_EQ(line.GetWidth(), c.measured ? int32_t(100 * c.glyphs) : 0) << c.glyphs;
        EXPECT_EQ(line.GetHeight() > 0, c.measured) << c.glyphs;
        if (c.measured) {  // the area grows to hold the measured line
            EXPECT_GE(text->GetTextArea().right, float(100 * c.glyphs));
        }
        text->Release();
    }
}

// Text 6 is defined inside sprite 5 and does not become a movie resource. Text 2 does, with type
// code 0x8200, and CSMTextSettings for id 2 marks it for advanced anti-aliasing. The text is
// placed 1000 right, so bounds 0..2000 × 0..400 cover stage x 1000..3000 and y 0..400, edges
// included.
TEST_F(StaticText, TextsInsideSpritesAreReadButNotRegisteredSettingsMarkThemAndPointsHitTheBounds) {
    swf::TextRecord r = Spell("ab");
    r.fontId = kFontId;
    ASSERT_TRUE(PlayTags({swf::DefineSprite(5, {swf::DefineText(Text(6, 1, {r})), swf::ShowFrameTag()}),
                          swf::DefineText(Text(2, 1, {r}, {0, 2000, 0, 400})), swf::CSMTextSettings(2, 1, 1, 0, 0),
                          swf::PlaceObject2(Place(1, 2, 1000), 8)}));
    GmvResourceHandle handle;
    EXPECT_FALSE(binding->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 6) && handle.GetResource());
    ASSERT_TRUE(binding->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, 2));
    ASSERT_EQ(handle.GetResource()->GetResourceTypeCode(), 0x8200u);
    EXPECT_TRUE(static_cast<GmvStaticTextDef*>(handle.GetResource())->HasFlag(GmvStaticTextDef::Flag_AdvancedAntiAliasing))
        << "CSMTextSettings names the text";
    GmvStaticText* text = TextAt(1);
    ASSERT_TRUE(text);
    struct Case {
        float x, y;
        bool hit;
    };
    // Stage points: the text stands 1000 twips right of the origin; the edges belong to it.
    for (const Case& c : {Case{1000, 0, true}, Case{3000, 400, true}, Case{999, 10, false}, Case{1500, 401, false}})
        EXPECT_EQ(Root()->HitTestLocalPoint(GPoint<float>{c.x, c.y}, 0), c.hit) << c.x << "," << c.y;
}

// t has no terminating record, so its one run is kept and the tag is reported short. huge claims
// 200 glyphs and gives no line. wide uses 32-bit index and advance fields and is read correctly.
TEST_F(StaticText, CutAndDamagedTagsKeepWhatWasReadAndSayItWasShort) {
    swf::TextRecord r = Spell("abc");
    r.fontId = kFontId;
    swf::TextTag t = Text(2, 2, {r});
    t.terminate = false;
    swf::TextTag huge = Text(3, 1, {Spell("ab")});
    huge.records[0].fontId = kFontId;
    huge.records[0].glyphCount = 200;  // glyphs past the tag's end
    swf::TextTag wide = Text(4, 1, {Spell("ab")});
    wide.records[0].fontId = kFontId;
    wide.glyphBits = 32;
    wide.advanceBits = 32;
    ASSERT_TRUE(PlayTags({swf::DefineText(t), swf::DefineText(huge), swf::DefineText(wide),
                          swf::PlaceObject2(Place(1, 2), 8), swf::PlaceObject2(Place(2, 3), 8),
                          swf::PlaceObject2(Place(3, 4), 8)}));
    EXPECT_NE(log->All().find("Error: GmvLoader - text 2 of tag 33"), std::string::npos) << log->All();
    EXPECT_NE(log->All().find("Error: GmvLoader - text 3 of tag 11"), std::string::npos) << log->All();
    ASSERT_TRUE(TextAt(1));
    EXPECT_EQ(TextAt(1)->GetLineBuffer().GetCount(), 1u) << "the run before the cut";
    ASSERT_TRUE(TextAt(2));
    EXPECT_EQ(TextAt(2)->GetLineBuffer().GetCount(), 0u);
    ASSERT_TRUE(TextAt(3));
    ASSERT_EQ(TextAt(3)->GetLineBuffer().GetCount(), 1u);
    EXPECT_EQ(TextAt(3)->GetLineBuffer().GetLine(0)->GetGlyphs()[1].Index, GlyphOf('b'));
}

TEST_F(StaticText, APlacedTextIsDrawnEveryFrameAndNotWhenOffStage) {
    swf::TextRecord r = Spell("Hello");
    r.fontId = kFontId;
    r.yOffset = 300;
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 2, {r})), swf::PlaceObject2(Place(1, 2, 200, 200), 8)}));
    // The view frame is 550 by 400, and the shift to x 40000 puts the text past the right edge.
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 550;
    frame.BufferHeight = frame.Height = 400;
    root->SetViewFrame(frame);
    QelThreadLock lock;
    GRendererD3DxImpl* renderer = GRendererD3DxImpl::Create(&lock);
    auto dev = std::make_unique<rendertest::TestDevice>();
    ASSERT_TRUE(renderer->SetDependentVideoMode(dev->device, &dev->params, 13, nullptr));
    dev->device->BeginScene();
    auto* settings = new GmvRenderSettingsState(renderer, 0);
    root->AssignState(State_RendererBinding, settings);
    settings->Release();
    // Each call clears the recorded calls, draws one frame and counts the triangle-list draw calls
    // from that frame only.
    auto draws = [&] {
        dev->backend->ClearCalls();
        root->DrawFrame();
        return dev->backend->CallsMatching({"DrawPrimitive(TRIANGLELIST", "DrawIndexedPrimitive(TRIANGLELIST"}).size();
    };
    EXPECT_GT(draws(), 0u) << "the outlines of the glyphs";
    EXPECT_GT(draws(), 0u) << "drawn again on the next frame";
    GmvStaticText* text = TextAt(1);
    ASSERT_TRUE(text);
    text->SetLocalMatrix(GMatrix2D(1, 0, 40000, 0, 1, 0));
    EXPECT_EQ(draws(), 0u) << "beyond the stage's right edge";
    // The renderer binding is removed before the scene ends and the renderer is released.
    root->AssignState(State_RendererBinding, nullptr);
    dev->device->EndScene();
    renderer->Release();
}

// The font comes from fonts.swf through ImportAssets under id 5. The warning is logged once for
// the definition, even though it is placed at depths 1 and 2, and both placements draw with the
// imported font.
TEST_F(StaticText, ImportedFontsDrawAndAreReportedOncePerDefinition) {
    swf::Movie fonts = MovieOf({swf::DefineFont2(Font()), swf::ExportAssets({{kFontId, "StaticSans"}}), swf::ShowFrameTag()});
    opener->files["fonts.swf"] = loadtest::Build(fonts);
    swf::TextRecord r = Spell("ab");
    r.fontId = 5;
    r.yOffset = 300;
    ASSERT_TRUE(Play(MovieOf({swf::ImportAssets("fonts.swf", {{5, "StaticSans"}}), swf::DefineText(Text(2, 2, {r})),
                              swf::PlaceObject2(Place(1, 2), 8), swf::PlaceObject2(Place(2, 2, 0, 2000), 8),
                              swf::ShowFrameTag()})));
    const std::string warning = "Warning: static text uses imported font! FontId = 5, import name = StaticSans\n";
    const std::string all = log->All();
    ASSERT_NE(all.find(warning), std::string::npos) << all;
    EXPECT_EQ(all.find(warning, all.find(warning) + 1), std::string::npos) << "the second placement says nothing";
    for (int depth : {1, 2}) {
        ASSERT_TRUE(TextAt(depth));
        ASSERT_EQ(TextAt(depth)->GetLineBuffer().GetCount(), 1u) << depth;
        GmvTextGlyphIterator it(*TextAt(depth)->GetLineBuffer().GetLine(0));
        ASSERT_TRUE(it.GetFont());
        EXPECT_STREQ(it.GetFont()->GetName().ToCStr(), "StaticSans");
    }
}

// The steady counter rises only on the first display after a frame has advanced; displaying again
// within the same frame leaves it unchanged. With SetSteadyCount(2), Flag_Steady is set once the
// counter reaches 2.
TEST_F(StaticText, TextStandingStillCountsOnlyFramesTheMovieAdvanced) {
    swf::TextRecord r = Spell("Hi");
    r.fontId = kFontId;
    r.yOffset = 300;
    ASSERT_TRUE(PlayTags({swf::DefineText(Text(2, 2, {r})), swf::PlaceObject2(Place(1, 2), 8)}));
    GmvStaticText* text = TextAt(1);
    ASSERT_TRUE(text);
    displaytest::DisplayRig rig;
    GCountedRef<GmvFontCacheManager> manager = GCountedRef<GmvFontCacheManager>::Adopt(new GmvFontCacheManager);
    manager->SetSteadyCount(2);
    GmvDisplayContext context(rig.spy, 0, 1.0f, displaytest::DisplayRig::Pixels(), nullptr);
    context.fontCacheManager = manager.Get();
    for (int i = 0; i < 4; ++i) text->Display(&context);
    EXPECT_EQ(text->GetLineBuffer().GetSteadyCounter(), 0u) << "drawn again without a frame passing";
    Frames(1);
    text->Display(&context);
    EXPECT_EQ(text->GetLineBuffer().GetSteadyCounter(), 1u);
    text->Display(&context);
    EXPECT_EQ(text->GetLineBuffer().GetSteadyCounter(), 1u);
    Frames(1);
    text->Display(&context);
    EXPECT_EQ(text->GetLineBuffer().GetSteadyCounter(), 2u);
    EXPECT_TRUE(text->GetLineBuffer().GetFlags() & GmvTextLineBuffer::Flag_Steady);
}

}  // namespace
