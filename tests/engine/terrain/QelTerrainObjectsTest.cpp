// What stands on the terrain and what the terrain does each frame: the placed objects of a
// patch and how each type is made and kept, the per-frame update with the detail states and
// the re-tessellation, the world's call of it, decals and placed effects through the
// manager, the ray and surface queries, and the walkable cell of a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cfxtool/CfxModel.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/core/QelDebugTrace.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/frk/FrkMgr.h"
#include "engine/frk/QelFrkNode.h"
#include "engine/particles/FrkEffectFile.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/mesh/QelCollisionMesh.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelMeshMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/resource/ResourceTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/terrain/QelGroundReader.h"
#include "engine/terrain/QelPatchSceneNode.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/TerrainTestSupport.h"
#include "engine/world/QelWorld.h"
#include "platform/text/Unicode.h"
#include "psbtool/PsbModel.h"
#include "vegetation/render/DX9.h"
#include "vegtool/DemoTrees.h"
#include "vegtool/SrtWriter.h"
#include "vegtool/VegTool.h"
#include "zonetool/PathGrid.h"

using namespace terraintest;
using Point3 = plat::d3dx::Vector3;

namespace {

std::vector<std::string> g_screen;
void CatchScreen(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    char text[64];
    if (value.kind == plat::FormatArg::Kind::Real)
        std::snprintf(text, sizeof text, format, value.real);
    else
        std::snprintf(text, sizeof text, format, int(int64_t(value.bits)));
    g_screen.push_back(std::to_string(column) + "," + std::to_string(row) + " " + text);
}

// A horizontal square of collision faces (both windings) round the node, its box in world terms.
class SlabEntity : public QelEntity, public QelCollisionSource {
public:
    SlabEntity(const Point3& centre, float half) : QelEntity(u"slab") {
        m_BoundBox.Set({centre.x - half, centre.y - 0.5f, centre.z - half}, {centre.x + half, centre.y + 0.5f, centre.z + half});
        part_.vertices = {{-half, 0.0f, -half}, {half, 0.0f, -half}, {half, 0.0f, half}, {-half, 0.0f, half}};
        part_.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    }
    int32_t GetType() const override { return 2; }
    void Apply(uintptr_t) override {}
    // The box test a mesh entity's bounds answer.
    bool PickRay(const Point3& origin, const Point3& direction, float* distance) override {
        if (!plat::d3dx::BoxBoundProbe(&m_BoundBox.GetMin(), &m_BoundBox.GetMax(), &origin, &direction)) return false;
        *distance = 0.0f;
        return true;
    }
    void GetCollisionParts(std::vector<QelCollisionPart*>* out) override {
        if (faces_) out->push_back(&part_);
    }
    // Without faces the slab is a box only.
    void Solid(bool faces) { faces_ = faces; }

private:
    QelCollisionPart part_;
    bool faces_ = true;
};

// Forty levels of one square each, both windings, for the surface list's cap.
class StackEntity : public QelEntity, public QelCollisionSource {
public:
    StackEntity(const Point3& centre, int levels) : QelEntity(u"stack") {
        m_BoundBox.Set({centre.x - 2, centre.y, centre.z - 2}, {centre.x + 2, centre.y + float(levels), centre.z + 2});
        for (int i = 0; i < levels; ++i) {
            const uint16_t b = uint16_t(part_.vertices.size());
            const float y = float(i);
            part_.vertices.insert(part_.vertices.end(), {{-2, y, -2}, {2, y, -2}, {2, y, 2}, {-2, y, 2}});
            part_.indices.insert(part_.indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 1)});
        }
    }
    int32_t GetType() const override { return 2; }
    void Apply(uintptr_t) override {}
    void GetCollisionParts(std::vector<QelCollisionPart*>* out) override { out->push_back(&part_); }

private:
    QelCollisionPart part_;
};

// A slab the scene walk hands to the render queue, as it hands meshes.
class MeshSlab : public SlabEntity {
public:
    using SlabEntity::SlabEntity;
    int32_t GetType() const override { return QelSceneNode::kEntityMesh; }
};

// A tall building: its box reaches 40 units above its roof, which is one upward square of
// faces; its step test answers the roof's height (when switched on) for a step that ends
// over it, and remembers the option it was given.
class StepEntity : public QelEntity, public QelCollisionSource {
public:
    StepEntity(const Point3& roof, float half, bool steps) : QelEntity(u"step"), roof_(roof), half_(half), steps_(steps) {
        m_BoundBox.Set({roof.x - half, roof.y - 40.0f, roof.z - half}, {roof.x + half, roof.y + 40.0f, roof.z + half});
        part_.vertices = {{-half, 0.0f, -half}, {half, 0.0f, -half}, {half, 0.0f, half}, {-half, 0.0f, half}};
        part_.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    }
    int32_t GetType() const override { return 2; }
    void Apply(uintptr_t) override {}
    bool PickRay(const Point3& origin, const Point3& direction, float* distance) override {
        if (!plat::d3dx::BoxBoundProbe(&m_BoundBox.GetMin(), &m_BoundBox.GetMax(), &origin, &direction)) return false;
        *distance = 0.0f;
        return true;
    }
    bool IntersectSquareFaces(const Point3& start, const Point3&, const Point3& end, const Point3&, const Point3&,
                              Point3* hit, Point3* normal, float* distance) override {
        ++steps;
        if (!steps_ || std::fabs(end.x - roof_.x) > half_ || std::fabs(end.z - roof_.z) > half_) return false;
        *hit = {end.x, roof_.y, end.z};
        *normal = {0.0f, 1.0f, 0.0f};
        *distance = std::fabs(roof_.y - start.y);
        return true;
    }
    void GetCollisionParts(std::vector<QelCollisionPart*>* out) override { out->push_back(&part_); }
    uint32_t steps = 0;

private:
    QelCollisionPart part_;
    Point3 roof_;
    float half_;
    bool steps_;
};

// Squares of faces at the given heights over the node (one winding each, facing up), in
// this index order.
class LayersEntity : public QelEntity, public QelCollisionSource {
public:
    explicit LayersEntity(const std::vector<float>& heights) : QelEntity(u"layers") {
        for (float y : heights) {
            const uint16_t b = uint16_t(part_.vertices.size());
            part_.vertices.insert(part_.vertices.end(), {{-2, y, -2}, {2, y, -2}, {2, y, 2}, {-2, y, 2}});
            part_.indices.insert(part_.indices.end(), {b, uint16_t(b + 2), uint16_t(b + 1), b, uint16_t(b + 3), uint16_t(b + 2)});
        }
    }
    int32_t GetType() const override { return 2; }
    void Apply(uintptr_t) override {}
    void GetCollisionParts(std::vector<QelCollisionPart*>* out) override { out->push_back(&part_); }

private:
    QelCollisionPart part_;
};

class TerrainObjects : public TerrainFixture {
protected:
    std::unique_ptr<QelTerrainSceneMgr> terrain;

    void SetUp() override { QelPatch::CreateTriPool(); }
    void TearDown() override {
        terrain.reset();
        QelPatch::FreeTriPool();
        QelPatch::SetLodThreshold(QelPatch::kDefaultLodThreshold);
        QelPatch::FillLodTable(QelPatch::kDefaultLodThreshold);
    }
    static zonew::MakeOptions Options(uint32_t patches, uint32_t cells, float cellSize) {
        zonew::MakeOptions o;
        o.name = u"stand";
        o.rows = o.cols = patches;
        o.cells = cells;
        o.cellSize = cellSize;
        o.objects = 0;
        o.terrain = zonew::Terrain::kFlat;
        return o;
    }
    void Open(uint32_t patches, uint32_t cells = 4, float cellSize = 8.0f, QelWorld* owner = nullptr) {
        const zonew::MakeOptions o = Options(patches, cells, cellSize);
        WriteZone(o);
        terrain = OpenZone(o, owner);
        ASSERT_TRUE(terrain->GetZone());
        // The window round the zone's first patch: the patch tree the ray queries walk.
        terrain->SetCenterPatch(0, 0);
    }
    QelPatch& At(uint32_t row, uint32_t column) { return *terrain->GetPatchByIndex(column, row); }
    static QelPatchObjInfo Record(const std::u16string& name, int32_t type, const std::u16string& file, float far) {
        QelPatchObjInfo r;
        r.name = name;
        r.type = type;
        r.file = file;
        r.farDistance = far;
        r.position[0] = 10.0f;
        r.position[2] = 20.0f;
        return r;
    }
    // A placed object of `kind` carrying a slab at `centre`, in the patch's node tree.
    QelPatchSceneNode* Slab(QelPatch& patch, const std::u16string& name, const Point3& centre, int32_t kind) {
        auto* node = new QelPatchSceneNode(name, patch.GetSceneMgr());
        node->SetPosition(centre.x, centre.y, centre.z);
        node->AttachEntity(new SlabEntity(centre, 4.0f), true);
        node->m_nObjKind = kind;
        node->Update(true, true);
        patch.InsertSceneNode(node);
        // As the loader's answer files a node with pick geometry.
        patch.m_PickNodeNames.push_back(name);
        patch.m_bHasPickNodes = 1;
        return node;
    }
    QelPatchSceneNode* NodeOf(QelPatch& patch, const std::u16string& name) {
        return dynamic_cast<QelPatchSceneNode*>(patch.GetNodeTree()->FindObject(name));
    }
};

