// The mesh reader on files made by modeltool's mesh writer: the sample meshes, the chunk
// rules on damaged structure, the names, links, pools and the checks that keep a hostile file
// from reaching past its vertices; and seeded runs over truncated and bit-flipped files whose
// every loaded result is then attached, boxed, skinned on the CPU and queued.
#include <gtest/gtest.h>

#include <random>

#include "engine/anim/QelSkeletonInst.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;
using namespace plat::d3d;

// Adds nothing to MeshFixture; the tests use its helpers Read, ReadMesh, WriteFile, Logged,
// LogLines and Backend, and its log and meshes members.
class MeshDataTest : public MeshFixture {};

// The node is taken by value, so FitBox sets the box on this copy before it is moved in, and the
// caller's node is left unchanged.
modelw::Mesh OneNode(modelw::MeshNode node) {
    modelw::Mesh m;
    modelw::FitBox(node);
    m.nodes.push_back(std::move(node));
    return m;
}

// Builds a unit right triangle in the z = 0 plane: vertices at the origin, x = 1 and y = 1, all
// normals +z, and one sub-mesh drawing indices 0, 1, 2 with "checker.tga" as its diffuse. Tests
// change fields on it before wrapping it with OneNode.
modelw::MeshNode Triangle(const std::u16string& name = u"tri") {
    modelw::MeshNode n;
    n.name = name;
    n.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    n.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    n.texCoords = {0, 0, 1, 0, 0, 1};
    modelw::MeshSubMesh sub;
    sub.indices = {0, 1, 2};
    sub.diffuse = u"checker.tga";
    n.subMeshes.push_back(sub);
    return n;
}

// The offset of the first chunk of the tag in a file's bytes.
size_t FindTag(const std::vector<uint8_t>& bytes, uint32_t tag) {
    // Tries every byte offset, not just multiples of four. memcpy reads the four bytes in host
    // byte order without an unaligned load, and i + 4 <= size keeps each read inside the vector.
    // For example, bytes {AA, t0, t1, t2, t3} return 1. A vector shorter than four bytes returns
    // npos.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + i, 4);
        if (v == tag) return i;
    }
    // string::npos stands for "not found" here, and the callers compare against it.
    return std::string::npos;
}

// Writes in host byte order, matching FindTag. The caller must make sure at + 4 is within the
// vector's size.
void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }


// files[0] is the sample cube. Its node name comes back as "cube@cube", with the same "title@"
// prefix as the "model@plain" parent further down.
TEST_F(MeshDataTest, TheSampleCubeLoadsReadyToDraw) {
    const auto files = modelw::SampleMeshFiles();
    QelRscHandle<QelMeshData> cube = Read(files[0].second, u"cube.mmf");
    ASSERT_TRUE(cube->IsLoaded());
    ASSERT_EQ(cube->GetMeshCount(), 1u);
    const QelExportedMesh* node = cube->GetMesh(0);
    // An index past the mesh count gives nullptr rather than an error.
    EXPECT_EQ(cube->GetMesh(1), nullptr);
    EXPECT_EQ(Utf8(node->name), "cube@cube");
    ASSERT_NE(node->GetVertexBuffer(), nullptr);
    EXPECT_EQ(node->GetVertexBuffer()->GetKind(), 3);
    // 24 vertices and 36 indices (12 triangles) for the cube.
    EXPECT_EQ(node->GetVertexBuffer()->GetVertexCount(), 24);
    ASSERT_EQ(node->subMeshes.size(), 1u);
    const QelMaterialInfo& sub = *node->subMeshes[0];
    EXPECT_EQ(sub.GetTriangleCount(), 12);
    EXPECT_EQ(sub.m_nIndexCount, 36);
    EXPECT_EQ(IndexBytes(sub.m_pIndexBuffer).size(), 36u);
    // "maps\checker.tga": its title with ".dds", and the five derived names.
    const char* names[9] = {"checker.dds", "", "checker_s.dds", "", "checker_un.dds", "checker_en.dds", "checker_x.dds",
                            "", "checker_r.dds"};
    // Checks all nine name slots in order. Streaming i names the slot when one fails.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Utf8(sub.GetName(QelMaterialInfo::Name(i))), names[i]) << i;
    EXPECT_TRUE(cube->HasFileBox());
    EXPECT_FLOAT_EQ(cube->GetFileBoxMax().x, 1.0f);
    QelOBB box;
    EXPECT_TRUE(cube->FindNamedBox(0, &box));
    // Box 0 exists in the sample and box 7 does not.
    EXPECT_FALSE(cube->FindNamedBox(7, &box));
    EXPECT_FLOAT_EQ(node->aabb.GetMin().y, -1.0f);
}

