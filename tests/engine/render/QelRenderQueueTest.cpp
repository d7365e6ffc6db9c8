// The shader render queue: routing by type and flag, the detail-level filter, the record
// fields and passes, Clear, the opaque pass's states, the shadow casters, the world-text,
// other-entity and particle passes, removals between the adds and the drawing, adds from the
// worker pool's threads, the simple queue and the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/core/QelDebugTrace.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelSimpleRenderQueue.h"
#include "engine/render/RenderQueueTestSupport.h"

namespace {

using namespace queuetest;
using QelRenderQueueTest = QueueFixture;

// Where the queue put a piece, as rqtool names it.
std::string Route(QelShaderRenderQueue& q, const QelSubMesh& sub) {
    // Route builds the string the cases compare against: a group name, then for Solid and FxGpu
    // the level, then the index of the container holding the record. It returns "none" when the
    // piece has no colour record or that record was never filed in a group.
    const QelRenderMeshItem* cell = sub.GetColourCell();
    if (!cell || !cell->group) return "none";
    // Searches both containers of a container group for this exact record pointer and returns the
    // container's index as text, or "?" when the group matches but neither container holds the
    // record.
    auto in = [&](QelContainerRenderGroup& g) {
        for (int c = 0; c < 2; ++c) {
            const auto* container = static_cast<const TestContainer*>(g.GetContainer(c));
            for (const QelRenderMeshItem* item : container->items)
                if (item == cell) return std::to_string(c);
        }
        return std::string("?");
    };
    // Only five levels exist, so a record filed under any other group falls through to the single
    // Transparent and Glow groups and then to "?". Bump and Membrane are named without a container
    // index.
    for (int l = 0; l < 5; ++l) {
        if (cell->group == &q.GetSolidGroup(l)) return "Solid " + std::to_string(l) + " " + in(q.GetSolidGroup(l));
        if (cell->group == &q.GetBumpGroup(l)) return "Bump " + std::to_string(l);
        if (cell->group == &q.GetFxGpuGroup(l)) return "FxGpu " + std::to_string(l) + " " + in(q.GetFxGpuGroup(l));
        if (cell->group == &q.GetMembraneGroup(l)) return "Membrane " + std::to_string(l);
    }
    if (cell->group == &q.GetTransparentGroup()) return "Transparent";
    if (cell->group == &q.GetGlowGroup()) return "Glow";
    return "?";
}

// Records each particle pass step and the two screen lines.
std::vector<std::string>* g_screen = nullptr;
// Screen-text hook: each call becomes "column,row format value", with the value's raw bits printed
// as a signed integer. A test compares these strings as they are.
void CatchScreen(int32_t column, int32_t row, const char* format, plat::FormatArg value) {
    // g_screen is set only inside the particle test, so text written while any other test runs is
    // dropped here.
    if (g_screen)
        g_screen->push_back(std::to_string(column) + "," + std::to_string(row) + " " + format + " " +
                            std::to_string(int64_t(value.bits)));
}

// Table-driven: each case builds a fresh mesh with one piece, adds it, and checks both the group
// it lands in and the shader, pass and effect fields of its record.
TEST_F(QelRenderQueueTest, EachPieceGoesToExactlyOneGroupByItsFlags) {
    InstallContainers();
    struct Case {
        const char* what;
        bool transparent;
        bool skinned;
        bool alphaSort;
        uint8_t link, glow, matAlpha;
        bool bump, fx;
        uint8_t container;
        const char* route;
    };
    // The order of tests between cases shows the precedence: glow beats transparency, a non-null
    // bump texture beats the effect node ("bump and effect" lands in Bump 0), and material alpha
    // goes to Transparent only while alpha sorting is on. Link group 5 lies past the five levels,
    // so that piece is filed nowhere.
    const Case cases[] = {
        {"rigid", false, false, true, 0, 0, 0, false, false, 0, "Solid 0 0"},
        {"two links", false, true, true, 2, 0, 0, false, false, 0, "Solid 2 1"},
        {"glow of a transparent entity", true, false, true, 0, 1, 0, false, false, 0, "Glow"},
        {"transparent", true, false, true, 0, 0, 0, false, false, 0, "Transparent"},
        {"material alpha", false, false, true, 1, 0, 1, false, false, 0, "Transparent"},
        {"material alpha, sorting off", false, false, false, 1, 0, 1, false, false, 0, "Solid 1 1"},
        {"transparent, sorting off, bump", true, false, false, 3, 0, 0, true, false, 0, "Bump 3"},
        {"bump and effect", false, false, true, 0, 0, 0, true, true, 0, "Bump 0"},
        {"effect", false, true, true, 4, 0, 0, false, true, 1, "FxGpu 4 1"},
        {"link group 5", false, true, true, 5, 0, 0, false, false, 0, "none"},
    };
    // The 1x1 texture only needs to exist: a piece whose bumpTexture is non-null is routed as
    // bump.
    Texture* bump = nullptr;
    ASSERT_EQ(render->GetDevice()->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &bump, nullptr), OK);
    // Pieces pointed at a node in render mode 10 are the effect pieces. The cases with fx set
    // expect gpuEffect 1 on their record.
    QelSceneNode* effectNode = Node();
    effectNode->SetRenderMode(10);
    for (const Case& c : cases) {
        // Alpha sorting is a queue-wide switch, so it is set again for every case rather than left
        // from the one before.
        queue->SetAlphaSort(c.alphaSort);
        TestMesh& mesh = Mesh(2);
        mesh.transparent = c.transparent;
        // Alpha 200 keeps transparent meshes visible. At alpha 0 they are dropped before filing
        // (see the next test).
        mesh.alpha = 200;
        mesh.boneLinks = c.skinned;
        TestSubMesh& sub = Sub(mesh, c.link);
        sub.part->m_bGlow = c.glow;
        sub.part->m_bAlpha = c.matAlpha;
        sub.bumpTexture = c.bump ? bump : nullptr;
        sub.container = c.container;
        if (c.fx) sub.node = effectNode;
        Add(mesh);
        EXPECT_EQ(Route(*queue, sub), c.route) << c.what;
        if (const QelRenderMeshItem* cell = sub.GetColourCell()) {
            // The expected shader: 20 for glow, 3 + link for skinned pieces, and 3 otherwise. For
            // example, "two links" expects 5 and "effect" with link 4 expects 7.
            const int32_t shader = c.glow ? 20 : c.skinned ? 3 + c.link : 3;
            EXPECT_EQ(cell->shaderId, shader) << c.what;
            EXPECT_EQ(sub.GetShaderId(), shader) << c.what;
            EXPECT_EQ(cell->gpuEffect, c.fx ? 1 : 0) << c.what;
        }
    }
    // The pieces hold the bump pointer, so the scene is cleared before the texture is released.
    ClearScene();
    SafeRelease(bump);
}