TEST_F(TerrainObjects, EachObjectTypeIsMadeAsItsKindSays) {
    Open(1);
    QelPatch& p = At(0, 0);
    struct Case {
        const char16_t* name;
        int32_t type;
        const char16_t* file;
        float far;
        bool node;       // a node in the patch's tree
        int32_t kind;    // its kind
        uint8_t type14;  // its type-14 flag
        uint8_t keep;    // the record kept
        const char* message;
    } cases[] = {
        {u"grass", 0, u"g.srt", 100.0f, true, 13, 0, 0, nullptr},
        {u"tree", 1, u"t.srt", 100.0f, true, 14, 0, 0, nullptr},
        {u"notree", 1, u"t.x", 100.0f, true, 2, 0, 0, "Error Data.. This File is not Tree Model!! ObjName : notree / ObjFile : t.x"},
        {u"house", 2, u"h.x", 100.0f, true, 2, 0, 0, nullptr},
        {u"house14", 14, u"h.x", 100.0f, true, 2, 1, 0, nullptr},
        {u"bad", 3, u"b.srt", 100.0f, false, 0, 0, 0, "The file name property is not OBJ_BUILDING"},
        {u"near", 7, u"n.x", 0.0f, true, 2, 0, 1, nullptr},
        {u"mesh", 9, u"m.x", 0.0f, true, 2, 0, 1, nullptr},
        {u"plain", 8, u"", 50.0f, true, 0, 0, 0, nullptr},
        {u"beyond", 40, u"", 50.0f, true, 0, 0, 0, nullptr},
        {u"effect", 5, u"e.cfx", 50.0f, false, 0, 0, 0, nullptr},
        {u"oneshot", 11, u"o.cfx", 50.0f, false, 0, 0, 0, nullptr},
        {u"sound", 6, u"s.wav", 50.0f, false, 0, 0, 0, nullptr},
        {u"marker", 10, u"", 50.0f, false, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        log.Reset();
        p.AddObject(Record(c.name, c.type, c.file, c.far));
        p.ProcessNodeQueue();
        QelPatchSceneNode* node = NodeOf(p, c.name);
        EXPECT_EQ(node != nullptr, c.node) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        if (node) {
            EXPECT_EQ(node->m_nObjKind, c.kind);
            EXPECT_EQ(node->m_bType14, c.type14);
        }
        ASSERT_TRUE(p.m_Objects.count(c.name));
        EXPECT_EQ(p.m_Objects.at(c.name).keep, c.keep);
        EXPECT_EQ(p.m_Objects.at(c.name).created, 1);
        if (c.message) {
            EXPECT_TRUE(log.Has(c.message)) << c.message;
        }
    }
    p.AddObject(Record(u"house", 8, u"", 1.0f));
    EXPECT_EQ(p.m_Objects.at(u"house").type, 2) << "a known name does nothing";
}

TEST_F(TerrainObjects, KeptNodesSurviveTheReleaseAndAreReused) {
    Open(1);
    QelPatch& p = At(0, 0);
    p.AddObject(Record(u"near", 2, u"n.x", 0.0f));
    p.AddObject(Record(u"far", 2, u"f.x", 300.0f));
    p.ProcessNodeQueue();
    p.m_bObjectsCreated = 1;
    QelPatchSceneNode* kept = NodeOf(p, u"near");
    ASSERT_TRUE(kept && kept->m_bKeep);
    EXPECT_EQ(p.m_Objects.at(u"near").keptNode, kept);
    ASSERT_TRUE(NodeOf(p, u"far"));
    p.ReleaseObjects();
    EXPECT_EQ(NodeOf(p, u"near"), kept) << "the kept node stays in the tree";
    EXPECT_EQ(NodeOf(p, u"far"), nullptr);
    EXPECT_EQ(p.m_Objects.at(u"far").created, 0) << "waiting again";
    EXPECT_EQ(p.m_Objects.at(u"near").created, 1);
    // Made again: the waiting record only; the kept one is reused.
    p.CreateObjects(false);
    EXPECT_EQ(NodeOf(p, u"near"), kept);
    EXPECT_TRUE(NodeOf(p, u"far"));
    p.CreateObjects(false);
    EXPECT_TRUE(NodeOf(p, u"far")) << "made once";
    p.ReleaseKeptNodes();
    EXPECT_EQ(NodeOf(p, u"near"), nullptr);
    EXPECT_EQ(p.m_Objects.at(u"near").keptNode, nullptr);
    EXPECT_EQ(p.m_Objects.at(u"near").keep, 0);
}

TEST_F(TerrainObjects, AKeptNodeWithAFarDistanceGoesToTheManagersObjectTree) {
    Open(2);
    QelPatch& p = At(0, 0);
    QelPatchObjInfo far = Record(u"tower", 2, u"t.x", 900.0f);
    far.keep = 1;
    p.AddObject(far);
    p.ProcessNodeQueue();
    EXPECT_EQ(NodeOf(p, u"tower"), nullptr);
    EXPECT_EQ(p.m_Objects.count(u"tower"), 0u) << "the record leaves the patch";
    ASSERT_EQ(terrain->GetObjectNodes().size(), 1u);
    EXPECT_EQ(terrain->GetObjectNodes()[0]->GetName(), u"tower");
    ASSERT_TRUE(terrain->GetObjectTree());
    // An unknown kept node is logged and still placed.
    auto* stray = new QelPatchSceneNode(u"stray", terrain.get());
    stray->m_bKeep = 1;
    stray->SetZoneObjectValueRecursive(0.0f);
    p.InsertSceneNode(stray);
    EXPECT_TRUE(log.Has("[QelPatch::InsertSceneNode] Unknown Keep Object : stray"));
    EXPECT_EQ(NodeOf(p, u"stray"), stray);
    // A second node of a held name is dropped with one line.
    auto* twin = new QelPatchSceneNode(u"stray", terrain.get());
    p.InsertSceneNode(twin);
    EXPECT_EQ(NodeOf(p, u"stray"), stray);
    EXPECT_EQ(CountLog("stray is held already"), 1u);
    // The object tree grows round a node placed outside it.
    auto* outside = new QelPatchSceneNode(u"outside", terrain.get());
    outside->SetPosition(5000.0f, 0.0f, -3000.0f);
    outside->AttachEntity(new SlabEntity({5000.0f, 0.0f, -3000.0f}, 4.0f), true);
    outside->Update(true, true);
    terrain->AddObjectNode(outside);
    terrain->RebuildObjectTree();
    EXPECT_EQ(terrain->GetObjectNodes().size(), 2u);
    EXPECT_EQ(terrain->GetObjectTree()->FindObject(u"outside"), outside);
    const QelAABB area = terrain->GetObjectTree()->GetRoot()->GetArea();
    EXPECT_GE(area.GetMax().x, 5000.0f);
    EXPECT_LE(area.GetMin().z, -3000.0f);
}

TEST_F(TerrainObjects, TheCreateSwitchOffMakesNothing) {
    Open(1);
    terrain->m_bCreatePatchObjects = 0;
    At(0, 0).AddObject(Record(u"house", 2, u"h.x", 100.0f));
    EXPECT_TRUE(At(0, 0).m_Objects.empty());
}

TEST_F(TerrainObjects, PendingObjectsSkipFarDistanceZero) {
    Open(1);
    QelPatch& p = At(0, 0);
    p.m_Objects.emplace(u"a", Record(u"a", 8, u"", 0.0f));
    p.m_Objects.emplace(u"b", Record(u"b", 8, u"", 10.0f));
    terrain->FinishAllPatches();
    EXPECT_EQ(p.m_Objects.at(u"a").created, 0);
    EXPECT_EQ(p.m_Objects.at(u"b").created, 1);
    EXPECT_TRUE(NodeOf(p, u"b"));
}

TEST_F(TerrainObjects, EffectKindsSkipTheWalksUnlessTheyAlwaysUpdate) {
    Open(1);
    QelRender render;
    QelPatchSceneNode node(u"fx", terrain.get());
    for (const int32_t kind : {2, 13, 14, 15, 16, 17}) {
        node.SetEntityTagRecursive(kind);
        EXPECT_EQ(node.m_nObjKind, kind);
        EXPECT_EQ(node.SkipsWalks(), kind >= 15) << kind;
    }
    node.m_bAlwaysUpdate = 1;
    EXPECT_FALSE(node.SkipsWalks());
    node.m_bAlwaysUpdate = 0;
    render.m_bUpdateAll = 1;
    EXPECT_FALSE(node.SkipsWalks());
    // Within range of a point.
    node.SetPosition(3.0f, 4.0f, 0.0f);
    std::vector<QelSceneNode*> found;
    node.CollectInRange({0.0f, 0.0f, 0.0f}, 5.0f, &found);
    EXPECT_TRUE(found.empty()) << "exactly the range is outside";
    node.CollectInRange({0.0f, 0.0f, 0.0f}, 5.01f, &found);
    EXPECT_EQ(found.size(), 1u);
    // The fade's values follow the zone.
    terrain->GetZone()->m_fEnvValue6 = 2500.0f;
    EXPECT_EQ(node.GetFadeFarDistance(), 2500.0f);
    EXPECT_EQ(node.GetFadeStartDistance(), 1000.0f);
    EXPECT_EQ(node.GetFadeOuterDistance(), 4000.0f);
}

// Placed ".cfx" effects through the effect manager: kept ones attached, scaled and started in
// their object nodes (the warf's node always updated), stopped one-shot ones retired one a
// frame, a missing file making no node.
TEST_F(TerrainObjects, PlacedEffectsAreMadeKeptAndRetired) {
    Open(1);
    QelPatch& p = At(0, 0);
    p.m_bDeviceReady = true;
    cfx::Effect glow;
    glow.name = u"glow";
    cfx::Node root;
    root.root = true;
    root.name = u"root";
    glow.root = root;
    const std::vector<uint8_t> bytes = cfx::Write(glow).bytes;
    for (const char* file : {"kept.cfx", "ef_bg_custom_warf.cfx", "once.cfx"}) {
        std::ofstream(dir.Root() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    rsc_test::VDiskOnly diskToo{false};
    QelFxRscMgr effects;
    effects.AddSearchDir(nullptr, dir.Game() + u"\\");
    QelFxManager manager;

    QelPatchObjInfo kept = Record(u"kept", 5, u"kept.cfx", 50.0f);
    kept.scale = 2.0f;
    kept.userValue = 7;
    p.AddObject(kept);
    p.AddObject(Record(u"warf", 5, u"ef_bg_custom_warf.cfx", 50.0f));
    p.AddObject(Record(u"missing", 5, u"missing.cfx", 50.0f));
    QelPatchObjInfo once = Record(u"once1", 11, u"once.cfx", 50.0f);
    once.scale = 3.0f;
    p.AddObject(once);
    once.name = u"once2";
    p.AddObject(once);
    p.ProcessNodeQueue();

    QelPatchSceneNode* node = NodeOf(p, u"kept");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_nObjKind, 15);
    EXPECT_EQ(node->m_nUserValue, 7u);
    EXPECT_EQ(node->m_bAlwaysUpdate, 0);
    ASSERT_EQ(node->GetChildCount(), 1u);
    auto* effectRoot = dynamic_cast<QelFxSceneNode*>(node->GetChildMap().begin()->second);
    ASSERT_NE(effectRoot, nullptr);
    EXPECT_EQ(effectRoot->GetScale().x, 2.0f);
    EXPECT_EQ(effectRoot->m_nPlayState, QelFxSceneNode::kPlaying);
    ASSERT_NE(NodeOf(p, u"warf"), nullptr);
    EXPECT_EQ(NodeOf(p, u"warf")->m_bAlwaysUpdate, 1);
    EXPECT_EQ(NodeOf(p, u"missing"), nullptr);
    EXPECT_EQ(p.m_KeptEffects.size(), 2u);

    // One-shot: the node takes the scale, the effect's root none.
    ASSERT_EQ(p.m_OneShotEffects.size(), 2u);
    QelPatchSceneNode* first = NodeOf(p, u"once1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetScale().x, 3.0f);
    EXPECT_EQ(p.m_OneShotEffects.begin()->second.effect->GetRoot()->GetScale().x, 1.0f);
    p.ProcessNodeQueue();
    EXPECT_EQ(p.m_OneShotEffects.size(), 2u) << "running effects stay";
    for (auto& [order, entry] : p.m_OneShotEffects) entry.effect->Stop();
    p.ProcessNodeQueue();
    EXPECT_EQ(p.m_OneShotEffects.size(), 1u);
    EXPECT_EQ(NodeOf(p, u"once1"), nullptr);
    EXPECT_NE(NodeOf(p, u"once2"), nullptr);
    p.ProcessNodeQueue();
    EXPECT_TRUE(p.m_OneShotEffects.empty());
    EXPECT_EQ(NodeOf(p, u"once2"), nullptr);

    // The release takes the kept effects with the objects.
    p.m_bObjectsCreated = 1;
    p.ReleaseObjects();
    EXPECT_TRUE(p.m_KeptEffects.empty());
    EXPECT_EQ(NodeOf(p, u"kept"), nullptr);
}

// Placed ".psb" effects through the Frk manager: kept ones on their object nodes, played,
// scaled (the warf's node always updated); one-shot ones retired one a frame once their
// finite effect has run out; a missing file making no node; the release deleting the kept
// ones with their effects.
TEST_F(TerrainObjects, PlacedParticleEffectsAreMadeKeptAndRetired) {
    Open(1);
    QelPatch& p = At(0, 0);
    p.m_bDeviceReady = true;
    auto write = [&](const char* file, float life) {
        psb::Section s;
        s.name = "Glow";
        s.kind = kFrkSectionEmitter;
        s.emitter.def = psb::DefaultDef();
        s.emitter.def.param21 = life;
        psb::Effect e;
        e.sections = {s};
        const std::vector<uint8_t> bytes = psb::Write(e);
        std::ofstream(dir.Root() / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    write("kept.psb", 1000.0f);
    write("ef_bg_custom_warf.psb", 1000.0f);
    write("once.psb", 0.5f);
    rsc_test::VDiskOnly diskToo{false};
    FrkMgr manager;
    ASSERT_TRUE(manager.Init());
    manager.AddSearchDir(nullptr, dir.Game() + u"\\");

    QelPatchObjInfo kept = Record(u"kept", 5, u"kept.psb", 50.0f);
    kept.scale = 2.0f;
    kept.userValue = 7;
    p.AddObject(kept);
    p.AddObject(Record(u"warf", 5, u"ef_bg_custom_warf.psb", 50.0f));
    p.AddObject(Record(u"missing", 5, u"missing.psb", 50.0f));
    QelPatchObjInfo once = Record(u"once1", 11, u"once.psb", 50.0f);
    once.scale = 3.0f;
    p.AddObject(once);
    once.name = u"once2";
    p.AddObject(once);
    p.ProcessNodeQueue();

    QelPatchSceneNode* node = NodeOf(p, u"kept");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_nObjKind, 15);
    EXPECT_EQ(node->m_nUserValue, 7u);
    EXPECT_EQ(node->m_bAlwaysUpdate, 0);
    EXPECT_EQ(node->GetScale().x, 2.0f);
    ASSERT_EQ(node->GetChildCount(), 1u);
    auto* frk = dynamic_cast<QelFrkNode*>(node->GetChildMap().begin()->second);
    ASSERT_NE(frk, nullptr);
    EXPECT_EQ(frk->m_nPlayState, 1);
    EXPECT_NE(frk->m_pEffect, nullptr);
    ASSERT_NE(NodeOf(p, u"warf"), nullptr);
    EXPECT_EQ(NodeOf(p, u"warf")->m_bAlwaysUpdate, 1);
    EXPECT_EQ(NodeOf(p, u"missing"), nullptr);
    EXPECT_EQ(p.m_KeptFrkEffects.size(), 2u);
    ASSERT_EQ(p.m_OneShotFrkEffects.size(), 2u);
    ASSERT_NE(NodeOf(p, u"once1"), nullptr);
    EXPECT_EQ(NodeOf(p, u"once1")->GetScale().x, 3.0f);
    EXPECT_EQ(manager.EffectCount(), 4u);

    p.ProcessNodeQueue();
    EXPECT_EQ(p.m_OneShotFrkEffects.size(), 2u) << "playing effects stay";
    manager.Update(1.0f);  // the one-shot effects run out
    p.ProcessNodeQueue();
    EXPECT_EQ(p.m_OneShotFrkEffects.size(), 1u);
    EXPECT_EQ(NodeOf(p, u"once1"), nullptr);
    EXPECT_NE(NodeOf(p, u"once2"), nullptr);
    p.ProcessNodeQueue();
    EXPECT_TRUE(p.m_OneShotFrkEffects.empty());
    EXPECT_EQ(NodeOf(p, u"once2"), nullptr);
    EXPECT_EQ(manager.EffectCount(), 2u);

    p.m_bObjectsCreated = 1;
    p.ReleaseObjects();
    EXPECT_TRUE(p.m_KeptFrkEffects.empty());
    EXPECT_EQ(NodeOf(p, u"kept"), nullptr);
    EXPECT_EQ(manager.EffectCount(), 0u);
    terrain.reset();
}

TEST_F(TerrainObjects, TwoAreaEffectsInOneMillisecondAreBothPlaced) {
    Open(1);
    EXPECT_TRUE(terrain->AddWideSkillEffect(u"ring.cfx", {10.0f, 0.0f, 10.0f}));
    EXPECT_TRUE(terrain->AddWideSkillEffect(u"ring.cfx", {12.0f, 0.0f, 10.0f}));
    const QelPatch& p = At(0, 0);
    EXPECT_EQ(p.m_Objects.count(u"WideSkill_ring.cfx_1000"), 1u);
    EXPECT_EQ(p.m_Objects.count(u"WideSkill_ring.cfx_1001"), 1u);
    for (const auto& [name, record] : p.m_Objects) {
        EXPECT_EQ(record.type, 11);
        EXPECT_GE(record.yaw, 0.0f);
        EXPECT_LT(record.yaw, 1.0f);
    }
    EXPECT_FALSE(terrain->AddWideSkillEffect(u"ring.cfx", {-100.0f, 0.0f, 10.0f})) << "no patch there";
}

TEST_F(TerrainObjects, TheRectangleCircleTestPassesAPointExactlyRAway) {
    const QelAABB box(Point3{0.4f, 0.0f, 0.7f}, Point3{10.9f, 5.0f, 10.2f});
    struct Case {
        float x, z, r;
        bool reaches;
    } cases[] = {
        // The box becomes (0, 0)-(10, 10) and the point whole numbers; each side is tested
        // apart (a corner counts as near as its sides).
        {5, 5, 1, true},    {13, 5, 3, true},     {13.9f, 5, 3, true}, {14, 5, 3, false},
        {-3, 5, 3, true},   {-4, 5, 3, false},    {5, 13, 3, true},    {5, -4, 3, false},
        {13, 13, 3, true},  {13, 13, 2.99f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(QelTerrainSceneMgr::RectReachesCircle(box, c.x, c.z, c.r), c.reaches) << c.x << " " << c.z << " " << c.r;
}

TEST_F(TerrainObjects, FootMarksPickTheirTextureAndAFailingPoolIsLogged) {
    Open(1);
    const Point3 facing{1.0f, 0.0f, 0.0f};
    // (a, b, c, d) -> kind, side.
    struct Case {
        bool a, b, c, d;
        int32_t kind, side;
    } cases[] = {{true, false, false, true, 0, 1}, {false, false, true, true, 1, 0}, {true, true, false, false, 2, 8},
                 {false, true, false, false, 3, 8}, {true, false, false, false, 4, 8}, {false, false, false, false, 5, 8}};
    for (const Case& c : cases) {
        ASSERT_TRUE(terrain->AddTerrainFootMark(facing, {16.0f, 0.0f, 16.0f}, c.a, c.b, c.c, c.d, u"foot.dds", 2.0f, 2.0f));
        const QelFootMark* mark = terrain->GetFootMarks().back();
        EXPECT_EQ(mark->GetKind(), c.kind);
        EXPECT_EQ(mark->GetSide(), c.side);
        EXPECT_GT(mark->triangleCount, 0u) << "laid on the ground";
    }
    QelDecalPool<QelFootMark>& pool = QelTerrainSceneMgr::FootMarkPool();
    pool.SetChunkLimit(pool.GetChunkCount());
    std::vector<QelFootMark*> taken;
    while (QelFootMark* m = pool.Create()) taken.push_back(m);
    EXPECT_FALSE(terrain->AddTerrainFootMark(facing, {16.0f, 0.0f, 16.0f}, true, true, true, true, u"foot.dds", 2.0f, 2.0f));
    EXPECT_TRUE(log.Has("7498 : [QelLib::QelTerrainSceneMgr::AddTerrainFootMark] Failed new !!"));
    for (QelFootMark* m : taken) QelDecal::Release(m);
    pool.SetChunkLimit(0);
    // A decal: pool block, texture and lifetime, laid with a random facing.
    ASSERT_TRUE(terrain->AddTerrainDecal(5.0f, u"mark.dds", {16.0f, 0.0f, 16.0f}, 4.0f, 4.0f));
    EXPECT_EQ(terrain->GetDecals().back()->GetLifetime(), 5.0f);
    EXPECT_GT(terrain->GetDecals().back()->triangleCount, 0u);
}

// One decal and one foot mark through the terrain effect's mark technique: the decals in pass
// 0 and the foot marks in pass 1, both inside one begin, with the fog and the mark fade.
TEST_F(TerrainObjects, TerrainMarksDrawDecalsInPassZeroAndFootMarksInPassOneInsideOneBegin) {
    Open(1);
    ASSERT_TRUE(terrain->AddTerrainDecal(5.0f, u"mark.dds", {16.0f, 0.0f, 16.0f}, 4.0f, 4.0f));
    ASSERT_TRUE(terrain->AddTerrainFootMark({1.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 12.0f}, true, false, false, true,
                                            u"foot.dds", 2.0f, 2.0f));
    ASSERT_GT(terrain->GetDecals().back()->triangleCount, 0u);
    ASSERT_GT(terrain->GetFootMarks().back()->triangleCount, 0u);
    QelRender render;
    QelShaderMgr shaders;
    shaders.AddSearchDir(nullptr, DataFolder());
    dir.MakeFile("terrain_v3_0.fso",
                 "effect 1\nparam texture texSrc0\nparam float fForceAlpha\nparam float4 vFogColor\n"
                 "param float4 vFogParam\ntechnique TerrainSplatting\npass P0\ntechnique TerrainMark\npass P0\npass P1\n");
    ASSERT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", 0));
    ASSERT_TRUE(shaders.LoadShader(u"terrain_v3_0.fso", QelShaderMgr::kModel2Offset));
    render.SetFogStart(100.0f);
    render.SetFogEnd(300.0f);
    plat::d3d::RecordingDevice* calls = device.Backend();
    calls->ClearCalls();
    terrain->DrawTerrainMarks();
    std::vector<std::string> seen;
    for (const std::string& call : calls->Calls()) {
        if (call.find("DrawIndexedPrimitiveUP(") != std::string::npos) {
            seen.push_back("draw");
            continue;
        }
        for (const char* needle : {"Begin(", "BeginPass(", "EndPass(", "End(", "SetFloat(fForceAlpha)", "SetTechnique("})
            if (call.find(needle) != std::string::npos) {
                seen.push_back(call.substr(call.find('.') + 1));
                break;
            }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"SetTechnique(TerrainMark)", "Begin()", "BeginPass(0)",
                                              "SetFloat(fForceAlpha)", "draw", "EndPass()", "BeginPass(1)",
                                              "SetFloat(fForceAlpha)", "draw", "EndPass()", "End()"}));
    // The fog's range and the mark fade (from -200 to 40) in one vector.
    plat::d3dx::Effect* effect = shaders.FindShaderEffect(QelCamera::kTerrainShader);
    float param[4] = {};
    effect->GetValue(effect->GetParameterByName(nullptr, "vFogParam"), param, sizeof param);
    EXPECT_FLOAT_EQ(param[0], 1.5f);
    EXPECT_FLOAT_EQ(param[1], -0.005f);
    EXPECT_FLOAT_EQ(param[2], 200.0f / 240.0f);
    EXPECT_FLOAT_EQ(param[3], 1.0f / 240.0f);
    // The marks draw without depth writes or culling and put both back.
    EXPECT_EQ(calls->CallsMatching({"SetRenderState(ZWRITEENABLE"}).back().substr(0, 30),
              std::string("SetRenderState(ZWRITEENABLE, 1"));
}

TEST_F(TerrainObjects, ADecalReachingANeighbourPatchTakesItsTrianglesToo) {
    Open(2, 4, 8.0f);
    auto one = std::make_unique<QelDecal>();
    auto across = std::make_unique<QelDecal>();
    // The zone is 64 units wide; the border between the patch columns is at x = 32.
    ASSERT_TRUE(terrain->ProjectDecal(one.get(), {16.0f, 0.0f, 16.0f}, 6.0f, 6.0f, 100.0f, false, {1.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(terrain->ProjectDecal(across.get(), {32.0f, 0.0f, 16.0f}, 6.0f, 6.0f, 100.0f, false, {1.0f, 0.0f, 0.0f}));
    float minX = 1e9f, maxX = -1e9f;
    for (uint32_t i = 0; i < across->vertexCount; ++i) {
        minX = std::min(minX, across->positions[i][0]);
        maxX = std::max(maxX, across->positions[i][0]);
    }
    EXPECT_NEAR(minX, 29.0f, 1e-3f);
    EXPECT_NEAR(maxX, 35.0f, 1e-3f) << "both patches give triangles";
    EXPECT_FALSE(terrain->ProjectDecal(one.get(), {-500.0f, 0.0f, 16.0f}, 6.0f, 6.0f, 100.0f, false, {1.0f, 0.0f, 0.0f}));
}

TEST_F(TerrainObjects, TheSkyWithoutADomeAndTheWaterLimitWithoutWater) {
    QelWorld world(u"sky");
    Open(1, 4, 8.0f, &world);
    QelGameCamera* camera = world.GetGameCamera(u"GameCamera");
    ASSERT_TRUE(camera);
    const float scale = terrain->m_fSkyScale;
    terrain->ApplySkyScale();
    terrain->UpdateSkyPos(camera);
    EXPECT_EQ(terrain->m_fSkyScale, scale);
    camera->SetGroundClamp(1, 25.0f);
    terrain->UpdateCameraWaterLimit();
    EXPECT_EQ(camera->GetGroundClamp(), 0) << "no water: the limit is cleared";
    // The manager reaches its world's extra scene manager as it ends: it goes first.
    terrain.reset();
}

TEST_F(TerrainObjects, PatchesAroundACorner) {
    Open(3);
    std::vector<QelPatch*> around;
    terrain->GetPatchesAround({1.0f, 0.0f, 1.0f}, &around);
    // The zone's near-left corner is the last patch row.
    ASSERT_EQ(around.size(), 4u);
    EXPECT_EQ(around[0], &At(1, 0));
    EXPECT_EQ(around[1], &At(1, 1));
    EXPECT_EQ(around[2], &At(2, 0));
    EXPECT_EQ(around[3], &At(2, 1));
    around.clear();
    terrain->GetPatchesAround({48.0f, 0.0f, 48.0f}, &around);
    EXPECT_EQ(around.size(), 9u);
}

TEST_F(TerrainObjects, TerrainPicksCopyTheNearestHit) {
    Open(2);
    QelPickRecord record;
    int32_t value = 0;
    ASSERT_TRUE(terrain->PickTerrain({0.0f, -1.0f, 0.0f}, {20.0f, 500.0f, 20.0f}, &record, &value));
    uint8_t mask = 0;
    EXPECT_TRUE(terrain->GetPickedMaskKind(&mask));
    float h = 0.0f;
    uint8_t m = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(20.0f, 20.0f, &h, &m, &normal));
    EXPECT_NEAR(record.point.y, h, 1e-3f);
    EXPECT_NEAR(record.point.x, 20.0f, 1e-3f);
    EXPECT_EQ(mask, record.mask);
    EXPECT_FALSE(terrain->PickTerrain({0.0f, 1.0f, 0.0f}, {20.0f, 500.0f, 20.0f}, &record, &value)) << "up into the sky";
    // A building without pick geometry between the two points blocks the line.
    const Point3 from{20.0f, h + 5.0f, 20.0f}, to{40.0f, h + 5.0f, 40.0f};
    EXPECT_FALSE(terrain->IsLineBlocked(from, to));
    auto* house = new QelPatchSceneNode(u"house", terrain.get());
    house->SetPosition(30.0f, h + 5.0f, 30.0f);
    auto* box = new SlabEntity({30.0f, h + 5.0f, 30.0f}, 2.0f);
    box->Solid(false);
    house->AttachEntity(box, true);
    house->m_nObjKind = 2;
    house->Update(true, true);
    terrain->GetPatch(30.0f, 30.0f)->InsertSceneNode(house);
    EXPECT_TRUE(terrain->IsLineBlocked(from, to));
    EXPECT_FALSE(terrain->IsLineBlocked(from, {25.0f, h + 5.0f, 25.0f})) << "the house lies beyond the end";
}

TEST_F(TerrainObjects, ObjectPicksReachAThousandUnitsAndTakeTheNearest) {
    Open(2);
    float ground = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 16.0f, &ground, &mask, &normal));
    QelPatch& p = *terrain->GetPatch(16.0f, 16.0f);
    Slab(p, u"low", {16.0f, ground + 10.0f, 16.0f}, 2);
    Point3 hit{}, n{};
    const Point3 down{0.0f, -1.0f, 0.0f};
    EXPECT_EQ(terrain->PickObject({16.0f, ground + 10.0f + 999.0f, 16.0f}, down, &hit, &n, 0), 1);
    EXPECT_NEAR(hit.y, ground + 10.0f, 1e-3f);
    EXPECT_EQ(terrain->PickObject({16.0f, ground + 10.0f + 1000.0f, 16.0f}, down, &hit, &n, 0), 0) << "1000 is out of reach";
    // A higher slab is nearer from above, whichever comes first.
    Slab(p, u"high", {16.0f, ground + 20.0f, 16.0f}, 13);
    EXPECT_EQ(terrain->PickObject({16.0f, ground + 100.0f, 16.0f}, down, &hit, &n, 0), 1);
    EXPECT_NEAR(hit.y, ground + 20.0f, 1e-3f);
    // Kinds other than 1, 2 and 13 are not picked.
    Slab(p, u"grass", {16.0f, ground + 30.0f, 16.0f}, 14);
    EXPECT_EQ(terrain->PickObject({16.0f, ground + 100.0f, 16.0f}, down, &hit, &n, 0), 1);
    EXPECT_NEAR(hit.y, ground + 20.0f, 1e-3f);
    // The surfaces are layers of the height list: a bridge above the ground.
    QelLayerRecord records[QelPatch::kPickRecords];
    uint32_t count = 0;
    ASSERT_TRUE(terrain->GetHeight(16.0f, 16.0f, &count, records));
    ASSERT_GE(count, 2u);
    EXPECT_NEAR(records[0].height, ground, 1e-3f);
    EXPECT_NEAR(records[1].height, ground + 10.0f, 1e-3f) << "the bridge as the second layer";
    Point3 top{};
    ASSERT_TRUE(terrain->GetGroundPos({16.0f, 0.0f, 16.0f}, &top));
    EXPECT_GT(top.y, ground + 5.0f) << "a bridge is the highest surface";
}

// The ground reader answers as the terrain's own queries do, bit for bit: the patch under a
// point, the highest surface with its normal (a slab over one patch included) and the shade,
// over a region round the slab's patch, over a region far from it (where the reader leaves
// the object rays out), and for points outside the region it was given.
TEST_F(TerrainObjects, TheGroundReaderAnswersAsThePatchQueries) {
    zonew::MakeOptions o = Options(3, 4, 8.0f);
    o.terrain = zonew::Terrain::kWaves;
    WriteZone(o);
    terrain = OpenZone(o);
    ASSERT_TRUE(terrain->GetZone());
    terrain->SetCenterPatch(1, 1);
    // The zone is 96 units square; patch (0, 0) covers x 0 to 32 and z 64 to 96.
    float g = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 80.0f, &g, &mask, &normal));
    Slab(*terrain->GetPatch(16.0f, 80.0f), u"bridge", {16.0f, g + 10.0f, 80.0f}, 2);
    struct Region {
        bool set;
        float minX, minZ, maxX, maxZ;
    };
    const Region regions[] = {{true, -6.0f, 58.0f, 38.0f, 102.0f}, {true, 58.0f, -6.0f, 102.0f, 38.0f}, {false}};
    QelGroundReader reader(*terrain);
    ASSERT_TRUE(reader.IsValid());
    std::mt19937 random(7);
    std::uniform_real_distribution<float> along(-4.0f, 100.0f);
    int onSlab = 0, answered = 0;
    for (const Region& r : regions) {
        if (r.set) reader.SetRegion(r.minX, r.minZ, r.maxX, r.maxZ);
        for (int i = 0; i < 3000; ++i) {
            const float x = along(random), z = along(random);
            QelPatch* patch = terrain->GetPatch(x, z);
            float h = 0.0f;
            Point3 n{0.0f, 1.0f, 0.0f};
            bool on = false;
            const bool full = patch && patch->GetHeight(x, z, &h, &n, &on);
            QelPatch* read = nullptr;
            float rh = 0.0f;
            Point3 rn{0.0f, 1.0f, 0.0f};
            ASSERT_EQ(reader.Height(x, z, &read, &rh, &rn), full) << x << ", " << z;
            if (!full) continue;
            ++answered;
            onSlab += on;
            EXPECT_EQ(read, patch);
            EXPECT_EQ(std::memcmp(&h, &rh, sizeof h), 0) << x << ", " << z << ": " << h << " and " << rh;
            EXPECT_EQ(std::memcmp(&n, &rn, sizeof n), 0) << x << ", " << z;
            float shade[4] = {-1.0f, -1.0f, -1.0f, -1.0f}, readShade[4] = {-2.0f, -2.0f, -2.0f, -2.0f};
            patch->GetShadeColor(x, z, shade);
            reader.Shade(*read, x, z, readShade);
            EXPECT_EQ(std::memcmp(shade, readShade, sizeof shade), 0) << x << ", " << z;
        }
        reader.ReleaseShade();
    }
    EXPECT_GT(answered, 6000) << "most points lie on the zone";
    EXPECT_GT(onSlab, 3) << "points on the slab, inside and outside the reader's region";
}

// The zone grid's remainder is std::fmod's, bit for bit, for positions over many patch sizes,
// the multiples of the size and their neighbours included.
TEST(ZoneGrid, TheRemainderIsFmodsBitForBit) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sizes(0.5f, 5000.0f), quotients(1.0f, 300.0f);
    int quick = 0;
    for (int i = 0; i < 20000; ++i) {
        const float size = sizes(random);
        float value = size * quotients(random);
        if (i % 4 == 1) value = size * float(1 + i % 97);
        if (i % 4 == 2) value = std::nextafter(size * float(1 + i % 97), 0.0f);
        const double rest = QelZoneGrid::Remainder(value, size);
        if (rest != rest) continue;
        ++quick;
        const float expected = std::fmod(value, size), got = float(rest);
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << value << " over " << size;
    }
    EXPECT_GT(quick, 19000);
    EXPECT_TRUE(std::isnan(QelZoneGrid::Remainder(1.0f, 0.0f)));
}

TEST_F(TerrainObjects, SurfaceRecordsStopAtThirtyOne) {
    Open(1);
    QelSceneNode stack(u"stack", terrain.get());
    stack.SetPosition(16.0f, 0.0f, 16.0f);
    stack.AttachEntity(new StackEntity({16.0f, 0.0f, 16.0f}, 40), true);
    stack.Update(true, true);
    QelPickRecord records[QelTerrainSceneMgr::kMaxPickCandidates + 1];
    uint32_t count = 0;
    terrain->CalMHeight(&stack, records, &count, {16.5f, 100.0f, 16.5f}, {0.0f, -1.0f, 0.0f}, true);
    EXPECT_EQ(count, QelTerrainSceneMgr::kMaxPickCandidates);
    EXPECT_EQ(CountLog("[QelTerrainSceneMgr::CalMHeight] Pick Count Over"), 1u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].kind, 2);
        EXPECT_EQ(records[i].patchRow, 0);
        EXPECT_GE(records[i].gridRow, 0);
    }
    // Off the grid nothing is kept.
    count = 0;
    QelSceneNode far(u"far", terrain.get());
    far.SetPosition(-50.0f, 0.0f, 16.0f);
    far.AttachEntity(new StackEntity({-50.0f, 0.0f, 16.0f}, 3), true);
    far.Update(true, true);
    terrain->CalMHeight(&far, records, &count, {-49.5f, 100.0f, 16.5f}, {0.0f, -1.0f, 0.0f}, false);
    EXPECT_EQ(count, 0u);
}

