// The face picks of the vertex-buffer classes through hand-made meshes on the recording
// device: which hit each class keeps, the square's three tests, the frame's failures and
// their log lines, hostile blend indices, and the entity's and scene node's forwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelExportedMesh.h"
#include "engine/mesh/QelMaterialInfo.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelVertexBufferFactory.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;
using namespace plat::d3d;
using Vector3 = plat::d3dx::Vector3;

// One sub-mesh as Make builds it: a 16-bit triangle list and the two-sided flag copied into its
// material record. Make adds them in the order given, and that order matters because the linked
// buffers keep the first hit in sub-mesh order.
struct Sub {
    std::vector<uint16_t> indices;
    bool twoSided = false;
};

// Every entity Make builds gets the owner node and stays in entities, and its mesh data stays in
// data, so both live until TearDown whatever a test asserts.
class MeshPickTest : public MeshFixture {
protected:
    QelSceneNode owner{u"Owner", nullptr};
    // The mesh data is handed to AttachMeshNodeData by raw pointer and kept here, so it outlives
    // the entity that reads it.
    std::vector<std::unique_ptr<QelExportedMesh>> data;
    std::vector<std::unique_ptr<QelMeshEntity>> entities;

    // Entities are cleared before the mesh data they point into, and both before the base
    // fixture's own teardown.
    void TearDown() override {
        entities.clear();
        data.clear();
        MeshFixture::TearDown();
    }

    // An entity over a mesh of these positions (vertex i's stored normal is (i, 0.5, 0)), each
    // vertex linked to bone 0 of a one-bone list when links > 0; kind 0 makes the CPU-skinned
    // buffer.
    QelMeshEntity* Make(const std::vector<Vector3>& positions, uint16_t links, const std::vector<Sub>& subs,
                        int32_t kind = 1) {
        auto mesh = std::make_unique<QelExportedMesh>();
        // No colour and no tangent, so with kind 1 the layout is the plain row for the link count:
        // position, normal, texture coordinates, then weights and blend indices.
        std::unique_ptr<QelVertexBuffer> vb(QelVertexBufferFactory::CreateVB(kind, links, false, false));
        std::vector<float> normals;
        // Vertex i's normal x is i, so a returned normal with x 2 names vertex 2 as its source.
        for (size_t i = 0; i < positions.size(); ++i) normals.insert(normals.end(), {float(i), 0.5f, 0.0f});
        // Each vertex gets one link, weight 1 to bone 0; the lists point into one, which must live
        // until BuildVertices has read them.
        std::vector<QelVertexBoneLink> one(positions.size(), QelVertexBoneLink{1.0f, 0});
        std::vector<QelVertexLinkList> lists(positions.size());
        for (size_t i = 0; i < positions.size(); ++i) lists[i] = {1, &one[i]};
        // With no positions nothing is created or built, which leaves a buffer with no vertices;
        // positions[0] would also be out of range.
        if (!positions.empty()) {
            EXPECT_TRUE(Succeeded(vb->Create(Device().GetDevice(), uint16_t(positions.size()), 0, POOL_MANAGED)));
            // Link lists go only to a kind 1 buffer with links; the CPU-skinned kind and the rigid
            // case get null.
            EXPECT_TRUE(Succeeded(vb->BuildVertices(&positions[0].x, normals.data(), nullptr, nullptr, nullptr,
                                                    links && kind == 1 ? lists.data() : nullptr)));
        }
        mesh->SetVertexBuffer(std::move(vb));
        for (const Sub& s : subs) {
            auto record = std::make_unique<QelMaterialInfo>();
            // The index buffer holds one 16-bit entry per index, so the copy below moves two bytes
            // each.
            EXPECT_TRUE(Succeeded(
                record->CreateIndexBuffer(Device().GetDevice(), uint16_t(s.indices.size()), 0, POOL_MANAGED)));
            void* at = nullptr;
            EXPECT_TRUE(Succeeded(record->m_pIndexBuffer->Lock(0, 0, &at, 0)));
            std::memcpy(at, s.indices.data(), s.indices.size() * 2);
            record->m_pIndexBuffer->Unlock();
            // Three indices per triangle: the six of a floor make 2 primitives.
            record->m_nPrimitiveCount = uint16_t(s.indices.size() / 3);
            record->m_bTwoSided = s.twoSided;
            mesh->AddSubMesh(std::move(record));
        }
        // A one-entry palette whose only bone is 0, matching the links above; the blend-index test
        // relies on this single entry.
        if (links) mesh->palette = {0};
        mesh->linksPerVertex = links;
        mesh->missingTextureOk = 1;
        // The entity joins entities before it is attached, so TearDown frees it even if the attach
        // check fails.
        entities.emplace_back(QelMeshFactory::CreateMeshEntity(0));
        QelMeshEntity* e = entities.back().get();
        e->SetOwner(&owner);
        EXPECT_TRUE(e->AttachMeshNodeData(mesh.get(), true, nullptr));
        data.push_back(std::move(mesh));
        return e;
    }
    // The picks under test are methods of the vertex buffer behind the entity's mesh data.
    QelVertexBuffer* Buffer(QelMeshEntity* e) { return e->GetMeshNodeData()->GetVertexBuffer(); }
    // Overwrites the first blend index of vertex `i` in the buffer.
    void SetBlendIndex(QelMeshEntity* e, uint32_t i, float value) {
        QelVertexBuffer* vb = Buffer(e);
        void* at = nullptr;
        ASSERT_TRUE(Succeeded(vb->GetD3DVertexBuffer()->Lock(0, 0, &at, 0)));
        // The link count comes from the format table, not from the entity, so the offset follows
        // the buffer's own layout.
        const uint32_t links = kQelVertexFormats[vb->GetFormatId()].layout.links;
        // The first blend index sits after 32 bytes of position, normal and texture coordinates
        // and then the weights: with 2 links and stride 48, vertex 0's goes at byte 40.
        std::memcpy(static_cast<uint8_t*>(at) + i * vb->GetStride() + 32 + 4 * links, &value, 4);
        vb->GetD3DVertexBuffer()->Unlock();
    }
};