// The engine deletes the render queue before the mesh manager: records freed afterwards
// must not reach their freed groups (the sanitizers check).
TEST_F(QelRenderQueueTest, RecordsReleasedAfterTheQueueIsGoneLeaveItsGroupsAlone) {
    // Two records are made, one in a solid group and one in the sorted transparent group, because
    // the two kinds of group may give a record back in different ways once the queue is gone.
    InstallContainers();
    TestMesh& mesh = Mesh(2);
    TestSubMesh& solid = Sub(mesh);
    TestMesh& transparent = Mesh(2);
    transparent.transparent = true;
    transparent.alpha = 200;
    TestSubMesh& sorted = Sub(transparent);
    Add(mesh);
    Add(transparent);
    ASSERT_NE(solid.GetColourCell(), nullptr);
    ASSERT_NE(sorted.GetColourCell(), nullptr);
    // These checks make sure both records point into groups owned by the queue that reset() is
    // about to destroy.
    EXPECT_TRUE(solid.GetColourCell()->group == &queue->GetSolidGroup(0));
    EXPECT_TRUE(sorted.GetColourCell()->group == &queue->GetTransparentGroup());
    // Snapshot of the global record count, so the later check depends only on the two records made
    // here.
    const int32_t live = QelRenderMeshItem::GetLiveCount();
    queue.reset();
    solid.ReleaseRenderEntries();
    sorted.ReleaseRenderEntries();
    // Each release freed its one record without touching the destroyed groups.
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live - 2);
}

TEST_F(QelRenderQueueTest, ExcludedAndInvisibleEntitiesGetNoRecords) {
    InstallContainers();
    TestMesh& excluded = Mesh(2);
    // Three ways to be skipped: the reserved exclusion flag, a transparent mesh at alpha 0, and
    // mesh-data alpha at alpha 0.
    excluded.SetReserved(QelShaderRenderQueue::kExcludedReserved);
    TestSubMesh& a = Sub(excluded);
    TestMesh& invisible = Mesh(2);
    invisible.transparent = true;
    invisible.alpha = 0;
    TestSubMesh& b = Sub(invisible);
    TestMesh& invisibleData = Mesh(2);
    invisibleData.meshDataAlpha = true;
    invisibleData.alpha = 0;
    TestSubMesh& c = Sub(invisibleData);
    const int32_t live = QelRenderMeshItem::GetLiveCount();
    for (TestMesh* m : {&excluded, &invisible, &invisibleData}) Add(*m);
    EXPECT_EQ(a.GetColourCell(), nullptr);
    EXPECT_EQ(b.GetColourCell(), nullptr);
    EXPECT_EQ(c.GetColourCell(), nullptr) << "the mesh data's alpha makes it transparent";
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live);
    // The update counts show where each entity is left: the excluded one before its update, the
    // invisible one after a single update.
    EXPECT_EQ(excluded.updates, 0) << "the excluded entity is left before its update";
    EXPECT_EQ(invisible.updates, 1);
    // No group was touched at all, not even left holding an empty slot.
    for (QelRenderGroup* g : queue->GetGroups()) EXPECT_TRUE(g->IsEmpty());
    // Nothing is added while rendering is off.
    TestMesh& plain = Mesh(2);
    TestSubMesh& d = Sub(plain);
    // Rendering is switched back on before the check, so later adds in the fixture's queue work
    // again.
    render->SetRenderEnable(false);
    Add(plain);
    render->SetRenderEnable(true);
    EXPECT_EQ(d.GetColourCell(), nullptr);
}