TEST_F(TerrainObjects, ViewBlockersFadeByKindAndUserValue) {
    Open(1);
    float h = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 16.0f, &h, &mask, &normal));
    terrain->m_vBlockCamPos = {16.0f, h + 20.0f, 30.0f};
    terrain->m_vBlockTargetPos = {16.0f, h + 1.0f, 2.0f};
    QelPatch& p = *terrain->GetPatch(16.0f, 16.0f);
    auto box = [&](const std::u16string& name, int32_t kind, uint32_t user, bool faces) {
        auto* node = new QelPatchSceneNode(name, terrain.get());
        const Point3 c{16.0f, h + 10.5f, 16.0f};
        node->SetPosition(c.x, c.y, c.z);
        auto* slab = new SlabEntity(c, 3.0f);
        slab->Solid(faces);
        node->AttachEntity(slab, true);
        node->m_nObjKind = kind;
        node->m_nUserValue = user;
        node->Update(true, true);
        p.InsertSceneNode(node);
        return node;
    };
    QelPatchSceneNode* house = box(u"house", 2, 0, false);
    box(u"tree", 14, 0, false);
    box(u"see-through", 2, 1, false);
    box(u"picked", 2, 0, true);
    box(u"rock", 8, 0, false);
    terrain->FadeViewBlockers();
    ASSERT_EQ(terrain->GetViewBlockers().size(), 1u);
    EXPECT_EQ(terrain->GetViewBlockers()[0], house);
    terrain->m_bFadeBlockers = 0;
    terrain->FadeViewBlockers();
    EXPECT_EQ(terrain->GetViewBlockers().size(), 1u) << "the switch off leaves the list";
    // The frame's end: with the switch clear no node changes, but the list empties.
    EXPECT_EQ(house->GetDrawSettingOn(), 1);
    terrain->RestoreViewBlockers();
    EXPECT_TRUE(terrain->GetViewBlockers().empty());
    EXPECT_EQ(house->GetDrawSettingOn(), 1);
    // With it set the blocker is drawn opaque again at level 70.
    terrain->m_bFadeBlockers = 1;
    terrain->FadeViewBlockers();
    ASSERT_EQ(terrain->GetViewBlockers().size(), 1u);
    terrain->RestoreViewBlockers();
    EXPECT_TRUE(terrain->GetViewBlockers().empty());
    EXPECT_EQ(house->GetDrawSettingOn(), 0);
    EXPECT_EQ(house->GetDrawSettingLevel(), 70);
}