// A bad magic or version never stops the load: each case still yields one mesh. A header without
// the two fields logs nothing, and wrong values log one line each.
TEST_F(MeshDataTest, TheFileHeaderOnlyLogs) {
    struct Case {
        const char* what;
        bool writeMagic;
        uint32_t magic, version;
        size_t magicLines, versionLines;
    } cases[] = {
        {"without magic and version", false, 0, 0, 0, 0},
        {"right values", true, 0x19760601, 0x20051225, 0, 0},
        {"wrong values", true, 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case so Logged counts only this case's lines.
        log.Reset();
        modelw::Mesh m = OneNode(Triangle());
        m.writeMagic = c.writeMagic;
        m.magic = c.magic;
        m.version = c.version;
        QelRscHandle<QelMeshData> mesh = ReadMesh(m);
        EXPECT_EQ(mesh->GetMeshCount(), 1u);
        EXPECT_EQ(Logged("[QelMeshData::ReadMagic] different file unique number"), c.magicLines);
        EXPECT_EQ(Logged("[QelMeshData::ReadVersion] different file version"), c.versionLines);
    }
}

TEST_F(MeshDataTest, ChunkStructureRules) {
    // Unknown tags at every level change nothing.
    modelw::Mesh plain = OneNode(Triangle());
    // flag1 on the sub-mesh is expected to come back as m_bTwoSided.
    plain.nodes[0].subMeshes[0].flag1 = 1;
    // A position-only mesh under id 1, which GetSimpleMeshes(1) finds again.
    plain.simple.push_back({1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 0, 1}});
    modelw::Mesh noisy = plain;
    noisy.unknownChunks = true;
    QelRscHandle<QelMeshData> a = ReadMesh(plain), b = ReadMesh(noisy);
    EXPECT_EQ(b->GetMeshCount(), a->GetMeshCount());
    EXPECT_EQ(b->GetSimpleMeshes(1).size(), 1u);
    // The unknown chunks must leave the vertex bytes identical, not just the counts.
    EXPECT_EQ(BufferBytes(b->GetMesh(0)->GetVertexBuffer()->GetD3DVertexBuffer()),
              BufferBytes(a->GetMesh(0)->GetVertexBuffer()->GetD3DVertexBuffer()));
    EXPECT_EQ(b->GetMesh(0)->subMeshes[0]->m_bTwoSided, 1);

    // A top-level chunk of size 0 fails the load.
    std::vector<uint8_t> bytes = modelw::WriteMesh(plain);
    std::vector<uint8_t> zero = bytes;
    // An 8-byte chunk header, tag then size. The tag is one the reader does not know, and the size
    // is zero. Inserted at the front, it becomes the first top-level chunk.
    const uint8_t empty[8] = {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0};
    zero.insert(zero.begin(), empty, empty + 8);
    bool loaded = true;
    Read(zero, u"zero.mmf", &loaded);
    EXPECT_FALSE(loaded);

    // A known chunk overrunning its parent (the positions past the vertex chunk) is read
    // from the bytes there and ends its list: the normals after it are missing.
    std::vector<uint8_t> over = bytes;
    // The size field follows the 4-byte tag, so at + 4 is the positions chunk's size. The large
    // value pushes the chunk past the end of its parent vertex chunk.
    const size_t at = FindTag(over, QelMeshData::kTagPositions);
    ASSERT_NE(at, std::string::npos);
    SetU32(over, at + 4, 0x00FFFFFF);
    log.Reset();
    QelRscHandle<QelMeshData> cut = Read(over, u"over.mmf", &loaded);
    EXPECT_TRUE(loaded);
    ASSERT_EQ(cut->GetMeshCount(), 1u);
    const std::vector<uint8_t> vb = BufferBytes(cut->GetMesh(0)->GetVertexBuffer()->GetD3DVertexBuffer());
    // Offset 32 holds the second vertex's x (1 in Triangle). Offset 12 + 8 is the first normal's
    // z, which would be 1 had the normals been read.
    EXPECT_EQ(FloatAt(vb, 32 + 0), 1.0f) << "the second position was read";
    EXPECT_EQ(FloatAt(vb, 12 + 8), 0.0f) << "the normals were not";
    // Prints the whole log if the count is wrong.
    EXPECT_EQ(Logged("no normals, texture coordinates"), 1u) << testing::PrintToString(LogLines());
}