TEST_F(QelRenderQueueTest, TheDetailLevelFilterKeepsOnlyTheLevelTheWantedDetailPicks) {
    InstallContainers();
    // Each case gives a mesh type, its own detail level, the wanted detail and a level mask. kept
    // says whether the filter lets its piece through.
    struct Case {
        int32_t type;
        int32_t level;   // t
        int32_t wanted;  // m
        uint32_t mask;   // f
        bool kept;
    };
    // For type 2 the mask's bits 1, 2 and 4 stand for levels 1 to 3. With mask 7, a wanted detail
    // of 0 keeps only level 1 and a wanted detail of 1 keeps only level 2. With mask 4 only level
    // 3 is set, so it is kept whatever the wanted detail 0 to 2. A level of 0, a mask of 0, or a
    // wanted detail outside 0 to 2 turns the filter off.
    const Case cases[] = {
        // Type 2: the node's LOD mask.
        {2, 1, 0, 7, true},  {2, 2, 0, 7, false}, {2, 2, 0, 6, true},  {2, 3, 0, 4, true},
        {2, 2, 1, 7, true},  {2, 1, 1, 5, true},  {2, 3, 1, 4, true},  {2, 1, 1, 7, false},
        {2, 3, 2, 7, true},  {2, 2, 2, 3, true},  {2, 1, 2, 1, true},  {2, 1, 2, 5, false},
        {2, 3, 0, 3, false},  // no level of the mask is the entity's
        {2, 0, 0, 2, true},   // no level of its own: no filter
        {2, 2, 0, 0, true},   // a node without levels: no filter
        {2, 3, 7, 1, true},   // a wanted detail beyond 2: no filter
        {2, 2, -1, 1, true},
        // Type 21: the node's merged entities (3 both, 2 the half one alone).
        {21, 1, 0, 3, true}, {21, 2, 0, 3, false}, {21, 2, 0, 2, true}, {21, 2, 1, 3, true},
        {21, 1, 1, 3, false}, {21, 2, 2, 3, true}, {21, 1, 2, 3, false}, {21, 3, 0, 3, false},
        {21, 2, 0, 0, true},
    };
    // Each case gets a new mesh and node, so no mask or merged entity carries over from a case
    // before.
    for (const Case& c : cases) {
        TestMesh& mesh = Mesh(c.type);
        mesh.detailLevel = c.level;
        mesh.SetWantedDetail(c.wanted);
        QelSceneNode* node = mesh.GetOwner();
        // Type 2 reads the node's LOD mask. Type 21 builds the same mask from the merged-entity
        // slots, slot 0 giving bit 1 and slot 1 giving bit 2. The ASSERT confirms the node reports
        // the mask the case asks for.
        if (c.type == 2) {
            node->SetLodMask(c.mask);
        } else {
            if (c.mask & 1) node->SetMergedEntity(0, std::make_unique<TestEntity>(21, u"Full"));
            if (c.mask & 2) node->SetMergedEntity(1, std::make_unique<TestEntity>(21, u"Half"));
            ASSERT_EQ(node->GetMergedEntityMask(), c.mask);
        }
        TestSubMesh& sub = Sub(mesh);
        Add(mesh);
        EXPECT_EQ(sub.GetColourCell() != nullptr, c.kept)
            << "type " << c.type << " t " << c.level << " m " << c.wanted << " f " << c.mask;
    }
    // Only a scene node speaks for a merged entity's levels.
    EXPECT_EQ(QelShaderRenderQueue::ChooseDetailLevel(0, 4, true), 0);
    // Called directly with mask 4, the first argument 0 yields 0 and 2 yields level 3.
    EXPECT_EQ(QelShaderRenderQueue::ChooseDetailLevel(2, 4, true), 3);
}

TEST_F(QelRenderQueueTest, ThePassFollowsTheShaderModelTheMixMapAndTheMapBlend) {
    InstallContainers();
    struct Case {
        uint32_t model;
        int32_t type;
        bool mixOption, flagA, mapBlend;
        int32_t pass;
    };
    // Under model 3, type 2 gets pass 1 and type 21 pass 4. Under model 2, type 2 counts up from
    // pass 1: the mix option with flagA gives 2, flagA with map blend gives 3, and all three give
    // 4. Type 21 with all three gives 7.
    const Case cases[] = {
        {3, 2, true, true, true, 1},  {3, 21, false, false, false, 4}, {2, 2, false, false, false, 1},
        {2, 2, true, true, false, 2}, {2, 2, false, true, true, 3},    {2, 2, true, true, true, 4},
        {2, 21, true, true, true, 7},
    };
    for (const Case& c : cases) {
        // Device() is the fixture's recording device: the shader model it reports is changed here,
        // before the add reads it.
        Device().SetShaderModel(c.model);
        render->m_bMixMapOption = c.mixOption;
        TestMesh& mesh = Mesh(c.type);
        TestSubMesh& sub = Sub(mesh);
        sub.flagA = c.flagA;
        sub.mapBlend = c.mapBlend;
        Add(mesh);
        const QelRenderMeshItem* cell = sub.GetColourCell();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->pass, c.pass) << c.model << " " << c.type << " " << c.mixOption << c.flagA << c.mapBlend;
        EXPECT_EQ(sub.GetPassIndex(), c.pass);
        // mixMapA is expected only when the option, the piece's flagA and type 2 all hold.
        // skinDivide is expected only on type 21.
        EXPECT_EQ(cell->mixMapA, c.mixOption && c.flagA && c.type == 2 ? 1 : 0);
        EXPECT_EQ(cell->skinDivide, c.type == 21 ? 1 : 0);
    }
}

TEST_F(QelRenderQueueTest, APieceReceivesShadowsUnderShadowMapsUnlessItIsACharacterOrCasts) {
    InstallContainers();
    // Render mode 1 marks a character node. Its pieces have the character field set and receive no
    // shadow.
    QelSceneNode* character = Node();
    character->SetRenderMode(1);
    struct Case {
        int32_t shadowMode;
        bool characterNode, caster;
        uint8_t receives;
    };
    // Only shadow mode 3 lets a piece receive shadows, and only when it is neither on a character
    // node nor already a caster.
    for (const Case& c : {Case{3, false, false, 1}, Case{2, false, false, 0}, Case{3, true, false, 0},
                          Case{3, false, true, 0}}) {
        render->m_nShadowMode = c.shadowMode;
        TestMesh& mesh = Mesh(2);
        TestSubMesh& sub = Sub(mesh);
        if (c.characterNode) sub.node = character;
        // The caster is registered before the colour add, so the add sees the mesh as a caster
        // when it fills receivesShadow.
        if (c.caster) queue->AddShadowCaster(&mesh, camera.get());
        Add(mesh);
        EXPECT_EQ(sub.GetColourCell()->receivesShadow, c.receives) << c.shadowMode << c.characterNode << c.caster;
        EXPECT_EQ(sub.GetColourCell()->character, c.characterNode ? 1 : 0);
    }
}