TEST_F(TerrainObjects, AClickNearWalkableGroundFindsItsNearestCell) {
    QelTerrainSceneMgr t(nullptr);
    std::vector<std::string> rows(20, std::string(20, '#'));
    rows[10][10] = '.';
    rows[19][19] = '.';
    ASSERT_EQ(zonew::LoadPathGrid(zonew::PathGridText(20, 10.0f, rows), t), "");
    const float depth = 200.0f;
    auto centre = [&](int r, int c) { return Point3{(float(c) + 0.5f) * 10.0f, 0.0f, depth - (float(r) + 0.5f) * 10.0f}; };
    float x = 0.0f, z = 0.0f;
    uint8_t kind = 0;
    EXPECT_EQ(t.FindNearestWalkableCell(centre(10, 5), &x, &z, &kind, 0), 1) << "5 cells away";
    EXPECT_EQ(x, centre(10, 10).x);
    EXPECT_EQ(z, centre(10, 10).z);
    EXPECT_EQ(kind, zonew::kGridWalk);
    EXPECT_EQ(t.FindNearestWalkableCell(centre(10, 1), &x, &z, &kind, 0), 0) << "9 cells away";
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(z, -1.0f);
    // The last row and column are in reach.
    EXPECT_EQ(t.FindNearestWalkableCell(centre(16, 16), &x, &z, &kind, 4), 1);
    EXPECT_EQ(x, centre(19, 19).x);
    EXPECT_EQ(z, centre(19, 19).z);
    t.m_spZone.Reset();
}