// Two horizontal squares facing up, at heights 1 (first in index order) and 3, over x and z
// in [0, 4]; vertices 0-3 the low one, 4-7 the high one.
std::vector<Vector3> TwoFloors() {
    // From the ray origin (1, 9, 1) straight down, the high floor is 6 away and the low floor 8,
    // which is how the tests tell which floor a pick kept.
    return {{0, 1, 0}, {0, 1, 4}, {4, 1, 4}, {4, 1, 0}, {0, 3, 0}, {0, 3, 4}, {4, 3, 4}, {4, 3, 0}};
}
// Both triangles are wound so that (p1 - p0) x (p2 - p0) points up: for (0, 1, 2) that is (0, 0,
// 4) x (4, 0, 4) = (0, 16, 0).
const std::vector<uint16_t> kLowFloor = {0, 1, 2, 0, 2, 3};
const std::vector<uint16_t> kHighFloor = {4, 5, 6, 4, 6, 7};


// A null entity, or an entity whose mesh has no sub-meshes, must return false and leave distance,
// point and normal as they were, which the 7s check.
TEST_F(MeshPickTest, ANullEntityOrNoSubMeshesFindNothing) {
    QelMeshEntity* e = Make(TwoFloors(), 0, {});
    float d = 7.0f;
    Vector3 p{7, 7, 7}, n{7, 7, 7};
    Backend()->SetRecording(true);
    EXPECT_FALSE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, nullptr, &d, &p, &n));
    EXPECT_FALSE(Buffer(e)->IntersectSquareToFace({}, {}, {}, {}, {}, nullptr, &d, &p, &n));
    EXPECT_FALSE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, e, &d, &p, &n)) << "no sub-meshes";
    EXPECT_EQ(d, 7.0f);
    EXPECT_EQ(p.x, 7.0f);
}

// For each link count 0 to 4, both floors lie under (1, 9, 1) with the low one first in sub-mesh
// order. The rigid buffer (links 0) compares distances and returns the face's own normal; the
// linked buffers return the first sub-mesh that hits and a stored vertex normal.
TEST_F(MeshPickTest, TheRigidRayKeepsTheNearestAndTheSkinnedRayTheFirst) {
    for (uint16_t links : {0, 1, 2, 3, 4}) {
        QelMeshEntity* e = Make(TwoFloors(), links, {{kLowFloor}, {kHighFloor}});
        float d = 0.0f;
        Vector3 p{}, n{};
        ASSERT_TRUE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, e, &d, &p, &n)) << links;
        if (links == 0) {
            EXPECT_FLOAT_EQ(d, 6.0f) << "the nearer, higher floor";
            EXPECT_FLOAT_EQ(p.y, 3.0f);
            EXPECT_FLOAT_EQ(n.y, 1.0f) << "the face normal";
        } else {
            EXPECT_FLOAT_EQ(d, 8.0f) << "the first floor in sub-mesh order: " << links;
            EXPECT_FLOAT_EQ(p.y, 1.0f);
            // The stored normal of the face's third vertex (vertex 2 of face 0,1,2).
            EXPECT_FLOAT_EQ(n.x, 2.0f) << links;
            EXPECT_FLOAT_EQ(n.y, 0.5f);
        }
    }
}

