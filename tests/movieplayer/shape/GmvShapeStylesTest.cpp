// Gradient ramps, radial image sizes, the focal solver, gradient keys, fill interpolation,
// texture matrices, the repeat image set and the image rectangle.
#include "movieplayer/shape/GmvShapeStyles.h"

#include <cmath>
#include <string>
#include <vector>

#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/KernelTestSupport.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvVertexArray.h"
#include "movieplayer/support/NullRenderBackend.h"

namespace {

using ShapeStyles = kerneltest::KernelTest;

// Builds a gradient definition of the given type with one stop per list entry, copied in order;
// the caller holds the returned reference and must Release it.
GmvGradientDef* Gradient(uint8_t type, std::vector<GmvGradientStop> stops, bool linearRgb = false) {
    auto* g = new GmvGradientDef(type, uint16_t(stops.size()), linearRgb);
    for (uint16_t i = 0; i < stops.size(); ++i) g->Stop(i) = stops[i];
    return g;
}

// Takes bits 16 to 23 of a colour, which is the red channel in the 0xAARRGGBB form these tests
// write.
uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }

TEST_F(ShapeStyles, TheRampStartsOneStepEarlyAndRepeatsItsEnds) {
    GmvGradientDef* g = Gradient(0x10, {{0, 0xFF000000}, {255, 0xFFFFFFFF}});
    uint32_t ramp[256];
    // Entry i holds the colour at ratio i + 1. For black to white, entry 0 is 0x01 per channel,
    // entry 127 is 0x80, and entry 254 is already full white. Entry 255 repeats the last colour.
    g->BuildRamp(ramp, 1.0f);
    EXPECT_EQ(ramp[0], 0xFF010101u);
    EXPECT_EQ(ramp[127], 0xFF808080u);
    EXPECT_EQ(ramp[254], 0xFFFFFFFFu);
    EXPECT_EQ(ramp[255], 0xFFFFFFFFu);
    g->Release();

    g = Gradient(0x10, {{100, 0xFF0000FF}, {200, 0xFFFF00FF}});
    g->BuildRamp(ramp, 1.0f);
    // Entries below the first stop's ratio of 100 hold that stop's colour unchanged.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(ramp[i], 0xFF0000FFu) << i;
    EXPECT_EQ(Red(ramp[100]), 2u);  // 255 x 1 / 100, truncated
    // Entry 199 is ratio 200, the second stop itself, and every later entry keeps that colour.
    EXPECT_EQ(ramp[199], 0xFFFF00FFu);
    EXPECT_EQ(ramp[255], 0xFFFF00FFu);
    g->Release();

    // The empty first segment is skipped: entry 0 is already on the way from the second
    // colour to the third.
    g = Gradient(0x10, {{0, 0xFF00FF00}, {0, 0xFF000000}, {255, 0xFFFF0000}});
    g->BuildRamp(ramp, 1.0f);
    EXPECT_EQ(ramp[0], 0xFF010000u);
    EXPECT_EQ(ramp[254], 0xFFFF0000u);
    g->Release();

    // With no stops, every entry comes out opaque black. With a single stop, its colour, alpha
    // included, fills the whole ramp.
    g = Gradient(0x10, {});
    g->BuildRamp(ramp, 1.0f);
    EXPECT_EQ(ramp[17], 0xFF000000u);
    g->Release();
    g = Gradient(0x10, {{30, 0x80123456}});
    g->BuildRamp(ramp, 1.0f);
    EXPECT_EQ(ramp[0], 0x80123456u);
    EXPECT_EQ(ramp[255], 0x80123456u);
    g->Release();
}

TEST_F(ShapeStyles, LinearRgbRampsBlendInExpandedValues) {
    GmvGradientDef* g = Gradient(0x10, {{0, 0x00000000}, {255, 0xFFFFFFFF}}, true);
    // A gradient built with the linear flag reports gamma 2.17, and the ramp builder takes that
    // gamma as its second argument.
    EXPECT_FLOAT_EQ(g->GetGamma(), 2.17f);
    uint32_t ramp[256];
    g->BuildRamp(ramp, g->GetGamma());
    // Entry 127 is w = 128: 65535 x 128 / 255 = 32896 expanded, compressed with 1/2.17.
    const uint32_t expected = uint32_t(std::floor(std::pow(32896.0 / 65535.0, 1.0 / 2.17) * 255.0 + 0.5));
    EXPECT_EQ(Red(ramp[127]), expected);
    // The gamma curve lifts the middle entry above the 128 that a plain blend would give.
    EXPECT_GT(Red(ramp[127]), 128u);
    EXPECT_EQ(ramp[127] >> 24, 128u);  // alpha stays linear
    EXPECT_EQ(ramp[254], 0xFFFFFFFFu);
    g->Release();
}