// The per-frame update: the detail states, the threshold's refresh, the budget, the screen
// lines, and the world's call of it with the terrain switch.
class TerrainFrame : public TerrainObjects {
protected:
    QelRender render;
    QelGameCamera camera{u"FrameCamera", nullptr};

    void Look(const Point3& eye, const Point3& target) {
        camera.SetEyeOffset({0.0f, 0.0f, 0.0f});
        camera.SetLookAt(target);
        camera.SetSkipOrbit(true);
        camera.SetPosition(eye);
        terrain->SetViewPos(target);
    }
};

TEST_F(TerrainFrame, DetailStatesFollowTheLevelAndTheDistance) {
    Open(6, 16, 8.0f);  // patches of 128 units
    terrain->m_bActive = 1;
    terrain->SetViewPatchCnt(7);
    render.m_fViewDistance = 300.0f;
    Look({64.0f, 50.0f, 700.0f}, {64.0f, 0.0f, 704.0f});
    // Near limit by level (+ sqrt 2 x 64 = 90.5): level 1 200, level 4 600, others 400.
    struct Case {
        int32_t level;
        float limit;
    } cases[] = {{1, 200.0f}, {2, 400.0f}, {3, 400.0f}, {4, 600.0f}, {5, 400.0f}};
    for (const Case& c : cases) {
        render.m_nTerrainDetail = c.level;
        terrain->Update(&camera);
        for (uint32_t k = 0; k < terrain->GetFramePatchCount(); ++k) {
            QelPatch* p = terrain->GetFramePatches()[k];
            const float cx = float(p->m_nOriginCol) * 8.0f + 64.0f;
            const float cz = 768.0f - (float(p->m_nOriginRow) * 8.0f + 64.0f);
            const float d = std::hypot(64.0f - cx, 704.0f - cz);
            const QelAABB& box = *p->GetBoundBox();
            const Point3 mid{(box.GetMin().x + box.GetMax().x) / 2, (box.GetMin().y + box.GetMax().y) / 2, (box.GetMin().z + box.GetMax().z) / 2};
            const float half = std::hypot(std::hypot(box.GetMax().x - box.GetMin().x, box.GetMax().y - box.GetMin().y), box.GetMax().z - box.GetMin().z) / 2;
            const float eye = std::hypot(std::hypot(64.0f - mid.x, 50.0f - mid.y), 700.0f - mid.z);
            const int32_t want = eye > half + 300.0f ? 4 : d > c.limit + std::sqrt(2.0f) * 64.0f ? 3 : 0;
            EXPECT_EQ(p->m_nDetailState, want) << "level " << c.level << " patch " << p->m_nPatchRow << "," << p->m_nPatchCol;
        }
    }
    render.m_nTerrainDetail = 0;
    terrain->Update(&camera);
    for (uint32_t k = 0; k < terrain->GetFramePatchCount(); ++k) EXPECT_EQ(terrain->GetFramePatches()[k]->m_nDetailState, 3);
}

TEST_F(TerrainFrame, ANewThresholdRefreshesOnceWithItsTableAndTheBudgetGoesNearestFirst) {
    Open(3, 16, 8.0f);
    terrain->GetZone()->m_fFullDetailDistance = 0.0f;
    terrain->m_bActive = 1;
    terrain->SetViewPatchCnt(3);
    Look({200.0f, 50.0f, 180.0f}, {192.0f, 0.0f, 192.0f});
    render.m_nTerrainDetail = 1;
    terrain->Update(&camera);  // the first refresh tessellates the whole window at once
    terrain->Update(&camera);
    EXPECT_EQ(terrain->m_nViewRefreshState, 0);
    QelTerrainSceneMgr::SetPatchBudget(1);
    terrain->m_bLimitPatchUpdates = 1;
    render.m_nTerrainDetail = 2;
    terrain->Update(&camera);
    EXPECT_EQ(QelPatch::GetLodThreshold(), 0.05f);
    EXPECT_EQ(QelPatch::LodTableEntry(40), 2) << "the table refilled with 0.05 before the refresh";
    // One patch per frame, the nearest to the target first.
    std::vector<const QelPatch*> order;
    auto tessellated = [&] {
        for (const auto& [row, column] : terrain->GetVisiblePatches()) {
            const QelPatch* p = terrain->GetPatchByIndex(uint32_t(column), uint32_t(row));
            if (p->m_bTessellated && std::find(order.begin(), order.end(), p) == order.end()) order.push_back(p);
        }
    };
    tessellated();
    EXPECT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0], &At(1, 1)) << "the patch under the target";
    for (int frame = 0; frame < 8; ++frame) {
        terrain->Update(&camera);
        tessellated();
        EXPECT_EQ(order.size(), size_t(frame) + 2);
    }
    EXPECT_EQ(terrain->m_nViewRefreshState, 2);
    terrain->Update(&camera);
    EXPECT_EQ(terrain->m_nViewRefreshState, 0) << "back to 0 on the first frame with nothing left";
    QelTerrainSceneMgr::SetPatchBudget(1);
}

