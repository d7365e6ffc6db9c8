/*
 * Tests of GMatrix2D, a two-row, three-column affine matrix whose constructor takes the first row
 * and then the second, so x' = M[0][0]x + M[0][1]y + M[0][2]. The tests cover inversion, the order
 * in which Prepend and Append apply, validity and the derived scales, fitting three points, and
 * text output.
 */
#include "movieplayer/kernel/GMatrix2D.h"

#include <gtest/gtest.h>

#include <cmath>

#include "KernelTestSupport.h"

namespace {

using kerneltest::KernelTest;

void ExpectMatrix(const GMatrix2D& m, std::initializer_list<float> v) {
    const float* want = v.begin();
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(m.M[i / 3][i % 3], want[i]) << i;
}

TEST(GMatrix2D, InversesOfTheIdentityAndOfASingularMatrix) {
    GMatrix2D m;
    m.SetInverse(GMatrix2D());
    ExpectMatrix(m, {1, 0, 0, 0, 1, 0});
    // A matrix with no scale at all inverts to the identity with its translation negated.
    m.SetInverse(GMatrix2D(0, 0, 5, 0, 0, 7));
    ExpectMatrix(m, {1, 0, -5, 0, 1, -7});
    // a maps (3,5) to (2*3+10, 4*5-8) = (16,12); both its inverse and TransformByInverse must
    // bring that back.
    GMatrix2D a(2, 0, 10, 0, 4, -8);
    m.SetInverse(a);
    GPoint<float> p{3, 5}, q, back;
    a.Transform(&q, p);
    m.Transform(&back, q);
    EXPECT_FLOAT_EQ(back.x, 3);
    EXPECT_FLOAT_EQ(back.y, 5);
    a.TransformByInverse(&back, q);
    EXPECT_FLOAT_EQ(back.x, 3);
}

TEST(GMatrix2D, PrependAppliesTheArgumentFirstAndAppendLast) {
    // rotate maps (x,y) to (-y,x). Prepend applies move first, (1,2) to (101,2) to (-2,101);
    // Append applies it last, (1,2) to (-2,1) to (98,1).
    const GMatrix2D rotate(0, -1, 0, 1, 0, 0);  // 90 degrees
    const GMatrix2D move(1, 0, 100, 0, 1, 0);
    const GPoint<float> p{1, 2};
    GPoint<float> a, b, viaPrepend, viaAppend;
    GMatrix2D m = rotate;
    m.Prepend(move);
    m.Transform(&viaPrepend, p);
    move.Transform(&a, p);
    rotate.Transform(&b, a);
    EXPECT_FLOAT_EQ(viaPrepend.x, b.x);
    EXPECT_FLOAT_EQ(viaPrepend.y, b.y);
    GMatrix2D n = rotate;
    n.Append(move);
    n.Transform(&viaAppend, p);
    rotate.Transform(&a, p);
    move.Transform(&b, a);
    EXPECT_FLOAT_EQ(viaAppend.x, b.x);
    EXPECT_FLOAT_EQ(viaAppend.y, b.y);
    EXPECT_NE(viaPrepend.x, viaAppend.x);
    GPoint<float> v;
    move.TransformVector(&v, p);
    EXPECT_FLOAT_EQ(v.x, 1) << "vectors ignore the translation";
}

TEST(GMatrix2D, ValidityScalesRotationAndBounds) {
    GMatrix2D m;
    EXPECT_TRUE(m.IsValid());
    EXPECT_DOUBLE_EQ(m.GetRotation(), 0);
    m.M[1][2] = NAN;
    EXPECT_FALSE(m.IsValid());
    m.M[1][2] = INFINITY;
    EXPECT_FALSE(m.IsValid());
    const GMatrix2D rotate(0, -1, 0, 1, 0, 0);
    GRect<float> r;
    rotate.EncloseTransform(&r, GRect<float>{0, 0, 100, 50});
    EXPECT_FLOAT_EQ(r.right - r.left, 50);
    EXPECT_FLOAT_EQ(r.bottom - r.top, 100);
    EXPECT_NEAR(rotate.GetRotation(), M_PI / 2, 1e-9);
    // With rows (3,0,0) and (4,-2,0), the x scale is the first column's length, sqrt(9+16)=5, and
    // the y scale is the second column's, 2. The determinant is 3*(-2) - 0*4 = -6, and being
    // negative it flips.
    const GMatrix2D scaled(3, 0, 0, 4, -2, 0);
    EXPECT_DOUBLE_EQ(scaled.GetXScale(), 5);
    EXPECT_DOUBLE_EQ(scaled.GetYScale(), 2);
    EXPECT_FLOAT_EQ(scaled.GetMaxScale(), 5);
    EXPECT_FLOAT_EQ(scaled.GetDeterminant(), -6);
    EXPECT_TRUE(scaled.DoesFlip());
    GMatrix2D lerp;
    // At 0.5 the blend averages entry by entry; for example, translations 0 and 10 give 5.
    lerp.SetLerp(GMatrix2D(), GMatrix2D(3, 2, 10, 0, 1, 20), 0.5f);
    ExpectMatrix(lerp, {2, 1, 5, 0, 1, 10});
    GMatrix2D s1 = scaled, s2;
    s1.Swap(s2);
    ExpectMatrix(s1, {1, 0, 0, 0, 1, 0});
    ExpectMatrix(s2, {3, 0, 0, 4, -2, 0});
}

TEST(GMatrix2D, ThreePointsMapOntoThree) {
    const float source[6] = {1, 1, 3, 1, 1, 4};
    const float dest[6] = {10, 20, 14, 22, 9, 26};
    GMatrix2D m;
    m.MapThreePoints(source, dest);
    for (int i = 0; i < 3; ++i) {
        GPoint<float> q;
        m.Transform(&q, GPoint<float>{source[2 * i], source[2 * i + 1]});
        EXPECT_NEAR(q.x, dest[2 * i], 1e-4) << i;
        EXPECT_NEAR(q.y, dest[2 * i + 1], 1e-4) << i;
    }
    GMatrix2D corners;
    corners.MapRectCorners(0, 0, 10, 10, dest);
    GPoint<float> q;
    corners.Transform(&q, GPoint<float>{10, 10});
    EXPECT_NEAR(q.x, 9, 1e-4);
    EXPECT_NEAR(q.y, 26, 1e-4);
}

TEST_F(KernelTest, MatrixTextShowsTranslationsInPixels) {
    char buffer[512];
    // Translations print divided by 20, so 40 shows as 2.0000 and -60 as -3.0000; the 10-byte
    // buffer holds nine characters and the terminator.
    GMatrix2D(1, 0, 40, 0, 1.5f, -60).Format(buffer);
    EXPECT_STREQ(buffer, "| 1.0000 0.0000 2.0000 |\n| 0.0000 1.5000 -3.0000 |\n");
    char small[10];
    GMatrix2D().Format(small, sizeof small);
    EXPECT_STREQ(small, "| 1.0000 ");
}

}  // namespace