TEST_F(MeshDataTest, NamesParentsGlowAndLinks) {
    modelw::Mesh m;
    // A name holding "glow" in mixed case is expected to move the texture into the glow slot and
    // leave diffuse empty. The drive, folder and ".png" are dropped, so the texture becomes
    // "flame.dds".
    modelw::MeshNode glow = Triangle(u"Fire_gLoW");
    glow.subMeshes[0].diffuse = u"c:\\art\\flame.png";
    modelw::MeshNode plain = Triangle(u"plain");
    // A parent name not found in the file comes back as written.
    plain.parentId = 999;
    plain.parentName = u"Bip01 Head";
    modelw::MeshNode child = Triangle(u"child");
    // This parent names a node in the same file, so it gains the file title prefix: "model@plain".
    child.parentId = 1000;
    child.parentName = u"plain";
    // A name of 300 units is read whole.
    modelw::MeshNode longName = Triangle(std::u16string(300, u'n'));
    m.nodes = {glow, plain, child, longName};
    for (auto& n : m.nodes) modelw::FitBox(n);
    QelRscHandle<QelMeshData> mesh = ReadMesh(m, u"folder\\model.mmf");
    ASSERT_EQ(mesh->GetMeshCount(), 4u);
    const QelMaterialInfo& fire = *mesh->GetMesh(0)->subMeshes[0];
    EXPECT_EQ(Utf8(fire.GetName(QelMaterialInfo::kGlow)), "flame.dds");
    EXPECT_EQ(Utf8(fire.GetName(QelMaterialInfo::kDiffuse)), "");
    EXPECT_EQ(Utf8(fire.GetName(QelMaterialInfo::kSpecular)), "flame_s.dds");
    EXPECT_EQ(fire.m_bGlow, 1);
    const QelMaterialInfo& next = *mesh->GetMesh(1)->subMeshes[0];
    EXPECT_EQ(Utf8(next.GetName(QelMaterialInfo::kDiffuse)), "checker.dds");
    EXPECT_EQ(next.m_bGlow, 0);
    EXPECT_EQ(Utf8(mesh->GetMesh(1)->parentName), "Bip01 Head");
    EXPECT_EQ(Utf8(mesh->GetMesh(2)->parentName), "model@plain");
    EXPECT_EQ(mesh->GetMesh(3)->name.size(), 306u);

    // The heaviest link moves to the front by swaps: (2, .3) (5, .6) (7, .1) -> (5, .6) (2, .3) (7, .1).
    meshes->SetSkinningMode(0);
    modelw::MeshNode linked = Triangle(u"linked");
    linked.linksPerVertex = 3;
    linked.palette = {1, 2, 3, 4, 5, 6, 7, 8};
    // Vertex 0 has three weighted links, vertex 1 has one, and vertex 2 has none, which gives a
    // count of 0.
    linked.links = {{{2, 0.3f}, {5, 0.6f}, {7, 0.1f}}, {{1, 1.0f}}, {}};
    QelRscHandle<QelMeshData> skinned = ReadMesh(OneNode(linked));
    auto* vb = static_cast<QelSimpleVertexBuffer*>(skinned->GetMesh(0)->GetVertexBuffer());
    ASSERT_EQ(vb->GetKind(), 0);
    const QelVertexLinkList& first = vb->GetLinkTable()[0];
    ASSERT_EQ(first.count, 3);
    // Only 0.6 is moved: it swaps with the front entry, so 0.3 lands second and 0.1 stays last.
    const std::pair<uint16_t, float> want[3] = {{5, 0.6f}, {2, 0.3f}, {7, 0.1f}};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(first.links[j].bone, want[j].first);
        EXPECT_FLOAT_EQ(first.links[j].weight, want[j].second);
    }
    EXPECT_EQ(vb->GetLinkTable()[2].count, 0);
    ASSERT_NE(vb->GetDeviceBuffer(), nullptr) << "the skinned output of a CPU-skinned node";
}