// Rays from (1, -5, 1) going up reach the low floor's back. The one-sided floor must be missed and
// the two-sided one hit 6 away, for the rigid buffer and for a 2-link one.
TEST_F(MeshPickTest, ATwoSidedFaceIsHitFromBehind) {
    for (uint16_t links : {0, 2}) {
        QelMeshEntity* one = Make(TwoFloors(), links, {{kLowFloor, false}});
        QelMeshEntity* two = Make(TwoFloors(), links, {{kLowFloor, true}});
        float d = 0.0f;
        Vector3 p{}, n{};
        EXPECT_FALSE(Buffer(one)->IntersectRayToFace({1, -5, 1}, {0, 1, 0}, one, &d, &p, &n)) << links;
        ASSERT_TRUE(Buffer(two)->IntersectRayToFace({1, -5, 1}, {0, 1, 0}, two, &d, &p, &n)) << links;
        EXPECT_FLOAT_EQ(d, 6.0f);
        if (links == 0) {
            EXPECT_FLOAT_EQ(n.y, 1.0f) << "the face normal points away from the origin";
        } else {
            EXPECT_FLOAT_EQ(n.x, 2.0f) << "the stored normal";
        }
        // A direction of length 2: both sides measure the distance to the hit point.
        ASSERT_TRUE(Buffer(two)->IntersectRayToFace({1, -5, 1}, {0, 2, 0}, two, &d, &p, &n));
        if (links == 0) {
            // A direction of length 2 still gives 6, so the rigid distance is in world units, not
            // in multiples of the direction, which would give 3.
            EXPECT_FLOAT_EQ(d, 6.0f);
        }
    }
}

// Each square has c1 and c3 on its bottom edge and c2 and c4 twenty units straight above them, and
// sweeps along the direction. A cut through a face keeps its highest point, and a face below the
// square is found by a downward ray from c4.
TEST_F(MeshPickTest, TheSquareKeepsTheHighestCutAndTheFaceUnderTheFourthCorner) {
    // A wall at x = 2 facing -x (toward the movement's start), 0 to 2 high, and the floor at 1.
    const std::vector<Vector3> wall = {{2, 0, 0}, {2, 2, 0}, {2, 2, 4}, {2, 0, 4}};
    struct Case {
        const char* what;
        std::vector<Vector3> positions;
        std::vector<uint16_t> indices;
        bool twoSided;
        Vector3 c1, c3, direction;
        bool hit;
        float height, distance;
    };
    const std::vector<uint16_t> wallFaces = {0, 2, 1, 0, 3, 2};
    const std::vector<uint16_t> wallBack = {0, 1, 2, 0, 2, 3};
    // First case traced: c4 is (1, 21.5, 1), its downward ray meets the low floor at (1, 1, 1),
    // and the distance from c1 (-4, 1.5, 1) is the length of (5, -0.5, 0), sqrt(25.25). The wall
    // squares span x 0 to 3 from y 0.5 up, so they cut the wall at x = 2 up to its top, y 2. In
    // the last case the square spans only x 1.5 to 2 above y 5 and cuts nothing, and c4's downward
    // ray runs inside the wall's plane.
    const Case cases[] = {
        {"the face under c4, measured from c1", TwoFloors(), kLowFloor, false, {-4, 1.5f, 1}, {1, 1.5f, 1}, {1, 0, 0},
         true, 1.0f, std::sqrt(25.0f + 0.25f)},
        {"a wall cut, its top", wall, wallFaces, false, {0, 0.5f, 1}, {3, 0.5f, 1}, {1, 0, 0}, true, 2.0f, 0.0f},
        {"a wall met from behind", wall, wallBack, false, {0, 0.5f, 1}, {3, 0.5f, 1}, {1, 0, 0}, false, 0, 0},
        {"a two-sided wall met from behind", wall, wallBack, true, {0, 0.5f, 1}, {3, 0.5f, 1}, {1, 0, 0}, true, 2.0f,
         0.0f},
        {"a vertical face under c4 never counts for the ray", wall, wallFaces, false, {1.5f, 5, 1}, {2, 5, 1},
         {1, 0, 0}, false, 0, 0},
    };
    // The same cases for the rigid buffer and for the 1- and 4-link ones.
    for (uint16_t links : {0, 1, 4}) {
        for (const Case& c : cases) {
            QelMeshEntity* e = Make(c.positions, links, {{c.indices, c.twoSided}});
            const Vector3 c2{c.c1.x, c.c1.y + 20, c.c1.z}, c4{c.c3.x, c.c3.y + 20, c.c3.z};
            float d = -1.0f;
            Vector3 p{}, n{};
            const bool hit = Buffer(e)->IntersectSquareToFace(c.c1, c2, c.c3, c4, c.direction, e, &d, &p, &n);
            EXPECT_EQ(hit, c.hit) << c.what << " links " << links;
            // A disagreement on hit is already reported; the values are compared only when both
            // say hit.
            if (!hit || !c.hit) continue;
            EXPECT_FLOAT_EQ(p.y, c.height) << c.what;
            // A distance of 0 in the table marks a case whose distance is not checked.
            if (c.distance > 0.0f) {
                EXPECT_NEAR(d, c.distance, 1e-4f) << c.what;
            }
        }
    }
}

