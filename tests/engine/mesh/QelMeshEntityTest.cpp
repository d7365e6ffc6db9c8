// Mesh entities over mesh data read from the writer's files: the factory, the attachment and
// its texture rules, the bone palettes (matrices compared with products the test computes),
// world boxes, picking, lights, CPU skinning, the debug views and what the render queue reads.
#include <gtest/gtest.h>

#include "engine/anim/AnimTestSupport.h"
#include "engine/light/QelLightMgr.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelMeshFactory.h"
#include "engine/mesh/QelPlainMeshEntity.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/mesh/QelSimpleVertexBuffer.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"

namespace {

using namespace meshtest;
using namespace plat::d3d;

// A gtest fixture and helpers that build mesh entities from mesh data produced by the model
// writer, then check their results against values the tests work out themselves. Attach creates an
// entity through the factory, gives it the shared owner node and attaches one node of the mesh.
// Each entity made this way stays in the fixture's list until TearDown destroys it, before the
// base fixture's teardown runs. Sample looks up a writer sample by file name and reads it. The
// matrix helpers use row vectors, so a point is multiplied on the left. Tests that need other
// owners, such as the animated figure, create and attach their own entities.
class MeshEntityTest : public MeshFixture {
protected:
    // Parent node for every entity that Attach makes; a test moves it and calls Update to change
    // the entities' world boxes.
    QelSceneNode owner{u"Owner", nullptr};
    // Owns the entities that Attach hands out as raw pointers, so those pointers stay valid until
    // TearDown.
    std::vector<std::unique_ptr<QelMeshEntity>> made;

    void TearDown() override {
        // Entities are destroyed first, while everything the base fixture sets up still exists.
        made.clear();
        MeshFixture::TearDown();
    }
    // An entity of the request attached to node `index` of the mesh on the owner.
    QelMeshEntity* Attach(const QelRscHandle<QelMeshData>& mesh, uint32_t type = 0, uint16_t index = 0,
                          MoString* message = nullptr) {
        // The request is passed straight to the factory, which also reads the current skinning
        // mode to choose the kind.
        made.emplace_back(QelMeshFactory::CreateMeshEntity(type));
        QelMeshEntity* e = made.back().get();
        e->SetOwner(&owner);
        // EXPECT rather than ASSERT, so a failed attach is recorded and the entity is still
        // returned; the message pointer goes through unchanged.
        EXPECT_TRUE(e->AttachMeshNodeData(mesh->GetMesh(index), false, message));
        return e;
    }
    QelRscHandle<QelMeshData> Sample(const std::string& file) {
        // Exact-name linear search of the writer's sample list; the resource name is the UTF-16
        // form of the file name, or empty if the conversion fails.
        for (const auto& [name, bytes] : modelw::SampleMeshFiles())
            if (name == file) return Read(bytes, plat::Utf8ToUtf16(name).value_or(u""));
        // No sample has that name: the file name is reported as a failure and an empty handle is
        // returned.
        ADD_FAILURE() << file;
        return {};
    }
};

// Compares all 16 entries with an absolute tolerance, 1e-4 by default.
bool SameMatrix(const dx::Matrix& a, const dx::Matrix& b, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance) return false;
    return true;
}

dx::Matrix Identity() {
    dx::Matrix m;
    dx::MatrixIdentity(&m);
    return m;
}

// The offset goes in row 3 because of the row-vector convention: (0,0,0,1) times
// Translation(9,9,9) gives (9,9,9,1).
dx::Matrix Translation(float x, float y, float z) {
    dx::Matrix m = Identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// a x b, row vectors, written out.
dx::Matrix Product(const dx::Matrix& a, const dx::Matrix& b) {
    // out[r][c] is the sum over k of a[r][k]*b[k][c], so a point is transformed by a first and
    // then by b.
    dx::Matrix out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[r][k] * b.m[k][c];
            out.m[r][c] = s;
        }
    return out;
}


