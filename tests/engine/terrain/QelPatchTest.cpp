/*
 * Tests reading a terrain patch file into a QelPatch: versions, vertex counts, object records,
 * height-layer cells, grass counts, both river meshes, device buffers, idle release and the entity
 * side. Each test builds a PatchFile from the fixture's Flat or PatchOn, turns it into chunks and
 * bytes, and reads it through Read. Some tests edit the chunk list directly to drop, reorder or
 * overwrite blocks before the bytes are made. Device checks go through the fixture's recording
 * backend, which logs calls and can fail one queued call. Edit mode, the clock and the log belong
 * to the fixture and are set before the read that depends on them.
 */
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>

#include "common/file/Chunk.h"
#include "common/io/ByteWriter.h"
#include "engine/render/QelRiverMesh.h"
#include "engine/terrain/QelQuadTree.h"
#include "engine/terrain/TerrainTestSupport.h"

using namespace terraintest;
using zonew::Chunk;
using zonew::WChunk;

namespace {

using Patch = PatchFixture;

// Sets only name, type and file; every other field keeps the PatchObject default unless a test
// changes it.
zonew::PatchObject Object(const std::u16string& name, int32_t type, const std::u16string& file) {
    zonew::PatchObject o;
    o.name = name;
    o.type = type;
    o.file = file;
    return o;
}


TEST_F(Patch, AVersionSixFileFillsThePatch) {
    zonew::PatchFile file = Flat();
    file.fileValue = 77;
    file.names = {u"a", u"b", u"c", u"d"};
    file.vertices[4].colour = 0x80402010;
    file.vertices[4].tex4[2] = 0.5f;
    // Read fills only the file data, so the patch is loaded but has no device buffers until Load
    // runs.
    std::unique_ptr<QelPatch> patch = Read(file);
    ASSERT_TRUE(patch->IsLoaded());
    EXPECT_FALSE(patch->IsDeviceReady());
    EXPECT_EQ(patch->m_dwFileValue, 77u);
    EXPECT_EQ(patch->m_szNames[3], u"d");
    ASSERT_EQ(patch->m_pVertices.size(), 9u);
    // Ties the vertex struct to kVertexBytes, which lets a later test compare the vertex buffer
    // with the vertex array byte for byte.
    EXPECT_EQ(sizeof(QelPatchVertex), kVertexBytes);
    EXPECT_EQ(patch->m_pVertices[4].colour, 0x80402010u);
    EXPECT_EQ(patch->m_pVertices[4].tex4[2], 0.5f);
    // Flat's ninth vertex sits 20 units below kDepth, so the bounds span 0 to 20 on x and kDepth -
    // 20 to kDepth on z, and the tree over that square has size 20 and centre (10, kDepth - 10).
    EXPECT_EQ(patch->m_pVertices[8].position[2], kDepth - 20.0f);
    // The bounds of the vertices, and the object tree over their square.
    const QelAABB& bounds = patch->GetTerrainBounds();
    EXPECT_EQ(bounds.GetMin().x, 0.0f);
    EXPECT_EQ(bounds.GetMax().x, 20.0f);
    EXPECT_EQ(bounds.GetMin().z, kDepth - 20.0f);
    EXPECT_EQ(bounds.GetMax().y, 50.0f);
    ASSERT_TRUE(patch->GetNodeTree());
    EXPECT_EQ(patch->GetNodeTree()->GetSize(), 20.0f);
    EXPECT_EQ(patch->GetNodeTree()->GetCenter()[0], 10.0f);
    EXPECT_EQ(patch->GetNodeTree()->GetCenter()[1], kDepth - 10.0f);
    EXPECT_EQ(patch->GetNodeTree()->GetMaxDepth(), 3);
}

TEST_F(Patch, VersionOneLoadsEmptyAndOtherVersionsLoadNothing) {
    std::unique_ptr<QelPatch> one = Read(zonew::PatchBytes(1, {}));
    EXPECT_TRUE(one->IsLoaded());
    EXPECT_TRUE(one->m_pVertices.empty());
    EXPECT_TRUE(log.Has("Function: QelLib::QelPatch::LoadPatch, Line: 1102"));
    EXPECT_TRUE(log.Has("Desc: Dont Use LoadPatch Version 1"));
    // With no vertices and no cells, device creation runs on an empty patch, and the height query
    // that follows answers false.
    one->CreateDeviceObjects();
    float h = 0.0f;
    EXPECT_FALSE(one->CalcCellHeight(5.0f, kDepth - 5.0f, &h, nullptr, nullptr));

    std::unique_ptr<QelPatch> seven = Read(zonew::PatchBytes(7, zonew::PatchChunks(Flat())));
    EXPECT_FALSE(seven->IsLoaded());
    // Loading a patch that was never marked loaded must not reach the terrain's list of loaded
    // patches.
    seven->Load(seven->GetFileName());
    EXPECT_FALSE(terrain->HasLoadedPatches()) << "a patch that is not loaded is never handed over";
}

TEST_F(Patch, CountsThatDoNotFitTheZoneAreRefused) {
    // A count of 1, kCells or kCells + 2 is refused, and each read logs the fit message exactly
    // once.
    for (const uint32_t count : {1u, kCells, kCells + 2}) {
        zonew::PatchFile file = Flat();
        file.vertsX = count;
        // Clearing the log each round makes CountLog see only this read's message.
        log.Reset();
        std::unique_ptr<QelPatch> patch = Read(file);
        EXPECT_FALSE(patch->IsLoaded()) << count;
        EXPECT_TRUE(patch->m_pVertices.empty()) << count;
        EXPECT_EQ(patch->GetCellCount(), 0u) << count;
        EXPECT_EQ(CountLog("p_0_0.epa does not fit its zone"), 1u) << count;
    }
    // A file without its vertex block.
    std::vector<WChunk> chunks = zonew::PatchChunks(Flat());
    // Chunk 0x3008 is the vertex block; without it the patch stays unloaded.
    std::erase_if(chunks, [](const WChunk& c) { return c.id == 0x3008; });
    EXPECT_FALSE(Read(zonew::PatchBytes(6, chunks))->IsLoaded());
}

TEST_F(Patch, AVertexBlockBeforeTheCountsIsPassedOver) {
    zonew::PatchFile early = PatchOn(0, 0, [](float, float) { return 10.0f; });
    zonew::PatchFile late = Flat(30.0f);
    std::vector<WChunk> chunks = zonew::PatchChunks(late);
    std::vector<WChunk> earlyChunks = zonew::PatchChunks(early);
    // The extra vertex block comes from a patch at height 10 and is put in front of everything, so
    // it arrives before the counts that would size it.
    const WChunk first = *zonew::FindChunk(earlyChunks, 0x3008);
    chunks.insert(chunks.begin(), first);
    std::unique_ptr<QelPatch> patch = Read(zonew::PatchBytes(6, chunks));
    ASSERT_TRUE(patch->IsLoaded());
    // Flat(30.0f) supplies the later block, so a height of 30 shows the early block was skipped
    // and not merged.
    EXPECT_EQ(patch->m_pVertices[0].position[1], 30.0f) << "the later block is the one used";
}

TEST_F(Patch, ObjectRecordsCarryOverAndFollowTheirTypes) {
    zonew::PatchFile file = Flat();
    zonew::PatchObject house = Object(u"house", 2, u"model\\house.mmf");
    house.scale = 3.0f;
    house.farDistance = 700.0f;
    zonew::PatchObject shed = Object(u"shed", 4, u"model\\shed.mmf");
    shed.omit = {0x3028, 0x3063};  // scale and far distance left out
    zonew::PatchObject twin = Object(u"house", 3, u"model\\other.mmf");
    zonew::PatchObject spark = Object(u"spark", 9, u"fx\\spark.cfx");
    spark.farDistance = -5.0f;
    zonew::PatchObject oak = Object(u"oak", 1, u"trees\\oak.srt");
    zonew::PatchObject pine = Object(u"pine", 1, u"trees\\pine.mmf");
    // Six records but five names: twin reuses "house" and is dropped in favour of the first.
    file.objects = {house, shed, twin, spark, oak, pine};
    std::unique_ptr<QelPatch> patch = Read(file);
    const auto& objects = patch->m_Objects;
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects.at(u"house").file, u"model\\house.mmf") << "the first record of a name is kept";
    EXPECT_EQ(objects.at(u"house").type, 2);
    // The shed omits its scale and far-distance chunks, so its scale of 3 comes from the house
    // read before it.
    EXPECT_EQ(objects.at(u"shed").scale, 3.0f) << "a field left out keeps the previous object's value";
    EXPECT_EQ(objects.at(u"shed").farDistance, 0.0f) << "but every object starts with far distance 0";
    // A negative far distance of -5 is read as 10000.
    EXPECT_EQ(objects.at(u"spark").farDistance, 10000.0f);
    EXPECT_EQ(objects.at(u"oak").file, u"oak.srt") << "the folder is dropped";
    EXPECT_EQ(objects.at(u"oak").type, 1);
    // A type-1 record whose file is an .mmf model is turned into type 2 and logged once; its file
    // loses the folder just as a real tree's does.
    EXPECT_EQ(objects.at(u"pine").type, 2) << "a tree that is no tree model becomes a building";
    EXPECT_EQ(objects.at(u"pine").file, u"pine.mmf");
    EXPECT_EQ(CountLog("1517 : [QelLib::QelPatch::loadPatch_6] Error Data.. This File is not Tree Model!! "
                       "ObjName : pine / ObjFile : trees\\pine.mmf"),
              1u);
    EXPECT_EQ(objects.at(u"spark").rotation[3], 1.0f);
}