TEST_F(TerrainFrame, ScreenLinesAndTheFadeBandWithoutAQueue) {
    Open(2);
    terrain->m_bActive = 1;
    terrain->m_fObjectFarDist = 800.0f;
    Look({10.0f, 50.0f, 10.0f}, {20.0f, 0.0f, 20.0f});
    QelPatch& p = At(1, 0);
    p.AddObject(Record(u"rock", 8, u"", 100.0f));
    g_screen.clear();
    QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchScreen);
    terrain->Update(&camera);
    SetQelDebugScreenTextHook(old);
    EXPECT_NE(std::find(g_screen.begin(), g_screen.end(), "0,13 PatchLoaded  4"), g_screen.end());
    EXPECT_NE(std::find(g_screen.begin(), g_screen.end(), "60,4 ObjFar ~ 800.0"), g_screen.end());
}

// With a render queue the object pass hands the objects in view to it, and gives it the
// fade band: the last 150 units before the object far distance.
TEST_F(TerrainFrame, TheObjectPassCullsIntoTheQueueWithItsFadeBand) {
    Open(2);
    terrain->m_bActive = 1;
    terrain->m_fObjectFarDist = 800.0f;
    float g = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(40.0f, 32.0f, &g, &mask, &normal));
    Look({10.0f, g + 20.0f, 32.0f}, {60.0f, g, 32.0f});
    // Objects with a mesh, the entity kind the walk hands to the queue.
    auto mesh = [&](const std::u16string& name, const Point3& c) {
        auto* node = new QelPatchSceneNode(name, terrain.get());
        node->SetPosition(c.x, c.y, c.z);
        node->AttachEntity(new MeshSlab(c, 2.0f), true);
        node->m_nObjKind = 2;
        node->Update(true, true);
        terrain->GetPatch(c.x, c.z)->InsertSceneNode(node);
        return node;
    };
    QelPatchSceneNode* ahead = mesh(u"ahead", {40.0f, g + 1.0f, 32.0f});
    QelPatchSceneNode* behind = mesh(u"behind", {2.0f, g + 1.0f, 20.0f});
    // The camera as the world refreshes it before its scene managers search.
    camera.UpdateView();
    camera.UpdateProjection();
    camera.UpdateFrustum();
    scenetest::RecordingQueue queue;
    terrain->SetRenderQueue(&queue);
    terrain->Update(&camera);
    // The walk's jobs finish as the world waits for them.
    render.WaitForUpdateJobs();
    terrain->SetRenderQueue(nullptr);
    EXPECT_EQ(queue.GetFadeStart(), 650.0f);
    EXPECT_EQ(queue.GetFadeEnd(), 800.0f);
    EXPECT_FLOAT_EQ(queue.GetFadeScale(), 1.0f / 150.0f);
    auto queued = [&](QelPatchSceneNode* node) {
        bool any = false;
        for (const auto& [name, entity] : node->GetEntities()) any |= queue.entities.count(entity) != 0;
        return any;
    };
    EXPECT_TRUE(queued(ahead));
    EXPECT_FALSE(queued(behind)) << "behind the camera";
    EXPECT_TRUE(terrain->m_VisibleObjectNodes.empty()) << "the list is for a search without a queue";
}

TEST_F(TerrainFrame, TheWorldRunsTheTerrainUpdateWithItsSwitch) {
    QelWorld world(u"frame");
    WriteZone(Options(1, 4, 8.0f));
    QelTerrainSceneMgr* own = world.GetTerrainSceneMgr();
    own->m_strDataFolder = DataFolder();
    own->SetZone(u"stand.ezo", false);
    ASSERT_TRUE(own->GetZone());
    QelCamera* view = world.GetGameCamera(u"GameCamera");
    ASSERT_TRUE(view);
    for (const uint8_t on : {uint8_t(0), uint8_t(1)}) {
        world.m_bTerrain = on;
        g_screen.clear();
        QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchScreen);
        world.Update(view);
        SetQelDebugScreenTextHook(old);
        const bool ran = std::any_of(g_screen.begin(), g_screen.end(), [](const std::string& s) { return s.find("PatchLoaded") != std::string::npos; });
        EXPECT_EQ(ran, on == 1);
    }
}

// A scene node's blob shadow: the mesh manager's decal laid on the world's terrain under the
// node and drawn alone; over a world without a zone nothing is drawn.
TEST_F(TerrainFrame, BlobShadowsLieOnTheTerrainUnderTheNode) {
    QelMeshMgr meshes;
    for (const bool withZone : {true, false}) {
        QelWorld world(u"shadow");
        if (withZone) {
            WriteZone(Options(1, 4, 8.0f));
            QelTerrainSceneMgr* own = world.GetTerrainSceneMgr();
            own->m_strDataFolder = DataFolder();
            own->SetZone(u"stand.ezo", false);
            ASSERT_TRUE(own->GetZone());
            for (uint32_t i = 0; i < own->m_nPatchRows * own->m_nPatchCols; ++i) own->GetPatches()[i].Load(own->GetPatches()[i].GetFileName());
        }
        QelSceneNode* root = world.GetSceneMgr()->GetRoot();
        auto* node = new QelSceneNode(u"walker", world.GetSceneMgr());
        ASSERT_TRUE(root->AddChild(node));
        node->SetPosition(16.0f, 0.0f, 16.0f);
        node->SetShadowCircleRadius(3.0f);
        device.Backend()->ClearCalls();
        node->DecalShadowCircle();
        const size_t draws = device.Backend()->CallsMatching({"DrawIndexedPrimitiveUP"}).size();
        EXPECT_EQ(draws, withZone ? 1u : 0u) << withZone;
        if (withZone) {
            const QelDecal& decal = meshes.GetDecal();
            EXPECT_GT(decal.triangleCount, 0u);
            EXPECT_NEAR(decal.centre[0], 16.0f, 1e-4f);
            EXPECT_EQ(decal.width, 3.0f);
        }
    }
}

// The game camera keeps out of roofs and ground: a roof between the target and the eye pulls
// the camera in to the nearest roof, and once it is gone the camera zooms back; an eye below
// the ground is lifted 0.1 above the highest surface.
TEST_F(TerrainFrame, TheGameCameraKeepsOutOfWallsAndGround) {
    QelWorld world(u"camera");
    WriteZone(Options(1, 4, 8.0f));
    QelTerrainSceneMgr* own = world.GetTerrainSceneMgr();
    own->m_strDataFolder = DataFolder();
    own->SetZone(u"stand.ezo", false);
    ASSERT_TRUE(own->GetZone());
    own->SetCenterPatch(0, 0);
    float ground = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(own->GetTerrainInfo(16.0f, 16.0f, &ground, &mask, &normal));
    QelGameCamera* game = world.GetGameCamera(u"GameCamera");
    ASSERT_TRUE(game);
    game->SetDistanceRange(100.0f, 1.0f);
    game->SetEyeOffset({0.0f, 0.0f, 0.0f});
    game->SetSkipOrbit(true);
    const Point3 target{16.0f, ground + 1.0f, 16.0f};
    game->SetLookAt(target);
    game->SetPosition({16.0f, ground + 51.0f, 16.0f});
    game->SetDistance(50.0f);
    QelPatch& p = *own->GetPatch(16.0f, 16.0f);
    QelPatchSceneNode* high = Slab(p, u"high", {16.0f, ground + 21.0f, 16.0f}, 2);
    QelPatchSceneNode* low = Slab(p, u"low", {16.0f, ground + 11.0f, 16.0f}, 2);
    ASSERT_TRUE(own->CollideGameCamera(game));
    EXPECT_NEAR(game->GetCurrentDistance(), 10.0f, 1e-3f) << "the nearer roof";
    EXPECT_EQ(own->m_fCameraRestoreDist, 50.0f);
    // The roofs go; the camera zooms back.
    for (QelPatchSceneNode* roof : {high, low}) {
        p.GetNodeTree()->RemoveObject(roof->GetName());
        delete roof;
    }
    p.m_PickNodeNames.clear();
    game->SetZoomBackDistance(40.0f);
    own->RestoreGameCamera(game);
    EXPECT_EQ(own->m_fCameraRestoreDist, 0.0f);
    EXPECT_EQ(game->GetZoomDistance(), 40.0f);
    // An eye under the ground.
    game->SetPosition({26.0f, ground - 5.0f, 16.0f});
    EXPECT_TRUE(own->CollideGameCamera(game));
    EXPECT_NEAR(game->GetPosition().y, ground + 0.1f, 1e-3f);
}


// ---- Ray queries, picks and surfaces ---------------------------------------------------------

// A body's step meets the highest roof under its end: the step test of a building first, the
// faces straight down from the raised end for a building whose step test says nothing.
TEST_F(TerrainObjects, CollideObjectsTakesTheHighestSurfaceUnderTheStep) {
    Open(2);
    float g = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 16.0f, &g, &mask, &normal));
    QelPatch& p = *terrain->GetPatch(16.0f, 16.0f);
    const Point3 body{16.0f, g, 8.0f};
    const Point3 ahead{0.0f, 0.0f, 1.0f};
    const Point3 untouched{-1.0f, -2.0f, -3.0f};
    Point3 surface = untouched;
    EXPECT_EQ(terrain->CollideObjects(body, 4.0f, ahead, &surface, 7, 0), 0);
    EXPECT_EQ(surface.x, untouched.x) << "nothing under the step leaves the point";
    EXPECT_EQ(surface.y, untouched.y);
    auto building = [&](const std::u16string& name, float z, float roof, int32_t kind, bool steps) {
        auto* node = new QelPatchSceneNode(name, terrain.get());
        node->SetPosition(16.0f, g + roof, z);
        auto* entity = new StepEntity({16.0f, g + roof, z}, 3.0f, steps);
        node->AttachEntity(entity, true);
        node->m_nObjKind = kind;
        node->Update(true, true);
        p.InsertSceneNode(node);
        return entity;
    };
    // A roof the step test does not answer: the faces under the raised end.
    building(u"a-low", 14.0f, 5.0f, 2, false);
    EXPECT_EQ(terrain->CollideObjects(body, 4.0f, ahead, &surface, 7, 0), 1);
    EXPECT_NEAR(surface.y, g + 5.0f, 1e-3f);
    EXPECT_NEAR(surface.x, 16.0f, 1e-3f);
    EXPECT_NEAR(surface.z, 12.0f, 1e-3f);
    // A higher roof nearer to the body, answered by its step test, wins over the later lower one.
    StepEntity* high = building(u"b-high", 11.0f, 8.0f, 13, true);
    EXPECT_EQ(terrain->CollideObjects(body, 4.0f, ahead, &surface, 7, 0), 2);
    EXPECT_NEAR(surface.y, g + 8.0f, 1e-3f);
    EXPECT_NEAR(surface.z, 12.0f, 1e-3f) << "the step's end";
    EXPECT_GT(high->steps, 0u) << "the step test answered";
    // Kinds other than 1, 2 and 13 take no part.
    building(u"c-tree", 12.0f, 30.0f, 14, true);
    EXPECT_EQ(terrain->CollideObjects(body, 4.0f, ahead, &surface, 7, 0), 2);
    EXPECT_NEAR(surface.y, g + 8.0f, 1e-3f);
}