TEST_F(MeshEntityTest, TheFactoryFollowsTheSkinningMode) {
    // mode is the skinning mode to set, request is the factory argument, type is the expected
    // GetType, and pair is the expected value of both pair values and the membrane kind.
    struct Case {
        int32_t mode;
        uint32_t request;
        int32_t type;
        uint16_t pair;
    } cases[] = {
        {0, 0, 1, 0},  {0, 1, 17, 0}, {0, 2, 13, 0}, {0, 3, 19, 1},
        {1, 0, 2, 0},  {1, 1, 16, 0}, {1, 2, 13, 0}, {1, 3, 19, 1},
    };
    // Requests 0 and 1 give different types in the two modes, while 2 and 3 do not; only request 3
    // gives pair 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.request));
        // The mode is set before creation because the factory reads it at that point.
        meshes->SetSkinningMode(c.mode);
        std::unique_ptr<QelMeshEntity> e(QelMeshFactory::CreateMeshEntity(c.request));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetType(), c.type);
        EXPECT_EQ(e->GetPairValue1(), c.pair);
        EXPECT_EQ(e->GetPairValue2(), c.pair);
        EXPECT_EQ(e->GetMembraneKind(), c.pair);
        // Alpha 80 and the two blend values are the same for every kind and mode.
        EXPECT_EQ(e->GetAlphaValue(), 80);
        EXPECT_EQ(e->GetSrcBlend(), 5u);
        EXPECT_EQ(e->GetDestBlend(), 6u);
    }
    // Request 4 is past the table, so the factory returns null.
    EXPECT_EQ(QelMeshFactory::CreateMeshEntity(4), nullptr);
    // SetShaderOn writes the skinning mode: false gives 0 and true gives 1.
    meshes->SetShaderOn(false);
    EXPECT_EQ(meshes->GetSkinningMode(), 0) << "the shader switch is the skinning mode";
    meshes->SetShaderOn(true);
    EXPECT_EQ(meshes->GetSkinningMode(), 1);
}

