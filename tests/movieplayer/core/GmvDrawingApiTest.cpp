// The drawing methods of clips: the fill and line styles their arguments make in the clip's
// drawing shape, and where paths end.
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/script/GASBitmapData.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMeshProvider.h"

namespace {

using namespace coretest;

class DrawingApiTest : public MovieCoreTest {
protected:
    void SetUp() override {
        MovieCoreTest::SetUp();
        // Each test draws into the empty clip "d" at depth 1; `stop()` keeps the timeline from
        // moving between scripts.
        ASSERT_TRUE(Play(MovieOf({Script("var d = createEmptyMovieClip('d', 1); stop();"), swf::ShowFrameTag()})));
    }
    // The shape after the script drew into "d"; the path being drawn is committed.
    GmvPackedShapeWithStyles* Drawn(const std::string& source) {
        // Run executes the script at once, so the shape read after it reflects every call in
        // `source`.
        Run(source);
        GmvSprite* d = Child(Root(), "d");
        EXPECT_NE(d, nullptr);
        // Without any drawing call the clip has no drawing shape and Drawn returns nullptr.
        GmvShapeMeshProvider* shape = d ? d->PeekDrawingShape() : nullptr;
        return shape ? shape->GetShape() : nullptr;
    }
    // Paths counts the shape's records that are not markers.
    uint32_t Paths(GmvPackedShapeWithStyles* s) { return s->Info.RecordCount - s->Info.MarkerCount; }
};

TEST_F(DrawingApiTest, SolidFillsAndTheirAlpha) {
    const struct {
        const char* call;
        uint32_t color;
    } cases[] = {
        {"d.beginFill(0xFF0000)", 0xFFFF0000u},
        {"d.beginFill(0xFF0000, 50)", 0x7FFF0000u},
        {"d.beginFill(0x123456, 150)", 0xFF123456u},
        {"d.beginFill(0x1123456, -3)", 0x00123456u},
        {"d.beginFill(0x00FF00, 'x')", 0x0000FF00u},
    };
    for (const auto& c : cases) {
        // `d.clear()` first, so each case leaves exactly one fill style behind.
        GmvPackedShapeWithStyles* s = Drawn(std::string("d.clear(); ") + c.call + ";");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Fills.GetSize(), 1u) << c.call;
        EXPECT_EQ(s->Fills[0].Color, c.color) << c.call;
        EXPECT_TRUE(s->Fills[0].IsSolid());
    }
    // Without arguments beginFill ends the fill.
    GmvPackedShapeWithStyles* s = Drawn("d.clear(); d.beginFill(); d.moveTo(0, 0); d.lineTo(5, 5);");
    EXPECT_TRUE(s->Fills.IsEmpty());
}

TEST_F(DrawingApiTest, LineStyles) {
    // A zero thickness still yields a width of 1, opaque black and a miter factor of 3 when
    // nothing else is given.
    GmvPackedShapeWithStyles* s = Drawn("d.lineStyle(0);");
    ASSERT_EQ(s->Lines.GetSize(), 1u);
    EXPECT_EQ(s->Lines[0].Width, 1);
    EXPECT_EQ(s->Lines[0].Color, 0xFF000000u);
    EXPECT_FLOAT_EQ(s->Lines[0].MiterFactor, 3.0f);

    // Thickness is in pixels and stored in twips, so 2 gives 40; alpha 50 gives 0x7F; a miter
    // limit of 400 is held at 255.
    s = Drawn("d.clear(); d.lineStyle(2, 0xFF, 50, true, 'vertical', 'square', 'miter', 400);");
    ASSERT_EQ(s->Lines.GetSize(), 1u);
    EXPECT_EQ(s->Lines[0].Width, 40);
    EXPECT_EQ(s->Lines[0].Color, 0x7F0000FFu);
    EXPECT_EQ(s->Lines[0].Flags & 0x3F7, 0x1 | 0x4 | 0x20 | 0x80 | 0x200);
    EXPECT_FLOAT_EQ(s->Lines[0].MiterFactor, 255.0f);

    const struct {
        const char* noScale;
        const char* caps;
        const char* joint;
        uint16_t flags;
    } strings[] = {{"none", "none", "bevel", 0x6 | 0x40 | 0x100 | 0x10},
                   {"horizontal", "round", "round", 0x2},
                   {"NONE", "x", "Miter", 0}};
    // "NONE", "x" and "Miter" set none of the masked bits while "none" and "miter" do, so the
    // style strings are matched exactly, case included.
    for (const auto& c : strings) {
        s = Drawn(std::string("d.clear(); d.lineStyle(1, 0, 100, false, '") + c.noScale + "', '" + c.caps + "', '" +
                  c.joint + "');");
        ASSERT_EQ(s->Lines.GetSize(), 1u);
        EXPECT_EQ(s->Lines[0].Flags & 0x3F7, c.flags) << c.noScale << " " << c.caps << " " << c.joint;
    }
}