// The square spans x 0 to 4 from y 0.5 up, so it cuts the wall at x 1 up to y 1 and the wall at x
// 3 up to y 2; the higher cut is kept although its wall is farther along the movement, and its
// normal is the face's, -x.
TEST_F(MeshPickTest, TheHigherCutWinsOverTheNearer) {
    // Two walls facing -x: a low one near the start, a higher one farther on.
    const std::vector<Vector3> walls = {{1, 0, 0}, {1, 1, 0}, {1, 1, 4}, {1, 0, 4},
                                        {3, 0, 0}, {3, 2, 0}, {3, 2, 4}, {3, 0, 4}};
    QelMeshEntity* e = Make(walls, 0, {{{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}}});
    float d = 0.0f;
    Vector3 p{}, n{};
    ASSERT_TRUE(Buffer(e)->IntersectSquareToFace({0, 0.5f, 1}, {0, 20.5f, 1}, {4, 0.5f, 1}, {4, 20.5f, 1}, {1, 0, 0},
                                                 e, &d, &p, &n));
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(n.x, -1.0f);
}

// Quad and face both lie in z = 1 and the movement is along +z, so the square's halves give no
// cut, and c4's downward ray along -y at z = 1 lies in the plane too; the point must stay at 99.
TEST_F(MeshPickTest, ACoplanarQuadHalfGivesNoPointButTheRayStillFindsTheFace) {
    // A floor in the plane z = 1, the quad lying in that plane too.
    const std::vector<Vector3> upright = {{0, 0, 1}, {4, 0, 1}, {4, 4, 1}, {0, 4, 1}};
    QelMeshEntity* e = Make(upright, 0, {{{0, 2, 1, 0, 3, 2}}});
    float d = 0.0f;
    Vector3 p{99, 99, 99}, n{};
    EXPECT_FALSE(Buffer(e)->IntersectSquareToFace({1, 1, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1}, {0, 0, 1}, e, &d, &p, &n));
    EXPECT_EQ(p.x, 99.0f) << "no point from a stale or zero segment";
    // A face lying under c4 answers through the downward ray.
    QelMeshEntity* floor = Make(TwoFloors(), 0, {{kLowFloor}});
    ASSERT_TRUE(Buffer(floor)->IntersectSquareToFace({1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {0, 0, 1}, floor, &d,
                                                     &p, &n));
    EXPECT_FLOAT_EQ(p.y, 1.0f);
}

// The high floor comes first here, so under the 4-link buffer's first-hit rule the y of the answer
// shows which sub-mesh was tested. Each QueueCallResult sets the result of a device call of that
// name, and Logged counts the log lines carrying the given text, which the test pins exactly.
TEST_F(MeshPickTest, FailedLocksAreLoggedWithTheirPrefixes) {
    QelMeshEntity* e = Make(TwoFloors(), 4, {{kHighFloor}, {kLowFloor}});
    float d = 0.0f;
    Vector3 p{}, n{};
    // The first sub-mesh's indices refused: the second still answers.
    Backend()->QueueCallResult("Lock(ib)", ERR_INVALIDCALL);
    // The high floor's index lock is refused, so the low floor at y 1 answers.
    ASSERT_TRUE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, e, &d, &p, &n));
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_EQ(Logged("[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Index Buffer Lock ("), 1u);
    // A failed final unlock still answers the hit.
    Backend()->QueueCallResult("Unlock(vb)", ERR_INVALIDCALL);
    // The pick itself succeeded, so a refused vertex-buffer unlock is logged but the hit stands.
    EXPECT_TRUE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, e, &d, &p, &n));
    EXPECT_EQ(Logged("[Qel4LinkVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock ("), 1u);
    // The square's misspelt prefix, and its index unlock's own.
    Backend()->QueueCallResult("Unlock(ib)", ERR_INVALIDCALL);
    EXPECT_TRUE(Buffer(e)->IntersectSquareToFace({1, 9, 1}, {1, 29, 1}, {2, 9, 1}, {2, 29, 1}, {1, 0, 0}, e, &d, &p,
                                                 &n));
    EXPECT_EQ(Logged("[Qel4LinkVertexBuffer::IntersectSquareToFace] Fail Index Buffer Unlock ("), 1u);
    Backend()->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
    // Without the vertex buffer no face can be read, so the square returns false.
    EXPECT_FALSE(Buffer(e)->IntersectSquareToFace({1, 9, 1}, {1, 29, 1}, {2, 9, 1}, {2, 29, 1}, {1, 0, 0}, e, &d, &p,
                                                  &n));
    EXPECT_EQ(Logged("[Qel4LinkVertexBuffer::IntersectSquareToFacee] Fail Vertex Buffer Lock ("), 1u);
    // The rigid class's own spellings.
    QelMeshEntity* rigid = Make(TwoFloors(), 0, {{kLowFloor}});
    Backend()->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
    EXPECT_FALSE(Buffer(rigid)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, rigid, &d, &p, &n));
    EXPECT_EQ(Logged("[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Lock("), 1u);
    Backend()->QueueCallResult("Unlock(vb)", ERR_INVALIDCALL);
    EXPECT_TRUE(Buffer(rigid)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, rigid, &d, &p, &n));
    EXPECT_EQ(Logged("[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock"), 1u);
    EXPECT_EQ(Logged("[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer Unlock ("), 0u) << "no code";
    Backend()->QueueCallResult("Unlock(vb)", ERR_INVALIDCALL);
    EXPECT_TRUE(Buffer(rigid)->IntersectSquareToFace({1, 9, 1}, {1, 29, 1}, {2, 9, 1}, {2, 29, 1}, {1, 0, 0}, rigid,
                                                     &d, &p, &n));
    EXPECT_EQ(Logged("[QelRigidVertexBuffer::IntersectRayToFace] Fail Vertex Buffer unlock ("), 1u);
}