TEST_F(MeshEntityTest, AttachmentRecordsAndTextureRules) {
    // An empty material list attaches with no sub-meshes.
    QelExportedMesh empty;
    QelShaderMeshEntity bare;
    // An entity with no owner still attaches a mesh that has no material records.
    EXPECT_TRUE(bare.AttachMeshNodeData(&empty, false, nullptr));
    EXPECT_EQ(bare.GetSubMeshCount(), 0);

    // A null second record: the message, false, the first sub-mesh kept and nothing leaked.
    QelExportedMesh broken;
    broken.subMeshes.push_back(std::make_unique<QelMaterialInfo>());
    broken.subMeshes.push_back(nullptr);
    // Missing textures are allowed here, so the only cause of failure is the null record.
    broken.missingTextureOk = 1;
    QelShaderMeshEntity half;
    MoString message;
    EXPECT_FALSE(half.AttachMeshNodeData(&broken, false, &message));
    // The message is overwritten with the index-buffer error text.
    EXPECT_EQ(Utf8(message), "QelMeshEntity::AttachMeshNodeData() : Index Buffer NULL Error");
    EXPECT_NE(half.GetSubMesh(0), nullptr);
    EXPECT_EQ(half.GetSubMesh(1), nullptr);

    // Missing diffuse textures against the message's "skip".
    auto record = [](const char16_t* diffuse) {
        auto r = std::make_unique<QelMaterialInfo>();
        r->m_Names[QelMaterialInfo::kDiffuse] = diffuse;
        return r;
    };
    // One diffuse name per record; withMessage decides whether a message pointer is passed at all,
    // message is its starting text, after is the text expected once the attach is done.
    struct Case {
        const char* what;
        std::vector<const char16_t*> diffuse;
        bool withMessage;
        const char16_t* message;
        bool missingOk;
        bool attached;
        const char* after;
    } cases[] = {
        {"one missing, skip", {u"checker.dds", u"gone.dds"}, true, u"skip", false, true, "gone.dds"},
        {"two missing, skip", {u"gone.dds", u"lost.dds"}, true, u"skip", false, false, "lost.dds"},
        {"an empty message", {u"gone.dds"}, true, u"", false, false, "gone.dds"},
        {"a null message", {u"gone.dds", u"lost.dds"}, false, u"", false, true, ""},
        {"the missing-texture byte", {u"gone.dds"}, true, u"", true, true, ""},
        {"all present", {u"checker.dds"}, true, u"skip", false, true, "skip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelExportedMesh data;
        for (const char16_t* d : c.diffuse) data.subMeshes.push_back(record(d));
        data.missingTextureOk = c.missingOk;
        QelShaderMeshEntity e;
        MoString text = c.message;
        EXPECT_EQ(e.AttachMeshNodeData(&data, false, c.withMessage ? &text : nullptr), c.attached);
        if (c.withMessage) {
            EXPECT_EQ(Utf8(text), c.after);
        }
    }
}

TEST_F(MeshEntityTest, SubMeshesShareTexturesByName) {
    QelRscHandle<QelMeshData> cube = Sample("cube.mmf");
    QelMeshEntity* a = Attach(cube);
    // Loading by the same name returns the texture the first attach already holds. So before
    // counts a's hold and this handle, and each later attach should add exactly one.
    QelRscHandle<QelMeshTxtr> held = textures->LoadTxtr(u"checker.dds", false);
    ASSERT_TRUE(held) << log.Lines();
    const int32_t before = held->GetRefCount();
    Attach(cube);
    QelMeshEntity* b = Attach(cube);
    // Two more attaches add two references and no new texture, so sub-meshes share a texture by
    // name.
    EXPECT_EQ(held->GetRefCount(), before + 2) << "two more sub-meshes hold it";
    QelSubMesh& sub = *b->GetSubMesh(0);
    EXPECT_EQ(sub.GetTexture(QelSubMesh::kDiffuse), held.GetPtr());
    // Setting the name the slot already holds returns true without taking another reference.
    EXPECT_TRUE(sub.SetDiffuseTex(u"checker.dds"));
    EXPECT_EQ(held->GetRefCount(), before + 2) << "a repeated set changes nothing";
    // The "_s" and "_r" textures exist, the others do not.
    EXPECT_TRUE(sub.GetFlagA());
    EXPECT_TRUE(sub.GetFlagB());
    EXPECT_FALSE(sub.GetSkinDivideFlag());
    EXPECT_EQ(sub.GetBumpTexture(), nullptr);
    EXPECT_NE(sub.GetDiffuseTexture(), nullptr);
    EXPECT_EQ(sub.GetEntity(), b);
    EXPECT_EQ(sub.GetMaterial(), cube->GetMesh(0)->subMeshes[0].get());
    EXPECT_EQ(sub.GetContainerIndex(), 0);
    // The texture flags of the first entity are 0.
    EXPECT_EQ(a->GetTextureFlags(), 0u);

    // An empty name: the line, false, slot and name kept. A missing file: the name stored,
    // "null.bmp" tried, true. The pointer swap keeps the name.
    EXPECT_FALSE(sub.SetDiffuseTex(u""));
    EXPECT_EQ(CountLog("[QelSubMesh::SetDiffuseTex] strTex is Null"), 1u);
    EXPECT_EQ(sub.GetTexture(QelSubMesh::kDiffuse), held.GetPtr());
    EXPECT_EQ(Utf8(sub.GetTextureName(QelSubMesh::kDiffuse)), "checker.dds");
    // Mounts a virtual disk whose tex\null.bmp is one of the writer's sample textures, so the
    // fallback load has a file to find.
    textures->AddSearchDir(
        disks.AddVDisk(rsc_test::Archive(dir, "Null.mvd", {rsc_test::File(u"tex\\null.bmp", modelw::SampleTextureFiles()[3].second)})),
        u"vdisk root\\tex\\");
    // The file is missing, yet the call returns true, keeps the requested name and loads the
    // fallback texture into the slot.
    EXPECT_TRUE(sub.SetDiffuseTex(u"missing.dds"));
    EXPECT_EQ(Utf8(sub.GetTextureName(QelSubMesh::kDiffuse)), "missing.dds");
    EXPECT_NE(sub.GetTexture(QelSubMesh::kDiffuse), nullptr);
    // Only the pointer changes: the slot now holds checker.dds while its recorded name stays
    // missing.dds.
    EXPECT_TRUE(sub.ReplaceDiffuseTexPtr(u"checker.dds"));
    EXPECT_EQ(Utf8(sub.GetTextureName(QelSubMesh::kDiffuse)), "missing.dds");
    EXPECT_EQ(sub.GetTexture(QelSubMesh::kDiffuse), held.GetPtr());
    // SetTexX returns true for a non-empty name even though no texture is loaded, and the membrane
    // bump slot stays null.
    EXPECT_TRUE(sub.SetTexX(u"missing_x.dds")) << "true with nothing loaded";
    EXPECT_EQ(sub.GetMembraneBumpTexture(), nullptr);
    EXPECT_FALSE(sub.SetTexX(u""));
    // Releasing the specular texture clears flag A but keeps its name, the diffuse name with "_s"
    // added.
    sub.ReleaseTexS();
    EXPECT_FALSE(sub.GetFlagA());
    EXPECT_EQ(Utf8(sub.GetTextureName(QelSubMesh::kSpecular)), "checker_s.dds");
}

TEST_F(MeshEntityTest, TheScrollAdvancesOnTheTickCount) {
    // A new sub-mesh starts with a zero v offset.
    QelSubMesh sub;
    float u = 0.0f, v = 0.0f;
    sub.GetUvOffset(&u, &v);
    EXPECT_EQ(v, 0.0f);
    sub.SetScrollFactor(0.1f);
    // From 0.5 after 2 s at 0.3 a second: 1.1, less 1.0.
    clock.Advance(1667);
    sub.AdvanceScroll(&u, &v);
    clock.Advance(2000);
    sub.AdvanceScroll(&u, &v);
    EXPECT_NEAR(v, 0.5001f + 0.6f - 1.0f, 1e-3f);
    // The UV blend reads 0.5.
    EXPECT_FLOAT_EQ(sub.GetUvBlend(), 0.5f);
}

TEST_F(MeshEntityTest, PalettesOfTheCpuKinds) {
    meshes->SetSkinningMode(0);
    QelExportedMesh bones;
    // Twenty palette entries and two links per vertex, with no vertex data, are enough for the CPU
    // kinds to allocate a palette.
    bones.palette.assign(20, 1);
    bones.linksPerVertex = 2;
    // In mode 0, requests 0 and 1 both make CPU kinds, so the cast holds for both.
    for (uint32_t type : {0u, 1u}) {
        std::unique_ptr<QelMeshEntity> e(QelMeshFactory::CreateMeshEntity(type));
        ASSERT_TRUE(e->AttachMeshNodeData(&bones, false, nullptr));
        auto* cpu = static_cast<QelCpuMeshEntity*>(e.get());
        ASSERT_NE(cpu->GetBonePalette(), nullptr) << "type " << e->GetType();
        // The palette is 16-byte aligned.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cpu->GetBonePalette()) % 16, 0u);
    }
    QelExportedMesh rigid;
    // A mesh with an empty palette list gets no palette buffer.
    QelCpuMeshEntity none;
    ASSERT_TRUE(none.AttachMeshNodeData(&rigid, false, nullptr));
    EXPECT_EQ(none.GetBonePalette(), nullptr);
}

TEST_F(MeshEntityTest, FillBonePaletteFromTheSkeleton) {
    animtest::FigureModel figure;
    QelRscHandle<QelMeshData> cylinder = Read(modelw::WriteMesh(modelw::SampleCylinder(2)), u"cylinder2.mmf");
    QelRscHandle<QelMeshData> cube = Sample("cube.mmf");
    // The owner is moved to x = 3 and updated both before and after the thigh is turned, so every
    // world matrix includes both changes.
    figure.node.SetPosition({3.0f, 0.0f, 0.0f});
    figure.node.Update(false, true);
    figure.Bone(u"Bip01 L Thigh")->SetRotationAxisAngle({1.0f, 0.0f, 0.0f}, 0.5f);
    figure.node.Update(false, true);

    std::unique_ptr<QelMeshEntity> e(QelMeshFactory::CreateMeshEntity(0));
    e->SetOwner(&figure.node);
    ASSERT_TRUE(e->AttachMeshNodeData(cylinder->GetMesh(0), false, nullptr));
    const QelSubMesh& sub = *e->GetSubMesh(0);
    dx::Matrix palette[2];
    // Without a skeleton: the owner's world matrix.
    ASSERT_TRUE(e->FillBonePalette(palette, 2, sub));
    EXPECT_TRUE(SameMatrix(palette[0], figure.node.GetWorldMatrix()));
    // With one: offset x world of each bone.
    e->SetSkeletonInst(figure.node.GetSkeleton());
    ASSERT_TRUE(e->FillBonePalette(palette, 2, sub));
    for (int i = 0; i < 2; ++i) {
        QelBoneNode* bone = figure.Bone(i == 0 ? u"Bip01 L Thigh" : u"Bip01 L Calf");
        // Each entry is the bone's offset matrix times its world matrix, which is the order
        // Product computes.
        EXPECT_TRUE(SameMatrix(palette[i], Product(bone->GetBoneMatrix(), bone->GetWorldMatrix()))) << i;
    }
    // The thigh's bind position (0.6, 3.8, 0) goes to the thigh's world position.
    dx::Vector3 joint{0.6f, 3.8f, 0.0f};
    dx::Vector4 moved;
    // The bind-pose thigh joint lies on the turning axis, so only the owner's move shows: x is 0.6
    // + 3 = 3.6 and y stays 3.8.
    dx::Vec3Transform(&moved, &joint, &palette[0]);
    EXPECT_NEAR(moved.x, 3.6f, 1e-4f);
    EXPECT_NEAR(moved.y, 3.8f, 1e-4f);
    // A palette smaller than the bone list: one entry, one line.
    dx::Matrix one[2] = {Identity(), Translation(9, 9, 9)};
    ASSERT_TRUE(e->FillBonePalette(one, 1, sub));
    EXPECT_TRUE(SameMatrix(one[1], Translation(9, 9, 9)));
    // A second short fill adds no new line: the warning is logged once over both calls.
    e->FillBonePalette(one, 1, sub);
    EXPECT_EQ(Logged("2 bones, the palette holds 1"), 1u);
    // A sub-mesh of another entity: nothing.
    QelSubMesh stranger;
    // A sub-mesh that belongs to no entity returns false.
    EXPECT_FALSE(e->FillBonePalette(palette, 2, stranger));

    // A bone the skeleton lacks follows the owner.
    modelw::Mesh lacking = modelw::SampleCylinder(2);
    // Palette index 99 names no bone of the figure's skeleton.
    lacking.nodes[0].palette = {7, 99};
    QelRscHandle<QelMeshData> other = ReadMesh(lacking);
    std::unique_ptr<QelMeshEntity> f(QelMeshFactory::CreateMeshEntity(0));
    f->SetOwner(&figure.node);
    ASSERT_TRUE(f->AttachMeshNodeData(other->GetMesh(0), false, nullptr));
    f->SetSkeletonInst(figure.node.GetSkeleton());
    // Marker translations show that the fill overwrites both entries; the entry with no bone gets
    // the owner's world matrix.
    dx::Matrix stale[2] = {Translation(5, 5, 5), Translation(5, 5, 5)};
    f->FillBonePalette(stale, 2, *f->GetSubMesh(0));
    EXPECT_TRUE(SameMatrix(stale[1], figure.node.GetWorldMatrix()));

    // A rigid mesh: identities.
    std::unique_ptr<QelMeshEntity> r(QelMeshFactory::CreateMeshEntity(0));
    r->SetOwner(&figure.node);
    QelExportedMesh* rigid = cube->GetMesh(0);
    // Even with a palette list set on the cube's data, every entry comes back as identity.
    rigid->palette = {1, 2};
    ASSERT_TRUE(r->AttachMeshNodeData(rigid, false, nullptr));
    dx::Matrix ids[2] = {Translation(1, 1, 1), Translation(1, 1, 1)};
    r->FillBonePalette(ids, 2, *r->GetSubMesh(0));
    EXPECT_TRUE(SameMatrix(ids[0], Identity()));
    EXPECT_TRUE(SameMatrix(ids[1], Identity()));

    // What the queue reads of the world: identity for a skinned entity, the node's for a rigid one.
    dx::Matrix world;
    // The skinned entity reports identity as its world matrix, while the plain one below reports
    // the node's.
    e->GetWorldMatrix(&world, sub);
    EXPECT_TRUE(SameMatrix(world, Identity()));
    // With the palette cleared, the cube attaches as a rigid mesh.
    rigid->palette.clear();
    std::unique_ptr<QelMeshEntity> plain(QelMeshFactory::CreateMeshEntity(0));
    plain->SetOwner(&figure.node);
    ASSERT_TRUE(plain->AttachMeshNodeData(rigid, false, nullptr));
    plain->GetWorldMatrix(&world, *plain->GetSubMesh(0));
    EXPECT_TRUE(SameMatrix(world, figure.node.GetWorldMatrix()));
    // Each owner is cleared before the locals go out of scope.
    e->SetOwner(nullptr);
    f->SetOwner(nullptr);
    r->SetOwner(nullptr);
    plain->SetOwner(nullptr);
}

TEST_F(MeshEntityTest, WorldBoxesPickingShadingAndLights) {
    QelRscHandle<QelMeshData> cube = Sample("cube.mmf");
    // The cube spans -1 to 1, so at x = 10 its box runs from 9 to 11.
    owner.SetPosition({10.0f, 0.0f, 0.0f});
    owner.Update(false, true);
    QelMeshEntity* e = Attach(cube);
    const QelAABB* box = e->GetBoundBox();
    EXPECT_FLOAT_EQ(box->GetMin().x, 9.0f);
    EXPECT_FLOAT_EQ(box->GetMax().x, 11.0f);
    // Unmoved: the cached box stays even when the scale changes.
    e->SetBoundScale(2.0f);
    EXPECT_FLOAT_EQ(e->GetBoundBox()->GetMax().x, 11.0f);
    owner.SetPosition({20.0f, 0.0f, 0.0f});
    owner.Update(false, true);
    EXPECT_FLOAT_EQ(e->GetBoundBox()->GetMin().x, 18.0f);
    EXPECT_FLOAT_EQ(e->GetBoundBox()->GetMax().y, 2.0f);

    float distance = 0.0f;
    // Distance 9 from z = -10 puts the hit at z = -1, the face of the unscaled cube, not -2 from
    // the doubled box.
    EXPECT_TRUE(e->PickRay({20.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, &distance));
    EXPECT_NEAR(distance, 9.0f, 1e-4f);
    // At x = 0 the ray passes outside the cube, which is now centred at x = 20.
    EXPECT_FALSE(e->PickRay({0.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, &distance));
    QelShaderMeshEntity loose;
    EXPECT_FALSE(loose.PickRay({20.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 1.0f}, &distance)) << "no owner";

    QelShaderMeshEntity shading;
    // Shading flag 1 gives a factor of 1.0 and flag 0 gives 0.5.
    shading.SetShadingFlag(1);
    EXPECT_FLOAT_EQ(shading.GetShadingFactor(), 1.0f);
    shading.SetShadingFlag(0);
    EXPECT_FLOAT_EQ(shading.GetShadingFactor(), 0.5f);

    // Lists assigned hold against the light manager's gathering.
    QelLightMgr lights;
    // Empty lists are assigned, and UpdateLights then keeps them: the entity stays marked as
    // assigned with both lists empty.
    e->SetLights({}, {});
    e->UpdateLights();
    EXPECT_TRUE(e->AreLightsAssigned());
    EXPECT_TRUE(e->GetPointLights().empty());
    EXPECT_TRUE(e->GetRangeLights().empty());
}

TEST_F(MeshEntityTest, CpuSkinningOfTheTwoBoneCylinder) {
    // Mode 0 makes request 0 a CPU-skinned kind, so the cast below holds.
    meshes->SetSkinningMode(0);
    animtest::FigureModel figure;
    QelRscHandle<QelMeshData> cylinder = Read(modelw::WriteMesh(modelw::SampleCylinder(2)), u"cylinder2.mmf");
    QelBoneNode* calf = figure.Bone(u"Bip01 L Calf");
    // The calf is turned 1 radian about x, then the figure is updated so its bone world matrices
    // include the turn.
    calf->SetRotationAxisAngle({1.0f, 0.0f, 0.0f}, 1.0f);
    figure.node.Update(false, true);
    std::unique_ptr<QelMeshEntity> made(QelMeshFactory::CreateMeshEntity(0));
    auto* e = static_cast<QelCpuMeshEntity*>(made.get());
    e->SetOwner(&figure.node);
    ASSERT_TRUE(e->AttachMeshNodeData(cylinder->GetMesh(0), false, nullptr));
    e->SetSkeletonInst(figure.node.GetSkeleton());
    // UpdateVertex skins the source vertices into the device buffer, using the skeleton set above.
    e->UpdateVertex();

    auto* vb = static_cast<QelSimpleVertexBuffer*>(cylinder->GetMesh(0)->GetVertexBuffer());
    const std::vector<uint8_t> in = BufferBytes(vb->GetD3DVertexBuffer());
    // The output is write-only to the engine; the recording device lets the test read it.
    const std::vector<uint8_t> out = BufferBytes(vb->GetDeviceBuffer());
    ASSERT_EQ(in.size(), out.size());
    // Expected palette, the same offset-times-world product that FillBonePalette uses.
    const dx::Matrix m[2] = {
        Product(figure.Bone(u"Bip01 L Thigh")->GetBoneMatrix(), figure.Bone(u"Bip01 L Thigh")->GetWorldMatrix()),
        Product(calf->GetBoneMatrix(), calf->GetWorldMatrix())};
    int checked = 0;
    for (uint16_t v = 0; v < vb->GetVertexCount(); ++v) {
        const QelVertexLinkList& list = vb->GetLinkTable()[v];
        // Vertices are 32 bytes each, with the position as floats at bytes 0, 4 and 8 and a
        // texture coordinate at byte 24.
        const float x = FloatAt(in, v * 32), y = FloatAt(in, v * 32 + 4), z = FloatAt(in, v * 32 + 8);
        float want[3] = {0, 0, 0};
        for (uint16_t j = 0; j < list.count; ++j)
            for (int c = 0; c < 3; ++c) {
                const dx::Matrix& b = m[list.links[j].bone];
                // Each weighted link adds weight times the position, taken with w = 1, multiplied
                // by that bone's matrix.
                want[c] += list.links[j].weight * (x * b.m[0][c] + y * b.m[1][c] + z * b.m[2][c] + b.m[3][c]);
            }
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(FloatAt(out, v * 32 + 4 * c), want[c], 1e-4f) << v;
        EXPECT_EQ(FloatAt(out, v * 32 + 24), FloatAt(in, v * 32 + 24)) << "texture coordinates copied";
        ++checked;
    }
    // All 40 vertices of the two-bone cylinder are checked.
    EXPECT_EQ(checked, 40);
    // The lowest ring follows the turned calf: it left its bind place.
    EXPECT_GT(std::fabs(FloatAt(out, 39 * 32 + 8) - FloatAt(in, 39 * 32 + 8)), 0.5f);

    // A failed lock skins nothing, leaves nothing locked and logs once.
    const std::vector<uint8_t> before = BufferBytes(vb->GetDeviceBuffer());
    // A new pose, so that any write after the failed locks would show up as a change.
    calf->SetRotationAxisAngle({1.0f, 0.0f, 0.0f}, -1.0f);
    figure.node.Update(false, true);
    for (int i = 0; i < 2; ++i) {
        // Each of the two updates gets a failed lock on the destination buffer, queued just before
        // it.
        Backend()->QueueCallResult("Lock(" + vb->GetDeviceBuffer()->Tag() + ")", ERR_INVALIDCALL);
        e->UpdateVertex();
    }
    // Neither update changed the destination, and the failure was logged once, not twice.
    EXPECT_EQ(BufferBytes(vb->GetDeviceBuffer()), before);
    EXPECT_EQ(Logged("a vertex buffer lock failed"), 1u);
    void* data = nullptr;
    // The source buffer can be locked again, so it was unlocked after the destination lock failed.
    ASSERT_EQ(vb->GetD3DVertexBuffer()->Lock(0, 0, &data, 0), OK) << "the source was let go";
    vb->GetD3DVertexBuffer()->Unlock();
    // Once locks succeed again, the update writes the new pose.
    e->UpdateVertex();
    EXPECT_NE(BufferBytes(vb->GetDeviceBuffer()), before);
    e->SetOwner(nullptr);
}

TEST_F(MeshEntityTest, DebugViewsAreRecordedCalls) {
    QelRscHandle<QelMeshData> cube = Sample("cube.mmf");
    QelMeshEntity* e = Attach(cube);
    // Clearing recorded calls first, so the counts cover only the debug draw.
    Backend()->ClearCalls();
    e->DrawNormals();
    // The normal view is drawn as 24 one-line line-list calls.
    EXPECT_EQ(CountCalls("DrawPrimitiveUP(LINELIST, 1"), 24u);
    animtest::FigureModel figure;
    e->SetSkeletonInst(figure.node.GetSkeleton());
    Backend()->ClearCalls();
    e->DrawSkeleton();
    // The skeleton view draws points once a skeleton is set.
    EXPECT_GT(CountCalls("DrawPrimitiveUP(POINTLIST"), 0u);
}

TEST_F(MeshEntityTest, WhatTheQueueReads) {
    modelw::MeshNode node = modelw::BoxNode(u"part", {0, 0, 0}, {1, 1, 1}, u"checker.tga");
    // The node's two render bytes feed the membrane number (7) and the mesh-data alpha (128)
    // checked below.
    node.renderA = 7;
    node.renderB = 128;
    modelw::Mesh m;
    m.nodes.push_back(node);
    QelRscHandle<QelMeshData> mesh = ReadMesh(m);
    // Request 3 makes type 19, which has membrane kind 1 in the factory table.
    QelMeshEntity* e = Attach(mesh, 3);
    EXPECT_EQ(e->GetType(), 19);
    // Draw setting 1 with alpha 255 makes the entity transparent with alpha 255.
    e->SetDrawSetting(1, 255);
    EXPECT_TRUE(e->IsTransparent());
    EXPECT_EQ(e->GetAlphaValue(), 255);
    EXPECT_TRUE(e->HasMeshDataAlpha());
    EXPECT_EQ(e->GetMeshDataAlpha(), 128);
    EXPECT_EQ(e->GetMembraneNumber(), 7);
    EXPECT_EQ(e->GetMembraneKind(), 1);
    EXPECT_FLOAT_EQ(e->GetMembraneAlpha(), 1.0f);
    e->SetMeshColor(0.1f, 0.2f, 0.3f);
    e->SetMeshAlpha(0.4f);
    float colour[4];
    // The colour comes back as RGBA, so index 2 is the blue set above and index 3 is the mesh
    // alpha.
    e->GetMeshColour(colour);
    EXPECT_FLOAT_EQ(colour[2], 0.3f);
    EXPECT_FLOAT_EQ(colour[3], 0.4f);
    // The first three values become the hair colour, and the fourth shows up as the first skin
    // component.
    e->SetShaderVector2(0.7f, 0.8f, 0.9f, 1.0f);
    float hair[3], skin[3];
    e->GetHairColour(hair);
    e->GetSkinColour(skin);
    EXPECT_FLOAT_EQ(hair[0], 0.7f);
    EXPECT_FLOAT_EQ(skin[0], 1.0f);
    EXPECT_EQ(e->GetLinkGroup(*e->GetSubMesh(0)), 0);
    // The entity hands back the mesh node's own vertex buffer.
    EXPECT_EQ(e->GetVertexBuffer(*e->GetSubMesh(0)), mesh->GetMesh(0)->GetVertexBuffer());
    EXPECT_FALSE(e->HasBoneLinks());
    EXPECT_EQ(e->GetFxMaterialKind(), 0);
    modelw::Mesh bare;
    // A box node with no render bytes gives no mesh-data alpha and membrane number 0.
    bare.nodes.push_back(modelw::BoxNode(u"p", {0, 0, 0}, {1, 1, 1}, u"x.tga"));
    QelRscHandle<QelMeshData> other = ReadMesh(bare);
    QelMeshEntity* plain = Attach(other);
    EXPECT_FALSE(plain->HasMeshDataAlpha());
    EXPECT_EQ(plain->GetMembraneNumber(), 0);
}

}  // namespace