TEST_F(ShapeStyles, RadialSizesFollowTheSteepestChange) {
    struct Case {
        std::vector<GmvGradientStop> stops;
        bool linearRgb;
        uint8_t type;
        float focal;
        uint32_t size;
    };
    // Each case gives the expected side of the square image. A change across the full 0 to 255
    // range needs 32, a change over 16 ratio units needs 128, and a change over 1 unit needs 256.
    // A flat ramp or a single stop gets 64. The focal values 0.9 and 0.5 give 64 and 32.
    const Case cases[] = {
        {{{0, 0xFF000000}, {255, 0xFFFFFFFF}}, false, 0x12, 0, 32},
        {{{0, 0xFF000000}, {16, 0xFFFFFFFF}}, false, 0x12, 0, 128},
        {{{0, 0xFF000000}, {1, 0xFFFFFFFF}}, false, 0x12, 0, 256},
        {{{0, 0xFF000000}, {255, 0xFF000000}}, false, 0x12, 0, 64},
        {{{0, 0xFF000000}}, false, 0x12, 0, 64},
        {{{0, 0xFF000000}, {64, 0xFFFFFFFF}}, true, 0x12, 0, 64},
        // slope 1 divided by 0.11: index 6
        {{{0, 0xFF000000}, {255, 0xFFFFFFFF}}, false, 0x13, 0.9f, 64},
        {{{0, 0xFF000000}, {255, 0xFFFFFFFF}}, false, 0x13, 0.5f, 32},
    };
    for (const Case& c : cases) {
        GmvGradientDef* g = Gradient(c.type, c.stops, c.linearRgb);
        g->FocalPoint = c.focal;
        EXPECT_EQ(g->GetRadialSize(nullptr), c.size) << c.stops.size() << " " << c.focal;
        g->Release();
    }
    // With Adaptive off, the slope is ignored. This one-unit change, which adaptively needs 256,
    // gets the default of 64, and FixedRadialSize sets the size directly.
    GmvGradientDef* g = Gradient(0x12, {{0, 0xFF000000}, {1, 0xFFFFFFFF}});
    GmvGradientDef::Params fixed;
    fixed.Adaptive = false;
    EXPECT_EQ(g->GetRadialSize(&fixed), 64u);
    fixed.FixedRadialSize = 128;
    EXPECT_EQ(g->GetRadialSize(&fixed), 128u);
    g->Release();
}

