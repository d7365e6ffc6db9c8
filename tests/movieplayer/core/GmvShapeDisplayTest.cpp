// Shape characters of a playing movie drawn by the movie root on the recording device, and
// hit by points over their filled area.
#include <memory>
#include <string>

#include "movieplayer/core/DrawTestSupport.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/ShapeTestSupport.h"
#include "swf/Bitmaps.h"

namespace {

using namespace coretest;

class ShapeDisplayTest : public DrawingMovieTest {
protected:
    // A 100-pixel red square (2000 twips) in a 200-pixel bounding box, placed at 450, 325:
    // its matrix applied twice would put it past the stage's right edge.
    void PlaySquare() {
        swf::Shape square;
        square.fills = {swf::FillStyle::Solid({255, 0, 0, 255})};
        square.records = shapetest::Square(0, 0, 2000, 1);
        swf::PlaceTag place = PlaceAt(1, 1, nullptr);
        // 9000 by 6500 twips is 450 by 325 pixels. The square covers 450..550 by 325..425, and its
        // 200-pixel bounds reach 650 by 525.
        place.matrix = swf::Matrix::Translate(9000, 6500);
        ASSERT_TRUE(Play(MovieOf({shapetest::ShapeTag(1, 3, square, {0, 4000, 0, 4000}), swf::PlaceObject2(place, 8),
                                  swf::ShowFrameTag()})));
        GmvViewFrame frame;
        // An 800 by 600 view, which both drawing and the pixel-based point tests use.
        frame.BufferWidth = frame.Width = 800;
        frame.BufferHeight = frame.Height = 600;
        root->SetViewFrame(frame);
    }
    void AttachRenderer() {
        // The recorded drawing is made on first use and is otherwise moved onto the current root.
        if (!drawing)
            drawing = std::make_unique<RecordedDrawing>(root);
        else
            drawing->AttachTo(root);
    }
    int DrawnTriangles() { return drawing->DrawnTriangles(); }

};

TEST_F(ShapeDisplayTest, APlacedShapeIsDrawnAsTriangles) {
    PlaySquare();
    AttachRenderer();
    root->DrawFrame();
    EXPECT_GE(DrawnTriangles(), 2) << "the square's fill";
    GmvCharacter* box = Root()->GetDisplayList().GetCharacterAtDepth(1);
    ASSERT_TRUE(box);
    GmvColorTransform clear;
    // An alpha multiplier of 0 makes the character fully transparent, so the next draw is expected
    // to send no triangles.
    clear.M[3][0] = 0;
    box->SetColorTransform(clear);
    root->DrawFrame();
    EXPECT_EQ(DrawnTriangles(), 0) << "the character's own colour transform applies: fully transparent";
}

TEST_F(ShapeDisplayTest, APointOverTheFillHitsTheShape) {
    PlaySquare();
    // Mode 1 tests the filled area and mode 0 the bounds only. The point 600, 475 lies inside the
    // 450..650 by 325..525 bounds but past the square's 550, 425 corner.
    struct Case {
        const char* name;
        float x, y;
        int mode;
        bool hit;
    } cases[] = {
        {"inside the square, exact", 500, 375, 1, true},
        {"inside the bounds only, exact", 600, 475, 1, false},
        {"inside the bounds only, bounds test", 600, 475, 0, true},
        {"outside the shape", 20, 20, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root->TestPoint(c.x, c.y, c.mode), c.hit);
    }
}

TEST_F(ShapeDisplayTest, InsideAGridTheHitFollowsTheMappedShape) {
    // A 10-pixel column at the left edge of a 100-pixel box, in a clip stretched three times
    // wide: with its grid the column keeps its width, without it the column widens.
    swf::Shape column;
    column.fills = {swf::FillStyle::Solid({255, 0, 0, 255})};
    // A column 200 by 2000 twips, that is 10 by 100 pixels, at the left of a 2000-twip box.
    column.records = {swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt), swf::ShapeRecord::Move(0, 0),
                      swf::ShapeRecord::Line(200, 0), swf::ShapeRecord::Line(0, 2000),
                      swf::ShapeRecord::Line(-200, 0), swf::ShapeRecord::Line(0, -2000)};
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid" : "no grid");
        std::vector<swf::Tag> tags = {shapetest::ShapeTag(1, 3, column, {0, 2000, 0, 2000}),
                                      swf::DefineSprite(2, {swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8),
                                                            swf::ShowFrameTag()})};
        // The grid's left margin of 200 twips is exactly the column's width, so with the grid the
        // column stays in the unscaled margin.
        if (grid) tags.push_back(swf::DefineScalingGrid(2, {200, 1800, 200, 1800}));
        swf::PlaceTag place = PlaceAt(1, 2, "g");
        // Three times as wide: without a grid the column spans 0..30 pixels, so x 20 hits it. With
        // the grid it stays at 0..10, so x 20 misses.
        place.matrix = swf::Matrix::Scale(0x30000, 0x10000, 0, 0);
        tags.push_back(swf::PlaceObject2(place, 8));
        tags.push_back(swf::ShowFrameTag());
        ASSERT_TRUE(Play(MovieOf(tags)));
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 800;
        frame.BufferHeight = frame.Height = 600;
        root->SetViewFrame(frame);
        EXPECT_TRUE(root->TestPoint(5, 50, 1)) << "inside the column either way";
        EXPECT_EQ(root->TestPoint(20, 50, 1), !grid) << "past the column's own width";
    }
}