// Ray records stop at 128, the nearest patch's nodes first.
TEST_F(TerrainObjects, RayRecordsStopAtOneHundredAndTwentyEight) {
    Open(2);
    float g = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 16.0f, &g, &mask, &normal));
    // Seventy small slabs in each patch of the row, on one line along x.
    for (int i = 0; i < 140; ++i) {
        const float x = 0.2f + float(i) * (63.6f / 139.0f);
        QelPatch& p = *terrain->GetPatch(x, 16.0f);
        auto* node = new QelPatchSceneNode(u"s" + std::u16string(1, char16_t(u'0' + i / 100)) +
                                               std::u16string(1, char16_t(u'0' + i / 10 % 10)) +
                                               std::u16string(1, char16_t(u'0' + i % 10)),
                                           terrain.get());
        node->SetPosition(x, g + 2.0f, 16.0f);
        node->AttachEntity(new SlabEntity({x, g + 2.0f, 16.0f}, 0.1f), true);
        node->m_nObjKind = 2;
        node->Update(true, true);
        p.InsertSceneNode(node);
    }
    const Point3 origin{80.0f, g + 2.0f, 16.0f};
    QelTerrainSceneMgr::SetSortReference(origin);
    const uint32_t n = terrain->CollectRayHits({-1.0f, 0.0f, 0.0f}, origin);
    ASSERT_EQ(n, QelTerrainSceneMgr::kMaxRayHits);
    const QelTerrainSceneMgr::RayHit* hits = terrain->GetRayHits();
    uint32_t right = 0;
    while (right < n && hits[right].patchCol == 1) ++right;
    EXPECT_EQ(right, 70u) << "the patch nearer to the origin first";
    for (uint32_t i = right; i < n; ++i) {
        EXPECT_EQ(hits[i].patchCol, 0);
        EXPECT_LT(hits[i].node->GetWorldPos().x, 32.0f);
    }
    EXPECT_EQ(terrain->CollectRayHitsFiltered({-1.0f, 0.0f, 0.0f}, origin), QelTerrainSceneMgr::kMaxRayHits);
}

// At most 31 candidates are held, the first 31 met, and their surfaces come farthest first.
TEST_F(TerrainObjects, ObjectCandidatesStopAtThirtyOneAndGoFarthestFirst) {
    Open(1);
    std::vector<std::unique_ptr<QelSceneNode>> owned;
    std::vector<QelSceneNode*> nodes;
    // Forty floors over one spot, handed over from the top down (nearest first).
    for (int i = 39; i >= 0; --i) {
        const Point3 c{16.0f, 10.0f + float(i) * 5.0f, 16.0f};
        owned.push_back(std::make_unique<QelSceneNode>(u"floor" + std::u16string(1, char16_t(u'A' + i)), terrain.get()));
        QelSceneNode* node = owned.back().get();
        node->SetPosition(c.x, c.y, c.z);
        node->AttachEntity(new SlabEntity(c, 3.0f), true);
        node->Update(true, true);
        nodes.push_back(node);
    }
    // Off the squares' diagonals, so that each floor gives one face.
    const Point3 origin{16.5f, 500.0f, 17.5f};
    QelTerrainSceneMgr::SetSortReference(origin);
    QelPickRecord records[QelTerrainSceneMgr::kMaxPickCandidates + 1];
    uint32_t count = 0;
    terrain->PickObjectCandidates({0.0f, -1.0f, 0.0f}, origin, nodes, records, &count, 1);
    ASSERT_EQ(count, QelTerrainSceneMgr::kMaxPickCandidates);
    // Held: floors 39 down to 9; given back from floor 9 (the farthest) up.
    for (uint32_t k = 0; k < count; ++k) EXPECT_NEAR(records[k].point.y, 10.0f + float(9 + k) * 5.0f, 1e-3f) << k;
    EXPECT_EQ(CountLog("Pick Count Over"), 1u);
    // A slanted ray's first 1000 units end above the floors: nothing is a candidate.
    Point3 slant{0.0f, -1.0f, 0.01f};
    plat::d3dx::Vec3Normalize(&slant, &slant);
    count = 0;
    terrain->PickObjectCandidates(slant, {16.5f, 1300.0f, 8.5f}, nodes, records, &count, 1);
    EXPECT_EQ(count, 0u);
    terrain->PickObjectCandidates(slant, {16.5f, 1100.0f, 8.5f}, nodes, records, &count, 1);
    EXPECT_GT(count, 0u) << "from lower down they are";
}

// The node's nearest face wins whatever its place in the index list; the never-filled pick
// node list answers no hit.
TEST_F(TerrainObjects, NodeRayTestsGiveTheNearestFace) {
    Open(1);
    struct Case {
        std::vector<float> heights;
    } cases[] = {{{10.0f, 0.0f}}, {{0.0f, 10.0f}}};
    for (const Case& c : cases) {
        QelSceneNode node(u"layers", terrain.get());
        node.SetPosition(16.0f, 100.0f, 16.0f);
        node.AttachEntity(new LayersEntity(c.heights), true);
        node.Update(true, true);
        Point3 hit{};
        ASSERT_TRUE(terrain->RayHitNode(&node, {0.0f, -1.0f, 0.0f}, {16.5f, 300.0f, 16.5f}, &hit));
        EXPECT_NEAR(hit.y, 110.0f, 1e-3f) << "the near face, first at " << c.heights[0];
        EXPECT_NEAR(hit.x, 16.5f, 1e-3f);
        EXPECT_FALSE(terrain->RayHitNode(&node, {0.0f, -1.0f, 0.0f}, {30.0f, 300.0f, 30.0f}, &hit)) << "beside it";
    }
    float ground = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(16.0f, 16.0f, &ground, &mask, &normal));
    Slab(At(0, 0), u"roof", {16.0f, ground + 10.0f, 16.0f}, 2);
    float distance = -5.0f;
    EXPECT_FALSE(terrain->RayHitNodes({0.0f, -1.0f, 0.0f}, {16.0f, ground + 50.0f, 16.0f}, &distance));
    EXPECT_EQ(distance, -5.0f);
}

// Seeded random rays through the picks over a wavy zone with roofs: every answer lies on the
// ground or a roof, inside the zone, and nothing reads outside its records.
TEST_F(TerrainObjects, SeededRandomRaysThroughThePicks) {
    zonew::MakeOptions o = Options(3, 4, 8.0f);
    o.terrain = zonew::Terrain::kWaves;
    WriteZone(o);
    terrain = OpenZone(o);
    ASSERT_TRUE(terrain->GetZone());
    terrain->SetCenterPatch(1, 1);
    std::mt19937 random(76);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto in = [&](float a, float b) { return a + (b - a) * unit(random); };
    const float side = 96.0f;
    for (int i = 0; i < 12; ++i) {
        const float x = in(4.0f, side - 4.0f), z = in(4.0f, side - 4.0f);
        float g = 0.0f;
        uint8_t mask = 0;
        Point3 normal{};
        ASSERT_TRUE(terrain->GetTerrainInfo(x, z, &g, &mask, &normal));
        Slab(*terrain->GetPatch(x, z), u"roof" + std::u16string(1, char16_t(u'a' + i)), {x, g + in(2.0f, 30.0f), z},
             i % 4 == 3 ? 14 : 2);
    }
    QelFreeCamera view(u"RandomCamera", nullptr);
    view.SetProjection(0.8f, 1.0f, 1.0f, 5000.0f, 5000.0f);
    for (int i = 0; i < 300; ++i) {
        const Point3 origin{in(-40.0f, side + 40.0f), in(-50.0f, 300.0f), in(-40.0f, side + 40.0f)};
        Point3 direction{in(-1.0f, 1.0f), in(-1.0f, 1.0f), in(-1.0f, 1.0f)};
        if (i % 5 == 0) direction = {0.0f, i % 10 == 0 ? -1.0f : 1.0f, 0.0f};
        plat::d3dx::Vec3Normalize(&direction, &direction);
        QelPickRecord record;
        int32_t value = 0;
        if (terrain->PickTerrain(direction, origin, &record, &value)) {
            EXPECT_GE(record.point.x, -1e-3f);
            EXPECT_LE(record.point.x, side + 1e-3f);
            // The answer lies on the ray (on the ground's triangles or a roof).
            const Point3 along{record.point.x - origin.x, record.point.y - origin.y, record.point.z - origin.z};
            Point3 off{};
            plat::d3dx::Vec3Cross(&off, &along, &direction);
            EXPECT_LT(plat::d3dx::Vec3Length(&off), 0.05f) << i;
        }
        Point3 hit{}, n{};
        if (terrain->PickObject(origin, direction, &hit, &n, 0) != 0) {
            const Point3 reach{hit.x - origin.x, hit.y - origin.y, hit.z - origin.z};
            EXPECT_LT(plat::d3dx::Vec3Length(&reach), QelTerrainSceneMgr::kPickReach);
        }
        Point3 surface{};
        const Point3 flat{direction.x, 0.0f, direction.z};
        terrain->CollideObjects(origin, in(0.0f, 20.0f), flat, &surface, 0, 0);
        terrain->IsLineBlocked(origin, {in(0.0f, side), in(0.0f, 100.0f), in(0.0f, side)});
        QelLayerRecord records[QelPatch::kPickRecords];
        uint32_t count = 0;
        terrain->GetHeight(origin.x, origin.z, &count, records);
        EXPECT_LE(count, QelPatch::kPickRecords);
        // A screen point of a random camera.
        view.SetPosition(origin);
        view.SetLookAt({in(0.0f, side), 0.0f, in(0.0f, side)});
        Point3 ground{};
        terrain->PickTerrainAtScreenPoint(&ground, int32_t(in(-10.0f, 74.0f)), int32_t(in(-10.0f, 74.0f)), &view);
    }
}