TEST_F(Patch, EditModeAndAManagerWithoutWorldKeepFewerRecords) {
    zonew::PatchFile file = Flat();
    file.objects = {Object(u"house", 2, u"house.mmf"), Object(u"grass", 0, u"grass.srt"), Object(u"oak", 1, u"oak.srt")};
    terrain->m_bEditMode = 1;
    // In edit mode no object records are made at all.
    EXPECT_TRUE(Read(file)->m_Objects.empty()) << "edit mode makes no records";
    terrain->m_bEditMode = 0;
    WithoutWorld();
    // Without a world only the type-2 house survives; the type-0 grass and the type-1 oak are
    // dropped.
    const auto objects = Read(file)->m_Objects;
    ASSERT_EQ(objects.size(), 1u) << "grass and trees need the world";
    EXPECT_EQ(objects.begin()->first, u"house");
}

TEST_F(Patch, HeightLayerCellsInheritWithinACell) {
    zonew::PatchFile file = Flat();
    file.cells = {
        {{uint16_t(40000), uint8_t(3)}, {uint16_t(40100), std::nullopt}},  // the second keeps mask 3
        {{uint16_t(30000), std::nullopt}},                                   // mask 10
        {},                                                                  // no entries
        {{std::nullopt, uint8_t(7)}},                                        // height 0
    };
    std::unique_ptr<QelPatch> patch = Read(file);
    // Four cell lists give four cells: the first has two entries, the third none.
    ASSERT_EQ(patch->GetCellCount(), 4u);
    const QelMHGridCell& first = patch->m_pMHGrid[0];
    ASSERT_EQ(first.vMGrid.size(), 2u);
    EXPECT_EQ(first.count, 2);
    EXPECT_EQ(first.vMGrid[1].height, 40100);
    // The second entry has no mask and takes 3 from the entry before it in the same cell.
    EXPECT_EQ(first.vMGrid[1].mask, 3);
    // The inheritance stops at a cell boundary: cell 1's first entry has no mask of its own and
    // reads 10.
    EXPECT_EQ(patch->m_pMHGrid[1].vMGrid[0].mask, 10);
    EXPECT_TRUE(patch->m_pMHGrid[2].vMGrid.empty());
    // An entry with no height reads as height 0 and still keeps its mask of 7.
    EXPECT_EQ(patch->m_pMHGrid[3].vMGrid[0].height, 0);
    EXPECT_EQ(patch->m_pMHGrid[3].vMGrid[0].mask, 7);
    // Index 3 * 8 + 7 = 31 reads 0, because the grass mask is allocated cleared.
    EXPECT_EQ(patch->m_pGrassMask[3 * 8 + 7], 0) << "the grass mask starts cleared";
}