// The zero-alpha lineStyle adds no second line style; it only splits the path, so there are two
// paths and one style.
TEST_F(DrawingApiTest, WhereLinesEndPaths) {
    // No alpha removes the line: the path drawn before it ends, the next has no line.
    GmvPackedShapeWithStyles* s = Drawn("d.lineStyle(1); d.moveTo(0, 0); d.lineTo(10, 0); d.lineStyle(2, 0, 0);"
                                        "d.lineTo(10, 10);");
    EXPECT_EQ(s->Lines.GetSize(), 1u);
    EXPECT_EQ(Paths(s), 2u);
    EXPECT_TRUE(Child(Root(), "d")->PeekDrawingShape()->HasNoLineStyle());

    // lineStyle() after a line ends the path and stops stroking.
    s = Drawn("d.clear(); d.lineStyle(1); d.moveTo(0, 0); d.lineTo(10, 0); d.lineStyle(); d.lineTo(10, 10);");
    EXPECT_EQ(Paths(s), 2u);
    EXPECT_TRUE(Child(Root(), "d")->PeekDrawingShape()->HasNoLineStyle());

    // The same style twice is one style and one path; lines and curves add to it.
    s = Drawn("d.clear(); d.lineStyle(1, 0xFF); d.moveTo(0, 0); d.lineTo(10, 0); d.lineStyle(1, 0xFF);"
              "d.curveTo(20, 0, 20, 10); d.lineTo(0, 10);");
    EXPECT_EQ(s->Lines.GetSize(), 1u);
    EXPECT_EQ(Paths(s), 1u);

    // Too few arguments draw nothing.
    s = Drawn("d.clear(); d.lineStyle(1); d.moveTo(0); d.lineTo(5); d.curveTo(1, 2, 3);");
    EXPECT_EQ(Paths(s), 0u);
}

