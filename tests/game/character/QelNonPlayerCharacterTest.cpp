// NPCs: the factory's kinds, the build step from the proto row's resource record with its
// fallbacks, the dead model names, the move speed, the placement's target flags, the queued
// stages with their priorities, the kinds' scale steps and an option file applied.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/character/GateLookup.h"
#include "common/gamedata/SfBDClass.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/anim/AnimTestSupport.h"
#include "cbdtool/CbdWriter.h"
#include "cfxtool/CfxModel.h"
#include "engine/core/QelLibMain.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxRscMgr.h"
#include "engine/fx/QelFxUserController.h"
#include "engine/loading/QelBGNonPlayerChr.h"
#include "engine/loading/QelCommonBgLoader.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/mesh/MeshTestSupport.h"
#include "engine/anim/QelSkeletonInst.h"
#include "engine/resource/QelBipDataMgr.h"
#include "engine/resource/QelMeshTxtrMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelEffectMgr.h"
#include "game/character/QelNonPlayerCharFactory.h"
#include "game/character/QelNpcKinds.h"
#include "game/shell/QelGame.h"
#include "gbdtool/GbdWriter.h"
#include "modeltool/ModelWriter.h"
#include "support/Poll.h"

namespace {

using animtest::BoneAt;

// Keys of the monster rows (table 0x0503) and what their resource records hold.
enum MonsterKey : uint16_t {
    kGoblin = 1,      // "goblin_a.mmf", bone "figure.mbf", height 20, option "goblin.xml"
    kNoResource = 2,  // no resource record
    kNoMeshes = 3,    // a resource record with an empty mesh list
    kNoBone = 4,      // "npc.mmf", bone "no"
    kNoMovement = 5,  // no movement record
    kZeroTime = 6,    // a movement class whose time is 0
    kEffectBody = 7,  // "body.cfx", an effect as its body, height 20
};

constexpr const char* kOptionXml =
    "<Character>\n"
    " <Texture><Mesh name=\"goblin_a.mmf\"><Node name=\"missing\"><Entity name=\"x\"><SubMesh id=\"0\" "
    "tex=\"a.dds\"/></Entity></Node><Node name=\"goblin_a@body_a\"><Entity name=\"goblin_a@body_a\"><SubMesh id=\"0\" tex=\"\"/>"
    "<SubMesh id=\"7\" tex=\"b.dds\"/></Entity><Entity name=\"none\"/></Node></Mesh></Texture>\n"
    " <Scale value=\"1.5\"/><FxScale value=\"0.5\"/><MoveAniSpeed value=\"2\"/>\n"
    " <AlwaysEffect><EffectFile Name=\"aura.cfx\"/></AlwaysEffect>\n"
    " <KnockBack DeadAni=\"0.6\" KBSpeed=\"3\"/>\n"
    "</Character>\n";

using chartest::GateLookup;

constexpr uint32_t Proto(uint16_t table, uint16_t key) { return uint32_t(table) << 16 | key; }

// Keys are unique across the tables of group 0x05: each NPC table takes its rows' keys from
// its own range.
constexpr uint16_t KeyIn(uint16_t table, uint16_t key) {
    switch (table) {
    case 0x0502: return uint16_t(10 + key);
    case 0x0506: return uint16_t(20 + key);
    case 0x0508: return uint16_t(30 + key);
    case 0x050a: return uint16_t(40 + key);
    case 0x0509: return uint16_t(50 + key);
    default: return key;
    }
}
constexpr uint32_t NpcProto(uint16_t table, uint16_t key) { return Proto(table, KeyIn(table, key)); }

// Each test gets a fresh render window, search folders that point at the temporary game folder,
// three written model files, the option-script archive and a freshly loaded game-data store.
// TearDown releases all of these before the render fixture's own teardown.
class QelNonPlayerCharacterTest : public rendertest::RenderFixture {
protected:
    // The 1024×768 window must exist before the mesh manager's shader declarations are made, so
    // window creation is asserted first.
    void SetUp() override {
        engine = std::make_unique<QelLibMain>();
        ASSERT_NE(engine->GetRender()->CreateRenderWindow(window.Handle(), u"QelDefRenderWindow", 1024, 768, 32, 60,
                                                          false, true, false, false),
                  nullptr);
        engine->GetRender()->SetShaderModel(3);
        QelMeshMgr* meshes = QelMeshMgr::GetInstance();
        meshes->SetShaderOn(true);
        meshes->CreateShaderDecl();
        // The mesh and bone managers search the temporary game folder, which is where Write puts
        // every model and skeleton file.
        meshes->AddSearchDir(nullptr, folder);
        QelBipDataMgr::GetInstance()->AddSearchDir(nullptr, folder);
        // The sample textures are packed into a virtual-disk archive under "tex\\", and the
        // texture manager searches that archive's root.
        std::vector<mvd::PackEntry> files;
        for (const auto& [name, bytes] : modelw::SampleTextureFiles())
            files.push_back(rsc_test::File(u"tex\\" + std::u16string(name.begin(), name.end()), bytes));
        textures = std::make_unique<QelMeshTxtrMgr>();
        textures->AddSearchDir(disks.AddVDisk(rsc_test::Archive(dir, "Texture2.mvd", files)), u"vdisk root\\tex\\");
        // A one-bone skeleton serves as "figure.mbf", the bone file named by the goblin's and the
        // empty-mesh-list record.
        modelw::Skeleton skeleton;
        skeleton.bones.push_back(BoneAt(0, u"Bip01", 0xFFFF, u"", 0, 8, 0));
        Write("figure.mbf", modelw::WriteSkeleton(skeleton));
        // All three model files hold the same box mesh with a node "body_a". Because of this,
        // every build, including both fallbacks to "dummy_pc_m.mmf", is expected to produce a
        // child named "<stem>@body_a".
        modelw::Mesh mesh;
        mesh.nodes.push_back(modelw::BoxNode(u"body_a", {0, 1, 0}, {0.5f, 0.5f, 0.5f}, u"checker.tga"));
        Write("goblin_a.mmf", modelw::WriteMesh(mesh));
        Write("npc.mmf", modelw::WriteMesh(mesh));
        Write("dummy_pc_m.mmf", modelw::WriteMesh(mesh));
        // The archive owns the option list, and the NPC class keeps only a pointer to it as the
        // fallback list.
        options = std::make_unique<ScriptArchive>();
        QelNonPlayerCharacter::SetFallbackOptionList(&options->list);
        LoadGameData();
        root = std::make_unique<QelSceneNode>(u"NPCNode", nullptr);
    }
    void TearDown() override {
        // The fallback pointer is cleared before the archive owning the list is reset, so it never
        // outlives its target. The characters go before the root node that parents their nodes.
        QelNonPlayerCharacter::SetFallbackOptionList(nullptr);
        characters.clear();
        root.reset();
        engine.reset();
        store.reset();
        options.reset();
        textures.reset();
        RenderFixture::TearDown();
    }
    // Writes a file into the game folder. A failed open ends only this helper, through the gtest
    // assertion, and the test goes on.
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        plat::File f;
        ASSERT_TRUE(f.Open(folder + plat::Utf8ToUtf16(name).value_or(u""), "wb"));
        f.Write(bytes.data(), 1, bytes.size());
    }