TEST_F(QelRenderQueueTest, ClearEmptiesEveryGroupAndListEvenWithoutAddsThisFrame) {
    InstallContainers();
    Texture* bump = nullptr;
    ASSERT_EQ(render->GetDevice()->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &bump, nullptr), OK);
    QelSceneNode* effectNode = Node();
    effectNode->SetRenderMode(10);
    // One piece for each kind of group.
    for (int l = 0; l < 5; ++l) {
        TestMesh& solid = Mesh(2);
        solid.boneLinks = l > 0;
        Sub(solid, uint8_t(l));
        TestMesh& bumpy = Mesh(2);
        Sub(bumpy, uint8_t(l)).bumpTexture = bump;
        TestMesh& effect = Mesh(2);
        Sub(effect, uint8_t(l)).node = effectNode;
        TestMesh& membrane = Mesh(19);
        Sub(membrane, uint8_t(l));
    }
    TestMesh& glass = Mesh(2);
    glass.transparent = true;
    Sub(glass);
    TestMesh& glow = Mesh(2);
    Sub(glow).part->m_bGlow = 1;
    // Type 8 goes to the world-text list and type 5 to the other-entity list. The particle fills
    // the particle list, so all three lists are filled too.
    TestEntity pad(8, u"Pad"), other(5, u"Other");
    TestParticle particle(u"Particle");
    // entities is the fixture's list of every mesh made with Mesh(), so this adds all twenty-two
    // meshes built above.
    for (auto& e : entities) Add(*e);
    Add(pad);
    Add(other);
    Add(particle);
    // Each group non-empty proves the setup covers every group before Clear is tested.
    for (QelRenderGroup* g : queue->GetGroups()) EXPECT_FALSE(g->IsEmpty());
    EXPECT_EQ(queue->GetWorldTextCount(), 1u);
    EXPECT_EQ(queue->GetOtherCount(), 1u);
    EXPECT_EQ(queue->GetParticleCount(), 1u);
    // The second Clear runs on a queue already emptied with nothing added in between, and must
    // still leave every group and list empty.
    for (int frame = 0; frame < 2; ++frame) {
        queue->Clear();
        for (QelRenderGroup* g : queue->GetGroups()) EXPECT_TRUE(g->IsEmpty()) << frame;
        EXPECT_EQ(queue->GetTransparentGroup().GetCellCount(), 0u);
        // Container 1 of solid level 1 holds the skinned level-1 piece. It is checked directly
        // because a group can report empty apart from its containers' contents.
        EXPECT_TRUE(Container(queue->GetSolidGroup(1), 1)->items.empty());
        EXPECT_EQ(queue->GetWorldTextCount(), 0u);
        EXPECT_EQ(queue->GetOtherCount(), 0u);
        EXPECT_EQ(queue->GetParticleCount(), 0u);
    }
    ClearScene();
    SafeRelease(bump);
}

TEST_F(QelRenderQueueTest, EffectMeshesTakeTheirPassFromTheShaderManagersTables) {
    InstallContainers();
    struct Case {
        int32_t bufferKind;
        uint8_t link;
        int32_t materialKind;
        int32_t wanted;
        int32_t pass;  // -1: not added
    };
    // Buffer kind 3 is rigid (sub key 0) and kind 9 an effect buffer (sub key 1). A material kind
    // other than 0 overrides both. Wanted detail 3 has no table entry, so the piece gets no
    // record.
    const Case cases[] = {
        {3, 0, 0, 0, 0},  // rigid, sub key 0
        {9, 0, 0, 1, 4},  // an effect buffer: sub key 1
        {9, 2, 0, 2, 2},  // two links, sub key 1
        {3, 0, 5, 0, 9},  // the Fx material's class wins
        {3, 0, 0, 3, -1},
    };
    for (const Case& c : cases) {
        TestMesh& mesh = Mesh(16);
        // The buffer is the test double, so its kind can be set directly. The pass is looked up
        // from it when the mesh is added.
        static_cast<TestVertexBuffer*>(mesh.buffer)->kind = c.bufferKind;
        mesh.fxMaterialKind = c.materialKind;
        mesh.SetWantedDetail(c.wanted);
        mesh.boneLinks = c.link > 0;
        TestSubMesh& sub = Sub(mesh, c.link);
        sub.container = 1;
        Add(mesh);
        const QelRenderMeshItem* cell = sub.GetColourCell();
        // An ASSERT, because the pass checks that follow would dereference a missing record.
        ASSERT_EQ(cell != nullptr, c.pass >= 0) << c.bufferKind << " " << int(c.link);
        if (!cell) continue;
        EXPECT_EQ(cell->pass, c.pass) << c.bufferKind << " " << int(c.link) << " " << c.materialKind;
        EXPECT_EQ(cell->shaderId, 3 + c.link);
        // Every case expects its piece at its link's level in FxGpu container 1, with shader 3 +
        // link.
        EXPECT_EQ(Route(*queue, sub), "FxGpu " + std::to_string(c.link) + " 1");
    }
}

TEST_F(QelRenderQueueTest, OnlyMembranesOfTheFirstTwoDetailsAreAddedAndTheirBumpFollowsTheOption) {
    Texture* bump = nullptr;
    ASSERT_EQ(render->GetDevice()->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &bump, nullptr), OK);
    // Each tuple is wanted detail, bump option, whether the piece is added, and the expected bump
    // flag. Wanted 2 is left out, and the bump flag follows the manager's option even though every
    // piece has a bump texture.
    for (const auto& [wanted, option, added, bumpFlag] :
         {std::tuple{0, true, true, 1}, std::tuple{1, false, true, 0}, std::tuple{2, true, false, 0}}) {
        meshMgr->SetBump(option);
        TestMesh& mesh = Mesh(19);
        mesh.SetWantedDetail(wanted);
        mesh.boneLinks = true;
        TestSubMesh& sub = Sub(mesh, 3);
        sub.bumpTexture = bump;
        Add(mesh);
        ASSERT_EQ(sub.GetColourCell() != nullptr, added) << wanted;
        if (!added) continue;
        EXPECT_EQ(Route(*queue, sub), "Membrane 3");
        EXPECT_EQ(sub.GetColourCell()->bump, bumpFlag);
        // 6 is 3 plus the piece's link 3, the same rule as for skinned solid pieces.
        EXPECT_EQ(sub.GetColourCell()->shaderId, 6);
    }
    ClearScene();
    SafeRelease(bump);
}