TEST_F(DrawingApiTest, GradientFills) {
    const char* box = "{matrixType: 'box', x: 0, y: 0, w: 100, h: 100, r: 0}";
    // For the 100-pixel box the x scale is 100/1638.4; the second stop's alpha 50 gives
    // 0x7F0000FF, and its ratio of 300 is held at 255; the translation is the box centre, 50
    // pixels, as 1000 twips.
    GmvPackedShapeWithStyles* s =
        Drawn(std::string("d.beginGradientFill('radial', [0xFF0000, 0xFF], [100, 50], [0, 300], ") + box + ");");
    ASSERT_EQ(s->Fills.GetSize(), 1u);
    const GmvShapeFillStyle& radial = s->Fills[0];
    EXPECT_EQ(radial.Type, 0x12);
    ASSERT_NE(radial.GetGradient(), nullptr);
    ASSERT_EQ(radial.GetGradient()->GetCount(), 2);
    EXPECT_EQ(radial.GetGradient()->Stop(0).Color, 0xFFFF0000u);
    EXPECT_EQ(radial.GetGradient()->Stop(1).Color, 0x7F0000FFu);
    EXPECT_EQ(radial.GetGradient()->Stop(1).Ratio, 255);
    EXPECT_FLOAT_EQ(radial.Matrix.M[0][0], float(100 / 1638.4));
    // The translation is kept in twips.
    EXPECT_FLOAT_EQ(radial.Matrix.M[0][2], 50.0f * 20);
    EXPECT_FLOAT_EQ(radial.Matrix.M[1][2], 50.0f * 20);

    // Passing a focal point as the eighth argument turns the radial type from 0x12 into 0x13.
    s = Drawn(std::string("d.clear(); d.beginGradientFill('radial', [0, 1], [100, 100], [0, 255], ") + box +
              ", 'pad', 'linearRGB', 0.5);");
    EXPECT_EQ(s->Fills[0].Type, 0x13);
    EXPECT_TRUE(s->Fills[0].GetGradient()->IsLinearRgb());
    EXPECT_FLOAT_EQ(s->Fills[0].GetGradient()->FocalPoint, 0.5f);

    // A plain matrix object scales by a/1638.4, so 3276.8 gives 2; `g` is the x translation in
    // pixels, 7 giving 140 twips; the missing y scale comes out as 1.
    s = Drawn("d.clear(); d.beginGradientFill('linear', [0, 1], [100, 100], [0, 255], {a: 3276.8, g: 7});");
    EXPECT_EQ(s->Fills[0].Type, 0x10);
    EXPECT_FLOAT_EQ(s->Fills[0].Matrix.M[0][0], 2.0f);
    EXPECT_FLOAT_EQ(s->Fills[0].Matrix.M[1][1], 1.0f);
    EXPECT_FLOAT_EQ(s->Fills[0].Matrix.M[0][2], 7.0f * 20);

    // Arrays of different lengths leave a fresh fill without a gradient.
    s = Drawn(std::string("d.clear(); d.beginGradientFill('linear', [0, 1], [100], [0, 255], ") + box + ");");
    ASSERT_EQ(s->Fills.GetSize(), 1u);
    EXPECT_EQ(s->Fills[0].GetGradient(), nullptr);
    EXPECT_EQ(s->Fills[0].Color, 0u);

    // A line's gradient goes into the current line style.
    s = Drawn(std::string("d.clear(); d.lineStyle(3); d.lineGradientStyle('linear', [0, 1], [100, 100], [0, 255], ") +
              box + ");");
    ASSERT_EQ(s->Lines.GetSize(), 1u);
    ASSERT_NE(s->Lines[0].GetFill(), nullptr);
    EXPECT_EQ(s->Lines[0].GetFill()->Type, 0x10);
}

TEST_F(DrawingApiTest, BitmapFills) {
    // Without an image loader the placeholder picture stands in.
    Run("var bmp = flash.display.BitmapData.loadBitmap('img://pic');");
    const struct {
        const char* args;
        uint8_t type;
    } cases[] = {{"bmp", 0x42},
                 {"bmp, null, true", 0x42},
                 {"bmp, null, false", 0x43},
                 {"bmp, null, true, true", 0x40},
                 {"bmp, null, false, true", 0x41}};
    for (const auto& c : cases) {
        GmvPackedShapeWithStyles* s = Drawn(std::string("d.clear(); d.beginBitmapFill(") + c.args + ");");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Fills.GetSize(), 1u) << c.args;
        EXPECT_EQ(s->Fills[0].Type, c.type) << c.args;
    }
    // An object that is not bitmap data, and a call with no argument, both leave no fill.
    GmvPackedShapeWithStyles* s = Drawn("d.clear(); d.beginBitmapFill({}); d.beginBitmapFill();");
    EXPECT_TRUE(s->Fills.IsEmpty());
}

TEST_F(DrawingApiTest, TheShapeDrawsBelowTheChildrenAndCountsInBounds) {
    // endFill closes the triangle, whose bounds run from -10 to 30; getRect leaves the drawn shape
    // out, so the clip reports 0 0.
    Run("d.beginFill(0xFF); d.moveTo(-10, -10); d.lineTo(30, -10); d.lineTo(30, 30); d.endFill();"
        "var b = d.getBounds(); trace(b.xMin + ' ' + b.yMax); var r = d.getRect(); trace(r.xMin + ' ' + r.yMax);");
    EXPECT_EQ(TraceText(), "-10 30|0 0");
    GmvSprite* d = Child(Root(), "d");
    // Hit points are in twips: (20, 0) px lies inside the triangle since y is below the diagonal y
    // = x, while (-5, 25) px lies above it.
    EXPECT_TRUE(d->HitTestLocalPoint({20 * 20, 0}, 1));
    EXPECT_FALSE(d->HitTestLocalPoint({-5 * 20, 25 * 20}, 1));
}

}  // namespace