    // Holds its own temporary folder and disk manager so that "character\\goblin.xml" stays
    // readable for as long as the option list lives.
    struct ScriptArchive {
        ScriptArchive() {
            const std::string xml(kOptionXml);
            disks.AddVDisk(rsc_test::Archive(
                dir, "Script.mvd",
                {rsc_test::File(u"character\\goblin.xml", std::vector<uint8_t>(xml.begin(), xml.end()))}));
        }
        fstest::TempDir dir;
        QelVDiskMgr disks;
        QelCharacterOptionList list;
    };

    // Rows by table, with the links between them.
    struct Rows {
        // Packed rows per table id, each made by GbdPackedRow from the table's registered class.
        std::map<uint16_t, std::vector<std::vector<uint8_t>>> tables;
        std::vector<GbdLink> links;
        // The table must be in the type registry, because the lookup's result is dereferenced
        // without a check. The reference returned is to the vector's last element, so it is only
        // valid until the next Add to the same table.
        std::vector<uint8_t>& Add(uint16_t table, uint16_t key) {
            const SfBDTypeEntry* e = SfBDFindType(SfBDTypeTable(), table);
            tables[table].push_back(GbdPackedRow(*e->cls, key));
            return tables[table].back();
        }
        // Copies the text's bytes without its terminator into the row at the given offset. The
        // text must fit in the field.
        static void Text(std::vector<uint8_t>& row, uint32_t offset, const char* text) {
            std::memcpy(row.data() + offset, text, std::strlen(text));
        }
    };