// The terrain under a screen point: at the screen centre the camera's target on flat ground,
// elsewhere the point the inverse projection gives; the camera's form of it uses the back
// buffer's size and leaves the point alone on a miss.
TEST_F(TerrainObjects, ScreenPointsPickTheTerrainTheCameraSees) {
    Open(2);
    float g = 0.0f;
    uint8_t mask = 0;
    Point3 normal{};
    ASSERT_TRUE(terrain->GetTerrainInfo(32.0f, 32.0f, &g, &mask, &normal));
    const Point3 eye{20.0f, g + 60.0f, -10.0f}, target{32.0f, g, 30.0f}, up{0.0f, 1.0f, 0.0f};
    plat::d3dx::Matrix view{}, projection{};
    plat::d3dx::MatrixLookAtLH(&view, &eye, &target, &up);
    plat::d3dx::MatrixPerspectiveFovLH(&projection, 0.9f, 1.0f, 1.0f, 5000.0f);
    QelPickRecord record;
    int32_t value = 0;
    ASSERT_TRUE(terrain->PickTerrainFromScreen(50, 50, projection, view, 100, 100, &record, &value));
    EXPECT_NEAR(record.point.x, target.x, 1e-2f);
    EXPECT_NEAR(record.point.y, target.y, 1e-2f);
    EXPECT_NEAR(record.point.z, target.z, 1e-2f);
    EXPECT_NEAR(QelTerrainSceneMgr::GetSortReference().x, eye.x, 1e-3f) << "the pick sorts from the camera";
    // Other points: the ray through the unprojected near and far points meets the ground plane.
    const plat::d3d::Viewport port{0, 0, 100, 100, 0.0f, 1.0f};
    for (const auto& [sx, sy] : {std::pair{10, 90}, std::pair{90, 60}, std::pair{35, 99}}) {
        Point3 nearPoint{}, farPoint{};
        const Point3 a{float(sx), float(sy), 0.0f}, b{float(sx), float(sy), 1.0f};
        plat::d3dx::Vec3Unproject(&nearPoint, &a, &port, &projection, &view, nullptr);
        plat::d3dx::Vec3Unproject(&farPoint, &b, &port, &projection, &view, nullptr);
        const float t = (g - nearPoint.y) / (farPoint.y - nearPoint.y);
        const Point3 want{nearPoint.x + (farPoint.x - nearPoint.x) * t, g, nearPoint.z + (farPoint.z - nearPoint.z) * t};
        const bool inside = want.x > 0.0f && want.x < 64.0f && want.z > 0.0f && want.z < 64.0f;
        EXPECT_EQ(terrain->PickTerrainFromScreen(sx, sy, projection, view, 100, 100, &record, &value), inside) << sx << "," << sy;
        if (!inside) continue;
        EXPECT_NEAR(record.point.x, want.x, 2e-2f) << sx << "," << sy;
        EXPECT_NEAR(record.point.z, want.z, 2e-2f) << sx << "," << sy;
    }
    EXPECT_FALSE(terrain->PickTerrainFromScreen(50, 50, projection, view, 0, 100, &record, &value));
    // Through a camera: the scripted device's back buffer is 64 x 64, so its centre is (32, 32).
    QelFreeCamera camera(u"ScreenCamera", nullptr);
    camera.SetProjection(0.9f, 1.0f, 1.0f, 5000.0f, 5000.0f);
    camera.SetPosition(eye);
    camera.SetLookAt(target);
    Point3 ground{-7.0f, -7.0f, -7.0f};
    ASSERT_TRUE(terrain->PickTerrainAtScreenPoint(&ground, 32, 32, &camera));
    EXPECT_NEAR(ground.x, target.x, 1e-2f);
    EXPECT_NEAR(ground.z, target.z, 1e-2f);
    // Into the sky: the point stays.
    camera.SetLookAt({32.0f, g + 200.0f, 30.0f});
    ground = {-7.0f, -7.0f, -7.0f};
    EXPECT_FALSE(terrain->PickTerrainAtScreenPoint(&ground, 32, 32, &camera));
    EXPECT_EQ(ground.x, -7.0f);
    EXPECT_FALSE(terrain->PickTerrainAtScreenPoint(&ground, 32, 32, nullptr));
}

// Seeded random decals over a wavy zone, of every size up to ones that fill the arrays: the
// geometry stays inside the decal's fixed arrays and every index names a vertex.
TEST_F(TerrainObjects, SeededRandomDecalsStayInsideTheirArrays) {
    zonew::MakeOptions o = Options(2, 8, 4.0f);
    o.terrain = zonew::Terrain::kWaves;
    WriteZone(o);
    terrain = OpenZone(o);
    ASSERT_TRUE(terrain->GetZone());
    terrain->SetCenterPatch(0, 0);
    Slab(At(0, 0), u"bridge", {16.0f, 40.0f, 48.0f}, 2);
    std::mt19937 random(4107);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto in = [&](float a, float b) { return a + (b - a) * unit(random); };
    auto decal = std::make_unique<QelDecal>();
    int laid = 0;
    for (int i = 0; i < 250; ++i) {
        const Point3 at{in(-20.0f, 84.0f), in(-10.0f, 60.0f), in(-20.0f, 84.0f)};
        const float width = i % 25 == 0 ? in(60.0f, 200.0f) : in(0.0f, 20.0f);
        const float length = i % 25 == 0 ? in(60.0f, 200.0f) : in(0.0f, 20.0f);
        const Point3 facing{in(-1.0f, 1.0f), 0.0f, in(-1.0f, 1.0f)};
        laid += terrain->ProjectDecal(decal.get(), at, width, length, in(1.0f, 200.0f), i % 2 == 0, facing);
        ASSERT_LE(decal->vertexCount, QelDecal::kMaxVertices) << i;
        ASSERT_LE(decal->triangleCount * 3, QelDecal::kMaxIndices) << i;
        for (uint32_t k = 0; k < decal->triangleCount * 3; ++k) ASSERT_LT(decal->drawIndices[k], decal->vertexCount) << i;
        for (uint32_t k = 0; k < decal->vertexCount; ++k) ASSERT_TRUE(std::isfinite(decal->positions[k][1])) << i;
        if (i % 10 == 0) terrain->AddTerrainDecal(in(0.5f, 3.0f), u"mark.dds", at, width, length);
    }
    EXPECT_GT(laid, 50) << "most land on the zone";
    for (int frame = 0; frame < 5; ++frame) {
        clock.Advance(1000);
        terrain->UpdateDecals();
    }
}

}  // namespace

namespace {

// A tree model's collision shapes become at most 12 boxes of entity kind 14 on its node, in
// the node's frame; once the renderer has let the tree go, a record that still names it
// gives its node none.
TEST_F(TerrainObjects, TreeNodesCarryTheirModelsCollisionBoxesWhileTheRendererHoldsTheTree) {
    // The render interface reads the published device as the render device would give it.
    Dendra::DX9::Install({&QelRender::GetD3DDevice, &QelRender::IsShaderModel3, &QelRender::IsD3DEx,
                          &vegtool::CreateTextureDirect, &vegtool::FillTextureColorDirect});
    struct Removal {
        ~Removal() { Dendra::DX9::Remove(); }
    } removal;
    QelWorld world(u"trees");
    // The manager reaches its world as it ends, so it goes before the world on every way out.
    struct EndTerrain {
        std::unique_ptr<QelTerrainSceneMgr>& terrain;
        ~EndTerrain() { terrain.reset(); }
    } endTerrain{terrain};
    Open(1, 4, 8.0f, &world);
    Dendra::CDendraRenderer* trees = world.GetDendraRenderer();
    ASSERT_NE(trees, nullptr);
    // The demo oak (drawable: a trunk and a crown) without its textures, with shapes of its own.
    vegtool::SrtTree model = vegtool::MakeDemoTree(vegtool::DemoTreeKinds()[0]);
    for (vegtool::SrtMaterial& m : model.materials)
        for (std::string& layer : m.layers) layer.clear();
    model.collisions.clear();
    model.collisions.push_back({{1.0f, 2.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 0.5f, "ball"});
    model.collisions.push_back({{0.0f, 0.0f, 0.0f}, {0.0f, 8.0f, 0.0f}, 1.0f, "trunk"});
    for (int i = 0; i < 12; ++i) model.collisions.push_back({{0, 0, 0}, {0, 1, 0}, 0.25f, "twig"});
    const std::vector<uint8_t> bytes = vegtool::WriteSrt(model).bytes;
    dir.MakeFile("oak.srt", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(trees->SetTextureFolder(plat::Utf16ToUtf8(dir.Game())->c_str()));

    QelPatch& p = At(0, 0);
    p.AddObject(Record(u"oak_1", 1, u"oak.srt", 100.0f));
    p.ProcessNodeQueue();
    ASSERT_NE(p.m_Objects.at(u"oak_1").handle, 0u)
        << "the renderer registered the model: " << testing::PrintToString(Dendra::CCore::GetErrors())
        << testing::PrintToString(LogLines());
    QelPatchSceneNode* node = NodeOf(p, u"oak_1");
    ASSERT_NE(node, nullptr);
    auto boxes = [](const QelSceneNode& n) {
        std::map<std::string, QelAABB> out;
        for (const auto& [name, entity] : n.GetEntities()) {
            auto* mesh = dynamic_cast<QelMeshEntity*>(entity);
            if (!mesh || mesh->GetType() != 14) continue;
            QelAABB box;
            mesh->GetLocalAABB(&box);
            out[*plat::Utf16ToUtf8(name)] = box;
        }
        return out;
    };
    const auto made = boxes(*node);
    ASSERT_EQ(made.size(), 12u);
    EXPECT_EQ(p.m_CollisionObjects.size(), 12u);
    const struct {
        const char* name;
        Point3 low, high;
    } cases[] = {
        {"TREECOLENTITY_0", {0.5f, 1.5f, 2.5f}, {1.5f, 2.5f, 3.5f}},    // a sphere: A +/- r
        {"TREECOLENTITY_1", {-1.0f, -1.0f, -1.0f}, {1.0f, 9.0f, 1.0f}},  // a capsule: up to B.y + r
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(made.count(c.name)) << c.name;
        const QelAABB& box = made.at(c.name);
        const Point3 low = box.GetMin(), high = box.GetMax();
        EXPECT_EQ(std::vector<float>({low.x, low.y, low.z, high.x, high.y, high.z}),
                  std::vector<float>({c.low.x, c.low.y, c.low.z, c.high.x, c.high.y, c.high.z}))
            << c.name;
    }
    EXPECT_TRUE(made.count("TREECOLENTITY_11"));

    // The patch's objects go with their nodes; the forest is cleared; the record, made
    // again, still names the gone tree and its node gets no box.
    p.ReleaseObjects();
    EXPECT_TRUE(p.m_CollisionObjects.empty());
    ASSERT_TRUE(trees->ClearForest());
    p.CreateObjects(false);
    node = NodeOf(p, u"oak_1");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(boxes(*node).empty());
    EXPECT_TRUE(p.m_CollisionObjects.empty());
}

}  // namespace