// The opaque pass on devices whose alpha-to-coverage flags the probe sets: none without pixel
// shaders, the point-size method when the 'ATOC' format is refused.
TEST(QelShaderRenderQueue, TheOpaquePassSwitchesAlphaToCoverageOnlyAtQualityLevel4WithMultisampling) {
    // No fixture: each case builds its own render system, window and queue, so the device's caps
    // and format support are this case's alone.
    struct Case {
        int32_t quality;
        uint32_t multisample;
        bool pixelShaders, atocFormat;
        std::vector<std::string> coverage;
    };
    // The FOURCC constants are printed as decimal, the form the recorded calls use for
    // render-state values.
    const std::string a2m1 = std::to_string(FOURCC_A2M1), a2m0 = std::to_string(FOURCC_A2M0),
                      atoc = std::to_string(FOURCC_ATOC);
    // Coverage is switched on and back off only at quality 4 with a multisample level above 0 and
    // pixel shaders. The ATOC format decides between the ADAPTIVETESS_Y and POINTSIZE methods.
    const Case cases[] = {
        {4, 2, true, true, {"SetRenderState(ADAPTIVETESS_Y, " + atoc + ")", "SetRenderState(ADAPTIVETESS_Y, 0)"}},
        {4, 1, true, false, {"SetRenderState(POINTSIZE, " + a2m1 + ")", "SetRenderState(POINTSIZE, " + a2m0 + ")"}},
        {3, 2, true, true, {}},
        {4, 0, true, true, {}},
        {4, 2, false, true, {}},
    };
    for (const Case& c : cases) {
        // A fresh recording system per case; ScopedRenderSystem installs it for the objects made
        // below and takes it down at the end of the iteration.
        auto system = std::make_shared<RecordingSystem>();
        ScopedRenderSystem install(system);
        plat::TestClock clock(1000);
        enginerun::EngineWindow window(640, 480);
        // Set before CreateRenderWindow, which creates the device whose calls LastDevice returns.
        system->SetFormatSupport(RTYPE_SURFACE, 0, FOURCC_ATOC, c.atocFormat);
        if (!c.pixelShaders) system->MutableCaps().PixelShaderVersion = 0;
        QelRender render;
        ASSERT_NE(render.CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 640, 480, 32, 60, false, true,
                                            false, false),
                  nullptr);
        render.m_nGraphicQuality = c.quality;
        render.SetMultiSampleLevel(c.multisample);
        QelFreeCamera camera(u"Camera", nullptr);
        QelShaderRenderQueue q;
        // Calls made while the window and device were set up are dropped, so only this Render's
        // calls remain.
        system->LastDevice()->ClearCalls();
        q.Render(&camera, false, false, true, false, true, 1, 0);
        std::vector<std::string> coverage;
        std::vector<std::string> frame;
        // The calls are split into the coverage calls the case varies and the frame states that
        // must not vary.
        for (const std::string& call : system->LastDevice()->Calls()) {
            if (call.find("ADAPTIVETESS_Y") != std::string::npos || call.find("POINTSIZE") != std::string::npos)
                coverage.push_back(call);
            if (call.find("FILLMODE") != std::string::npos || call.find("LIGHTING") != std::string::npos ||
                call.find("ALPHABLENDENABLE") != std::string::npos || call.find("MIPMAPLODBIAS") != std::string::npos)
                frame.push_back(call);
        }
        EXPECT_EQ(coverage, c.coverage) << c.quality << " " << c.multisample << " " << c.pixelShaders << c.atocFormat;
        // Every case expects the same six frame states in this order, with LIGHTING and FILLMODE
        // set back to the other value by the end.
        EXPECT_EQ(frame, (std::vector<std::string>{"SetRenderState(FILLMODE, 2)", "SetRenderState(ALPHABLENDENABLE, 0)",
                                                   "SetRenderState(LIGHTING, 0)", "SetSamplerState(0, MIPMAPLODBIAS, 0)",
                                                   "SetRenderState(LIGHTING, 1)", "SetRenderState(FILLMODE, 3)"}));
    }
}

TEST_F(QelRenderQueueTest, ParticlesOfMoreThan3VerticesAreSortedAndDrawnAroundTheRenderersFlush) {
    std::vector<std::string> log;
    std::vector<std::string> screen;
    g_screen = &screen;
    // The old hook is kept so it can be put back below, before g_screen goes null.
    QelDebugScreenTextHook old = SetQelDebugScreenTextHook(CatchScreen);
    struct Spec {
        const char16_t* name;
        uint32_t vertices, cells;
        uint8_t blend;
        uint32_t texture, key0;
    };
    // "three" has only 3 vertices and "nocell" has no cells, so neither appears in the draw log.
    // "big" sorts before "four" on the greater texture, "add-c" before "add-a" on key0 9 against
    // 7, and "add-a" before "add-b" by list order. The blend-2 group is drawn after the renderer's
    // Flush.
    const Spec specs[] = {
        {u"four", 4, 1, 0, 1, 0},     {u"three", 3, 1, 0, 9, 0},  {u"nocell", 8, 0, 1, 9, 0},
        {u"big", 40, 2, 0, 5, 0},     {u"add-a", 8, 1, 2, 1, 7},  {u"add-b", 8, 1, 2, 1, 7},
        {u"add-c", 12, 1, 2, 1, 9},
    };
    std::vector<std::unique_ptr<TestParticle>> particles;
    for (const Spec& s : specs) {
        particles.push_back(std::make_unique<TestParticle>(s.name));
        TestParticle& p = *particles.back();
        p.vertices = s.vertices;
        p.cells = s.cells;
        p.blend = s.blend;
        p.textureId = s.texture;
        p.keys[0] = s.key0;
        p.log = &log;
        Add(p);
    }
    // The particle list keeps duplicates: this second add of "four" is drawn a second time.
    queue->AddParticleEntity(particles[0].get());  // the particle nodes' own call
    {
        // The renderer exists only inside this scope, so RenderOthers finds it here and not at the
        // later calls.
        rqtool::TestParticleRenderer renderer(&log);
        queue->RenderOthers(camera.get());
    }
    SetQelDebugScreenTextHook(old);
    g_screen = nullptr;
    // Greater keys first: blend kind, texture, then the further keys; equal keys in list order.
    EXPECT_EQ(log, (std::vector<std::string>{"Begin", "big", "four", "four", "Flush", "add-c", "add-a", "add-b", "End"}));
    // 1 + 10 + 1 + 2 + 2 + 3 particles of the drawn entities.
    EXPECT_EQ(screen, (std::vector<std::string>{"0,11 Pati Ent.  %3d 8", "0,12 Paticles %5d 19"}));
    // Drawing with a ready renderer empties the particle list.
    EXPECT_EQ(queue->GetParticleCount(), 0u);

    // Without a renderer nothing is drawn and the list waits for the queue's Clear.
    log.clear();
    // Without a renderer the entity stays in the list, so its count is 1 until Clear.
    Add(*particles[0]);
    queue->RenderOthers(camera.get());
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(queue->GetParticleCount(), 1u);
    // A renderer that is not ready draws nothing either.
    {
        rqtool::TestParticleRenderer renderer(&log);
        // A renderer that is not ready gets its Begin call but draws nothing, and no End is
        // logged.
        renderer.ready = false;
        queue->RenderOthers(camera.get());
    }
    EXPECT_EQ(log, std::vector<std::string>{"Begin"});
    queue->Clear();
}