    // Builds one game-data image from the rows below and loads it as the store that the factory
    // and the characters read.
    void LoadGameData() {
        Rows r;
        // The movement record: class 3 moves 120 in 60, class 4 has no time.
        auto& move = r.Add(0x6f00, 1);
        // Entries are two bytes apart, so +6 and +8 address classes 3 and 4. Class 4 gets a
        // distance but no time, which leaves its time at 0.
        std::memcpy(move.data() + SfMoveRow::kDistances + 6, "\x78\x00", 2);
        std::memcpy(move.data() + SfMoveRow::kTimes + 6, "\x3c\x00", 2);
        std::memcpy(move.data() + SfMoveRow::kDistances + 8, "\x78\x00", 2);
        struct Monster {
            uint16_t key;
            const char* model;
            const char* option;
            const char* bone;
            bool resource, movement;
            uint8_t moveClass;
        };
        // One entry per MonsterKey. The flags say whether the key gets a resource record and a
        // link to movement row 1.
        const Monster monsters[] = {
            {kGoblin, "goblin_a.mmf", "goblin.xml", "figure.mbf", true, true, 3},
            {kNoResource, nullptr, nullptr, nullptr, false, true, 3},
            {kNoMeshes, nullptr, nullptr, "figure.mbf", true, true, 3},
            {kNoBone, "npc.mmf", nullptr, "no", true, true, 3},
            {kNoMovement, "npc.mmf", nullptr, "", true, false, 3},
            {kZeroTime, "npc.mmf", nullptr, "", true, true, 4},
            {kEffectBody, "body.cfx", nullptr, "", true, true, 3},
        };
        // Every monster key is written into all six NPC tables, each under its own range from
        // KeyIn. For example, kNoBone is 4 in 0x0503 and 54 in 0x0509, but all six rows link to
        // the same resource record keyed by the plain key.
        for (const Monster& m : monsters) {
            for (uint16_t table : {uint16_t(0x0503), uint16_t(0x0506), uint16_t(0x0508), uint16_t(0x050a),
                                   uint16_t(0x0502), uint16_t(0x0509)}) {
                const uint16_t key = KeyIn(table, m.key);
                auto& row = r.Add(table, key);
                // Every row has the same action time of 1500, which
                // InitCharacterTakesTheRowsValues expects in both action-time slots.
                const uint32_t actionTime = 1500;
                std::memcpy(row.data() + SfCharRow::kActionTime, &actionTime, 4);
                row[SfNpcRow::kMoveClass] = m.moveClass;
                // Only the goblin's rows carry the no-life-bar flag.
                const uint32_t flags = m.key == kGoblin ? SfNpcRow::kFlagNoLifeBar : 0;
                std::memcpy(row.data() + SfNpcRow::kFlags, &flags, 4);
                // The movement row is linked under the kSightLink slot, and kNoMovement gets no
                // such link.
                if (m.movement) r.links.push_back({table, key, 1, uint8_t(SfCharRow::kSightLink)});
                if (m.resource) r.links.push_back({table, key, m.key, uint8_t(SfNpcRow::kResourceLink)});
            }
            // kNoResource stops here, so it has no resource record at all.
            if (!m.resource) continue;
            auto& res = r.Add(SfNpcResRow::kTable, m.key);
            res[SfNpcResRow::kHeight] = 20;
            Rows::Text(res, SfNpcResRow::kBone, m.bone);
            // kNoMeshes stops here. Its resource record keeps a height and a bone but has no mesh
            // row or mesh link, which is the empty mesh list.
            if (!m.model) continue;
            auto& mesh = r.Add(SfNpcMeshRow::kTable, m.key);
            Rows::Text(mesh, SfNpcMeshRow::kModel, m.model);
            // Only the goblin names an option file, "goblin.xml", which is the one the script
            // archive holds.
            if (m.option) Rows::Text(mesh, SfNpcMeshRow::kOption, m.option);
            r.links.push_back({SfNpcResRow::kTable, m.key, m.key, uint8_t(SfNpcResRow::kMeshLink)});
        }
        // The goblin's resource record links two effects: 40 "hit.cfx" and 41, whose file is
        // missing.
        const std::pair<uint16_t, const char*> effects[] = {{40, "hit.cfx"}, {41, "gone.cfx"}};
        // Effect rows 1 and 2 carry ids 40 and 41. Only the goblin's resource record links them.
        for (uint16_t key = 1; key <= 2; ++key) {
            auto& row = r.Add(SfNpcEffectRow::kTable, key);
            std::memcpy(row.data() + SfNpcEffectRow::kId, &effects[key - 1].first, 2);
            Rows::Text(row, SfNpcEffectRow::kFile, effects[key - 1].second);
            r.links.push_back({SfNpcResRow::kTable, kGoblin, key, uint8_t(SfNpcResRow::kEffectLink)});
        }
        // Placements: 1 flag 0x100, 2 flag 0x200, 3 neither.
        const uint32_t placementFlags[] = {0x100, 0x200, 0x800};
        for (uint16_t key = 1; key <= 3; ++key) {
            auto& row = r.Add(SfWarpRow::kTable, key);
            std::memcpy(row.data() + SfWarpRow::kFlags, &placementFlags[key - 1], 4);
        }
        GbdFile file;
        // A section for every table, in the registry's order.
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (auto& row : r.tables[uint16_t(e.tableId)]) section.rows.push_back({row, {}});
            file.sections.push_back(std::move(section));
        }
        file.links = r.links;
        // LoadImage returns a raw pointer that the unique_ptr adopts. A null result fails the
        // setup.
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}));
        ASSERT_NE(store, nullptr);
    }

    // An NPC of the proto under the root, bound to its node, as the zone makes it.
    QelNonPlayerCharacter* Make(uint32_t proto, uint32_t key) {
        // A table the factory does not know yields nullptr, and the helper passes that on without
        // registering anything.
        std::unique_ptr<QelNonPlayerCharacter> made = QelNonPlayerCharFactory::Create(proto);
        if (!made) return nullptr;
        QelNonPlayerCharacter* npc = made.get();
        // The key and name are set before InitCharacter. The name ends in the key's last decimal
        // digit, so key 11 is "npc1", and names repeat across tests whose keys share that digit.
        npc->m_NetKey = key;
        npc->m_strName = u"npc" + std::u16string(1, char16_t(u'0' + key % 10));
        npc->SetProto(proto);
        npc->SetLoadOwner(&lookup);
        // The lookup maps the key to the character. Background requests reach the NPC through this
        // map, and a test can remove it with Register(key, nullptr).
        lookup.Register(key, npc);
        auto* node = static_cast<QelSceneNode*>(
            root->CreateChildNode(npc->m_strName + u"_node", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
        npc->InitCharacter(node);
        // The fixture owns every made character. The caller keeps a raw pointer that stays valid
        // until characters is cleared.
        characters.push_back(std::move(made));
        return npc;
    }
    // Counts every occurrence of the text in the captured log, overlapping ones included, because
    // the search restarts one character after each hit. Tests compare counts taken before and
    // after a step, since earlier lines remain in the log.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.Lines().find(text); at != std::string::npos; at = log.Lines().find(text, at + 1)) ++n;
        return n;
    }

    fstest::TempDir dir;
    std::u16string folder = dir.Game() + u"\\";
    rsc_test::VDiskOnly diskToo{false};
    QelVDiskMgr disks;
    std::unique_ptr<QelMeshTxtrMgr> textures;
    std::unique_ptr<ScriptArchive> options;
    struct StoreDeleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    // The store is an SfBaseCtrl made by LoadImage and released with plain delete through this
    // deleter.
    std::unique_ptr<SfBaseCtrl, StoreDeleter> store;
    std::unique_ptr<QelLibMain> engine;
    GateLookup lookup;
    std::unique_ptr<QelSceneNode> root;
    std::vector<std::unique_ptr<QelNonPlayerCharacter>> characters;
};

