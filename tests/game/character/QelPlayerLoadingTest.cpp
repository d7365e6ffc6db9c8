// A player's model built in stages: the synchronous build, the build queued on the character
// loader's thread while the node is out of the scene, the completion at the next frame, the
// hand nodes, the failures of the build, the part loads that come back through the pending
// records, and the player's clearing and reuse.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "game/character/GateLookup.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/anim/AnimTestSupport.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/core/QelLibMain.h"
#include "engine/loading/QelBGPlayerChr.h"
#include "engine/loading/QelBGPlayerChrLOD.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/mesh/QelSubMesh.h"
#include "engine/mesh/QelVertexBuffer.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderRenderQueue.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/scene/QelBoneNode.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/zone/QelGameZone.h"
#include "gbdtool/GbdWriter.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"
#include "platform/text/Format.h"
#include "support/Poll.h"

namespace {

using animtest::BoneAt;

// The skeletons the rows name: every hand bone, one without "DB_LH", one without any.
enum Hands { kAllHands, kNoLeftHand, kNoHands };

modelw::Skeleton Figure(Hands hands) {
    modelw::Skeleton s;
    s.bones.push_back(BoneAt(0, u"Bip01", 0xFFFF, u"", 0, 8, 0));
    s.bones.push_back(BoneAt(1, u"Bip01 Head", 0, u"Bip01", 0, 6, 0));
    s.bones.push_back(BoneAt(2, u"BIP01 L TOE0", 0, u"Bip01", 0.5f, -7.5f, 0.5f));
    if (hands != kNoHands) {
        s.bones.push_back(BoneAt(3, u"DB_R", 0, u"Bip01", -2, 0, 0));
        s.bones.push_back(BoneAt(4, u"DB_SR", 0, u"Bip01", -2, 1, 0));
        s.bones.push_back(BoneAt(5, u"DB_L", 0, u"Bip01", 2, 1, 0));
        if (hands == kAllHands) s.bones.push_back(BoneAt(6, u"DB_LH", 0, u"Bip01", 2, 0, 0));
    }
    return s;
}

modelw::Mesh Boxes(const char16_t* a, const char16_t* b) {
    modelw::Mesh mesh;
    mesh.nodes.push_back(modelw::BoxNode(a, {0, 1, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga"));
    modelw::MeshNode second = modelw::BoxNode(b, {0, 3, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga");
    second.id = 1;
    mesh.nodes.push_back(second);
    return mesh;
}

using chartest::GateLookup;

constexpr uint32_t kProto = 0x05010001;
constexpr uint32_t kProtoNoResource = 0x05010002;
constexpr uint32_t kProtoNoSkeleton = 0x05010003;
constexpr uint32_t kProtoNoLeftHand = 0x05010004;
constexpr uint32_t kProtoNoHands = 0x05010005;
constexpr uint32_t kProtoDemo = 0x05010006;
// The model set that side 3's row names.
constexpr const char* kSideThreeSet = "side_three_set";

class QelPlayerLoadingTest : public rendertest::RenderFixture {
protected:
    void SetUp() override {
        engine = std::make_unique<QelLibMain>();
        ASSERT_NE(engine->GetRender()->CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60,
                                                          false, true, false, false),
                  nullptr);
        engine->GetRender()->SetShaderModel(3);
        QelMeshMgr* meshes = QelMeshMgr::GetInstance();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        meshes->AddSearchDir(nullptr, folder);
        QelBipDataMgr::GetInstance()->AddSearchDir(nullptr, folder);
        std::vector<mvd::PackEntry> files;
        for (const auto& [name, bytes] : modelw::SampleTextureFiles())
            files.push_back(rsc_test::File(u"tex\\" + std::u16string(name.begin(), name.end()), bytes));
        // The demo player: its meshes loose beside the skeletons, its textures archived.
        for (const auto& [name, bytes] : modelw::SampleDemoPlayerFiles()) {
            if (name.ends_with(".dds"))
                files.push_back(rsc_test::File(u"tex\\" + std::u16string(name.begin(), name.end()), bytes));
            else
                Write(name, bytes);
        }
        Write("pc_demo.mbf", modelw::WriteSkeleton(modelw::SampleDemoPlayer()));
        textures = std::make_unique<QelMeshTxtrMgr>();
        textures->AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Texture2.mvd", files)), u"vdisk root\\tex\\");
        Write("pc_all.mbf", modelw::WriteSkeleton(Figure(kAllHands)));
        Write("pc_noleft.mbf", modelw::WriteSkeleton(Figure(kNoLeftHand)));
        Write("pc_nohands.mbf", modelw::WriteSkeleton(Figure(kNoHands)));
        Write("body.mmf", modelw::WriteMesh(Boxes(u"body_a", u"body_b")));
        // The fifth level names its nodes as detail files do.
        Write("body_2.mmf", modelw::WriteMesh(Boxes(u"body2_a", u"body2_b")));
        Write("legs.mmf", modelw::WriteMesh(Boxes(u"legs_a", u"legs_b")));
        for (const char* mesh : {"face.mmf", "hair.mmf", "hair_helm.mmf", "helm.mmf", "costume.mmf", "suit.mmf",
                                 "shield.mmf", "armour_chi_01.mmf"})
            Write(mesh, modelw::WriteMesh(Boxes(u"part_a", u"part_b")));
        LoadGameData();
        root = std::make_unique<QelSceneNode>(u"Characters", nullptr);
        player = std::make_unique<QelPlayerCharacter>();
        player->m_NetKey = 7;
        player->m_strName = u"Tester";
        player->SetProto(kProto);
        player->SetLoadOwner(&lookup);
        lookup.Register(7, player.get());
        charNode = static_cast<QelSceneNode*>(
            root->CreateChildNode(u"Tester_7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        player->InitCharacter(charNode);
    }
    void TearDown() override {
        // The loader's thread first: a request it still holds (a weapon's load queued after
        // the last frame) pins its player, and the player goes only once nothing holds it.
        engine->DetachAllBgLoader();
        player.reset();
        root.reset();
        engine.reset();
        store.reset();
        textures.reset();
        RenderFixture::TearDown();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + plat::Utf8ToUtf16(name).value_or(u""), "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }
    // Player rows 1 to 6 with their resource rows (the second has none, the third names a
    // skeleton that does not exist, the sixth is the demo player), and side 3's model set.
    void LoadGameData() {
        GbdFile file;
        const char* skeletons[] = {"pc_all.mbf",    nullptr,          "pc_missing.mbf",
                                   "pc_noleft.mbf", "pc_nohands.mbf", "pc_demo.mbf"};
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (uint16_t key = 1; key <= 6; ++key) {
                const char* skeleton = skeletons[key - 1];
                if (e.tableId == 0x0501) {
                    std::vector<uint8_t> row = GbdPackedRow(*e.cls, key);
                    row[SfCharRow::kGender] = 1;
                    section.rows.push_back({row, {}});
                    if (skeleton) file.links.push_back({0x0501, key, key, uint8_t(SfCharRow::kResourceLink)});
                } else if (e.tableId == SfModelSetRow::kTable && key == 3) {
                    std::vector<uint8_t> row = GbdPackedRow(*e.cls, key);
                    std::memcpy(row.data() + SfModelSetRow::kName, kSideThreeSet, std::strlen(kSideThreeSet));
                    section.rows.push_back({row, {}});
                } else if (e.tableId == SfCharResRow::kTable && skeleton) {
                    std::vector<uint8_t> row = GbdPackedRow(*e.cls, key);
                    std::memcpy(row.data() + SfCharResRow::kSkeleton, skeleton, std::strlen(skeleton));
                    section.rows.push_back({row, {}});
                }
            }
            file.sections.push_back(std::move(section));
        }
        AddPartRows(file);
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}));
        ASSERT_NE(store, nullptr);
    }
    // The rows the part slots read: face 1, hair 1 (its hair under headgear named without an
    // extension), default parts 1 and 2 (body and legs), class rows 1 and 3, and the items:
    // a helmet that hides the hair, one shared by warriors and rangers and one for warriors
    // only (both "cgne_" files), a body costume, and a full-body suit whose hide mask hides
    // the legs and whose flags cover the helmet.
    static constexpr uint32_t kHelmet = 0x06320001;
    static constexpr uint32_t kSharedArmour = 0x06320002;
    static constexpr uint32_t kWarriorArmour = 0x06320003;
    static constexpr uint32_t kBodyCostume = 0x06320004;
    static constexpr uint32_t kSuit = 0x06320005;
    static constexpr uint32_t kShield = 0x061e0009;
    static void AddPartRows(GbdFile& file) {
        const auto section = [&](uint16_t table) -> GbdSection& {
            for (GbdSection& s : file.sections)
                if (s.tableId == table) return s;
            file.sections.push_back({});
            file.sections.back().tableId = table;
            return file.sections.back();
        };
        const auto row = [&](uint16_t table, uint16_t key) -> std::vector<uint8_t>& {
            const SfBDClass* cls = nullptr;
            for (const SfBDTypeEntry& e : SfBDTypeTable())
                if (e.tableId == table) cls = e.cls;
            section(table).rows.push_back({GbdPackedRow(*cls, key), {}});
            return section(table).rows.back().data;
        };
        const auto text = [](std::vector<uint8_t>& r, uint32_t at, const char* name) {
            std::memcpy(r.data() + at, name, std::strlen(name));
        };
        text(row(SfFaceRow::kTable, 1), SfFaceRow::kMeshName, "face.mmf");
        std::vector<uint8_t>& hair = row(SfHairRow::kTable, 1);
        text(hair, SfHairRow::kMeshName, "hair.mmf");
        text(hair, SfHairRow::kHelmetMeshName, "hair_helm");
        text(row(SfLookPartRow::kTable, 1), SfLookPartRow::kMeshName, "body.mmf");
        text(row(SfLookPartRow::kTable, 2), SfLookPartRow::kMeshName, "legs.mmf");
        for (uint16_t job : {1, 3}) GbdPut(row(0x1200, job), SfClassRow::kJob, job);
        const struct {
            uint32_t proto;
            const char* mesh;
            uint32_t flags, hideMask;
            std::vector<uint16_t> classes;
        } items[] = {{kHelmet, "helm.mmf", sfitem::kHidesHairFlag, 0, {}},
                     {kSharedArmour, "armour_cgne_01.mmf", 0, 0, {1, 3}},
                     {kWarriorArmour, "armour_cgne_02.mmf", 0, 0, {1}},
                     {kBodyCostume, "costume.mmf", 0, 0, {}},
                     {kSuit, "suit.mmf", sfitem::kSuitCoversHelmet, 1u << 9, {}},
                     {kShield, "shield.mmf", 0, 0, {}}};
        for (const auto& item : items) {
            std::vector<uint8_t>& r = row(uint16_t(item.proto >> 16), uint16_t(item.proto));
            text(r, sfitem::kMeshName, item.mesh);
            GbdPut(r, sfitem::kFlags, item.flags);
            GbdPut(r, sfitem::kPartHideMask, item.hideMask);
            for (uint16_t job : item.classes)
                file.links.push_back({uint16_t(item.proto >> 16), uint16_t(item.proto), job, uint8_t(sfitem::kClassLink)});
        }
    }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.Lines().find(text); at != std::string::npos; at = log.Lines().find(text, at + 1)) ++n;
        return n;
    }
    QelCommonBgLoader* Loader() { return static_cast<QelCommonBgLoader*>(engine->FindBgLoader(0)); }
    // A draw the recording device saw: the vertex and index buffers bound, and the skinning
    // palette and world matrix of the vertex program it ran (empty where it has none).
    struct RecordedDraw {
        std::string stream, indices;
        std::vector<float> palette, world;
    };
    static std::vector<float> UniformOf(const plat::d3d::ShaderObject* shader, const std::string& name) {
        if (!shader) return {};
        const auto& uniforms = shader->Program().uniforms;
        const auto& values = shader->UniformValues();
        for (size_t i = 0; i < uniforms.size() && i < values.size(); ++i)
            if (uniforms[i].name == name) {
                std::vector<float> out(values[i].size() / 4);
                std::memcpy(out.data(), values[i].data(), out.size() * 4);
                return out;
            }
        return {};
    }
    // One frame of the node as the world draws it: the camera in front of the figure, the
    // update jobs walking the node into a shader queue, the opaque and the translucent pass.
    std::vector<RecordedDraw> DrawFrame(QelSceneNode& node) {
        std::vector<RecordedDraw> draws;
        Backend()->drawHook = [&draws](const plat::d3d::DeviceState& s, const plat::d3d::DrawCall&) {
            RecordedDraw d;
            if (s.streams[0].buffer) d.stream = s.streams[0].buffer->Tag();
            if (s.indices) d.indices = s.indices->Tag();
            d.palette = UniformOf(s.vertexShader, "Palette");
            d.world = UniformOf(s.vertexShader, "World");
            draws.push_back(std::move(d));
        };
        QelRender* device = engine->GetRender();
        QelFreeCamera camera(u"PlayerCamera", nullptr);
        camera.SetPosition({0.0f, 8.0f, -60.0f});
        camera.SetLookAt({0.0f, 8.0f, 0.0f});
        camera.Update();
        camera.UpdateProjection();
        camera.UpdateFrustum();
        QelShaderRenderQueue queue;
        device->GetDevice()->BeginScene();
        device->WaitForUpdateJobs();
        node.RunUpdateJob(&camera, &queue, QelCamera::kIntersecting);
        device->WaitForUpdateJobs();
        queue.Render(&camera, false, false, false, false, true, 1, 0);
        queue.RenderTransparent(&camera);
        device->GetDevice()->EndScene();
        queue.Clear();
        Backend()->drawHook = nullptr;
        return draws;
    }
    // The draws made with a sub-mesh's own vertex and index buffers.
    static std::vector<RecordedDraw> DrawsOf(const std::vector<RecordedDraw>& draws, QelMeshEntity& entity,
                                             QelSubMesh& sub) {
        std::vector<RecordedDraw> out;
        QelVertexBuffer* vb = entity.GetVertexBuffer(sub);
        const QelMaterialInfo* material = sub.GetMaterial();
        if (!vb || !material || !material->m_pIndexBuffer) return out;
        for (const RecordedDraw& d : draws)
            if (d.stream == vb->GetD3DVertexBuffer()->Tag() && d.indices == material->m_pIndexBuffer->Tag())
                out.push_back(d);
        return out;
    }
    // A part-load request for the player's part, as the background attach makes it.
    std::unique_ptr<QelBGPlayerChrLOD> PartLoad(QelPlayerPart& part, const MoString& mesh, int32_t lodType,
                                                int32_t key) {
        auto request = std::make_unique<QelBGPlayerChrLOD>();
        request->SetMeshName(mesh);
        request->SetPartNode(part.GetNode(0));
        request->SetLODType(lodType);
        request->HoldTarget(player.get());
        request->SetCallDirect(true);
        request->m_nKey = key;
        return request;
    }

    fstest::TempDir dir;
    std::u16string folder = dir.Game() + u"\\";
    rsc_test::VDiskOnly diskToo{false};
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshTxtrMgr> textures;
    struct StoreDeleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    std::unique_ptr<SfBaseCtrl, StoreDeleter> store;
    std::unique_ptr<QelLibMain> engine;
    GateLookup lookup;
    std::unique_ptr<QelSceneNode> root;
    std::unique_ptr<QelPlayerCharacter> player;
    QelSceneNode* charNode = nullptr;
};

TEST_F(QelPlayerLoadingTest, SynchronousBuildCompletesAtTheNextFrame) {
    EXPECT_EQ(player->GetSoundNode(), charNode->FindDirectChild(u"SoundNode"));
    EXPECT_TRUE(charNode->HasLock());
    // The neutral shape: the customization moves no bone.
    player->m_pCustomize->SetHeightIndex(5);
    player->m_pCustomize->SetWidthIndex(5);
    // A part on the model's node gives it its box: a slot the build leaves alone.
    player->GetPart(3)->SetNode(0, charNode);
    player->GetPart(3)->AttachMeshBasicNode(u"body.mmf", player.get(), false, 0, 0, 0);
    player->LoadCharacterData(false);
    EXPECT_EQ(Logged("[QelPlayerCharacter::LoadCharacterData] 7 "), 1u);
    EXPECT_TRUE(charNode->HasSkeleton());
    EXPECT_EQ(player->GetGender(), 1);
    EXPECT_TRUE(player->IsLoadCompletePending());
    EXPECT_FALSE(player->IsBgLoadingState());
    EXPECT_FALSE(player->IsModelLoading());
    EXPECT_FALSE(player->IsModelReady()) << "the completion waits for the frame";
    // The toe at 0.5 above the ground, the head 14 above the node: the name pad 4.5 higher.
    ASSERT_NE(player->m_pToeNode, nullptr);
    EXPECT_EQ(player->m_pToeNode->GetName(), u"BIP01 L TOE0");
    EXPECT_NEAR(player->GetNamePadHeight(), 18.5f, 1e-4f);
    player->UpdateFrame();
    EXPECT_FALSE(player->IsLoadCompletePending());
    EXPECT_TRUE(player->IsModelReady());
    EXPECT_GT(player->GetRadius(), 0.0f);
    EXPECT_EQ(charNode->GetParent(), root.get());
}

// The model-set name comes from the side's row under the base class, whichever of the base
// or changed class is set; a character with neither keeps the name it had.
TEST_F(QelPlayerLoadingTest, TheModelSetNameComesFromTheBaseClassRow) {
    struct Case {
        uint16_t base, changed;
        const char16_t* expected;
    };
    const Case cases[] = {
        {3, 0, u"side_three_set"},
        {3, 7, u"side_three_set"},
        {4, 0, u""},      // a side without a row
        {0, 3, u""},      // the changed class alone: the base class 0 has no row
        {0, 0, u"kept"},  // neither: not looked up
    };
    for (const Case& c : cases) {
        player->ClearCharacter();
        charNode = static_cast<QelSceneNode*>(root->CreateChildNode(u"Tester_7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        player->InitCharacter(charNode);
        player->m_nBaseClass = c.base;
        player->m_nChangedClass = c.changed;
        player->m_strModelSetName = u"kept";
        player->LoadCharacterData(false);
        EXPECT_EQ(player->m_strModelSetName, MoString(c.expected)) << c.base << " " << c.changed;
        EXPECT_TRUE(player->IsLoadCompletePending()) << c.base << " " << c.changed;
    }
}

TEST_F(QelPlayerLoadingTest, HandNodesFollowTheBonesTheModelHas) {
    struct Case {
        uint32_t proto;
        bool right, left, second, shieldRight, shieldLeft;
        size_t rightLines, leftLines;
    };
    const Case cases[] = {
        {kProto, true, true, true, true, true, 0, 0},
        {kProtoNoLeftHand, true, false, false, true, true, 0, 1},
        {kProtoNoHands, false, false, false, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        player->ClearCharacter();
        charNode = static_cast<QelSceneNode*>(root->CreateChildNode(u"Tester_7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        player->SetProto(c.proto);
        player->InitCharacter(charNode);
        const size_t right = Logged("Right Hand Node NULL"), left = Logged("pLeftHandNode NULL");
        player->LoadCharacterData(false);
        QelPlayerPartWeapon& weapon = *player->GetWeaponPart(0);
        QelPlayerPart& shield = *player->GetPart(1);
        EXPECT_EQ(weapon.GetNode(0) != nullptr, c.right) << std::hex << c.proto;
        EXPECT_EQ(weapon.GetNode(1) != nullptr, c.left) << std::hex << c.proto;
        EXPECT_EQ(player->GetWeaponPart(32)->GetNode(0) != nullptr, c.second) << std::hex << c.proto;
        EXPECT_EQ(shield.GetNode(0) != nullptr, c.shieldRight) << std::hex << c.proto;
        EXPECT_EQ(shield.GetNode(1) != nullptr, c.shieldLeft) << std::hex << c.proto;
        EXPECT_EQ(Logged("Right Hand Node NULL") - right, c.rightLines) << std::hex << c.proto;
        EXPECT_EQ(Logged("pLeftHandNode NULL") - left, c.leftLines) << std::hex << c.proto;
        if (c.right) { EXPECT_EQ(weapon.GetNode(0)->GetName(), u"RightHand"); }
        if (c.second) { EXPECT_EQ(player->GetWeaponPart(32)->GetNode(0)->GetName(), u"LeftHand2"); }
        if (c.shieldLeft) { EXPECT_EQ(shield.GetNode(1)->GetName(), u"LeftShield"); }
    }
}

TEST_F(QelPlayerLoadingTest, FailedBuildsLogAndClearTheirFlags) {
    QelPlayerCharacter other;
    QelBGPlayerChr foreign;
    foreign.SetName(u"7_99");
    foreign.HoldTarget(&other);
    struct Case {
        const char* name;
        uint32_t proto;
        bool disappear;
        QelRscEvent* request;
        const char* line;
    };
    const Case cases[] = {
        {"another's request", kProto, false, &foreign, "[QelPlayerCharacter::PostBGLoading] Not Issued by me : 7_99"},
        {"disappearing", kProto, true, nullptr,
         "[QelPlayerCharacter::PostBGLoading()] IsDisappear Name : Tester  PostBGLoading Failed !!"},
        {"no proto row", 0x05010009, false, nullptr,
         "[QelPlayerCharacter::PostBGLoading()] Name : Tester, proto 83951625 not found, PostBGLoading Failed !!"},
        {"no resource data", kProtoNoResource, false, nullptr,
         "QelPlayerCharacter PostBGLoading pCharPcData->CharResPcData.GetData() == NULL "},
        {"no skeleton", kProtoNoSkeleton, false, nullptr, "QelPlayerCharacter PostBGLoading AttachSkeleton Failed !!"},
    };
    for (const Case& c : cases) {
        player->SetProto(c.proto);
        player->m_bRemovalFlag = c.disappear ? 1 : 0;
        player->SetBgLoadingState(true);
        player->PostBGLoading(c.request);
        EXPECT_EQ(Logged(c.line), 1u) << c.name;
        EXPECT_FALSE(player->IsLoadCompletePending()) << c.name;
        EXPECT_FALSE(player->IsModelLoading()) << c.name;
        // Another's request leaves the flags to the request that owns them.
        EXPECT_EQ(player->IsBgLoadingState(), c.request != nullptr) << c.name;
    }
    player->m_bRemovalFlag = 0;
    player->SetBgLoadingState(false);
}

TEST_F(QelPlayerLoadingTest, ALoaderThatRunsAtOnceStillBuildsAPlayerTheZoneDoesNotHoldYet) {
    // An appearing player is loaded before the zone's map takes it: a request run at once
    // would look it up there and find nothing. The build runs in place, with its node left in
    // the scene, and completes on the next frame.
    lookup.Open();
    struct Case {
        const char* name;
        uint8_t threaded;
        bool accepting;
    };
    const Case cases[] = {{"a loader without its thread", 0, true}, {"a loader not accepting", 1, false}};
    uint32_t key = 20;
    for (const Case& c : cases) {
        engine->AttachBgLoader(c.threaded);
        Loader()->SetAccepting(c.accepting);
        QelPlayerCharacter fresh;
        fresh.m_NetKey = ++key;
        fresh.m_strName = u"Fresh";
        fresh.SetProto(kProto);
        fresh.SetLoadOwner(&lookup);
        auto* node = static_cast<QelSceneNode*>(
            root->CreateChildNode(plat::FormatW(u"Fresh_%u", key), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        fresh.InitCharacter(node);
        fresh.LoadCharacterData(true);
        EXPECT_FALSE(fresh.IsBgLoadingState()) << c.name;
        EXPECT_TRUE(fresh.IsLoadCompletePending()) << c.name;
        EXPECT_TRUE(node->HasSkeleton()) << c.name;
        EXPECT_EQ(node->GetParent(), root.get()) << c.name;
        fresh.UpdateFrame();
        EXPECT_TRUE(fresh.IsModelReady()) << c.name;
        engine->DetachAllBgLoader();
    }
    EXPECT_TRUE(lookup.Order().empty()) << "no request looked for a character";
}

TEST_F(QelPlayerLoadingTest, QueuedBuildRunsOnTheLoaderWhileTheNodeIsOutOfTheScene) {
    engine->AttachBgLoader(1);
    player->LoadCharacterData(true);
    // Queued: the node is out of the scene and the character holds it.
    EXPECT_TRUE(player->IsBgLoadingState());
    EXPECT_TRUE(player->IsNodeCutOut());
    EXPECT_EQ(root->FindDirectChild(u"Tester_7"), nullptr);
    EXPECT_EQ(charNode->GetParent(), nullptr);
    EXPECT_TRUE(player->IsHeld()) << "the request holds the player";
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    EXPECT_FALSE(charNode->HasSkeleton());
    lookup.Open();
    // Built on the loader's thread; still out of the scene until the frame.
    ASSERT_TRUE(testsupport::PollUntil([&] { return player->IsLoadCompletePending() && !player->IsHeld(); }));
    EXPECT_TRUE(charNode->HasSkeleton());
    EXPECT_FALSE(player->IsBgLoadingState());
    EXPECT_EQ(charNode->GetParent(), nullptr);
    player->UpdateFrame();
    EXPECT_EQ(charNode->GetParent(), root.get());
    EXPECT_EQ(root->FindDirectChild(u"Tester_7"), charNode);
    EXPECT_FALSE(player->IsNodeCutOut());
    EXPECT_TRUE(player->IsModelReady());
}

TEST_F(QelPlayerLoadingTest, PlayerDeletedWhileQueuedIsHeldUntilItsRequestEnds) {
    engine->AttachBgLoader(1);
    player->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    // The zone's deleter would park it: a request holds it. The key leaves the owner's map.
    EXPECT_TRUE(player->IsHeld());
    lookup.Register(7, nullptr);
    lookup.Open();
    ASSERT_TRUE(testsupport::PollUntil([&] { return !player->IsHeld(); }));
    EXPECT_FALSE(charNode->HasSkeleton()) << "the request ran on nothing";
    EXPECT_TRUE(player->IsBgLoadingState());
    // Destroyed now, with the node it still held (the sanitizers see the node go).
    player.reset();
    EXPECT_EQ(Logged("!!!! QelPlayerCharacter::~QelPlayerCharacter()"), 1u);
    EXPECT_EQ(root->GetChildCount(), 0u);
}

TEST_F(QelPlayerLoadingTest, HidingForTheLimitWaitsOnlyForABuildARunningThreadMakes) {
    engine->AttachBgLoader(1);
    EXPECT_TRUE(QelPlayerCharacter::IsLoaderThreadRunning());
    player->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    // Queued, the loader's thread held before it found the player (as the zone's lock holds
    // it at an appear): the hide does not wait and leaves the node to the loader.
    player->HideByLimit();
    EXPECT_TRUE(player->IsRemoveReady());
    EXPECT_TRUE(player->IsBgLoadingState());
    EXPECT_TRUE(charNode->IsVisible());
    lookup.Open();
    ASSERT_TRUE(testsupport::PollUntil([&] { return player->IsLoadCompletePending() && !player->IsHeld(); }));
    player->UpdateFrame();
    EXPECT_EQ(charNode->GetParent(), root.get()) << "back in the scene";
    EXPECT_FALSE(charNode->IsVisible()) << "but hidden for the limit";
    // Shown again through the textures' reload on the loader.
    player->ShowByLimit();
    ASSERT_TRUE(testsupport::PollUntil([&] { return !player->IsTextureLoading() && !player->IsHeld(); }));
    player->UpdateFrame();
    EXPECT_TRUE(charNode->IsVisible());
    EXPECT_FALSE(player->IsRemoveReady());
    // Built and idle: hidden at once.
    player->HideByLimit();
    EXPECT_FALSE(charNode->IsVisible());
    EXPECT_FALSE(player->IsTexturesLoaded());
}

TEST_F(QelPlayerLoadingTest, HidingForTheLimitNeverHangsOnALoadNoThreadWillFinish) {
    engine->AttachBgLoader(1);
    player->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    // The request runs on nothing: the player stays in its loading state for good.
    lookup.Register(7, nullptr);
    lookup.Open();
    ASSERT_TRUE(testsupport::PollUntil([&] { return !player->IsHeld(); }));
    ASSERT_TRUE(player->IsBgLoadingState());
    player->HideByLimit();
    EXPECT_TRUE(player->IsRemoveReady());
    // The loaders detached (a zone move): nothing runs at all.
    engine->DetachAllBgLoader();
    EXPECT_FALSE(QelPlayerCharacter::IsLoaderThreadRunning());
    player->ShowByLimit();
    player->HideByLimit();
    EXPECT_TRUE(player->IsRemoveReady());
    EXPECT_TRUE(player->IsBgLoadingState());
}

TEST_F(QelPlayerLoadingTest, PartLoadsComeBackThroughThePendingRecords) {
    player->LoadCharacterData(false);
    player->UpdateFrame();
    QelPlayerPart& body = *player->GetPart(4);
    body.SetNode(0, charNode);
    // Without a loader the mesh loads at once and no request is made.
    body.AttachMeshBasicNode(u"legs.mmf", player.get(), true, 0, 0, 0);
    EXPECT_EQ(Logged("LoadLODChar"), 0u);
    EXPECT_EQ(player->GetPendingPartLoadCount(), 0u);
    ASSERT_FALSE(body.GetEntities(0).empty());

    // With a loader that runs requests in the caller: the request made, entered in the map,
    // its record waiting for the frame; the entities stamped with the part type.
    engine->AttachBgLoader(0);
    const uint32_t next = QelPlayerCharacter::NextRequestId() + 1;
    body.AttachMeshBasicNode(u"body.mmf", player.get(), true, 0, 5, 1);
    EXPECT_TRUE(player->HasPendingLoadRequest(next));
    EXPECT_EQ(body.GetMeshName(0), u"body.mmf");
    ASSERT_FALSE(body.GetEntities(0).empty());
    for (QelMeshEntity* entity : body.GetEntities(0)) EXPECT_EQ(entity->GetPartField(), 4);
    EXPECT_EQ(player->GetPendingPartLoadCount(), 1u);
    EXPECT_FALSE(player->IsAdditionalLoadingState());
    const size_t before = body.GetEntities(0).size();
    player->UpdateFrame();
    EXPECT_EQ(player->GetPendingPartLoadCount(), 0u);
    EXPECT_GT(body.GetEntities(0).size(), before) << "the fifth level merged in";

    // A second load of a key that has its record is dropped.
    auto again = PartLoad(body, u"body.mmf", 1, int32_t(next));
    player->AdditionalBGLoading(again.get());
    EXPECT_EQ(player->GetPendingPartLoadCount(), 0u);
}

TEST_F(QelPlayerLoadingTest, PartLoadEarlyEndsClearTheLoadingFlag) {
    player->LoadCharacterData(false);
    player->UpdateFrame();
    QelPlayerPart& body = *player->GetPart(4);
    body.SetNode(0, charNode);
    body.AttachMeshBasicNode(u"body.mmf", player.get(), false, 0, 0, 0);
    QelPlayerCharacter other;
    QelBGPlayerChr wrongKind;
    wrongKind.HoldTarget(player.get());
    struct Case {
        const char* name;
        MoString mesh;
        int32_t lodType;
        bool otherTarget, noNode, wrongKind;
        const char* line;
    };
    const Case cases[] = {
        {"wrong kind", u"body.mmf", 0, false, false, true,
         "QelPlayerCharacter::AdditionalBGLoading rpEntity != QelBGEntity::BGENTITY_PLAYERCHARLOD"},
        {"another target", u"body.mmf", 0, true, false, false,
         "QelPlayerCharacter::AdditionalBGLoading rpEntity->GetTargetRsc() != this !!"},
        {"no part node", u"body.mmf", 0, false, true, false,
         "QelPlayerCharacter::AdditionalBGLoading bgEntity->GetPartNode() == NULL"},
        {"mesh no longer shown", u"legs.mmf", 0, false, false, false,
         "QelPlayerCharacter::AdditionalBGLoading mesh name doesn't match"},
        {"unknown detail type", u"body.mmf", 2, false, false, false,
         "QelPlayerCharacter::AdditionalBGLoading bgEntity->GetLODType() unknown"},
        {"temp", u"temp", 0, false, false, false, nullptr},
        {"reload request", u"rqst_additional_load_mesh", 0, false, false, false, nullptr},
    };
    int32_t key = 1000;
    for (const Case& c : cases) {
        auto request = PartLoad(body, c.mesh, c.lodType, ++key);
        if (c.otherTarget) request->HoldTarget(&other);
        if (c.noNode) request->SetPartNode(nullptr);
        const size_t before = c.line ? Logged(c.line) : 0;
        player->AdditionalBGLoading(c.wrongKind ? static_cast<QelRscEvent*>(&wrongKind) : request.get());
        if (c.line) { EXPECT_EQ(Logged(c.line) - before, 1u) << c.name; }
        EXPECT_FALSE(player->IsAdditionalLoadingState()) << c.name;
        EXPECT_EQ(player->GetPendingPartLoadCount(), 0u) << c.name;
    }
    // The simple model does not wait for ever after them.
    player->SwitchToSimpleModel();
    EXPECT_TRUE(player->IsSimpleModel());
}

// The chosen shape and colours reach the built model, and come back after every part load and
// texture reload. The figure's bones: "Bip01" at 8, its head 6 and its toe -7.5 above it.
TEST_F(QelPlayerLoadingTest, CustomizationShapesAndColoursTheModel) {
    QelCustomize& customize = *player->m_pCustomize;
    customize.SetHeightIndex(10);
    customize.SetWidthIndex(5);
    customize.SetFirstColor(0xFF336699u);
    // The body on a slot the build leaves alone, so that its entities stay those marked here.
    QelPlayerPart& body = *player->GetPart(3);
    body.SetNode(0, charNode);
    body.AttachMeshBasicNode(u"body.mmf", player.get(), false, 0, 0, 0);
    ASSERT_FALSE(body.GetEntities(0).empty());
    for (QelMeshEntity* entity : body.GetEntities(0)) entity->SetTextureFlags(QelMeshEntity::kTextureUn);
    const auto skin = [&body] {
        float c[3];
        body.GetEntities(0).front()->GetSkinColour(c);
        return std::array<float, 3>{c[0], c[1], c[2]};
    };
    player->LoadCharacterData(false);
    EXPECT_EQ(customize.GetNode(), charNode);
    QelSkeletonInst* skeleton = charNode->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_NEAR(skeleton->GetBoneById(QelCustomize::kBoneRoot)->GetScale().y, 1.11f, 1e-5f);
    // Height step 5: the body 1.11 times as tall, the head lifted 0.025 above it. The toe comes
    // down from 0.5 to 8 - 7.5 x 1.11 and the feet go back up by the difference; the head
    // stands at 8 + 6.025 x 1.11 before that correction.
    const float correction = 0.5f - (8.0f - 7.5f * 1.11f);
    const float change = 8.0f + 6.025f * 1.11f - 14.0f;
    EXPECT_NEAR(customize.GetFootCorrection(), correction, 1e-4f);
    EXPECT_NEAR(customize.GetHeightChange(), change, 1e-4f);
    EXPECT_NEAR(player->GetNamePadHeight(), change * 0.7f + 8.0f + 6.025f * 1.11f + correction + 4.5f, 1e-4f);
    EXPECT_NEAR(skin()[0], 0x33 / 255.0f, 1e-5f);
    EXPECT_NEAR(skin()[2], 0x99 / 255.0f, 1e-5f);
    player->UpdateFrame();
    ASSERT_TRUE(player->IsModelReady());

    // A part load after a new choice: the shape re-applied on the rest heights measured at the
    // build, the colours again on the first record of the batch.
    customize.SetHeightIndex(0);
    customize.SetFirstColor(0xFF00FF00u);
    engine->AttachBgLoader(0);
    QelPlayerPart& legs = *player->GetPart(9);
    legs.SetNode(0, charNode);
    legs.AttachMeshBasicNode(u"legs.mmf", player.get(), true, 0, 0, 1);
    ASSERT_EQ(player->GetPendingPartLoadCount(), 1u);
    EXPECT_NEAR(skin()[1], 0x66 / 255.0f, 1e-5f) << "nothing before the frame";
    player->UpdateFrame();
    EXPECT_EQ(player->GetPendingPartLoadCount(), 0u);
    EXPECT_NEAR(skeleton->GetBoneById(QelCustomize::kBoneRoot)->GetScale().y, 0.89f, 1e-5f);
    EXPECT_NEAR(customize.GetToeHeight(), 0.5f, 1e-4f);
    EXPECT_NEAR(customize.GetHeadHeight(), 14.0f, 1e-4f);
    EXPECT_NEAR(customize.GetFootCorrection(), 0.5f - (8.0f - 7.5f * 0.89f), 1e-4f);
    EXPECT_NEAR(skin()[1], 1.0f, 1e-5f);

    // A texture reload hands the colours to the meshes again.
    customize.SetFirstColor(0xFFFF0000u);
    player->LoadTextures(nullptr);
    player->UpdateFrame();
    EXPECT_NEAR(skin()[0], 1.0f, 1e-5f);
    EXPECT_NEAR(skin()[1], 0.0f, 1e-5f);
}

// Inside the zone one player completes per frame: the zone sets its players' token before
// their updates and the completion takes it. Without a zone every pending player completes.
TEST_F(QelPlayerLoadingTest, TheZonesTokenCompletesOnePlayerAFrame) {
    QelPlayerCharacter second;
    second.m_NetKey = 8;
    second.SetProto(kProto);
    auto* secondNode = static_cast<QelSceneNode*>(root->CreateChildNode(u"Second_8", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    second.InitCharacter(secondNode);
    QelGameZone zone;
    g_pGameZone = &zone;
    struct Leave {
        ~Leave() { g_pGameZone = nullptr; }
    } leave;
    for (int round = 0; round < 2; ++round) {
        player->LoadCharacterData(false);
        second.LoadCharacterData(false);
        ASSERT_TRUE(player->IsLoadCompletePending() && second.IsLoadCompletePending());
        if (round == 1) g_pGameZone = nullptr;
        for (int frame = 1; frame <= 2; ++frame) {
            zone.m_LoadTokens[0] = 1;
            player->UpdateFrame();
            second.UpdateFrame();
            const int done = int(!player->IsLoadCompletePending()) + int(!second.IsLoadCompletePending());
            EXPECT_EQ(done, round == 0 ? frame : 2) << "round " << round << " frame " << frame;
            if (round == 0) {
                EXPECT_EQ(zone.m_LoadTokens[0], 0) << "taken by the completion";
            }
        }
    }
    second.ClearCharacter();
}

TEST_F(QelPlayerLoadingTest, PendingEquipmentRecordsSupersededPairwise) {
    using E = QelPlayerCharacter::PendingEquip;
    struct Case {
        const char* name;
        std::vector<E> records;
        std::vector<uint8_t> active;
    };
    const Case cases[] = {
        {"two put-ons of one slot", {{1, 0, 1, 4, 10}, {1, 0, 1, 4, 11}}, {0, 1}},
        {"put-on and take-off of one slot", {{1, 0, 1, 4, 10}, {1, 0, 0, 4, 0}}, {1, 1}},
        {"two helmet records", {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}}, {0, 1}},
        {"different slots", {{1, 0, 1, 4, 10}, {1, 0, 1, 5, 11}, {1, 0, 1, 4, 12}}, {0, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<E> records = c.records;
        QelPlayerCharacter::DeactivateSupersededEquip(records);
        for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].active, c.active[i]) << c.name << " " << i;
    }
}

TEST_F(QelPlayerLoadingTest, ClearedPlayerLoadsAgain) {
    player->LoadCharacterData(false);
    player->UpdateFrame();
    player->GetPart(4)->SetNode(0, charNode);
    player->GetPart(4)->AttachMeshBasicNode(u"body.mmf", player.get(), false, 0, 0, 0);
    player->ClearCharacter();
    EXPECT_EQ(player->GetCharNode(), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_EQ(player->GetPart(4)->GetNode(0), nullptr);
    EXPECT_FALSE(player->IsModelReady());
    charNode = static_cast<QelSceneNode*>(root->CreateChildNode(u"Tester_7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    player->InitCharacter(charNode);
    player->LoadCharacterData(false);
    player->UpdateFrame();
    EXPECT_TRUE(player->IsModelReady());
    EXPECT_NE(player->GetWeaponPart(0)->GetNode(0), nullptr);
}

// The demo player end to end with the loader's thread: the model built while its node is out
// of the scene, the six body parts and the sword loaded in the background and handed over at
// a frame; the bones the skinned parts draw with stand where the sample skeleton and the
// customization's steps put them, and the sword hangs on "DB_R". Then one frame is drawn on the
// recording device: every part's sub-meshes reach it with the palette of the skeleton's bones,
// which carries the customized heights, and the sword is drawn at the hand.
TEST_F(QelPlayerLoadingTest, DemoPlayerBuiltWithItsPartsAndSwordOnTheLoaderThread) {
    engine->AttachBgLoader(1);
    lookup.Open();
    player->SetProto(kProtoDemo);
    QelCustomize& customize = *player->m_pCustomize;
    customize.SetHeightIndex(8);
    customize.SetWidthIndex(3);
    player->LoadCharacterData(true);
    EXPECT_EQ(charNode->GetParent(), nullptr) << "out of the scene while the loader builds it";
    ASSERT_TRUE(testsupport::PollUntil([&] { return player->IsLoadCompletePending(); }));
    player->UpdateFrame();
    ASSERT_TRUE(player->IsModelReady());
    EXPECT_EQ(charNode->GetParent(), root.get());

    const std::pair<int32_t, const char16_t*> parts[] = {{30, u"pc_demo_face.mmf"}, {31, u"pc_demo_hair.mmf"},
                                                         {4, u"pc_demo_body.mmf"},  {9, u"pc_demo_legs.mmf"},
                                                         {5, u"pc_demo_hands.mmf"}, {7, u"pc_demo_feet.mmf"}};
    for (const auto& [slot, mesh] : parts) {
        QelPlayerPart& part = *player->GetPart(slot);
        part.SetNode(0, charNode);
        part.AttachMeshBasicNode(mesh, player.get(), true, 0, 0, 1);
    }
    QelPlayerPartWeapon& weapon = *player->GetWeaponPart(QelPlayerPart::kSlotWeapon);
    weapon.AttachWeapon(u"pc_demo_sword.mmf", 1);
    ASSERT_TRUE(testsupport::PollUntil([&] { return player->GetPendingPartLoadCount() == std::size(parts); }));
    std::map<int32_t, size_t> before;
    for (const auto& [slot, mesh] : parts) before[slot] = player->GetPart(slot)->GetEntities(0).size();
    player->UpdateFrame();
    EXPECT_EQ(player->GetPendingPartLoadCount(), 0u);
    for (const auto& [slot, mesh] : parts) {
        const QelPlayerPart& part = *player->GetPart(slot);
        EXPECT_GT(part.GetEntities(0).size(), before[slot]) << slot << ": its loaded levels handed over";
        for (QelMeshEntity* entity : part.GetEntities(0)) {
            ASSERT_GT(entity->GetSubMeshCount(), 0u) << slot;
            EXPECT_TRUE(entity->GetSubMesh(0)->GetSkinned()) << slot;
        }
    }

    // The bones: height step 3 stretches the body 1.066 times and the legs' upper and lower
    // bones 1.015 and 1.03 times; width step -2 narrows the body to 0.956.
    charNode->Update(false, true);
    QelSkeletonInst* skeleton = charNode->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    const float body = 1.066f, thigh = 1.015f, calf = 1.03f;
    const float restToe = 8.4f - 0.4f - 3.8f - 3.6f - 0.4f;
    const float toe = 8.4f + (-0.4f - 3.8f * thigh - 3.6f * thigh * calf - 0.4f * thigh * calf) * body;
    const float correction = restToe - toe;
    EXPECT_NEAR(customize.GetFootCorrection(), correction, 1e-3f);
    const auto worldY = [&](const char16_t* bone) { return skeleton->FindBoneByName(bone)->GetWorldMatrix()._42; };
    EXPECT_NEAR(worldY(u"Bip01 L Toe0"), restToe, 1e-3f) << "the feet back on the ground";
    // The neck and the head keep their own scale; each is lifted 0.015.
    const float neck = 8.4f + correction + (0.6f + 1.2f + 1.2f + 1.4f + 0.015f) * body;
    EXPECT_NEAR(worldY(u"Bip01 Neck"), neck, 1e-3f);
    EXPECT_NEAR(worldY(u"Bip01 Head"), neck + (0.8f + 0.015f) * 1.03f, 1e-3f);
    const plat::d3dx::Matrix& hips = skeleton->FindBoneByName(u"Bip01")->GetWorldMatrix();
    EXPECT_NEAR(hips._22, body, 1e-4f);
    EXPECT_NEAR(hips._11, 0.956f, 1e-4f);

    // The sword on the right hand's node at "DB_R".
    ASSERT_FALSE(weapon.GetEntities(0).empty());
    QelSceneNode* hand = weapon.GetNode(0);
    ASSERT_NE(hand, nullptr);
    const plat::d3dx::Matrix& bone = skeleton->FindBoneByName(u"DB_R")->GetWorldMatrix();
    const plat::d3dx::Matrix& held = hand->GetWorldMatrix();
    EXPECT_NEAR(held._41, bone._41, 1e-4f);
    EXPECT_NEAR(held._42, bone._42, 1e-4f);
    EXPECT_NEAR(held._43, bone._43, 1e-4f);

    // One frame drawn through the shader queue on the recording device. Each draw keeps the
    // buffers it was made with and the palette and world matrix its vertex program held.
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    ASSERT_NE(shaders, nullptr);
    ASSERT_TRUE(shaders->CreatePreDefShader());
    const std::vector<RecordedDraw> draws = DrawFrame(*charNode);
    const modelw::Skeleton sample = modelw::SampleDemoPlayer();
    std::vector<QelBoneNode*> bones;
    for (const modelw::Bone& b : sample.bones) {
        bones.push_back(skeleton->FindBoneByName(b.name));
        ASSERT_NE(bones.back(), nullptr) << plat::Utf16ToUtf8Lossy(b.name);
    }
    // The palette slot of a bone: the parts list every bone of the skeleton in file order.
    const auto slotOf = [&](const char16_t* name) {
        for (size_t i = 0; i < sample.bones.size(); ++i)
            if (sample.bones[i].name == std::u16string_view(name)) return i;
        ADD_FAILURE() << plat::Utf16ToUtf8Lossy(name);
        return size_t(0);
    };
    // Where a recorded palette entry takes its bone's rest position (read back from the bone's
    // offset matrix): the height the customization gives the bone.
    const auto posedY = [&](const std::vector<float>& palette, const char16_t* name) {
        const size_t slot = slotOf(name);
        plat::d3dx::Matrix rest, skin;
        plat::d3dx::MatrixInverse(&rest, nullptr, &bones[slot]->GetBoneMatrix());
        std::memcpy(&skin, palette.data() + slot * 16, sizeof skin);
        const plat::d3dx::Vector3 at{rest._41, rest._42, rest._43};
        plat::d3dx::Vector3 out;
        plat::d3dx::Vec3TransformCoord(&out, &at, &skin);
        return out.y;
    };
    for (const auto& [slot, mesh] : parts) {
        SCOPED_TRACE(plat::Utf16ToUtf8Lossy(mesh));
        size_t drawnSubMeshes = 0;
        for (QelMeshEntity* entity : player->GetPart(slot)->GetEntities(0)) {
            if (entity->GetDetailLevel() > 1) continue;
            for (uint16_t i = 0; i < entity->GetSubMeshCount(); ++i) {
                QelSubMesh* sub = entity->GetSubMesh(i);
                size_t found = 0;
                for (const RecordedDraw& d : DrawsOf(draws, *entity, *sub)) {
                    ++found;
                    ASSERT_GE(d.palette.size(), bones.size() * 16) << "a skinned draw carries its palette";
                    for (size_t b = 0; b < bones.size(); ++b) {
                        plat::d3dx::Matrix want;
                        QelNode::GetSkinMatrix(bones[b], &want);
                        for (int k = 0; k < 16; ++k)
                            ASSERT_NEAR(d.palette[b * 16 + k], want.m[k / 4][k % 4], 1e-4f)
                                << "bone " << plat::Utf16ToUtf8Lossy(sample.bones[b].name) << " [" << k << "]";
                    }
                    EXPECT_NEAR(posedY(d.palette, u"Bip01 L Toe0"), restToe, 1e-3f);
                    EXPECT_NEAR(posedY(d.palette, u"Bip01 Neck"), neck, 1e-3f);
                    EXPECT_NEAR(posedY(d.palette, u"Bip01 Head"), neck + (0.8f + 0.015f) * 1.03f, 1e-3f);
                }
                EXPECT_GE(found, 1u) << "sub-mesh " << i << " drawn";
                ++drawnSubMeshes;
            }
        }
        EXPECT_GT(drawnSubMeshes, 0u);
    }
    // The sword's draws are made at the right hand's node on "DB_R".
    size_t swordDraws = 0;
    for (QelMeshEntity* entity : weapon.GetEntities(0)) {
        if (entity->GetDetailLevel() > 1) continue;
        for (uint16_t i = 0; i < entity->GetSubMeshCount(); ++i)
            for (const RecordedDraw& d : DrawsOf(draws, *entity, *entity->GetSubMesh(i))) {
                ++swordDraws;
                ASSERT_EQ(d.world.size(), 16u);
                EXPECT_NEAR(d.world[12], bone._41, 1e-4f);
                EXPECT_NEAR(d.world[13], bone._42, 1e-4f);
                EXPECT_NEAR(d.world[14], bone._43, 1e-4f);
            }
    }
    EXPECT_GT(swordDraws, 0u);
}

// Loads, part attaches with their loads, frames, clearings and deletions in a seeded random
// order on a few players with the loader's thread running. A player a request holds is parked,
// as the zone's deleter parks it, and destroyed once nothing holds it. Every player ends
// complete or destroyed; the sanitizers watch for a destroyed object touched.
TEST_F(QelPlayerLoadingTest, RandomLoadsAttachesAndDeletionsWithTheLoaderThread) {
    engine->AttachBgLoader(1);
    lookup.Open();
    std::mt19937 random(20261214);
    struct Slot {
        std::unique_ptr<QelPlayerCharacter> player;
        QelSceneNode* node = nullptr;
        uint32_t key = 0;
    };
    std::vector<Slot> slots(4);
    std::vector<std::unique_ptr<QelPlayerCharacter>> parked;
    uint32_t nextKey = 100;
    int made = 0, destroyed = 0;
    auto make = [&](Slot& slot) {
        slot.key = nextKey++;
        slot.player = std::make_unique<QelPlayerCharacter>();
        slot.player->m_NetKey = slot.key;
        slot.player->SetProto(kProto);
        slot.player->SetLoadOwner(&lookup);
        lookup.Register(slot.key, slot.player.get());
        slot.node = static_cast<QelSceneNode*>(root->CreateChildNode(
            u"R" + std::u16string(plat::FormatW(u"%u", slot.key)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        slot.player->InitCharacter(slot.node);
        ++made;
    };
    auto idle = [](QelPlayerCharacter& p) { return !p.IsHeld() && !p.IsBgLoadingState(); };
    for (Slot& slot : slots) make(slot);
    for (int step = 0; step < 400; ++step) {
        Slot& slot = slots[random() % slots.size()];
        QelPlayerCharacter& p = *slot.player;
        switch (random() % 6) {
        case 0:
            // A fresh player starts its load.
            if (p.GetCharNode() && idle(p) && !p.IsModelReady() && !p.IsLoadCompletePending()) p.LoadCharacterData(true);
            break;
        case 1:
            if (p.IsModelReady() && !p.IsHeld()) {
                QelPlayerPart& part = *p.GetPart(random() % 2 ? 4 : 9);
                part.SetNode(0, p.GetCharNode());
                part.AttachMeshBasicNode(random() % 2 ? u"body.mmf" : u"legs.mmf", &p, true, 0, 0, int32_t(random() % 2));
            }
            break;
        case 2:
        case 3:
            p.UpdateFrame();
            break;
        case 4:
            // Clearing for reuse, once nothing runs on the player.
            if (idle(p)) {
                p.ClearCharacter();
                slot.node = static_cast<QelSceneNode*>(root->CreateChildNode(
                    u"R" + std::u16string(plat::FormatW(u"%u", slot.key)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
                p.InitCharacter(slot.node);
            }
            break;
        case 5:
            // Deleted: the key leaves the map; parked while a request holds the player.
            lookup.Register(slot.key, nullptr);
            parked.push_back(std::move(slot.player));
            make(slot);
            break;
        }
        for (auto it = parked.begin(); it != parked.end();) {
            if ((*it)->IsHeld()) {
                ++it;
                continue;
            }
            it = parked.erase(it);
            ++destroyed;
        }
    }
    // The loader finishes what was queued; the parked players go, the others complete.
    for (Slot& slot : slots)
        if (slot.player->GetCharNode() && idle(*slot.player) && !slot.player->IsModelReady() &&
            !slot.player->IsLoadCompletePending())
            slot.player->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] {
        for (const auto& p : parked)
            if (p->IsHeld()) return false;
        for (const Slot& slot : slots)
            if (slot.player->IsHeld()) return false;
        return true;
    }));
    destroyed += int(parked.size());
    parked.clear();
    for (Slot& slot : slots) {
        slot.player->UpdateFrame();
        EXPECT_TRUE(slot.player->IsModelReady()) << slot.key;
    }
    EXPECT_EQ(made, destroyed + int(slots.size()));
}

// The server's movement and state messages and the frame update on a few players, in a seeded
// random order, while the loader's thread builds them and loads are held and released at
// random: no position or orientation that is not a number, and nothing the sanitizers see.
TEST_F(QelPlayerLoadingTest, RandomMessagesWhileTheLoaderThreadBuilds) {
    using Vec3 = plat::d3dx::Vector3;
    engine->AttachBgLoader(1);
    lookup.Open();
    std::mt19937 random(20261215);
    std::vector<std::unique_ptr<QelPlayerCharacter>> crowd;
    for (uint32_t key = 200; key < 204; ++key) {
        auto p = std::make_unique<QelPlayerCharacter>();
        p->m_NetKey = key;
        p->SetProto(kProto);
        p->SetLoadOwner(&lookup);
        lookup.Register(key, p.get());
        p->InitCharacter(static_cast<QelSceneNode*>(root->CreateChildNode(
            u"M" + std::u16string(plat::FormatW(u"%u", key)), {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1})));
        crowd.push_back(std::move(p));
    }
    auto coord = [&random] { return float(random() % 120) - 60.0f; };
    for (int step = 0; step < 600; ++step) {
        QelPlayerCharacter& p = *crowd[random() % crowd.size()];
        const Vec3 at{coord(), 0.0f, coord()};
        switch (random() % 11) {
        case 0:
            if (!p.IsHeld() && !p.IsBgLoadingState() && !p.IsLoadCompletePending()) p.LoadCharacterData(true);
            break;
        case 1: p.UpdateElapsed(at.x, at.y, at.z, float(random() % 628) * 0.01f, random() % 3 == 0); break;
        case 2: p.OnMsgBlink(at); break;
        case 3: p.OnMsgPushBack(at); break;
        case 4: p.StartGlide(p.m_Position, at, plat::TimeGetTime(), random() % 400); break;
        case 5: p.OnMsgDie(random() % 2); break;
        case 6: p.OnMsgLifeState(random() % 2); break;
        case 7: p.SetHeading(coord(), coord(), random() % 50); break;
        case 8: p.StartHitShake({coord() * 0.1f, 0.0f, coord() * 0.1f}); break;
        default:
            clock.Advance(random() % 40);
            for (auto& c : crowd) c->UpdateCharacter();
            break;
        }
    }
    ASSERT_TRUE(testsupport::PollUntil([&] {
        for (const auto& c : crowd)
            if (c->IsHeld() || c->IsBgLoadingState()) return false;
        return true;
    }));
    for (auto& c : crowd) {
        c->UpdateCharacter();
        const Vec3& at = c->GetCharNode()->GetPosition();
        const plat::d3dx::Quaternion& q = c->GetCharNode()->GetRotation();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << c->m_NetKey;
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) << c->m_NetKey;
    }
}

// The mesh file of a proto on a slot: the default part's row, an item's file with the
// class letters of the player's job when the item is shared by classes, nothing without a
// row.
TEST_F(QelPlayerLoadingTest, PartMeshNamesOfDefaultPartsAndItems) {
    player->m_dwDefaultPartProto = {0x71000001, 0x71000002, 0, 0};
    const struct {
        uint32_t job, proto;
        int32_t type;
        const char16_t* mesh;
    } cases[] = {
        {1, 0x71000001, 4, u"body.mmf"},
        {1, 0x71000001, 21, u"body.mmf"},  // the costume slot asks for its pair's default
        {1, 0x71000002, 9, u"legs.mmf"},
        {1, 0x71000009, 4, u""},  // not the slot's default part, and no item row
        {1, 0, 2, u""},
        {1, kSharedArmour, 4, u"armour_chi_01.mmf"},
        {3, kSharedArmour, 4, u"armour_nor_01.mmf"},
        {2, kSharedArmour, 4, u"armour_cgne_01.mmf"},  // not among the item's classes
        {1, kWarriorArmour, 4, u"armour_cgne_02.mmf"},  // one class only
        {1, kHelmet, 2, u"helm.mmf"},
    };
    for (const auto& c : cases) {
        player->m_nJob = c.job;
        EXPECT_EQ(player->GetPartMeshName(c.proto, c.type), c.mesh) << std::hex << c.proto << " " << c.type;
    }
}

// The body put on by the build: each slot's mesh from its stored proto or its default part,
// the face and hair rows; the costume piece hides its armour piece, and a missing face or
// hair row is logged.
TEST_F(QelPlayerLoadingTest, TheBuildAttachesEveryPartsMesh) {
    struct Case {
        const char* what;
        uint16_t face, hair;
        uint8_t showHelmet;
        std::map<int32_t, uint32_t> protos;
        std::map<int32_t, const char16_t*> meshes;
        const char* logged;
    };
    const Case cases[] = {
        {"default parts, face and hair", 1, 1, 1, {},
         {{30, u"face.mmf"}, {31, u"hair.mmf"}, {4, u"body.mmf"}, {9, u"legs.mmf"}, {2, u""}, {21, u""}}, nullptr},
        {"a helmet that hides the hair", 1, 1, 1, {{2, kHelmet}, {4, kSharedArmour}},
         {{2, u"helm.mmf"}, {31, u"hair_helm.mmf"}, {4, u"armour_chi_01.mmf"}}, "plase Change Data hair_helm"},
        {"the helmet not shown", 1, 1, 0, {{2, kHelmet}}, {{2, u""}, {31, u"hair.mmf"}}, nullptr},
        {"a costume over the armour", 1, 1, 1, {{21, kBodyCostume}}, {{21, u"costume.mmf"}, {4, u""}}, nullptr},
        {"a suit hiding the legs", 1, 1, 1, {{11, kSuit}, {1, kShield}},
         {{11, u"suit.mmf"}, {9, u""}, {4, u"body.mmf"}, {31, u"hair.mmf"}}, nullptr},
        {"no face row", 9, 1, 1, {}, {{30, u""}, {31, u"hair.mmf"}}, "In GBD FaceMesh Name Wrong!!!!"},
        {"no hair row", 1, 9, 1, {}, {{30, u"face.mmf"}, {31, u""}}, "hair mesh name wrong!! "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model each time: the clearing takes the node with it.
        player->ClearCharacter();
        charNode =
            static_cast<QelSceneNode*>(root->CreateChildNode(u"Tester_7", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        player->InitCharacter(charNode);
        for (int32_t slot = 0; slot < QelPlayerCharacter::kPartSlots; ++slot) player->SetPartProto(slot, 0);
        for (const auto& [slot, proto] : c.protos) player->SetPartProto(slot, proto);
        player->m_nJob = 1;
        player->m_wFaceIndex = c.face;
        player->m_wHairIndex = c.hair;
        player->m_bShowHelmet = c.showHelmet;
        player->m_dwDefaultPartProto = {0x71000001, 0x71000002, 0, 0};
        const size_t before = c.logged ? Logged(c.logged) : 0;
        player->LoadCharacterData(false);
        ASSERT_TRUE(player->IsLoadCompletePending());
        for (const auto& [slot, mesh] : c.meshes) {
            const QelPlayerPart& part = *player->GetPart(slot);
            EXPECT_EQ(part.GetMeshName(0), mesh) << "slot " << slot;
            if (*mesh) {
                EXPECT_FALSE(part.GetEntities(0).empty()) << "slot " << slot;
            }
        }
        if (c.protos.count(QelPlayerPart::kSlotShield)) {
            EXPECT_EQ(player->GetPart(QelPlayerPart::kSlotShield)->GetMeshName(1), u"shield.mmf");
        }
        if (c.logged) {
            EXPECT_EQ(Logged(c.logged), before + 1) << c.logged;
        }
        player->UpdateFrame();
    }
}

}  // namespace
