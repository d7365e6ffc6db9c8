/*
 * Tests for CCoordSys, which maps vectors between the standard frame and four numbered coordinate
 * systems. It also names each system's out, right and up axes, rotates matrices and boxes about
 * the up axis, and holds one process-wide current system chosen with SetCoordSys. kSystems tables
 * each system by id, and FourSystemsAsTabled checks every accessor against it. The rotation tests
 * depend on whichever system is current.
 */
#include "vegetation/coords/CCoordSys.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vegetation/VegetationTest.h"

namespace {

using Dendra::CCoordSys;
using Dendra::CVec3;
using vegtest::VegetationTest;

// Each component field equals the dot product of (1, 2, 3) with the matching axis; for id 1, out
// (0, 0, -1) gives -3.
struct SystemCase {
    int id;
    const char* name;
    bool leftHanded, yUp;
    CVec3 toStd, fromStd;  // images of (1, 2, 3)
    CVec3 out, right, up;
    float outC, rightC, upC;  // components of (1, 2, 3)
};

const SystemCase kSystems[] = {
    {0, "Right-handed, Z up", false, false, {1, 2, 3}, {1, 2, 3}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 2, 1, 3},
    {1, "Right-handed, Y up", false, true, {1, -3, 2}, {1, 3, -2}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, -3, 1, 2},
    {2, "Left-handed, Z up", true, false, {1, -2, 3}, {1, -2, 3}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, -2, 1, 3},
    {3, "Left-handed, Y up", true, true, {1, 3, 2}, {1, 3, 2}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 3, 1, 2},
};

TEST_F(VegetationTest, FourSystemsAsTabled) {
    for (const SystemCase& c : kSystems) {
        const CCoordSys* s = CCoordSys::GetCoordSysObject(c.id);
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_STREQ(s->GetName(), c.name);
        EXPECT_EQ(s->IsLeftHanded(), c.leftHanded) << c.id;
        EXPECT_EQ(s->IsYAxisUp(), c.yUp) << c.id;
        EXPECT_EQ(s->ToStandard(CVec3(1, 2, 3)), c.toStd) << c.id;
        EXPECT_EQ(s->FromStandard(CVec3(1, 2, 3)), c.fromStd) << c.id;
        EXPECT_EQ(s->OutAxis(), c.out) << c.id;
        EXPECT_EQ(s->RightAxis(), c.right) << c.id;
        EXPECT_EQ(s->UpAxis(), c.up) << c.id;
        EXPECT_EQ(s->OutComponent(1, 2, 3), c.outC) << c.id;
        EXPECT_EQ(s->RightComponent(1, 2, 3), c.rightC) << c.id;
        EXPECT_EQ(s->UpComponent(1, 2, 3), c.upC) << c.id;
        const CVec3 p(4.5f, -7.25f, 9.0f);
        // The two mappings must invert each other exactly, so the test compares with EXPECT_EQ and
        // no tolerance.
        EXPECT_EQ(s->FromStandard(s->ToStandard(p)), p) << "round trip " << c.id;
        EXPECT_EQ(s->ToStandard(s->FromStandard(p)), p) << "round trip " << c.id;
    }
}

TEST_F(VegetationTest, CurrentSystemAfterSettingThree) {
    // The test expects the default system at its start, even though other tests change it; the
    // fixture is expected to restore it between tests.
    EXPECT_TRUE(CCoordSys::IsDefaultCoordSys());
    ASSERT_TRUE(CCoordSys::SetCoordSys(3));
    const CCoordSys& s = CCoordSys::Current();
    EXPECT_TRUE(s.IsLeftHanded());
    EXPECT_TRUE(s.IsYAxisUp());
    EXPECT_EQ(s.UpAxis(), CVec3(0, 1, 0));
    EXPECT_EQ(s.UpComponent(1, 2, 3), 2.0f);
    EXPECT_EQ(s.OutComponent(1, 2, 3), 3.0f);
    EXPECT_FALSE(CCoordSys::IsDefaultCoordSys());
    EXPECT_EQ(CCoordSys::GetCoordSys(), 3);
}

TEST_F(VegetationTest, InvalidIdsAreRefused) {
    CCoordSys::SetCoordSys(2);
    // All three ids fall outside 0..3, and each refusal must leave system 2 current.
    for (int id : {4, 7, -1}) {
        EXPECT_FALSE(CCoordSys::SetCoordSys(id)) << id;
        EXPECT_EQ(CCoordSys::GetCoordSys(), 2);
        EXPECT_EQ(&CCoordSys::Current(), CCoordSys::GetCoordSysObject(2));
        EXPECT_EQ(CCoordSys::GetCoordSysObject(id), nullptr);
    }
    EXPECT_EQ(Errors().size(), 3u);
    // The error list is newest first, so index 2 holds the oldest message, the one for id 4.
    EXPECT_EQ(Errors()[2], "CCoordSys::SetCoordSys, invalid coordinate system id 4; keeping 2");
}

TEST_F(VegetationTest, QuarterTurnAboutUp) {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    CCoordSys::Current().RotateUpAxis3(m, 1.5707964f);
    // A quarter turn about z in system 0 sends x to y and y to -x, so the first row becomes (0, 1,
    // 0) and the second (-1, 0, 0).
    const float expected[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], expected[i], 1e-7) << i;
    // In front: R x M, so a second rotation composes.
    float m4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    CCoordSys::GetCoordSysObject(3)->RotateUpAxis(m4, 1.5707964f);
    EXPECT_NEAR(m4[0], 0.0f, 1e-7);
    EXPECT_NEAR(m4[2], -1.0f, 1e-7);
    EXPECT_NEAR(m4[8], 1.0f, 1e-7);
    // The rotation multiplies from the front, so the translation row 12..14 is left as it was.
    EXPECT_EQ(m4[12], 5.0f);
}