// Every proto uses key 7, so only the table id decides each case. A dummy type of -1 stands for a
// character that is not a QelDummyNPC.
TEST_F(QelNonPlayerCharacterTest, FactoryMakesTheKindOfEverySubTable) {
    struct Case {
        uint16_t table;
        uint8_t kind;  // 0: nothing made
        int32_t dummyType;
        bool defaultLine;
    };
    const Case cases[] = {
        {0x0502, QelBaseCharacter::kCharKindTalkNpc, -1, false},
        {0x0503, QelBaseCharacter::kCharKindMonster, -1, false},
        {0x0504, 0, -1, false},
        {0x0505, QelBaseCharacter::kCharKindMonster, -1, false},
        {0x0506, QelBaseCharacter::kCharKindSummonedNpc, -1, false},
        {0x0507, QelBaseCharacter::kCharKindSummonedNpc, -1, false},
        {0x0508, QelBaseCharacter::kCharKindDummyNpc, 4, false},
        {0x0509, QelBaseCharacter::kCharKindMonster, -1, false},
        {0x050a, QelBaseCharacter::kCharKindDummyNpc, 1, false},
        {0x0501, 0, -1, true},
        {0x050b, 0, -1, true},
        {0x0600, 0, -1, true},
    };
    // The factory logs this line only for tables outside its set. 0x0504 makes nothing yet logs
    // nothing, while 0x0501, 0x050b and 0x0600 log once each.
    const std::string line = "QelNonPlayerCharFactory::Create( DWORD dwProto ) return default";
    for (const Case& c : cases) {
        const size_t before = Logged(line);
        std::unique_ptr<QelNonPlayerCharacter> npc = QelNonPlayerCharFactory::Create(Proto(c.table, 7));
        EXPECT_EQ(npc != nullptr, c.kind != 0) << std::hex << c.table;
        EXPECT_EQ(Logged(line) - before, c.defaultLine ? 1u : 0u) << std::hex << c.table;
        if (!npc) continue;
        EXPECT_EQ(npc->GetCharKind(), c.kind) << std::hex << c.table;
        auto* dummy = dynamic_cast<QelDummyNPC*>(npc.get());
        EXPECT_EQ(dummy ? int32_t(dummy->GetDummyType()) : -1, c.dummyType) << std::hex << c.table;
    }
}

TEST_F(QelNonPlayerCharacterTest, BuildTakesTheModelOfTheResourceRecordOrItsFallbacks) {
    struct Case {
        uint16_t key;
        const char16_t* model;
        float height;
        bool bone;
        size_t emptyListLines;
    };
    // kNoResource falls back to "dummy_pc_m.mmf" with height 16 and no skeleton. kNoMeshes falls
    // back to the same model but keeps its record's height 20 and bone, and it logs one line about
    // the empty list. kNoBone's bone "no" gives no skeleton.
    const Case cases[] = {
        {kGoblin, u"goblin_a.mmf", 20.0f, true, 0},
        {kNoResource, u"dummy_pc_m.mmf", 16.0f, false, 0},
        {kNoMeshes, u"dummy_pc_m.mmf", 20.0f, true, 1},
        {kNoBone, u"npc.mmf", 20.0f, false, 0},
    };
    // Keys run 11 to 14, so the logged names are npc1 to npc4, each counted only from just before
    // its own build.
    uint32_t netKey = 10;
    for (const Case& c : cases) {
        QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, c.key), ++netKey);
        const size_t before = Logged("[QelNonPlayerCharacter::LoadCharacterData], " + std::string("npc") +
                                     std::to_string(netKey % 10));
        npc->LoadCharacterData(false);
        QelSceneNode* node = npc->GetCharNode();
        EXPECT_EQ(node->GetMeshMap().count(c.model), 1u) << c.key;
        // The stem is the model name up to its first dot. For example, "goblin_a.mmf" gives
        // "goblin_a", and the built child is expected to be "goblin_a@body_a".
        const MoString stem = MoString(c.model).substr(0, MoString(c.model).find(u'.'));
        EXPECT_NE(node->FindChildNode(stem + u"@body_a"), nullptr) << c.key;
        EXPECT_FLOAT_EQ(npc->m_fNamePadHeight, c.height) << c.key;
        EXPECT_EQ(node->HasSkeleton(), c.bone) << c.key;
        EXPECT_EQ(Logged("[QelNonPlayerCharacter::LoadCharacterData], " + std::string("npc") +
                         std::to_string(netKey % 10)) -
                      before,
                  c.emptyListLines)
            << c.key;
        // A build that is not in the background leaves only the completion pending. UpdateFrame
        // then completes it, marking the model ready and the character loaded.
        EXPECT_TRUE(npc->IsLoadCompletePending()) << c.key;
        EXPECT_FALSE(npc->IsBgLoadingState()) << c.key;
        npc->UpdateFrame();
        EXPECT_TRUE(npc->IsModelReady()) << c.key;
        EXPECT_TRUE(npc->IsLoadedState()) << c.key;
        // After the frame, every case has replay animation 20 and a positive radius, fallback
        // models included.
        EXPECT_EQ(npc->m_nReplayAnimId, 20) << c.key;
        EXPECT_GT(npc->m_fRadius, 0.0f) << c.key;
    }
}

TEST_F(QelNonPlayerCharacterTest, DeadModelNamesComeFromTheFirstMesh) {
    struct Case {
        uint16_t key;
        const char16_t *model, *mesh, *bone;
    };
    // The goblin's dead names are expected as "goblin_death" with .mmf and .mbf. kNoBone keeps
    // "npc.mmf" for all three names, and kNoResource clears all three to empty.
    const Case cases[] = {
        {kGoblin, u"goblin_a.mmf", u"goblin_death.mmf", u"goblin_death.mbf"},
        {kNoBone, u"npc.mmf", u"npc.mmf", u"npc.mmf"},
        {kNoResource, u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Keys 21, 24 and 22 give names npc1, npc4 and npc2, so none of them matches the npc9 line
        // counted at the end.
        QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, c.key), 20u + c.key);
        // All three names are first set to "stale" so that the check proves each one is
        // overwritten, even with an empty string.
        npc->m_strModelName = npc->m_strDeadMeshName = npc->m_strDeadBoneName = u"stale";
        npc->BuildDeadModelNames();
        EXPECT_EQ(npc->m_strModelName, c.model) << c.key;
        EXPECT_EQ(npc->m_strDeadMeshName, c.mesh) << c.key;
        EXPECT_EQ(npc->m_strDeadBoneName, c.bone) << c.key;
    }
    // An empty mesh list logs and keeps what was there.
    QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, kNoMeshes), 29);
    npc->m_strModelName = u"kept";
    npc->BuildDeadModelNames();
    EXPECT_EQ(npc->m_strModelName, u"kept");
    // The line counted carries the LoadCharacterData prefix, even though BuildDeadModelNames wrote
    // it.
    EXPECT_EQ(Logged("[QelNonPlayerCharacter::LoadCharacterData], npc9"), 1u);
}

