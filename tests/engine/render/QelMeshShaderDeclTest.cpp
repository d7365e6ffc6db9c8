/*
 * Checks the byte sizes of the twenty vertex layouts and the declaration holder's life cycle. With
 * a null device, creation logs the call and a null-device message and builds nothing. Given a
 * recording device it builds every layout with a stride equal to its VertexSize, and a repeat call
 * only logs. The built declarations stay usable across a device reset.
 */
#include <gtest/gtest.h>

#include "engine/render/CapturedLog.h"
#include "engine/render/QelMeshShaderDecl.h"
#include "platform/render/RenderTestDevice.h"

using namespace plat::d3d;

namespace {

TEST(QelMeshShaderDecl, TwentyLayoutsHaveTheirSizes) {
    // Within each group of five, every layout is 8 bytes larger than the one before. The groups
    // start at 32, 36, 52 and 48.
    const uint32_t kSizes[QelMeshShaderDecl::kCount] = {32, 40, 48, 56, 64, 36, 44, 52, 60, 68,
                                                       52, 60, 68, 76, 84, 48, 56, 64, 72, 80};
    for (uint32_t i = 0; i < QelMeshShaderDecl::kCount; ++i) EXPECT_EQ(QelMeshShaderDecl::VertexSize(i), kSizes[i]) << i;
    // An index past the twentieth layout gives size 0.
    EXPECT_EQ(QelMeshShaderDecl::VertexSize(20), 0u);
}

TEST(QelMeshShaderDecl, WaitsForTheDeviceThenCreatesAllOnce) {
    CapturedLog log;
    QelMeshShaderDecl decls;
    decls.CreateShaderDecl(nullptr);
    EXPECT_EQ(log.Count("[QelMeshMgr::CreateShaderDecl]"), 1u);
    EXPECT_EQ(log.Count("[QelMeshMgr::CreateShaderDecl pDevice == NULL ]"), 1u);
    EXPECT_FALSE(decls.Created());
    EXPECT_EQ(decls.Get(0), nullptr);

    RecordingDeviceFixture f;
    decls.CreateShaderDecl(f.device);
    EXPECT_TRUE(decls.Created());
    for (uint32_t i = 0; i < QelMeshShaderDecl::kCount; ++i) {
        ASSERT_NE(decls.Get(i), nullptr) << i;
        EXPECT_EQ(decls.Get(i)->StreamStride(0), QelMeshShaderDecl::VertexSize(i)) << i;
    }
    // Layout 14: colour, tangent, four links.
    const std::vector<VertexElement>& e = decls.Get(14)->Elements();
    // The blend weights are a float4 at offset 52, so the indices start 16 bytes later at 68. 68 +
    // 16 = 84, which is VertexSize(14).
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[5], (VertexElement{0, 52, DECLTYPE_FLOAT4, 0, DECLUSAGE_BLENDWEIGHT, 0}));
    EXPECT_EQ(e[6], (VertexElement{0, 68, DECLTYPE_FLOAT4, 0, DECLUSAGE_BLENDINDICES, 0}));
    // Layout 5 comes from the colour vertex format: the colour sits before the coordinates.
    EXPECT_EQ(decls.Get(5)->Elements()[2], (VertexElement{0, 24, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0}));

    VertexDeclaration* first = decls.Get(3);
    f.backend->ClearCalls();
    decls.CreateShaderDecl(f.device);
    // Each call logs its entry line once, the repeat call included, giving three in all. The
    // null-device message is a different string and is not counted here.
    EXPECT_EQ(log.Count("[QelMeshMgr::CreateShaderDecl]"), 3u);
    EXPECT_TRUE(f.backend->Calls().empty()) << "a second call creates nothing";
    EXPECT_EQ(decls.Get(3), first);

    // The declarations are not pool resources: a reset neither needs nor loses them.
    f.backend->LoseDevice();
    f.backend->AllowReset();
    PresentParameters pp = f.device->Parameters();
    EXPECT_EQ(f.device->Reset(&pp), OK);
    EXPECT_EQ(f.device->SetVertexDeclaration(decls.Get(3)), OK);
    f.device->SetVertexDeclaration(nullptr);
}

}  // namespace