TEST_F(QelRenderQueueTest, NamePadsAndOtherEntitiesDrawOnceAndLeaveTheirLists) {
    // Type 8 is a world-text pad. Types 5 and 9 and the fixed-function type 1 all count as other
    // entities.
    TestEntity pad(8, u"Pad"), other(5, u"Other"), shared(9, u"Shared");
    TestMesh& fixed = Mesh(1);
    Sub(fixed);
    Add(pad);
    Add(other);
    Add(other);  // a set: once
    Add(shared);
    Add(fixed);  // the fixed-function kind is an other entity here
    // The second add of "other" is not counted, so the three other entities give 3.
    EXPECT_EQ(queue->GetWorldTextCount(), 1u);
    EXPECT_EQ(queue->GetOtherCount(), 3u);
    // Each list is drawn twice, and the apply counts of 1 show the first draw emptied both lists.
    queue->RenderWorldText(camera.get());
    queue->RenderOthers(camera.get());
    queue->RenderWorldText(camera.get());
    queue->RenderOthers(camera.get());
    EXPECT_EQ(pad.applies, 1);
    EXPECT_EQ(other.applies, 1);
    EXPECT_EQ(shared.applies, 1);
    EXPECT_EQ(fixed.applies, 1);
    EXPECT_EQ(queue->GetOtherCount(), 0u);
}

TEST_F(QelRenderQueueTest, ShadowCastersGetTheirOwnRecordsInTheSolidGroups) {
    InstallContainers();
    TestMesh& rigid = Mesh(2);
    TestSubMesh& r = Sub(rigid);
    TestMesh& skinned = Mesh(21);
    // Type 21 with link 3 is skinned, so its shadow record goes to solid level 3, container 1.
    skinned.boneLinks = true;
    TestSubMesh& s = Sub(skinned, 3);
    TestMesh& membrane = Mesh(19);
    TestSubMesh& m = Sub(membrane);
    // AddShadowCaster alone makes shadow records, so the colour record of the rigid piece stays
    // null.
    for (TestMesh* e : {&rigid, &skinned, &membrane}) queue->AddShadowCaster(e, camera.get());
    ASSERT_NE(r.GetShadowCell(), nullptr);
    ASSERT_NE(s.GetShadowCell(), nullptr);
    EXPECT_EQ(m.GetShadowCell(), nullptr) << "only types 2 and 21 cast";
    EXPECT_EQ(r.GetColourCell(), nullptr);
    EXPECT_EQ(Container(queue->GetSolidGroup(0), 0)->items, std::vector<QelRenderMeshItem*>{r.GetShadowCell()});
    EXPECT_EQ(Container(queue->GetSolidGroup(3), 1)->items, std::vector<QelRenderMeshItem*>{s.GetShadowCell()});
    // The shadow record's shader 6 is 3 + link 3, and the piece reports the same shader. Pass 1
    // and bone LOD 1 are what the caster path sets.
    EXPECT_EQ(s.GetShadowCell()->shaderId, 6);
    EXPECT_EQ(s.GetShadowCell()->pass, 1);
    EXPECT_EQ(s.GetShadowCell()->boneLod, 1);
    EXPECT_EQ(s.GetShaderId(), 6);
    // Old calls are cleared so CallsWith sees only the two shadow-container renders, each called
    // as Render(1, 0).
    Backend()->ClearCalls();
    queue->RenderShadowCasters(camera.get());
    EXPECT_EQ(CallsWith({"container "}),
              (std::vector<std::string>{"container solid 0.0 Render(1, 0)", "container solid 3.1 Render(1, 0)"}));
}