TEST_F(QelNonPlayerCharacterTest, InitCharacterTakesTheRowsValues) {
    struct Case {
        uint32_t proto;
        float speed;
        bool noLifeBar, loot;
    };
    // The goblin's class 3 gives speed 2.0, its movement record's 120 over 60. A missing movement
    // link and a zero time both leave the speed at 0. Only the 0x0509 table's rows are expected to
    // give a loot object.
    const Case cases[] = {
        {NpcProto(0x0503, kGoblin), 2.0f, true, false},
        {NpcProto(0x0503, kNoMovement), 0.0f, false, false},
        {NpcProto(0x0503, kZeroTime), 0.0f, false, false},
        {NpcProto(0x0509, kNoBone), 2.0f, false, true},
    };
    uint32_t key = 30;
    for (const Case& c : cases) {
        QelNonPlayerCharacter* npc = Make(c.proto, ++key);
        EXPECT_FLOAT_EQ(npc->m_fBaseMoveSpeed, c.speed) << std::hex << c.proto;
        EXPECT_EQ(npc->m_nActionTime[0], 1500u) << std::hex << c.proto;
        EXPECT_EQ(npc->m_nActionTime[1], 1500u) << std::hex << c.proto;
        EXPECT_EQ(npc->m_bNoLifeBar != 0, c.noLifeBar) << std::hex << c.proto;
        EXPECT_EQ(npc->m_bLootObject != 0, c.loot) << std::hex << c.proto;
        EXPECT_NE(npc->GetSoundNode(), nullptr);
        EXPECT_TRUE(npc->GetCharNode()->HasLock());
    }
    // InitCharacter on a null node only logs. Calling it again on a character that already has its
    // node logs a different line and is expected not to rebind it.
    QelMonsterNPC bare;
    bare.InitCharacter(nullptr);
    EXPECT_EQ(Logged("SceneNode NULL ! QelNonPlayerCharacter::InitCharacter"), 1u);
    QelNonPlayerCharacter* again = characters.back().get();
    again->InitCharacter(again->GetCharNode());
    EXPECT_EQ(Logged("QelNonPlayerCharacter::InitCharacter m_pCharNode Non NULL!!"), 1u);
}

TEST_F(QelNonPlayerCharacterTest, PlacementFlagsDecideTheDefaultAction) {
    struct Case {
        uint32_t placement;
        bool can;
    };
    // Placements 1 and 2 carry the flags that block the target action. Placement 3, a key with no
    // row (9) and a zero id all allow it.
    const Case cases[] = {
        {Proto(0x6600, 1), false}, {Proto(0x6600, 2), false}, {Proto(0x6600, 3), true}, {Proto(0x6600, 9), true},
        {0, true},
    };
    QelNonPlayerCharacter* npc = Make(NpcProto(0x0502, kGoblin), 40);
    for (const Case& c : cases) {
        npc->m_dwNpcSetId = c.placement;
        EXPECT_EQ(npc->CanTakeTargetAction(), c.can) << std::hex << c.placement;
    }
    // Without game data at all.
    store.reset();
    npc->m_dwNpcSetId = Proto(0x6600, 1);
    EXPECT_TRUE(npc->CanTakeTargetAction());
}

TEST_F(QelNonPlayerCharacterTest, OptionFileAppliesToTheBuiltModel) {
    // Only the goblin links "goblin.xml", so only its build applies the option file.
    QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, kGoblin), 50);
    npc->LoadCharacterData(false);
    EXPECT_FLOAT_EQ(npc->GetCharNode()->GetScale().x, 1.5f);
    EXPECT_FLOAT_EQ(npc->m_fEffectScale, 0.5f);
    // The monster's factor follows the file's.
    EXPECT_FLOAT_EQ(npc->m_fMoveAniSpeed, 2.0f * QelMonsterNPC::kMoveFactor);
    ASSERT_EQ(npc->m_AlwaysEffects.size(), 1u);
    EXPECT_EQ(npc->m_AlwaysEffects[0], u"aura.cfx");
    EXPECT_FLOAT_EQ(npc->m_fKnockBackDeadAni, 0.6f);
    EXPECT_FLOAT_EQ(npc->m_fKnockBackSpeed, 3.0f);
    // The empty texture name is logged; the missing node, entity and sub-mesh are skipped.
    EXPECT_EQ(Logged("textureName is Null [file: goblin.xml, mesh:goblin_a@body_a, submesh: 0]"), 1u);
    // No option name: nothing changes.
    QelNonPlayerCharacter::LoadNonPlayerOptionFile(u"", npc);
    EXPECT_FLOAT_EQ(npc->m_fEffectScale, 0.5f);
}