TEST_F(ShapeStyles, GradientImagesAreTheRampInMemoryOrder) {
    GmvGradientDef* g = Gradient(0x10, {{0, 0xFFFF0000}, {255, 0xFF0000FF}});
    std::vector<uint32_t> pixels(256 * 256);
    uint32_t w, h;
    // This type yields a 256 x 1 image. Its pixel bytes run R, G, B, A, so entry 0 between red and
    // blue starts with 254 and has blue 1.
    ASSERT_TRUE(g->FillImagePixels(pixels.data(), &w, &h, nullptr));
    EXPECT_EQ(w, 256u);
    EXPECT_EQ(h, 1u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
    EXPECT_EQ(bytes[0], 254);  // R of entry 0, one step from red towards blue
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(bytes[3], 255);
    g->Release();

    // The full ramp gives a 32 x 32 image. Corners and edge rows fall outside the circle and take
    // the last colour, and the centre takes the first.
    g = Gradient(0x12, {{0, 0xFFFFFFFF}, {255, 0xFF000000}});
    ASSERT_TRUE(g->FillImagePixels(pixels.data(), &w, &h, nullptr));
    ASSERT_EQ(w, 32u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(pixels[0], 0xFF000000u);             // the outer ring is the last entry
    EXPECT_EQ(pixels[31 * 32 + 5], 0xFF000000u);
    EXPECT_GT(pixels[16 * 32 + 16] & 0xFF, 200u);  // near the centre: near white
    g->Release();

    g = Gradient(0x13, {{0, 0xFFFFFFFF}, {255, 0xFF000000}});
    g->FocalPoint = 0.5f;
    ASSERT_TRUE(g->FillImagePixels(pixels.data(), &w, &h, nullptr));
    // The focal point sits right of the centre: brighter there than on the left.
    const uint32_t c = w / 2;
    // Samples the middle row halfway between the centre and each side, comparing the low byte of
    // each pixel.
    EXPECT_GT(pixels[c * w + c + c / 2] & 0xFF, pixels[c * w + c - c / 2] & 0xFF);
    g->Release();
}

TEST_F(ShapeStyles, GradientImagesAreThirtyTwoBitCpuImages) {
    GmvGradientDef* g = Gradient(0x12, {{0, 0xFF00FF00}, {255, 0xFF0000FF}});
    // CreateImage returns the same pixels as an Rgba32 image of the computed size, which the
    // caller releases.
    GImage* image = g->CreateImage(nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Format, GImageBase::Format_Rgba32);
    EXPECT_EQ(image->Width, 32u);
    EXPECT_EQ(image->Height, 32u);
    const uint8_t* corner = image->pData;
    EXPECT_EQ(corner[2], 255);  // blue in the third byte: the outer ring is the last colour
    EXPECT_EQ(corner[1], 0);
    image->Release();
    GmvGradientDef* linear = Gradient(0x10, {{0, 0xFF00FF00}});
    image = linear->CreateImage(nullptr, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 256u);
    EXPECT_EQ(image->Height, 1u);
    // Byte 1 of the last of the 256 pixels is green, because the single stop's colour repeats to
    // the end.
    EXPECT_EQ(image->pData[255 * 4 + 1], 255);
    image->Release();
    GmvGradientDef* bad = Gradient(0x20, {{0, 0xFF00FF00}});
    // A type code that is neither of the above yields no image at all.
    EXPECT_EQ(bad->CreateImage(nullptr, nullptr), nullptr);
    g->Release();
    linear->Release();
    bad->Release();
}

TEST_F(ShapeStyles, TheFocalSolverStaysFiniteWithTheFocusOnTheRim) {
    GmvFocalGradient f;
    f.Prepare(10, 10, 0);  // den 0: the focus moves one inwards
    // Prepare pulls the focus from 10 to 9, so Factor stays finite.
    EXPECT_FLOAT_EQ(f.Fx, 9);
    EXPECT_TRUE(std::isfinite(f.Factor));
    GmvFocalGradient centred;
    centred.Prepare(10, 0, 0);
    // With the focus at 0, Ratio returns the distance from the centre: 10 for (10, 0) and 5 for
    // (0, 5).
    EXPECT_NEAR(centred.Ratio(10, 0), 10.0f, 1e-4);
    EXPECT_NEAR(centred.Ratio(0, 5), 5.0f, 1e-4);
}

TEST_F(ShapeStyles, EqualGradientsMakeOneKeyAndAnotherFocalPointAnother) {
    GmvGradientDef* a = Gradient(0x13, {{0, 0xFF112233}, {200, 0xFF445566}});
    GmvGradientDef* b = Gradient(0x13, {{0, 0xFF112233}, {200, 0xFF445566}});
    GmvGradientDef* c = Gradient(0x13, {{0, 0xFF112233}, {200, 0xFF445566}});
    c->FocalPoint = 0.25f;
    // Separately built gradients with equal stops give equal hashes and pass SameKey. Changing
    // only FocalPoint on c is enough to make SameKey fail.
    GmvIndirectRef ka = a->MakeKey(), kb = b->MakeKey(), kc = c->MakeKey();
    EXPECT_EQ(ka.Kind(), 3u);
    EXPECT_EQ(ka.Hash(), kb.Hash());
    EXPECT_TRUE(ka.GetKeyInterface()->SameKey(ka.GetKeyData(), kb));
    EXPECT_FALSE(ka.GetKeyInterface()->SameKey(ka.GetKeyData(), kc));
    a->Release();
    b->Release();
    c->Release();
}

TEST_F(ShapeStyles, FillsInterpolateOverTheRecordsBothGradientsHave) {
    GmvShapeFillStyle a, b, out;
    GMatrix2D m;
    GmvGradientDef* ga = Gradient(0x10, {{0, 0xFF000000}, {100, 0xFF000000}, {255, 0xFFFFFFFF}});
    GmvGradientDef* gb = Gradient(0x10, {{50, 0xFFFFFFFF}, {200, 0xFFFFFFFF}});
    a.SetGradient(0x10, ga, m);
    b.SetGradient(0x10, gb, GMatrix2D(2, 0, 100, 0, 2, 0));
    ga->Release();
    gb->Release();
    // Stops pair up by index: ratios (0 + 50) / 2 = 25 and (100 + 200) / 2 = 150, and black meets
    // white at 0x80. The third stop exists in a alone. The scales 1 and 2 average to 1.5. The
    // translation of 100 pixels is stored as 2000 twips, so halfway is 1000.
    out.Lerp(a, b, 0.5f);
    const GmvGradientDef* g = out.GetGradient();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetCount(), 3u);
    EXPECT_EQ(g->Stop(0).Ratio, 25);
    EXPECT_EQ(g->Stop(1).Ratio, 150);
    EXPECT_EQ(g->Stop(0).Color, 0xFF808080u);
    EXPECT_EQ(g->Stop(2).Ratio, 255);  // only the start fill has it
    EXPECT_EQ(g->Stop(2).Color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(out.Matrix.M[0][0], 1.5f);
    EXPECT_FLOAT_EQ(out.Matrix.M[0][2], 1000.0f);  // translations of SetGradient are in pixels

    GmvShapeFillStyle s1, s2, s;
    s1.Color = 0xFF000000;
    s2.Color = 0xFFFFFFFF;
    // At t = 0.25 each channel moves 255 x 0.25 = 63.75 towards white, which comes out as 0x40.
    s.Lerp(s1, s2, 0.25f);
    EXPECT_EQ(s.Color, 0xFF404040u);
}

TEST_F(ShapeStyles, TextureMatricesMapTheGradientSquareCentre) {
    GmvShapeFillStyle radial, linear;
    GmvGradientDef* g = Gradient(0x12, {{0, 0xFF000000}, {255, 0xFFFFFFFF}});
    radial.SetGradient(0x12, g, GMatrix2D());
    linear.SetGradient(0x10, g, GMatrix2D());
    g->Release();
    GMatrix2D t;
    GPoint<float> p;
    // The radial fill maps the origin to the texture centre (0.5, 0.5) and x = 16384 to u = 1, so
    // the gradient square spans 32768 units.
    radial.GetGradientTextureMatrix(&t, nullptr, 1.0f);
    t.Transform(&p, {0, 0});
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
    t.Transform(&p, {16384, 0});
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    // The fill with the second type maps the origin to u = 0.5 but v = 0.
    linear.GetGradientTextureMatrix(&t, nullptr, 1.0f);
    t.Transform(&p, {0, 0});
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST_F(ShapeStyles, TheRepeatImageSetKeepsEachPointerOnceAndGrows) {
    GmvRepeatImageSet set;
    std::vector<int> objects(40);
    // Every pointer is added twice. Add returns true both times, and the second pass leaves the
    // count at 40.
    for (int round = 0; round < 2; ++round)
        for (int& o : objects) ASSERT_TRUE(set.Add(&o));
    EXPECT_EQ(set.GetCount(), 40u);
    // The capacity stays at least 5/4 of the count, so the set is at most 80% full: 40 entries
    // need 50 slots or more.
    EXPECT_GE(set.GetCapacity() * 4, set.GetCount() * 5);
    for (int& o : objects) EXPECT_TRUE(set.Contains(&o));
    int other = 0;
    EXPECT_FALSE(set.Contains(&other));
}

TEST_F(ShapeStyles, AnImageBecomesOneClippedRectangleOfItsSizeInTwips) {
    for (bool smooth : {true, false}) {
        auto* shape = new GmvPackedShapeWithStyles();
        // 100 x 50 pixels become 2000 x 1000 twips, 20 per pixel. There is one bitmap fill whose
        // type depends on smoothing and whose matrix scales by 20.
        ASSERT_TRUE(shape->SetBitmapRect(nullptr, 100, 50, smooth));
        GRect<float> b;
        shape->GetBounds(&b);
        EXPECT_EQ(b.right, 2000.0f);
        EXPECT_EQ(b.bottom, 1000.0f);
        uint32_t n;
        const GmvShapeFillStyle* f = shape->GetFillStyles(&n);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(f[0].Type, smooth ? 0x41 : 0x43);
        EXPECT_FLOAT_EQ(f[0].Matrix.M[0][0], 20.0f);
        EXPECT_EQ(shape->Flags & 0x15, 0x15);
        EXPECT_FLOAT_EQ(shape->GetStrokeExtent(), 0.0f);
        EXPECT_EQ(shape->Info.RecordCount, 1u);
        EXPECT_EQ(shape->Info.FirstRecord[0] & 1, 1);  // the short form
        // The path data is the shape's own Info, holding a single record in its short form. There
        // is no stroke, so the stroke extent is 0.
        EXPECT_EQ(shape->GetPathData(), &shape->Info);
        const GmvShapeFillStyle* fills = nullptr;
        const GmvShapeLineStyle* lines = nullptr;
        uint32_t nf = 9, nl = 9;
        // The counts start at 9 to show the call overwrites both. Fills is the array GetFillStyles
        // returned, and the line array is null with count 0.
        shape->GetStyleArrays(&fills, &lines, &nf, &nl);
        EXPECT_EQ(fills, f);
        EXPECT_EQ(nf, 1u);
        EXPECT_EQ(lines, nullptr);
        EXPECT_EQ(nl, 0u);
        // ComputeBounds recomputes the same 0 to 2000 span from the record.
        shape->ComputeBounds(&b);
        EXPECT_EQ(b.left, 0.0f);
        EXPECT_EQ(b.right, 2000.0f);
        auto* same = new GmvPackedShapeWithStyles();
        ASSERT_TRUE(same->SetBitmapRect(nullptr, 100, 50, smooth));
        // Two shapes built from the same arguments have equal hashes and compare equal.
        EXPECT_EQ(shape->GetHash(), same->GetHash());
        EXPECT_TRUE(shape->Equals(*same));
        shape->Release();
        same->Release();
    }
}

}  // namespace

namespace {

// Keeps the fill and line calls a style makes; every other call does nothing.
class FillRecorder : public rendertest::NullRenderBackend {
public:
    // Records the count and format, and adds "data slot" only when both pointers are non-null.
    void SetVertexArray(const void* data, int count, int format, void* slot) override {
        calls.push_back("vertices " + std::to_string(count) + " " + std::to_string(format) +
                        (data && slot ? " data slot" : ""));
    }
    void SetLineColor(uint32_t argb) override { calls.push_back("line " + std::to_string(argb)); }
    void SetFillColor(uint32_t argb) override { calls.push_back("fill " + std::to_string(argb)); }
    // Records the wrap and sample modes, the two fields that differ between the bitmap types
    // below.
    void SetFillTexture(const GmvTextureFill* f) override {
        calls.push_back("texture " + std::to_string(f->WrapMode) + " " + std::to_string(f->SampleMode));
    }
    std::vector<std::string> calls;
};

// The recorded list must match exactly. So an Apply without a texture fill records nothing, and a
// solid fill's MakeTextureFill returns false without any call.
TEST_F(ShapeStyles, StylesApplyThemselvesToTheRenderersFillCalls) {
    auto* r = new FillRecorder;
    GmvShapeFillStyle solid;
    solid.Color = 0xFF102030;
    solid.Apply(r, nullptr);
    GmvShapeLineStyle line;
    line.Color = 7;
    line.Apply(r);
    // A bitmap of 64 x 32 pixels at (16, 8) of a 128 x 64 texture, repeating without smoothing.
    GmvShapeFillStyle bitmap;
    bitmap.SetBitmap(GmvShapeFillStyle::Type_RepeatBitmapHard, nullptr, GMatrix2D());
    auto* fakeTexture = reinterpret_cast<GRenderTexture*>(r);  // never called through
    GmvTextureFill fill;
    // Twips are divided by 20, offset and divided by the texture size: 1280 / 20 + 16 = 80 over
    // 128, and 640 / 20 + 8 = 40 over 64.
    ASSERT_TRUE(bitmap.MakeTextureFill(&fill, fakeTexture, 128, 64, 16, 8, nullptr, 1.0f));
    GPoint<float> uv;
    fill.TextureMatrix.Transform(&uv, {20 * 64, 20 * 32});  // the image's far corner in twips
    EXPECT_FLOAT_EQ(uv.x, 80.0f / 128);
    EXPECT_FLOAT_EQ(uv.y, 40.0f / 64);
    // The repeating hard bitmap records wrap mode 0 and sample mode 0, and the clipped one below
    // records 1 and 1.
    bitmap.Apply(r, &fill);
    bitmap.Apply(r, nullptr);  // no image: not drawn textured
    GmvShapeFillStyle clipped;
    clipped.SetBitmap(GmvShapeFillStyle::Type_ClippedBitmap, nullptr, GMatrix2D());
    ASSERT_TRUE(clipped.MakeTextureFill(&fill, fakeTexture, 128, 64, 0, 0, nullptr, 1.0f));
    clipped.Apply(r, &fill);
    EXPECT_FALSE(solid.MakeTextureFill(&fill, fakeTexture, 1, 1, 0, 0, nullptr, 1.0f));
    GmvVertexArray vertices;
    // Init's arguments reach the call as format 3 and count 5, and SendToRenderer passes non-null
    // data together with the slot.
    vertices.Init(nullptr, 3, 5);
    int slot = 0;
    vertices.SendToRenderer(r, &slot);
    EXPECT_EQ(r->calls, (std::vector<std::string>{"fill " + std::to_string(0xFF102030u), "line 7", "texture 0 0",
                                                  "texture 1 1", "vertices 5 3 data slot"}));
    r->Release();
}

}  // namespace