// Five position-only meshes under ids 1 to 3. The fourth has an index equal to the vertex count,
// and the fifth has no face normals. Ids 1 and 2 each keep only their first, valid mesh.
TEST_F(MeshDataTest, PositionOnlyMeshes) {
    modelw::Mesh m;
    m.simple.push_back({1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 0, 1}});
    m.simple.push_back({2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 2, 1}, {0, 0, -1}});
    m.simple.push_back({3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 0, 1}});
    m.simple.push_back({1, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}, {0, 0, 1}});  // an index past the vertices
    m.simple.push_back({2, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {}});         // no normals
    QelRscHandle<QelMeshData> mesh = ReadMesh(m);
    EXPECT_EQ(mesh->GetSimpleMeshes(1).size(), 1u);
    EXPECT_EQ(mesh->GetSimpleMeshes(2).size(), 1u);
    EXPECT_TRUE(mesh->HasPositionOnlyMeshes());
    EXPECT_EQ(Logged("[QelMeshData::ReadMeshList] invaild index NFMesh"), 1u);
    EXPECT_EQ(Logged("does not fit its indices or normals; dropped"), 2u);
    const QelSimpleMesh& s = *mesh->GetSimpleMeshes(2)[0];
    EXPECT_EQ(s.m_nFaceCount, 1);
    // Index order is kept as written, so the winding 0, 2, 1 survives together with its -z face
    // normal.
    EXPECT_EQ(s.m_Indices, (std::vector<uint16_t>{0, 2, 1}));
    EXPECT_FLOAT_EQ(s.m_FaceNormals[0].z, -1.0f);
}

// The buffers' usage and pool follow the CPU-access option first, then whether the device is 9Ex.
// Only the 9Ex case keeps a CPU copy of the indices.
TEST_F(MeshDataTest, UsageAndPoolFollowTheOptionAndTheDevice) {
    struct Case {
        const char* what;
        bool cpuAccess, ex;
        uint32_t usage;
        Pool pool;
    } cases[] = {
        {"CPU access", true, false, USAGE_DYNAMIC, POOL_SYSTEMMEM},
        {"9Ex", false, true, USAGE_WRITEONLY, POOL_DEFAULT},
        {"managed", false, false, 0, POOL_MANAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelRender::SetD3DExMirror(c.ex);
        // The handle takes the raw pointer. SetCpuAccess must come before LoadBytes because the
        // load creates the buffers.
        auto* data = new QelMeshData;
        QelRscHandle<QelMeshData> mesh(data);
        data->SetCpuAccess(c.cpuAccess);
        const std::vector<uint8_t> bytes = modelw::WriteMesh(OneNode(Triangle()));
        ASSERT_TRUE(data->LoadBytes(u"t.mmf", bytes.data(), bytes.size()));
        VertexBuffer* vb = mesh->GetMesh(0)->GetVertexBuffer()->GetD3DVertexBuffer();
        IndexBuffer* ib = mesh->GetMesh(0)->subMeshes[0]->m_pIndexBuffer;
        EXPECT_EQ(vb->GetUsage(), c.usage);
        EXPECT_EQ(vb->GetPool(), c.pool);
        EXPECT_EQ(ib->GetUsage(), c.usage);
        EXPECT_EQ(ib->GetPool(), c.pool);
        EXPECT_EQ(mesh->GetMesh(0)->subMeshes[0]->m_pIndexCopy != nullptr, c.ex);
        EXPECT_EQ(IndexBytes(ib), (std::vector<uint16_t>{0, 1, 2}));
    }
    // Restored so later tests see a non-9Ex device.
    QelRender::SetD3DExMirror(false);
}

TEST_F(MeshDataTest, BrokenBuffersAndIndicesAreRefused) {
    // A failed index lock fails the load with one line; the manager hands out nothing.
    WriteFile("tri.mmf", modelw::WriteMesh(OneNode(Triangle())));
    // The queued failure is used up by one lock, which is why the second load below succeeds.
    Backend()->QueueCallResult("Lock(ib)", ERR_INVALIDCALL);
    EXPECT_FALSE(meshes->LoadMesh(u"tri.mmf"));
    EXPECT_EQ(Logged("the index buffer could not be made"), 1u);
    // A failed load is not remembered: the same file loads on the next call.
    EXPECT_TRUE(meshes->LoadMesh(u"tri.mmf")) << "the next load succeeds";

    // A failed vertex fill fails it too.
    log.Reset();
    // Fails the vertex buffer lock instead, so the fill step fails.
    Backend()->QueueCallResult("Lock(vb)", ERR_INVALIDCALL);
    bool loaded = true;
    Read(modelw::WriteMesh(OneNode(Triangle())), u"v.mmf", &loaded);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Logged("the vertex buffer could not be filled"), 1u);

    // An index that reaches the vertex count drops its sub-mesh alone.
    modelw::MeshNode bad = Triangle();
    modelw::MeshSubMesh outside;
    outside.indices = {0, 1, 3};
    bad.subMeshes.push_back(outside);
    QelRscHandle<QelMeshData> mesh = ReadMesh(OneNode(bad));
    EXPECT_EQ(mesh->GetMesh(0)->subMeshes.size(), 1u);
    EXPECT_EQ(Logged("sub-mesh 1 dropped"), 1u);

    // A vertex chunk without normals: read as zeros, one line.
    modelw::MeshNode bare = Triangle();
    bare.normals.clear();
    log.Reset();
    QelRscHandle<QelMeshData> zeros = ReadMesh(OneNode(bare));
    EXPECT_EQ(Logged("no normals, read as zeros"), 1u);
    // Offset 12 is the first vertex's normal x, and it is zero here.
    EXPECT_EQ(FloatAt(BufferBytes(zeros->GetMesh(0)->GetVertexBuffer()->GetD3DVertexBuffer()), 12), 0.0f);
}