TEST_F(QelNonPlayerCharacterTest, KindsScaleAfterTheBuildAndRefuseOthersRequests) {
    struct Case {
        uint16_t table;
        bool giant;
        float scale, moveFactor;
        const char* tag;
    };
    // Each kind sets its own scale and move factor after the build. A giant monster is scaled 2
    // and moves at 0.75 rather than 1.25, summons and the 0x0508 dummies are scaled 1.5, and the
    // rest stay at 1.
    const Case cases[] = {
        {0x0503, false, 1.0f, 1.25f, "QelMonsterNPC"}, {0x0503, true, 2.0f, 0.75f, "QelMonsterNPC"},
        {0x0506, false, 1.5f, 1.0f, "QelSummonNPC"},   {0x0508, false, 1.5f, 1.0f, "QelDummyNPC"},
        {0x050a, false, 1.0f, 1.0f, "QelDummyNPC"},    {0x0502, false, 1.0f, 1.0f, "QelTalkNPC"},
    };
    uint32_t key = 60;
    // The foreign loader is named "60_99" and holds another character, so it is a request this NPC
    // did not issue.
    QelMonsterNPC other;
    QelBGNonPlayerChr foreign;
    foreign.SetName(u"60_99");
    foreign.HoldTarget(&other);
    for (const Case& c : cases) {
        QelNonPlayerCharacter* npc = Make(NpcProto(c.table, kNoBone), ++key);
        npc->m_bGiant = c.giant ? 1 : 0;
        // A null loader is taken as the NPC's own completion: the kind's scale is applied and the
        // completion is left pending.
        npc->PostBGLoading(nullptr);
        EXPECT_FLOAT_EQ(npc->GetCharNode()->GetScale().y, c.scale) << std::hex << c.table;
        EXPECT_FLOAT_EQ(npc->m_fMoveAniSpeed, c.moveFactor) << std::hex << c.table;
        EXPECT_TRUE(npc->IsLoadCompletePending());
        const std::string line = "[" + std::string(c.tag) + "::PostBGLoading] Not Issued by me : 60_99";
        const size_t before = Logged(line);
        // With pending cleared, the foreign completion only logs the kind's "Not Issued by me"
        // line and leaves pending unset.
        npc->SetLoadCompletePending(false);
        npc->PostBGLoading(&foreign);
        EXPECT_EQ(Logged(line) - before, 1u) << std::hex << c.table;
        EXPECT_FALSE(npc->IsLoadCompletePending()) << std::hex << c.table;
    }
    // The held target is released before `other` goes out of scope.
    foreign.HoldTarget(nullptr);
}

TEST_F(QelNonPlayerCharacterTest, QueuedLoadsRunByPriorityWhileTheNodesAreOutOfTheScene) {
    // One background loader with sorting on, so queued requests run by priority rather than in
    // arrival order.
    engine->AttachBgLoader(1);
    engine->FindBgLoader(0)->SetSortEnabled(1);
    // The first request holds the loader thread in the lookup while the others queue.
    QelNonPlayerCharacter* first = Make(NpcProto(0x0503, kNoBone), 70);
    first->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    QelNonPlayerCharacter* monster = Make(NpcProto(0x0503, kNoBone), 71);
    QelNonPlayerCharacter* talk = Make(NpcProto(0x0502, kNoBone), 72);
    QelNonPlayerCharacter* urgent = Make(NpcProto(0x0506, kNoBone), 73);
    // The load-first flag lifts the summon's request above the others. Its placeholder gets a
    // "DUMMY_MODEL" child while it waits.
    urgent->m_bLoadFirst = 1;
    auto* placeholder = static_cast<QelSceneNode*>(root->CreateChildNode(u"ph73", {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    urgent->InitDummyModel(placeholder);
    EXPECT_NE(placeholder->FindDirectChild(u"DUMMY_MODEL"), nullptr);
    // A queued build takes the character's node out of the scene and holds the character until the
    // request ends.
    for (QelNonPlayerCharacter* npc : {monster, talk, urgent}) {
        npc->LoadCharacterData(true);
        EXPECT_TRUE(npc->IsBgLoadingState());
        EXPECT_TRUE(npc->IsNodeCutOut());
        EXPECT_EQ(npc->GetCharNode()->GetParent(), nullptr);
        EXPECT_TRUE(npc->IsHeld()) << "the request holds the character";
    }
    // Opening the gate releases the loader. The poll waits until every character's completion is
    // pending and none is held any longer.
    lookup.Open();
    ASSERT_TRUE(testsupport::PollUntil([&] {
        for (QelNonPlayerCharacter* npc : {first, monster, talk, urgent})
            if (!npc->IsLoadCompletePending() || npc->IsHeld()) return false;
        return true;
    }));
    // Key 70 had already started. After it come 73 at priority 100, 72 (the talk NPC) at 10, and
    // 71 (the monster) at 5.
    EXPECT_EQ(lookup.Order(), (std::vector<uint32_t>{70, 73, 72, 71})) << "priorities 100, 10, 5";
    // Nodes return under the root only at each character's own UpdateFrame, which also ends the
    // cut-out state.
    for (QelNonPlayerCharacter* npc : {first, monster, talk, urgent}) {
        EXPECT_EQ(npc->GetCharNode()->GetParent(), nullptr) << "out of the scene until the frame";
        npc->UpdateFrame();
        EXPECT_EQ(npc->GetCharNode()->GetParent(), root.get());
        EXPECT_FALSE(npc->IsNodeCutOut());
    }
    EXPECT_EQ(urgent->GetPlaceholderNode(), nullptr);
    EXPECT_EQ(root->FindDirectChild(u"ph73"), nullptr) << "the placeholder went with the completion";
}

// The named effects: the resource record's links under "%d_%s" (a missing file skipped), then
// the fixed table by the game's effect defines or its own files, attached without being
// started, and the loot mark's effect 10 for a loot object only.
TEST_F(QelNonPlayerCharacterTest, NamedEffectsOfTheRecordTheFixedTableAndTheLootMark) {
    // Four minimal effect files, each a single root node. "gone.cfx" is never written, so effect
    // 41 has no file.
    QelFxManager fx;
    for (const char* name : {"hit.cfx", "miss.cfx", "loot.cfx", "magic_wand_pri_hit_cri.cfx"}) {
        cfx::Effect effect;
        effect.name = u"effect";
        cfx::Node top;
        top.root = true;
        top.name = u"root";
        effect.root = top;
        Write(name, cfx::Write(effect).bytes);
    }
    QelFxRscMgr::GetInstance()->AddSearchDir(nullptr, folder);
    QelGame game;
    game.CreateExcelData();
    cbdw::CbdData base;
    // The game's defines name "miss.cfx" for the miss effect and "loot.cfx" for the loot mark.
    base.defines = {{u"ID_EF_YOU_MISS", u"miss.cfx"}, {u"ID_EF_LOOT", u"loot.cfx"}};
    game.GetExcelData()->LoadCBD(cbdw::WriteCbdImage(base));
    // The goblin is made from the monster table and from 0x0509, whose rows make a loot object.
    // Only the second is expected to get the loot-mark effect.
    for (const auto& [table, loot] : {std::pair{uint16_t(0x0503), false}, {uint16_t(0x0509), true}}) {
        SCOPED_TRACE(table);
        QelNonPlayerCharacter* npc = Make(NpcProto(table, kGoblin), 77 + table);
        ASSERT_EQ(npc->m_bLootObject != 0, loot);
        npc->RegisterNamedEffects();
        QelEffectMgr* effects = npc->GetEffectMgr();
        ASSERT_NE(effects->FindEffect(40), nullptr);
        EXPECT_EQ(effects->FindFxByName(u"40_hit.cfx"), effects->FindEffect(40));
        EXPECT_EQ(effects->FindEffect(41), nullptr) << "no such file";
        // Fixed-table entries are expected at ids 17 and 32 but not at 18. Id 17 is attached but
        // stays stopped until played.
        QelFxUserController* miss = effects->FindEffect(17);
        ASSERT_NE(miss, nullptr) << "the define's file";
        EXPECT_TRUE(miss->IsAttached());
        EXPECT_TRUE(miss->IsStopped());
        EXPECT_EQ(effects->FindEffect(18), nullptr) << "a define naming no file";
        EXPECT_NE(effects->FindEffect(32), nullptr) << "the table's own file";
        EXPECT_EQ(effects->FindEffect(QelNonPlayerCharacter::kLootEffectId) != nullptr, loot);
    }
}

// A model named ".cfx" is the NPC's body as a looping effect: made at the build, attached to
// the character's node and started at the completion, the name pad at the record's height.
TEST_F(QelNonPlayerCharacterTest, AnEffectBodyIsAttachedAndStartedAtItsHeight) {
    // A manager exists for this test's scope so that effect controllers can be made and attached.
    // The body file is again a single root node.
    QelFxManager fx;
    cfx::Effect body;
    body.name = u"body";
    cfx::Node top;
    top.root = true;
    top.name = u"root";
    body.root = top;
    Write("body.cfx", cfx::Write(body).bytes);
    QelFxRscMgr::GetInstance()->AddSearchDir(nullptr, folder);
    // kEffectBody's record names "body.cfx" with height 20. The effect is made by the build but
    // started only by the frame's completion, so it is checked after UpdateFrame.
    QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, kEffectBody), 75);
    npc->LoadCharacterData(false);
    npc->UpdateFrame();
    ASSERT_TRUE(npc->IsModelReady());
    QelFxUserController* effect = npc->GetModelEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsAttached());
    EXPECT_FALSE(effect->IsStopped());
    EXPECT_FLOAT_EQ(npc->m_fNamePadHeight, 20.0f);
    // A model of another kind keeps no effect.
    QelNonPlayerCharacter* goblin = Make(NpcProto(0x0503, kGoblin), 76);
    goblin->LoadCharacterData(false);
    goblin->UpdateFrame();
    EXPECT_EQ(goblin->GetModelEffect(), nullptr);
}

