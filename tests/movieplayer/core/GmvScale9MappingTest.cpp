// Characters below a clip with a scale-9 grid map through the nearest such ancestor: their
// own matrix with those of the ancestors in between, and the grid owner's matrix.
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/ShapeTestSupport.h"
#include "swf/Records.h"

namespace {

using namespace coretest;

class Scale9MappingTest : public MovieCoreTest {
protected:
    // Places character id at depth with the given name and matrix, through a version 8
    // PlaceObject2.
    static swf::Tag Place(uint16_t depth, uint16_t id, const char* name, const swf::Matrix& m) {
        swf::PlaceTag p = PlaceAt(depth, id, name);
        p.matrix = m;
        return swf::PlaceObject2(p, 8);
    }
    // Shape 3 inside "mid" (sprite 10) inside "g" (sprite 11); `grid` gives sprite 11 its grid.
    void PlayNested(bool grid) {
        std::vector<swf::Tag> tags = {
            shapetest::ShapeTag(3, 1, swf::Shape{}, {0, 2000, 0, 1000}),
            swf::DefineSprite(10, {Place(1, 3, nullptr, swf::Matrix::Translate(40, 0)), swf::ShowFrameTag()}),
            swf::DefineSprite(11, {Place(1, 10, "mid", swf::Matrix::Scale(0x20000, 0x10000, 100, 0)),
                                   swf::ShowFrameTag()})};
        // The grid rectangle, 200..1800 by 200..800, lies inside the shape's 0..2000 by 0..1000
        // bounds. Without the grid, no ancestor of the shape has one.
        if (grid) tags.push_back(swf::DefineScalingGrid(11, {200, 1800, 200, 800}));
        // g scales by 3 horizontally (0x30000 in 16.16) and sits at 500, 60. Inside it, mid scales
        // by 2 (0x20000) and sits at 100, 0.
        tags.push_back(Place(1, 11, "g", swf::Matrix::Scale(0x30000, 0x10000, 500, 60)));
        tags.push_back(Script("stop();"));
        tags.push_back(swf::ShowFrameTag());
        ASSERT_TRUE(Play(MovieOf(tags)));
        GmvSprite* mid = Child(Child(Root(), "g"), "mid");
        ASSERT_TRUE(mid);
        shape = mid->GetDisplayList().GetCharacterAtDepth(1);
        ASSERT_TRUE(shape);
    }
    GmvCharacter* shape = nullptr;
};

TEST_F(Scale9MappingTest, TheNearestGridOwnerGivesTheClipMatrixAndTheRestAreAppended) {
    PlayNested(true);
    GmvScale9Mapping* mapping = shape->BuildScale9Mapping(1.0f);
    ASSERT_TRUE(mapping);
    // The expected matrix is the shape's own with mid's appended. g's matrix, that of the grid
    // owner, is left out here and comes back as the clip matrix instead.
    GMatrix2D expected = shape->GetMatrix();
    expected.Append(Child(Child(Root(), "g"), "mid")->GetMatrix());
    const GMatrix2D& m = mapping->GetCharacterMatrix();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.M[r][c], expected.M[r][c]) << r << c;
    EXPECT_FLOAT_EQ(m.GetX(), 180.0f) << "the shape's 40 doubled by mid, plus mid's 100";
    EXPECT_FLOAT_EQ(mapping->GetClipMatrix().M[0][0], 3.0f);
    EXPECT_FLOAT_EQ(mapping->GetClipMatrix().GetX(), 500.0f);
    mapping->Release();
}

TEST_F(Scale9MappingTest, NoAncestorWithAGridGivesNoMapping) {
    PlayNested(false);
    // With no grid on g, BuildScale9Mapping returns null.
    EXPECT_EQ(shape->BuildScale9Mapping(1.0f), nullptr);
}

}  // namespace