// Each value is either a bone other than 0, the palette's only entry, or not a finite number.
// Vertex 0 belongs to both low-floor triangles, so neither is tested, and the high floor, second
// in sub-mesh order, is the hit at y 3.
TEST_F(MeshPickTest, AVertexWithoutATrustedBoneLeavesItsFacesUntested) {
    const float bad[] = {70.0f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float index : bad) {
        QelMeshEntity* e = Make(TwoFloors(), 2, {{kLowFloor}, {kHighFloor}});
        SetBlendIndex(e, 0, index);  // the low floor's shared corner: both its faces
        float d = 0.0f;
        Vector3 p{}, n{};
        ASSERT_TRUE(Buffer(e)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, e, &d, &p, &n)) << index;
        EXPECT_FLOAT_EQ(p.y, 3.0f) << "only the high floor is tested: " << index;
    }
}

// Kind 0 makes the CPU-skinned buffer. From above, the floor wound to face down is hit 8 away with
// the normal left as it was, and the floor wound up is missed.
TEST_F(MeshPickTest, TheCpuSkinnedBuffersPickTheirOwnWay) {
    // The ray meets (p0, p2, p1) first: the floor wound to face down is the one hit from above.
    QelMeshEntity* down = Make(TwoFloors(), 0, {{{0, 2, 1, 0, 3, 2}}}, 0);
    QelMeshEntity* up = Make(TwoFloors(), 0, {{kLowFloor}}, 0);
    float d = 0.0f;
    Vector3 p{}, n{7, 7, 7};
    ASSERT_TRUE(Buffer(down)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, down, &d, &p, &n));
    EXPECT_FLOAT_EQ(d, 8.0f);
    EXPECT_EQ(n.x, 7.0f) << "no normal";
    EXPECT_FALSE(Buffer(up)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, up, &d, &p, &n));
    // The square's downward ray meets (p0, p2, p1) too; the facing rule, which reads the
    // normal of (p0, p1, p2), then drops it unless the face is two-sided.
    QelMeshEntity* twoSided = Make(TwoFloors(), 0, {{{0, 2, 1, 0, 3, 2}, true}}, 0);
    // The square spans x 1 to 2 from y 5 up, above the floor, so only c4's downward ray from (2,
    // 25, 1) can meet it, at y 1.
    EXPECT_FALSE(Buffer(down)->IntersectSquareToFace({1, 5, 1}, {1, 25, 1}, {2, 5, 1}, {2, 25, 1}, {1, 0, 0}, down,
                                                     &d, &p, &n));
    EXPECT_TRUE(Buffer(twoSided)->IntersectSquareToFace({1, 5, 1}, {1, 25, 1}, {2, 5, 1}, {2, 25, 1}, {1, 0, 0},
                                                        twoSided, &d, &p, &n));
    // The flagged mesh data answers at once with the origin and distance 0.
    up->GetMeshNodeData()->creationFlag = 1;
    p = {5, 5, 5};
    d = 5.0f;
    EXPECT_TRUE(Buffer(up)->IntersectRayToFace({1, 9, 1}, {0, -1, 0}, up, &d, &p, &n));
    EXPECT_EQ(d, 0.0f);
    EXPECT_EQ(p.y, 9.0f);
}