// An NPC deleted while its request waits: the request holds it (the zone's deleter parks it)
// and, its key gone from the owner's map, builds nothing; then the NPC goes with its node.
TEST_F(QelNonPlayerCharacterTest, AnNpcDeletedWhileQueuedIsHeldUntilItsRequestEnds) {
    // With no other request ahead, this build blocks inside the gate lookup.
    engine->AttachBgLoader(1);
    QelNonPlayerCharacter* npc = Make(NpcProto(0x0503, kGoblin), 74);
    QelSceneNode* node = npc->GetCharNode();
    npc->LoadCharacterData(true);
    ASSERT_TRUE(testsupport::PollUntil([&] { return lookup.Waiting(); }));
    EXPECT_TRUE(npc->IsHeld());
    EXPECT_EQ(node->GetParent(), nullptr);
    // Removing the key from the lookup stands for the zone deleting the NPC. The request then
    // finds no character and builds nothing, so no skeleton is added and the state stays
    // background loading.
    lookup.Register(74, nullptr);
    lookup.Open();
    ASSERT_TRUE(testsupport::PollUntil([&] { return !npc->IsHeld(); }));
    EXPECT_FALSE(node->HasSkeleton()) << "the request ran on nothing";
    EXPECT_TRUE(npc->IsBgLoadingState());
    // The node was cut out of the root when the request was queued, so clearing the characters
    // leaves the root's child count unchanged.
    const size_t before = root->GetChildCount();
    characters.clear();
    EXPECT_EQ(root->GetChildCount(), before) << "the cut-out node went with its NPC";
}

}  // namespace