TEST_F(VegetationTest, BoxAboutUpInSystemZero) {
    // Boxes are laid out as min x, y, z followed by max x, y, z.
    float box[6] = {-1, -2, 0, 1, 2, 5};
    CCoordSys::RotateExtentsAboutUp(box, 1.5707964f);
    // A quarter turn about z swaps the x and y extents: x in [-1, 1] and y in [-2, 2] become [-2,
    // 2] and [-1, 1], while z stays at [0, 5].
    const float expected[6] = {-2, -1, 0, 2, 1, 5};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(box[i], expected[i], 1e-6) << i;
}

// The box of a rotated box must hold all eight rotated corners.
TEST_F(VegetationTest, BoxAboutUpHoldsEveryCornerInEachSystem) {
    for (int id = 0; id < 4; ++id) {
        CCoordSys::SetCoordSys(id);
        for (float angle : {0.3f, 1.1f, 2.5f, -0.7f, 4.0f}) {
            const float box[6] = {-1, -2, -3, 4, 5, 6};
            float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            CCoordSys::Current().RotateUpAxis3(r, angle);
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            for (int k = 0; k < 8; ++k) {
                // Bits 0, 1 and 2 of k pick the min or max on x, y and z, which lists all eight
                // corners once each.
                const float c[3] = {box[(k & 1) ? 3 : 0], box[(k & 2) ? 4 : 1], box[(k & 4) ? 5 : 2]};
                for (int i = 0; i < 3; ++i) {
                    // Each corner is multiplied as a column vector by the rows of r, and the
                    // running lo and hi keep the tight bounds.
                    const float v = r[i * 3] * c[0] + r[i * 3 + 1] * c[1] + r[i * 3 + 2] * c[2];
                    lo[i] = std::min(lo[i], v);
                    hi[i] = std::max(hi[i], v);
                }
            }
            float got[6] = {-1, -2, -3, 4, 5, 6};
            CCoordSys::RotateExtentsAboutUp(got, angle);
            for (int i = 0; i < 3; ++i) {
                // EXPECT_FLOAT_EQ requires the tight box within a few ulps, not merely some box
                // that contains the corners.
                EXPECT_FLOAT_EQ(got[i], lo[i]) << "system " << id << " angle " << angle << " axis " << i;
                EXPECT_FLOAT_EQ(got[3 + i], hi[i]) << "system " << id << " angle " << angle << " axis " << i;
            }
        }
    }
}

}  // namespace