TEST_F(Patch, WithoutAGridChunkEachCellHasTheTerrainHeightAtItsCentre) {
    // A plane rising along x: the cell centres lie at x = 5 and 15.
    zonew::PatchFile file = PatchOn(0, 0, [](float x, float) { return 2.0f * x; });
    // Removing the cell lists leaves no grid chunk, so the reader builds one entry per cell from
    // the terrain itself.
    file.cells.clear();
    std::unique_ptr<QelPatch> patch = Read(file);
    ASSERT_EQ(patch->GetCellCount(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const QelMHGridCell& cell = patch->m_pMHGrid[i];
        ASSERT_EQ(cell.vMGrid.size(), 1u);
        EXPECT_EQ(cell.vMGrid[0].mask, 0);
        const float x = (i % 2 == 0) ? 5.0f : 15.0f;
        // The height is offset by 32767: cells 0 and 2 at x = 5 give 2 * 5 + 32767 = 32777, cells
        // 1 and 3 at x = 15 give 32797.
        EXPECT_EQ(cell.vMGrid[0].height, uint16_t(int32_t(2.0f * x + 32767.0f))) << i;
    }
    // Cells built this way leave no grass mask.
    EXPECT_FALSE(patch->m_pGrassMask);
}

TEST_F(Patch, GrassCountsAndTheirTotal) {
    zonew::PatchFile file = Flat();
    file.grassCounts[0] = 0;
    file.grassCounts[1] = 5;
    file.grassTotal = 99;
    file.grassParams[2] = 2.5f;
    file.draw = 0;
    std::unique_ptr<QelPatch> game = Read(file);
    EXPECT_EQ(game->m_wGrassCounts[0], 0);
    // The written total of 99 is ignored: game mode reads 5, which matches the counts 0 and 5 with
    // the rest adding nothing.
    EXPECT_EQ(game->m_wGrassTotal, 5);
    EXPECT_EQ(game->m_fGrassParams[2], 2.5f);
    EXPECT_EQ(game->m_bDraw, 0) << "the chunks after the renderer block read as ever";
    terrain->m_bEditMode = 1;
    std::unique_ptr<QelPatch> edit = Read(file);
    // Edit mode turns the zero first count into 40, and its total of 45 is that 40 plus the 5.
    EXPECT_EQ(edit->m_wGrassCounts[0], 40);
    EXPECT_EQ(edit->m_wGrassTotal, 45);
}

TEST_F(Patch, RiverMeshesReadTheirOwnBlocks) {
    zonew::PatchFile file = Flat();
    zonew::RiverMesh river;
    river.setting1 = 4;
    river.setting2 = 9;
    for (int i = 0; i < 3; ++i) {
        zonew::RiverVertex v;
        v.position[0] = float(i);
        v.tex2[1] = 0.5f * float(i);
        river.vertices.push_back(v);
    }
    river.indices = {0, 1, 2};
    file.river1 = river;
    river.indices = {2, 1, 0, 0, 1, 2};
    file.river2 = river;
    std::unique_ptr<QelPatch> patch = Read(file);
    ASSERT_TRUE(patch->GetRiver1());
    ASSERT_TRUE(patch->GetRiver2());
    EXPECT_EQ(patch->GetRiver1()->m_nSetting1, 4u);
    EXPECT_EQ(patch->GetRiver1()->m_nSetting2, 9u);
    // Only the first river kind reads its settings, so the second keeps setting 1.
    EXPECT_EQ(patch->GetRiver2()->m_nSetting1, 1u) << "the second kind reads no settings";
    ASSERT_EQ(patch->GetRiver1()->m_Vertices.size(), 3u);
    EXPECT_EQ(patch->GetRiver1()->m_Vertices[2].position[0], 2.0f);
    EXPECT_EQ(patch->GetRiver1()->m_Vertices[2].tex2[1], 1.0f);
    EXPECT_EQ(patch->GetRiver1()->m_Indices, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(patch->GetRiver2()->m_Indices.size(), 6u);

    // Counts that cannot fit the bytes left end the block's read without allocating them.
    std::vector<WChunk> chunks = zonew::PatchChunks(file);
    // Both count chunks are set far beyond the bytes that follow them.
    zonew::FindChunk(chunks, 0x3042)->payload = zonew::U32(0x7fffffff);
    zonew::FindChunk(chunks, 0x3046)->payload = zonew::U32(0xffffffff);
    std::unique_ptr<QelPatch> hostile = Read(zonew::PatchBytes(6, chunks));
    ASSERT_TRUE(hostile->GetRiver1());
    // The mesh is still created, but its vertex array stays empty because the read ends before
    // allocating anything.
    EXPECT_TRUE(hostile->GetRiver1()->m_Vertices.empty());
}

// The river meshes' buffers, draw and save: the saved block is the writer's bytes.
TEST_F(Patch, RiverMeshesMakeTheirBuffersDrawAndSaveTheWritersBytes) {
    zonew::PatchFile file = Flat();
    zonew::RiverMesh river;
    river.setting1 = 4;
    for (int i = 0; i < 3; ++i) {
        zonew::RiverVertex v;
        v.position[0] = float(i);
        v.tex1[0] = 0.25f * float(i);
        river.vertices.push_back(v);
    }
    river.indices = {0, 1, 2};
    file.river1 = river;
    river.indices = {2, 1, 0};
    file.river2 = river;
    std::unique_ptr<QelPatch> patch = Read(file);
    for (bool second : {false, true}) {
        QelRiverMesh* mesh = second ? patch->GetRiver2() : patch->GetRiver1();
        ASSERT_TRUE(mesh);
        ByteWriter bytes;
        ChunkWriter out(bytes);
        mesh->Save(out);
        zonew::RiverMesh expected = river;
        // River2 was read with the reversed indices and river1 with the forward ones, so the
        // expected bytes for river1 restore {0, 1, 2}.
        if (!second) expected.indices = {0, 1, 2};
        // The saved bytes must equal the test writer's chunks for that kind, with settings only
        // for the first kind.
        EXPECT_EQ(bytes.Bytes(), zonew::WriteChunks(zonew::RiverChunks(expected, second))) << second;
    }

    // The patch makes their buffers with its own, and lets them go with its own.
    patch->CreateDeviceObjects();
    // CreateDeviceObjects on the patch also creates both river meshes' buffers.
    EXPECT_TRUE(patch->GetRiver1()->m_bCreated);
    EXPECT_TRUE(patch->GetRiver2()->m_bCreated);
    // Draw runs inside a scene, and the recorded calls are cleared first so only the mesh's calls
    // remain.
    ASSERT_TRUE(plat::d3d::Succeeded(device.Get()->BeginScene()));
    device.Backend()->ClearCalls();
    patch->GetRiver1()->Draw();
    const std::vector<std::string> calls = device.Backend()->Calls();
    device.Get()->EndScene();
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "SetFVF(0x00000202)");
    EXPECT_EQ(calls[1].rfind("SetStreamSource(0, ", 0), 0u);
    // The stream stride is 28 bytes per river vertex.
    EXPECT_NE(calls[1].find(", 0, 28)"), std::string::npos) << calls[1];
    EXPECT_EQ(calls[2].rfind("SetIndices(", 0), 0u);
    // Three vertices and three indices make one triangle in the list.
    EXPECT_EQ(calls[3], "DrawIndexedPrimitive(TRIANGLELIST, 0, 0, 3, 0, 1)");
    patch->ReleaseDeviceObjects();
    EXPECT_FALSE(patch->GetRiver1()->m_bCreated);
    // Releasing drops only the device buffers; the vertex array stays, so the next create succeeds
    // without a reread.
    EXPECT_EQ(patch->GetRiver1()->m_Vertices.size(), 3u) << "kept for the next device";
    patch->CreateDeviceObjects();
    EXPECT_TRUE(patch->GetRiver1()->m_bCreated);
}

TEST_F(Patch, RiverMeshesRefuseWhatTheyCannotDraw) {
    QelRiverMesh one;
    one.m_Vertices.resize(3);
    one.m_Indices = {0};
    ByteWriter bytes;
    ChunkWriter out(bytes);
    one.Save(out);
    // A single index cannot form a triangle, so Save writes nothing and creation fails.
    EXPECT_TRUE(bytes.Bytes().empty()) << "one index: not saved";
    EXPECT_FALSE(one.CreateDeviceObjects());

    QelRiverMesh past;
    past.m_Vertices.resize(3);
    past.m_Indices = {0, 1, 3};
    EXPECT_FALSE(past.CreateDeviceObjects());
    // Index 3 is past the three vertices, so creation is refused and logged once.
    EXPECT_EQ(CountLog("The river mesh has an index past its 3 vertices"), 1u);

    QelRiverMesh2 failing;
    failing.m_Vertices.resize(3);
    failing.m_Indices = {0, 1, 2};
    // 84 bytes is 3 vertices of 28 bytes; the queued failure hits only the next matching call.
    device.Backend()->QueueCallResult("CreateVertexBuffer(84, 0x00000008, 0x00000202, 1)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(failing.CreateDeviceObjects());
    EXPECT_EQ(CountLog("The river creates the VertexBuffer error"), 1u);
    // 6 bytes is three 16-bit indices; this time the vertex buffer succeeds and the index buffer
    // fails.
    device.Backend()->QueueCallResult("CreateIndexBuffer(6, 0x00000008, INDEX16, 1)", plat::d3d::ERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(failing.CreateDeviceObjects());
    EXPECT_EQ(CountLog("The river creates the index buffer error"), 1u);
    EXPECT_FALSE(failing.m_bCreated);
    // With no failure left in the queue, the third attempt creates both buffers.
    EXPECT_TRUE(failing.CreateDeviceObjects());
}

TEST_F(Patch, DeviceResourcesMakeThePatchReady) {
    std::unique_ptr<QelPatch> patch = Read(Flat());
    // The first Load hits the queued vertex-buffer failure, leaves the patch not ready and does
    // not hand it over.
    device.Backend()->QueueCallResult(VertexBufferCall(), plat::d3d::ERR_OUTOFVIDEOMEMORY);
    patch->Load(patch->GetFileName());
    EXPECT_FALSE(patch->IsDeviceReady()) << "a vertex buffer that is not made leaves the patch not ready";
    EXPECT_FALSE(terrain->HasLoadedPatches());
    patch->Load(patch->GetFileName());
    EXPECT_TRUE(patch->IsDeviceReady());
    ASSERT_TRUE(patch->GetVertexBuffer());
    // The buffer holds all nine vertices exactly as read.
    EXPECT_EQ(patch->GetVertexBuffer()->Length(), 9 * kVertexBytes);
    EXPECT_EQ(std::memcmp(patch->GetVertexBuffer()->Bytes(), patch->m_pVertices.data(), 9 * kVertexBytes), 0);
    EXPECT_EQ(terrain->ProcessLoadedPatch(), patch.get()) << "handed over once loaded and ready";
    // A patch is handed over only once; the second request finds nothing left.
    EXPECT_EQ(terrain->ProcessLoadedPatch(), nullptr);
}

TEST_F(Patch, AnIdlePatchReleasesItsDeviceResourcesAfterTheDelay) {
    struct Case {
        const char* what;
        uint64_t start;
        uint32_t wait;
        bool edit;
        bool released;
    };
    // A wait of 10000 ms keeps the buffers and 10001 releases them. A start of 0xfffff000 plus
    // 10001 passes the 32-bit wrap and still counts as elapsed. Edit mode keeps them even after
    // 20000.
    const Case cases[] = {
        {"within the delay", 5000, 10000, false, false},
        {"after the delay", 5000, 10001, false, true},
        {"across the tick wrap", 0xfffff000ull, 10001, false, true},
        {"in edit mode", 5000, 20000, true, false},
    };
    for (const Case& c : cases) {
        clock.SetTicks(c.start);
        terrain->m_bEditMode = c.edit ? 1 : 0;
        std::unique_ptr<QelPatch> patch = Read(Flat());
        patch->Load(patch->GetFileName());
        ASSERT_TRUE(patch->IsReady()) << c.what;
        clock.Advance(c.wait);
        patch->ReleaseIfIdle();
        EXPECT_EQ(!patch->IsDeviceReady(), c.released) << c.what;
        EXPECT_EQ(patch->GetVertexBuffer() == nullptr, c.released) << c.what;
        EXPECT_TRUE(patch->IsLoaded()) << c.what;
        // Only the device side is let go; the file data and the loaded state stay.
        EXPECT_EQ(patch->m_pVertices.size(), 9u) << "the file data stays: " << c.what;
        // Empties the terrain's list of loaded patches before the next round reads a new one.
        terrain->ClearLoadedPatches();
    }
}

TEST_F(Patch, TheEntitySideAnswersWithTheBounds) {
    std::unique_ptr<QelPatch> patch = Read(Flat());
    EXPECT_EQ(patch->GetType(), 3);
    // A ray pointing down at x = 10 falls inside the 0..20 bounds; one at x = 100 misses them.
    EXPECT_TRUE(patch->IntersectRay({10.0f, 100.0f, kDepth - 10.0f}, {0.0f, -1.0f, 0.0f}));
    EXPECT_FALSE(patch->IntersectRay({100.0f, 100.0f, kDepth - 10.0f}, {0.0f, -1.0f, 0.0f}));
    // Renaming shows up through the patch and through both base views.
    patch->SetName(u"renamed.epa");
    EXPECT_EQ(patch->GetFileName(), u"renamed.epa");
    EXPECT_EQ(static_cast<QelEntity*>(patch.get())->GetName(), u"renamed.epa");
    EXPECT_EQ(static_cast<QelRsc*>(patch.get())->GetName(), u"renamed.epa");
    terrain->m_fPatchFarDist = 1000.0f;
    EXPECT_EQ(patch->GetLoadFarDistance(), 1000.0f);
    // With a far distance of 1000 the near distance reads 700.
    EXPECT_FLOAT_EQ(patch->GetLoadNearDistance(), 700.0f);
    EXPECT_EQ(patch->GetLoadRange(), 1000.0f);
    EXPECT_EQ(patch->GetLoadCentre().x, 10.0f);
    // The load centre takes x from the middle of the bounds and y as 0.
    EXPECT_EQ(patch->GetLoadCentre().y, 0.0f);
}


// Seeded truncations and bit flips of a patch file with both river meshes, through the
// reader, then the river meshes' buffers, draw and save: no crash, no read past a buffer.
TEST_F(Patch, DamagedPatchFilesWithRiversReadCreateDrawAndSaveSafely) {
    zonew::PatchFile file = Flat();
    zonew::RiverMesh river;
    river.setting1 = 2;
    for (int i = 0; i < 6; ++i) {
        zonew::RiverVertex v;
        v.position[0] = float(i % 3);
        v.position[2] = float(i / 3);
        v.tex1[0] = 0.5f * float(i);
        river.vertices.push_back(v);
    }
    // Twelve indices make four triangles over a two-by-three strip of six vertices.
    river.indices = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4};
    file.river1 = river;
    file.river2 = river;
    const std::vector<uint8_t> bytes = zonew::PatchBytes(file);
    // The fixed seed makes every damaged file repeatable.
    std::mt19937 random(4121);
    // One scene spans all rounds, so every Draw runs inside it.
    ASSERT_TRUE(plat::d3d::Succeeded(device.Get()->BeginScene()));
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> damaged = bytes;
        if (round % 2 == 0) {
            // The new length is from 0 to size - 1, so each even round loses at least the last
            // byte.
            damaged.resize(random() % bytes.size());
        } else {
            // Each odd round flips eight random bits anywhere in the full-length file.
            for (int flips = 0; flips < 8; ++flips) damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
        }
        std::unique_ptr<QelPatch> patch = Read(damaged);
        QelRiverMesh* const meshes[] = {patch->GetRiver1(), patch->GetRiver2()};
        for (QelRiverMesh* mesh : meshes) {
            // A damaged file may leave out either river, so a missing mesh is skipped.
            if (!mesh) continue;
            mesh->CreateDeviceObjects();
            mesh->Draw();
            ByteWriter saved;
            ChunkWriter out(saved);
            mesh->Save(out);
            mesh->ReleaseDeviceObjects();
        }
    }
    device.Get()->EndScene();
}

}  // namespace
