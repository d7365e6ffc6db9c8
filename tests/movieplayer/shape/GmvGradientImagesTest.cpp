// Gradient images made when a movie is bound: one image for equal gradients, another for a
// different focal point, and the failure of a gradient that has no image.
#include "movieplayer/shape/GmvGradientImages.h"

#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoader.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/shape/ShapeTestSupport.h"

namespace {

using namespace shapetest;

// Fixture that loads movies with an image maker installed, so the gradient fills of loaded shapes
// get images when the movie is bound.
class GradientImages : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        loader->AssignState(State_ImageMaker, Own(new GmvImageMaker(true)).Get());
    }
    // The image a shape's fill names, as the binding resolves it.
    GCountedRef<GmvResource> FillImage(GmvMovieBinding* b, uint32_t shapeId, uint32_t fill) {
        GmvResourceHandle handle;
        // Looks up the shape by its character id in the loaded data; an id without a handle gives
        // an empty reference.
        if (!b->GetDefinition()->GetLoadData()->GetResourceHandle(&handle, shapeId)) return {};
        auto* def = dynamic_cast<GmvShapeDefinition*>(handle.GetResource());
        if (!def) return {};
        uint32_t n = 0;
        const GmvShapeFillStyle* f = def->GetShape()->GetFillStyles(&n);
        // A fill index past the shape's fill count gives an empty reference, and so does an
        // Image.Kind of 0, which marks a fill with no image.
        if (fill >= n || f[fill].Image.Kind == 0) return {};
        // Image.Kind holds the resource index plus one, so for example Kind 1 resolves the
        // binding's resource at index 0.
        return b->ResolveHandle(GmvResourceHandle::FromIndex(f[fill].Image.Kind - 1));
    }
};

// One square shape with two fills: fill 0 is a white-to-black gradient whose focal point the
// caller sets, and fill 1 is a solid colour, which has no image.
swf::Shape GradientShape(int16_t focal) {
    swf::Shape s;
    swf::FillStyle g = swf::FillStyle::Gradient(0x13, swf::Matrix{}, {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 255}}});
    g.focalPoint = focal;
    s.fills = {g, swf::FillStyle::Solid({1, 2, 3, 255})};
    s.records = Square(0, 0, 100, 1);
    return s;
}

TEST_F(GradientImages, EqualGradientsShareOneImageAndAnotherFocalPointMakesAnother) {
    // Shapes 1 and 2 have identical gradients, and shape 3 differs only in its focal point, 64
    // instead of 0.
    Add("g.swf", MovieOf(swf::Signature::FWS, {ShapeTag(1, 3, GradientShape(0)), ShapeTag(2, 3, GradientShape(0)),
                                                                ShapeTag(3, 3, GradientShape(64)), swf::ShowFrameTag()}));
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("g.swf", 3);
    ASSERT_TRUE(b) << log->All();
    GCountedRef<GmvResource> a = FillImage(b.Get(), 1, 0), same = FillImage(b.Get(), 2, 0),
                             other = FillImage(b.Get(), 3, 0);
    ASSERT_TRUE(a && same && other) << log->All();
    // Equal gradients resolve to one shared resource object, so the pointers match, while the
    // changed focal point yields a second image.
    EXPECT_EQ(a.Get(), same.Get());
    EXPECT_NE(a.Get(), other.Get());
    EXPECT_EQ(a->GetResourceTypeCode(), 0x102u);
    // The gradient's resource is a bitmap resource whose holder keeps the image that was made.
    auto* holder = dynamic_cast<GImageHolder*>(static_cast<GmvBitmapResource*>(a.Get())->GetHolder());
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->GetImage());
    EXPECT_EQ(holder->GetImage()->Width, 32u);
    EXPECT_FALSE(FillImage(b.Get(), 1, 1));  // a solid fill has no image
    EXPECT_EQ(log->Count(LogKind_Error), 0u) << log->All();
}

TEST_F(GradientImages, AGradientWithoutAnImageFailsWithItsMessage) {
    auto* g = new GmvGradientDef(0x11, 2, false);  // no image for this type
    // Making the image directly for a type without one returns null; the test then releases the
    // def it created.
    EXPECT_EQ(Gmv_CreateGradientImage(g, nullptr, nullptr, nullptr), nullptr);
    g->Release();
    Add("s.swf", MovieOf(swf::Signature::FWS, {ShapeTag(1, 3, GradientShape(0)), swf::ShowFrameTag()}));
    // Without an image maker the load still succeeds, but fill 0 gets no image and the failure is
    // logged as an error.
    loader->AssignState(State_ImageMaker, nullptr);
    GCountedRef<GmvMovieBinding> b = loader->LoadMovie("s.swf", 3);
    ASSERT_TRUE(b) << log->All();
    EXPECT_FALSE(FillImage(b.Get(), 1, 0));
    EXPECT_TRUE(log->Has(LogKind_Error, "Error: Failed to create gradient\n")) << log->All();
}

}  // namespace