TEST_F(MeshDataTest, TheBumpOptionReloadsTheExtendedVertexData) {
    // extra = 1 with four floats per vertex (12 for 3 vertices) and a "fourth" texture. Neither is
    // used until bump is turned on.
    modelw::MeshNode tangent = Triangle();
    tangent.extra = 1;
    tangent.extra4 = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
    tangent.subMeshes[0].fourth = u"tri_n.tga";
    WriteFile("bumpy.mmf", modelw::WriteMesh(OneNode(tangent)));
    QelRscHandle<QelMeshData> mesh = meshes->LoadMesh(u"bumpy.mmf");
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->GetMesh(0)->GetVertexBuffer()->GetKind(), 3) << "no colour, bump off: no tangents";
    EXPECT_EQ(mesh->GetMesh(0)->subMeshes[0]->m_bFourthUsable, 0);
    // Turning bump on in the manager changes the already loaded mesh to kind 13 and makes the
    // fourth texture usable, with no new LoadMesh call.
    meshes->SetBump(true);
    EXPECT_EQ(mesh->GetMesh(0)->GetVertexBuffer()->GetKind(), 13);
    EXPECT_EQ(mesh->GetMesh(0)->subMeshes[0]->m_bFourthUsable, 1);
    EXPECT_EQ(Utf8(mesh->GetMesh(0)->subMeshes[0]->GetName(QelMaterialInfo::kFourth)), "tri_n.dds");
}