TEST_F(ShapeDisplayTest, BitmapAndGradientFillsDrawWithTheirImages) {
    // A 64-pixel bitmap character, and a gradient whose image each binding makes: both reach
    // the device as textures of the squares that use them.
    swf::LosslessBitmap bits;
    bits.id = 5;
    bits.width = bits.height = 64;
    // Every pixel of the 64 by 64 bitmap is the same opaque colour.
    bits.pixels.assign(64 * 64, swf::Rgba{0, 128, 255, 255});
    struct Case {
        const char* name;
        swf::FillStyle fill;
    } cases[] = {
        {"bitmap", swf::FillStyle::Bitmap(0x41, 5, swf::Matrix::Scale(20 << 16, 20 << 16))},
        {"gradient", swf::FillStyle::Gradient(0x10, swf::Matrix::Scale(1 << 15, 1 << 15, 1000, 1000),
                                              {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swf::Shape square;
        square.fills = {c.fill};
        square.records = shapetest::Square(0, 0, 2000, 1);
        // Images are made for the loader's renderer.
        drawing = std::make_unique<RecordedDrawing>(nullptr);
        auto* settings = new GmvRenderSettingsState(drawing->renderer, 0);
        loader->AssignState(State_RendererBinding, settings);
        settings->Release();
        ASSERT_TRUE(Play(MovieOf({swf::DefineBitsLossless(bits), shapetest::ShapeTag(1, 3, square),
                                  swf::PlaceObject2(PlaceAt(1, 1, nullptr), 8), swf::ShowFrameTag()})));
        GmvViewFrame frame;
        frame.BufferWidth = frame.Width = 800;
        frame.BufferHeight = frame.Height = 600;
        root->SetViewFrame(frame);
        AttachRenderer();
        drawing->dev->backend->ClearCalls();
        root->DrawFrame();
        int bound = 0;
        // Calls on texture stage 0 that name no null texture count as a bound image, and at least
        // one must occur.
        for (const std::string& call : drawing->dev->backend->CallsMatching({"SetTexture(0, "}))
            if (call.find("null") == std::string::npos) ++bound;
        EXPECT_GT(bound, 0);
        EXPECT_GE(DrawnTriangles(), 2);
        // The drawing is reset so that the next case starts with a new renderer.
        drawing.reset();
    }
}

TEST_F(ShapeDisplayTest, PlacedMorphShapesDrawAndTakeHitsAtTheirOwnRatio) {
    // A 50-pixel square that widens to 150 pixels, placed twice: at ratio 0 at the top and at
    // ratio 1 below it. Each instance is drawn and hit as its own ratio gives it.
    auto box = [](int32_t w) {
        return std::vector<swf::ShapeRecord>{swf::ShapeRecord::Style(std::nullopt, 1, std::nullopt),
                                             swf::ShapeRecord::Move(0, 0), swf::ShapeRecord::Line(w, 0),
                                             swf::ShapeRecord::Line(0, 1000), swf::ShapeRecord::Line(-w, 0),
                                             swf::ShapeRecord::Line(0, -1000)};
    };
    swf::MorphShapeTag m;
    m.id = 1;
    // Start and end share a 1000-twip height. Only the width grows, from 1000 to 3000 twips, that
    // is from 50 to 150 pixels.
    m.startBounds = m.startEdgeBounds = {0, 1000, 0, 1000};
    m.endBounds = m.endEdgeBounds = {0, 3000, 0, 1000};
    swf::MorphFillStyle fill;
    fill.startColor = {255, 0, 0, 255};
    fill.endColor = {0, 0, 255, 255};
    m.fills = {fill};
    m.startEdges = box(1000);
    m.endEdges = box(3000);
    swf::PlaceTag narrow = PlaceAt(1, 1, nullptr);
    // Ratio 0 gives the start shape, and 65535 gives the end shape.
    narrow.ratio = 0;
    swf::PlaceTag wide = PlaceAt(2, 1, nullptr);
    wide.ratio = 65535;
    // 2000 twips down places the wide instance at 100..150 pixels, below the narrow one's 0..50.
    wide.matrix = swf::Matrix::Translate(0, 2000);
    ASSERT_TRUE(Play(MovieOf({swf::DefineMorphShape(m), swf::PlaceObject2(narrow, 8), swf::PlaceObject2(wide, 8),
                              swf::ShowFrameTag()})));
    GmvViewFrame frame;
    frame.BufferWidth = frame.Width = 800;
    frame.BufferHeight = frame.Height = 600;
    root->SetViewFrame(frame);
    ASSERT_TRUE(Root()->GetDisplayList().GetCharacterAtDepth(1));
    ASSERT_TRUE(Root()->GetDisplayList().GetCharacterAtDepth(2));
    // The point 100, 25 lies past the narrow square's 50-pixel edge, while 100, 125 falls within
    // the wide one's 0..150.
    struct Case {
        const char* name;
        float x, y;
        bool hit;
    } cases[] = {
        {"inside the square", 25, 25, true},
        {"right of the square", 100, 25, false},
        {"inside the widened one", 100, 125, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(root->TestPoint(c.x, c.y, 1), c.hit);
    }
    AttachRenderer();
    drawing->dev->backend->ClearCalls();
    root->DrawFrame();
    EXPECT_GE(DrawnTriangles(), 4) << "two triangles or more for each instance";
}

}  // namespace