// The entity's forwards take their arguments in their own order: IntersectSquare takes an origin
// and direction and returns a point and normal, IntersectRayFaces returns only the distance, and
// IntersectSquareFaces takes the four corners and direction, here those of the first square case
// on the low floor.
TEST_F(MeshPickTest, TheEntityAndSceneNodeForwardThePicks) {
    QelMeshEntity* e = Make(TwoFloors(), 0, {{kLowFloor}});
    float d = 0.0f;
    Vector3 p{}, n{};
    ASSERT_TRUE(e->IntersectSquare({1, 9, 1}, {0, -1, 0}, &p, &n, &d)) << "the ray with its point";
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    d = 0.0f;
    ASSERT_TRUE(e->IntersectRayFaces({1, 9, 1}, {0, -1, 0}, &d));
    EXPECT_FLOAT_EQ(d, 8.0f);
    ASSERT_TRUE(e->IntersectSquareFaces({-4, 1.5f, 1}, {-4, 21.5f, 1}, {1, 1.5f, 1}, {1, 21.5f, 1}, {1, 0, 0}, &p, &n,
                                        &d));
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    // Without vertices, or without mesh data, nothing.
    QelMeshEntity* empty = Make({}, 0, {{kLowFloor}});
    EXPECT_FALSE(empty->IntersectRayFaces({1, 9, 1}, {0, -1, 0}, &d));
    // A fresh entity with no mesh data at all, kept in entities so TearDown frees it.
    entities.emplace_back(QelMeshFactory::CreateMeshEntity(0));
    EXPECT_FALSE(entities.back()->IntersectRayFaces({1, 9, 1}, {0, -1, 0}, &d));

    // The scene node's walks reach an entity of a child.
    QelSceneNode parent(u"Parent", nullptr);
    auto* child = new QelSceneNode(u"Child", nullptr);
    parent.AddChild(child);
    QelMeshEntity* picked = Make(TwoFloors(), 0, {{kHighFloor}});
    // The fixture gives up ownership before the child node gets the entity; its mesh data stays in
    // data.
    entities.back().release();
    child->AttachEntity(picked, false);
    d = 0.0f;
    // The parent has no entity of its own, so the answer comes from the child's high floor, 6
    // below (1, 9, 1).
    ASSERT_TRUE(parent.IntersectRayFaces({1, 9, 1}, {0, -1, 0}, &d));
    EXPECT_FLOAT_EQ(d, 6.0f);
    // The first square case raised by 2, so c4's downward ray from (1, 23.5, 1) meets the high
    // floor at y 3.
    ASSERT_TRUE(parent.IntersectSquareFaces({-4, 3.5f, 1}, {-4, 23.5f, 1}, {1, 3.5f, 1}, {1, 23.5f, 1}, {1, 0, 0}, &p,
                                            &n, &d));
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    ASSERT_TRUE(parent.IntersectSquare({1, 9, 1}, {0, -1, 0}, &p, &n, &d));
    EXPECT_FLOAT_EQ(p.y, 3.0f);
}

}  // namespace