// Truncated and bit-flipped sample files and files with hostile counts, read in both
// skinning modes and on a 9Ex device; every loaded result is attached to an entity on a
// node, boxed, skinned on the CPU and its sub-meshes' palettes filled.
TEST_F(MeshDataTest, HostileFilesNeverReachOutOfBounds) {
    // All samples except figure_5 and figure_2 seed the runs.
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& [name, bytes] : modelw::SampleMeshFiles())
        if (name != "figure_5.mmf" && name != "figure_2.mmf") seeds.push_back(bytes);
    // The hostile node claims 60000 vertices for three positions and gives six links where four
    // are allowed. Its bones lie outside the two-entry palette and its weights are outside 0 to 1.
    // It also has 21845 faces (65535 indices) and an index of 65535.
    modelw::MeshNode hostile = Triangle();
    hostile.vertexCount = 60000;
    hostile.linksPerVertex = 4;
    hostile.links = {{{900, 2.0f}, {65535, -1.0f}, {3, 0.5f}, {1, 0.1f}, {2, 0.1f}, {4, 0.1f}}};
    hostile.palette = {1, 2};
    hostile.subMeshes[0].faces = 21845;
    hostile.subMeshes[0].indices = {0, 1, 65535};
    seeds.push_back(modelw::WriteMesh(OneNode(hostile)));

    // A fixed seed makes every run repeat exactly.
    std::mt19937 random(7201);
    QelSceneNode owner(u"Owner", nullptr);
    int loadedCount = 0;
    // The bones the merges find (ids 0 to 31).
    QelSkeletonInst skeleton;
    std::vector<std::unique_ptr<QelBoneNode>> bones;
    for (uint16_t id = 0; id < 32; ++id) {
        bones.push_back(std::make_unique<QelBoneNode>(u"b" + plat::Utf8ToUtf16(std::to_string(id)).value()));
        bones.back()->SetBoneIndex(id);
        skeleton.RegisterBone(bones.back().get(), id == 0);
    }
    // The 1500 runs cycle through the seeds. Every third run truncates the file to a random length
    // from 0 up to its full size. The others flip 1 to 8 random bits, and the empty check keeps
    // the modulo away from zero.
    for (int run = 0; run < 1500; ++run) {
        std::vector<uint8_t> bytes = seeds[run % seeds.size()];
        if (run % 3 == 0) {
            bytes.resize(random() % (bytes.size() + 1));
        } else {
            const int flips = 1 + int(random() % 8);
            for (int f = 0; f < flips && !bytes.empty(); ++f) bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
        }
        // Odd runs use shader skinning and even runs CPU skinning. Every fifth run uses a 9Ex
        // device.
        meshes->SetSkinningMode(run % 2);
        QelRender::SetD3DExMirror(run % 5 == 0);
        bool loaded = false;
        QelRscHandle<QelMeshData> mesh = Read(bytes, u"fuzz.mmf", &loaded);
        // Only loaded results are exercised and counted.
        if (!loaded) continue;
        ++loadedCount;
        for (uint32_t i = 0; i < mesh->GetMeshCount(); ++i) {
            // The owner is set before attaching and cleared after use. A node that fails to attach
            // is skipped.
            std::unique_ptr<QelMeshEntity> entity(QelMeshFactory::CreateMeshEntity(0));
            ASSERT_NE(entity, nullptr);
            entity->SetOwner(&owner);
            if (!entity->AttachMeshNodeData(mesh->GetMesh(uint16_t(i)), false, nullptr)) continue;
            entity->GetBoundBox();
            if (auto* cpu = dynamic_cast<QelCpuMeshEntity*>(entity.get())) {
                cpu->UpdateVertex();
                cpu->UpdateColorVertex();
            }
            // Eight matrices, with 8 passed as the capacity for each sub-mesh's palette fill.
            dx::Matrix palette[8];
            for (uint16_t s = 0; s < entity->GetSubMeshCount(); ++s)
                entity->FillBonePalette(palette, 8, *entity->GetSubMesh(s));
            // The face picks: a ray down, the five-argument ray and a quad swept down.
            dx::Vector3 hit{}, normal{};
            float distance = 0.0f;
            entity->IntersectRayFaces({0.1f, 5.0f, 0.1f}, {0.0f, -1.0f, 0.0f}, &distance);
            entity->IntersectSquare({0.1f, 5.0f, 0.1f}, {0.0f, -1.0f, 0.0f}, &hit, &normal, &distance);
            entity->IntersectSquareFaces({-1.0f, 3.0f, -1.0f}, {1.0f, 3.0f, -1.0f}, {1.0f, 3.0f, 1.0f},
                                         {-1.0f, 3.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, &hit, &normal, &distance);
            entity->SetOwner(nullptr);
        }
        // In shader skinning the nodes are parts a merge takes: merged at both divisors, or
        // refused with a line.
        if (run % 2 == 1) {
            QelSceneNode root(u"Fuzz", nullptr);
            for (uint32_t i = 0; i < mesh->GetMeshCount(); ++i) {
                // A part is deleted here only when attaching fails. Otherwise it is attached to a
                // new child node of root.
                auto* part = new QelShaderMeshEntity(u"part" + plat::Utf8ToUtf16(std::to_string(i)).value());
                if (!part->AttachMeshNodeData(mesh->GetMesh(uint16_t(i)), false, nullptr)) {
                    delete part;
                    continue;
                }
                auto* node = new QelSceneNode(u"node" + plat::Utf8ToUtf16(std::to_string(i)).value(), nullptr);
                root.AddChild(node);
                node->AttachEntity(part, false);
            }
            {
                // The braces end the merge, with its skeleton cleared, before DeleteAllChildNodes
                // removes the parts it was built from.
                QelMergeMeshEntity merged(u"Fuzz_MergeMeshEntity_LOD_NONE");
                merged.SetOwner(&root);
                merged.SetSkeletonInst(&skeleton);
                // Runs with run % 4 == 1 use divisor 2, and runs with run % 4 == 3 use divisor 1,
                // so both divisors are covered.
                merged.SetTextureDivisor(run % 4 == 1 ? 2 : 1);
                merged.MergeMesh(0, 0, true, false, false);
                merged.SetSkeletonInst(nullptr);
            }
            root.DeleteAllChildNodes();
        }
    }
    QelRender::SetD3DExMirror(false);
    // At least 101 of the 1500 damaged files must still load.
    EXPECT_GT(loadedCount, 100) << "most damaged files still load in part";
}

}  // namespace