TEST_F(QelRenderQueueTest, ARemovalBetweenTheAddsAndTheDrawingLeavesNoFreedRecordInAGroup) {
    InstallContainers();
    const int32_t live = QelRenderMeshItem::GetLiveCount();
    // A piece in every kind of group, and a name pad and particle of the same frame.
    TestMesh& solid = Mesh(2);
    // solid gets three pieces: a plain one, one with material alpha (transparent) and one with
    // glow, so each lands in a different group.
    Sub(solid);
    Sub(solid, 0).part->m_bAlpha = 1;
    Sub(solid).part->m_bGlow = 1;
    TestMesh& membrane = Mesh(19);
    Sub(membrane);
    TestMesh& effect = Mesh(16);
    Sub(effect, 0);
    TestMesh& kept = Mesh(2);
    Sub(kept);
    TestEntity pad(8, u"Pad");
    TestParticle particle(u"Particle");
    for (auto& e : entities) Add(*e);
    queue->AddShadowCaster(&solid, camera.get());
    Add(pad);
    Add(particle);
    // Six colour records and the solid entity's three shadow records.
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live + 9);

    // Removal must pull each record out of its group and free it. Only the kept piece's record is
    // left, hence live + 1.
    for (TestMesh* e : {&solid, &membrane, &effect}) queue->RemoveEntity(e);
    queue->RemoveEntity(&pad);
    queue->RemoveEntity(&particle);
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live + 1);
    EXPECT_EQ(queue->GetTransparentGroup().GetCellCount(), 0u);
    EXPECT_EQ(queue->GetGlowGroup().GetCellCount(), 0u);
    EXPECT_EQ(queue->GetMembraneGroup(0).GetCellCount(), 0u);
    EXPECT_TRUE(Container(queue->GetFxGpuGroup(0), 0)->items.empty());
    EXPECT_EQ(Container(queue->GetSolidGroup(0), 0)->items,
              std::vector<QelRenderMeshItem*>{kept.GetSubMesh(0)->GetColourCell()});
    EXPECT_EQ(queue->GetWorldTextCount(), 0u);
    EXPECT_EQ(queue->GetParticleCount(), 0u);
    // Under the sanitizers a freed record drawn here would be caught.
    Backend()->ClearCalls();
    // Each pass is drawn over the groups after the removals. One draw means only the kept piece
    // was reached.
    queue->Render(camera.get(), false, false, false, false, true, 1, 0);
    queue->RenderTransparent(camera.get());
    queue->RenderMembrane(camera.get());
    queue->RenderGlow(camera.get());
    EXPECT_EQ(CountCalls("DrawIndexedPrimitive"), 1u) << "only the piece that stayed";

    // The records of every entity go with their pieces: the count is back where it started.
    queue->RemoveEntity(&kept);
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live);
    // A type 21 mesh made and added after the removals makes its single record, and ClearScene
    // frees it.
    TestMesh& merged = Mesh(21);
    Sub(merged);
    Add(merged);
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live + 1);
    ClearScene();
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live) << "a piece frees its records when it goes";
}

TEST_F(QelRenderQueueTest, AddsOfOneEntitySetFromThePoolThreadsMakeOneRecordPerPiece) {
    InstallContainers();
    const int32_t live = QelRenderMeshItem::GetLiveCount();
    QelSceneNode* effectNode = Node();
    effectNode->SetRenderMode(10);
    std::vector<TestMesh*> set;
    // Twenty-four meshes of three pieces each. Every third mesh is a membrane, every fourth from 1
    // is transparent, even ones are skinned with links 1 to 3, the third piece of every fifth mesh
    // glows, and every seventh uses the effect node.
    for (int i = 0; i < 24; ++i) {
        TestMesh& mesh = Mesh(i % 3 == 0 ? 19 : 2, {0, 0, float(i)});
        mesh.transparent = i % 4 == 1;
        mesh.boneLinks = i % 2 == 0;
        for (int s = 0; s < 3; ++s) {
            TestSubMesh& sub = Sub(mesh, uint8_t(mesh.boneLinks ? 1 + s : 0));
            sub.part->m_bGlow = s == 2 && i % 5 == 0;
            if (i % 7 == 0) sub.node = effectNode;
        }
        set.push_back(&mesh);
    }
    // Several rounds of every thread adding the whole set at once.
    constexpr int kThreads = 4;
    // Each round begins with Clear, so the groups hold only that round's adds.
    for (int round = 0; round < 3; ++round) {
        queue->Clear();
        // The ready counter holds every thread until all four have started, so their adds overlap.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                // Each thread walks the set from a different start (offset 7 per thread), so
                // threads add different meshes at the same moment as well as the same ones.
                for (size_t i = 0; i < set.size(); ++i) Add(*set[(i + size_t(t) * 7) % set.size()]);
            });
        for (std::thread& t : threads) t.join();
        // Four threads adding each mesh still give 72 live records: a repeated add reuses the
        // piece's record rather than making another.
        EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live + 24 * 3) << round;
    }
    size_t filed = 0;
    for (QelRenderGroup* g : queue->GetGroups()) {
        // Transparent groups count their cells, and container groups count the items in both
        // containers.
        if (auto* sorted = dynamic_cast<QelTransparentRenderGroup*>(g)) filed += sorted->GetCellCount();
        if (auto* containers = dynamic_cast<QelContainerRenderGroup*>(g))
            for (int c = 0; c < 2; ++c) filed += Container(*containers, c)->items.size();
    }
    // 4 × 24 × 3 = 288 filed entries against 72 records: each add files the same record once more.
    EXPECT_EQ(filed, size_t(kThreads) * 24 * 3) << "each add files the piece's one record";
    for (TestMesh* mesh : set)
        for (uint16_t i = 0; i < mesh->GetSubMeshCount(); ++i) {
            const QelRenderMeshItem* cell = mesh->GetSubMesh(i)->GetColourCell();
            ASSERT_NE(cell, nullptr);
            // Each record points back at the piece that owns it, even after concurrent adds.
            EXPECT_EQ(cell->subMesh, mesh->GetSubMesh(i));
        }
    // Through the render device's worker pool, as the scene walk adds.
    queue->Clear();
    // The jobs take a Job pointer, so the vector is filled completely before any job is posted.
    // Nothing reallocates it while jobs may still read it.
    struct Job {
        QelShaderRenderQueue* queue;
        QelCamera* camera;
        QelEntity* entity;
    };
    std::vector<Job> jobs;
    // Four copies of the set make 96 jobs, with each mesh added four times.
    for (int copy = 0; copy < 4; ++copy)
        for (TestMesh* mesh : set) jobs.push_back({queue.get(), camera.get(), mesh});
    for (Job& job : jobs)
        render->PostFunctionJob(
            [](void* data) {
                auto* j = static_cast<Job*>(data);
                j->queue->AddEntity(j->entity, j->camera, 1);
            },
            &job);
    // The wait comes before the count is read, so no add is still running.
    render->WaitForUpdateJobs();
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live + 24 * 3);
    ClearScene();
    EXPECT_EQ(QelRenderMeshItem::GetLiveCount(), live);
}