namespace {

// Rows whose every field holds seeded noise (texts full to the brim without a terminator,
// flag words with any bit, classes and heights out of range) build without a crash.
TEST_F(QelNonPlayerCharacterTest, HostileRowsBuildWithoutHarm) {
    // Twelve seeds, each filling every field of six rows from seed*31 plus the table id.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Rows r;
        const uint16_t tables[] = {0x0503, SfNpcResRow::kTable, SfNpcMeshRow::kTable, SfNpcEffectRow::kTable,
                                   SfNpcProjectileRow::kTable, 0x6f00};
        for (uint16_t table : tables) {
            auto& row = r.Add(table, 1);
            GbdFillFields(*SfBDFindType(SfBDTypeTable(), table)->cls, row, seed * 31 + table);
            // Every third seed fills 64 bytes of a name in the resource, mesh, effect or
            // projectile row with 'x', leaving no terminator inside the field.
            if (seed % 3 == 0 && table != 0x0503 && table != 0x6f00) {
                // A name filling its whole field: no terminator inside it.
                const uint32_t at = table == SfNpcResRow::kTable ? SfNpcResRow::kBone : 2;
                std::memset(row.data() + at, 'x', 64);
            }
            // The row's first two bytes are overwritten with fixed values after the noise fill.
            std::memcpy(row.data(), "\x01\x00", 2);
        }
        // The monster row links to the resource, projectile and movement rows, and the resource
        // row links to the mesh and effect rows. All links point at key 1.
        r.links = {{0x0503, 1, 1, uint8_t(SfNpcRow::kResourceLink)},
                   {0x0503, 1, 1, uint8_t(SfNpcRow::kProjectileLink)},
                   {0x0503, 1, 1, uint8_t(SfCharRow::kSightLink)},
                   {SfNpcResRow::kTable, 1, 1, uint8_t(SfNpcResRow::kMeshLink)},
                   {SfNpcResRow::kTable, 1, 1, uint8_t(SfNpcResRow::kEffectLink)}};
        // Even seeds also link a mesh row key 7 that does not exist.
        if (seed % 2 == 0) r.links.push_back({SfNpcResRow::kTable, 1, 7, uint8_t(SfNpcResRow::kMeshLink)});
        GbdFile file;
        for (const SfBDTypeEntry& e : SfBDTypeTable()) {
            GbdSection section;
            section.tableId = uint16_t(e.tableId);
            for (auto& row : r.tables[uint16_t(e.tableId)]) section.rows.push_back({row, {}});
            file.sections.push_back(std::move(section));
        }
        file.links = r.links;
        // This replaces the fixture's store. An image that fails to load skips that seed.
        store.reset(SfBaseCtrl::LoadImage(WriteGbdImage(file), SfBDLoadOptions{}));
        if (!store) continue;
        QelNonPlayerCharacter* npc = Make(Proto(0x0503, 1), 80 + seed);
        // The seed itself goes into the giant flag, so the flag is often a value other than 0 or
        // 1.
        npc->m_bGiant = seed;
        npc->LoadCharacterData(false);
        npc->UpdateFrame();
        npc->BuildDeadModelNames();
        EXPECT_TRUE(npc->IsModelReady()) << seed;
        EXPECT_GE(npc->m_fBaseMoveSpeed, 0.0f) << seed;
        // However much of the name field the noise fills, the model name is expected to stay
        // within 64 characters.
        EXPECT_LE(npc->m_strModelName.size(), 64u) << seed;
        // Each seed's character is released before the next seed replaces the store.
        characters.clear();
    }
}

// A character that runs the base's own Dead state, on a model of its own.
class Mortal : public QelBaseCharacter {
public:
    Mortal() {
        m_NetKey = 700;
        SetCharNode(new QelSceneNode(u"mortal", nullptr));
    }
    void InitSoundData() override {}
    uint8_t GetCharKind() override { return kCharKindMonster; }
};

// The death model from files the mesh and skeleton writers made: installed when Dead begins
// (the model's meshes and skeleton replaced), or, when its files are not there yet, by the
// first update of Dead once they are.
TEST_F(QelNonPlayerCharacterTest, TheDeathModelComesFromWrittenFiles) {
    modelw::Skeleton bones;
    bones.bones.push_back(BoneAt(0, u"Bip01", 0xFFFF, u"", 0, 2, 0));
    bones.bones.push_back(BoneAt(1, u"Bip01 Spine", 0, u"Bip01", 0, 1, 0));
    modelw::Mesh corpse;
    corpse.nodes.push_back(modelw::BoxNode(u"corpse", {0, 0.2f, 0}, {1.0f, 0.2f, 0.5f}, u"checker.tga"));
    Write("goblin_death.mbf", modelw::WriteSkeleton(bones));
    Write("goblin_death.mmf", modelw::WriteMesh(corpse));
    // The first pass finds both files at BeginStateDead. The second names files that do not exist
    // yet, so the first attempt fails and logs, and the later StateDead installs the model once
    // the files are written.
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "written after the first attempt" : "written before");
        Mortal m;
        m.m_bUseDeathModel = 1;
        m.m_strDeadBoneFile = late ? u"late_death.mbf" : u"goblin_death.mbf";
        m.m_strDeadMeshFile = late ? u"late_death.mmf" : u"goblin_death.mmf";
        QelSceneNode* model = m.GetCharNode();
        m.BeginStateDead();
        if (late) {
            EXPECT_EQ(m.m_bDeathModelInstalled, 0);
            // The log line is counted as 1 only in the late pass, because the first pass's install
            // succeeds without a line.
            EXPECT_EQ(Logged("m_strDeadBoneFile Load Fail"), 1u);
            Write("late_death.mbf", modelw::WriteSkeleton(bones));
            Write("late_death.mmf", modelw::WriteMesh(corpse));
            m.StateDead();
        }
        EXPECT_EQ(m.m_bDeathModelInstalled, 1);
        // After an install, the tried flag is expected back at 0, the installed flag at 1, and the
        // character node is the same object as before.
        EXPECT_EQ(m.m_bDeathModelTried, 0);
        EXPECT_EQ(m.GetCharNode(), model) << "the node stays, its contents change";
        ASSERT_NE(model->GetSkeleton(), nullptr);
        EXPECT_NE(model->GetSkeleton()->FindNode(u"Bip01 Spine"), nullptr);
        // The mesh's entities hang on the nodes it builds under the model.
        const auto entities = [](auto& self, QelSceneNode& node) -> uint32_t {
            uint32_t count = node.GetEntityCount();
            for (const auto& [name, child] : node.GetChildMap())
                if (auto* scene = dynamic_cast<QelSceneNode*>(child)) count += self(self, *scene);
            return count;
        };
        EXPECT_GE(entities(entities, *model), 1u);
    }
}

}  // namespace