// A draw list of the simple queue: the pieces it holds, in order, and its draws.
class TestDrawList : public QelSubMeshDrawList {
public:
    // The draw list logs its name and the number of pieces it holds when drawn, so the test can
    // check both draw order and contents.
    explicit TestDrawList(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void Clear() override { subs.clear(); }
    void Add(QelSubMesh* sub) override { subs.push_back(sub); }
    // Erases every occurrence of the piece, so a piece added twice also leaves completely.
    void Remove(QelSubMesh* sub) override { subs.erase(std::remove(subs.begin(), subs.end(), sub), subs.end()); }
    void Draw(QelCamera*) override { log_->push_back(name_ + " " + std::to_string(subs.size())); }
    std::vector<QelSubMesh*> subs;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

TEST_F(QelRenderQueueTest, TheSimpleQueueSortsFixedFunctionPiecesIntoItsLists) {
    QelSimpleRenderQueue simple;
    std::vector<std::string> log;
    // lists[i] keeps a raw pointer to a list whose ownership moves into the queue, so the test can
    // still read its contents.
    TestDrawList* lists[4];
    const char* names[4] = {"static", "opaque", "alpha", "kind17"};
    for (int i = 0; i < 4; ++i) {
        auto list = std::make_unique<TestDrawList>(&log, names[i]);
        lists[i] = list.get();
        simple.SetDrawList(QelSimpleRenderQueue::DrawList(i), std::move(list));
    }
    TestMesh& fixed = Mesh(1, {0, 0, 100});
    TestSubMesh& opaque = Sub(fixed);
    TestSubMesh& alpha = Sub(fixed);
    alpha.part->m_bAlpha = 1;
    TestMesh& sorted = Mesh(17, {0, 0, 200});
    TestSubMesh& far = Sub(sorted);
    TestMesh& shaderKind = Mesh(2);
    Sub(shaderKind);
    TestParticle particle(u"Particle");
    TestEntity collision(14, u"TreeCollision");
    // The simple queue takes the fixed-function type 1 and type 17 meshes into its lists. The
    // shader-kind mesh and the collision entity go to the other set, and the particle to the
    // particle list.
    for (QelEntity* e : std::initializer_list<QelEntity*>{&fixed, &sorted, &shaderKind, &particle, &collision})
        simple.AddEntity(e, camera.get(), 1);
    simple.AddStaticEntity(&fixed);
    // Static adds take fixed-function entities only, so the static list holds fixed's two pieces.
    simple.AddStaticEntity(&sorted);  // fixed-function entities only
    EXPECT_EQ(lists[1]->subs, std::vector<QelSubMesh*>{&opaque});
    EXPECT_EQ(lists[2]->subs, std::vector<QelSubMesh*>{&alpha});
    EXPECT_EQ(lists[3]->subs, std::vector<QelSubMesh*>{&far});
    EXPECT_EQ(lists[0]->subs.size(), 2u);
    // Each distance is measured from 100 beyond the mesh's z: z 100 gives 200, z 200 gives 300,
    // stored squared.
    EXPECT_EQ(alpha.GetDistanceSq(), 200.0f * 200.0f);
    EXPECT_EQ(far.GetDistanceSq(), 300.0f * 300.0f);
    EXPECT_EQ(simple.GetOtherCount(), 2u);
    EXPECT_EQ(simple.GetParticleCount(), 1u);

    Backend()->ClearCalls();
    simple.Render(camera.get(), false, false, false, false, false, 0, 0);
    simple.RenderStatic(camera.get());
    simple.RenderTransparent(camera.get());
    // Render draws opaque and kind 17, RenderStatic the static list and RenderTransparent the
    // alpha list. Two null pixel-shader calls were recorded over the three passes.
    EXPECT_EQ(log, (std::vector<std::string>{"opaque 1", "kind17 1", "static 2", "alpha 1"}));
    EXPECT_EQ(CountCalls("SetPixelShader(null)"), 2u);

    simple.RemoveEntity(&fixed);
    simple.RemoveEntity(&sorted);
    simple.RemoveEntity(&shaderKind);
    simple.RemoveEntity(&collision);  // not a mesh: it leaves the set it was filed in
    simple.RemoveEntity(&particle);   // particles stay until the queue's Clear
    EXPECT_TRUE(lists[1]->subs.empty());
    EXPECT_TRUE(lists[2]->subs.empty());
    EXPECT_TRUE(lists[3]->subs.empty());
    EXPECT_EQ(simple.GetOtherCount(), 0u);
    EXPECT_EQ(simple.GetParticleCount(), 1u);
    // Clear empties the static list too, which RemoveEntity left alone, and drops the waiting
    // particle.
    simple.Clear();
    EXPECT_TRUE(lists[0]->subs.empty());
    EXPECT_EQ(simple.GetParticleCount(), 0u);
}

TEST_F(QelRenderQueueTest, TheRegistryKeepsOneQueuePerIdOfTheKindTheSkinningModeAsks) {
    QelRenderQueueMgr registry;
    // The registry makes itself the instance while it exists.
    EXPECT_EQ(QelRenderQueueMgr::GetInstance(), &registry);
    QelRenderQueue* zero = registry.GetRenderQueue(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(registry.GetRenderQueue(0), zero);
    EXPECT_NE(dynamic_cast<QelShaderRenderQueue*>(zero), nullptr);
    // The skinning mode decides the kind for new ids only: with mode 0, id 7 gets a simple queue,
    // and id 0 keeps its shader queue.
    meshMgr->SetSkinningMode(0);
    QelRenderQueue* other = registry.GetRenderQueue(7);
    EXPECT_NE(other, zero);
    EXPECT_NE(dynamic_cast<QelSimpleRenderQueue*>(other), nullptr);
    EXPECT_EQ(registry.GetRenderQueue(0), zero) << "a kept queue stays whatever the mode";
    EXPECT_EQ(registry.GetQueueCount(), 2u);
}

}  // namespace
