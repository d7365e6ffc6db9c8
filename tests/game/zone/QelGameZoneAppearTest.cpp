// Characters entering and leaving view on a zone without a world: player appears and their
// refresh, the low-memory refusal, names, NPC appears from game-data rows, the disappear with
// its fading, one key in one map, renames, the appear cache and the preview player. The
// records are made by the zone tool's writers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>

#include "common/file/LogCapture.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/CharacterTestSupport.h"
#include "game/character/QelNonPlayerCharacter.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "platform/process/MemoryStatus.h"
#include "questtool/QuestFixtures.h"
#include "zoneplan/AppearRecords.h"

namespace {

using chartest::TestCharacter;
using chartest::TestMyCharacter;

// The local player's key. A preview player's key keeps it in the low 24 bits.
constexpr uint32_t kMyKey = 0x2A;
// NPC protos below put this table in the high 16 bits and the row key in the low 16. For example,
// 0x05020000 | kGoblin = 0x05020001.
constexpr uint16_t kMonsterTable = 0x0502;
constexpr uint16_t kGoblin = 1;  // names a model
constexpr uint16_t kBare = 2;    // a resource record without meshes
constexpr uint16_t kHidden = 20400;
// As a proto it is written 0x66000000 | kForm.
constexpr uint16_t kForm = 7;  // the placement (form row) of the goblin

// Views a string's bytes without copying them. The span is only valid while the string lives, so
// each caller passes a temporary within the same full expression.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A baseline full player appear that each test changes field by field. All records here use
// category 52. The sub id tells them apart: 53 for the full player appear, 54 for the NPC appear,
// and 51 (or the value given) for the cached head.
QelPlayerAppearRecord Player(uint32_t key, const std::u16string& name) {
    QelPlayerAppearRecord r;
    r.category = 52;
    r.subId = 53;
    r.netKey = key;
    r.cellX = 10;
    r.cellZ = 20;
    // These flags come back as appear state 1. In the refresh test, 0xE0 gives state 7 and 0x10
    // turns on the transparent mode.
    r.flags = 0x08 | 0x20;  // alive, state 1
    // Read back in seconds: 900 becomes m_fActionTime 0.9, and 2000 in the refresh becomes 2.0.
    r.actionTime = 900;
    r.level = 12;
    r.proto = 0x05010001;
    r.baseClass = 2;
    r.name = name;
    r.nameLength = uint8_t(name.size());
    return r;
}

// A baseline NPC appear. The transform test sets 0x04 in the flags so that formKey is used.
QelNpcAppearRecord Npc(uint32_t key, uint32_t proto) {
    QelNpcAppearRecord r;
    r.category = 52;
    r.subId = 54;
    r.netKey = key;
    r.proto = proto;
    r.baseClass = 3;
    r.flags = 0x01;
    r.actionTime = 400;
    return r;
}

// The short head that the cache lays over a stored copy. clearKey names another cached entry to
// drop, and QelAppearCacheMgr::kNoKey drops none.
QelCachedAppearHead Cached(uint32_t key, uint32_t clearKey, uint8_t subId = 51) {
    QelCachedAppearHead h;
    h.category = 52;
    h.subId = subId;
    h.netKey = key;
    h.direction = 100;
    h.clearKey = clearKey;
    return h;
}

// Builds a game that owns the local player "Hero" under kMyKey and loads the base game data. The
// zone has no world, so appears only fill its maps.
class ZoneAppear : public ::testing::Test {
protected:
    ZoneAppear() {
        me = static_cast<TestMyCharacter*>(game.SetMyCharacter(std::make_unique<TestMyCharacter>(kMyKey)));
        me->UpdateDisplayName(u"Hero");
        Load(BaseData());
    }
    // The address-space override is process-wide. Clearing it keeps a low value set by one test
    // from reaching the next.
    ~ZoneAppear() override { plat::SetWorkingSetOverride(std::nullopt); }

    // Three NPC rows in kMonsterTable: the goblin at level 7, the bare one and the hidden one.
    // Each links a resource row of its own key. Only the goblin's resource row links a mesh row
    // that names a model, which makes kBare the NPC without meshes. The kForm placement puts the
    // goblin in zone 1.
    static skillfix::GameData BaseData() {
        skillfix::GameData data;
        questfix::Npc(data, kGoblin, "goblin", 2, 7, kMonsterTable);
        questfix::Npc(data, kBare, "bare", 2, 3, kMonsterTable);
        questfix::Npc(data, kHidden, "hidden", 2, 1, kMonsterTable);
        for (uint16_t key : {kGoblin, kBare, kHidden}) {
            data.Row(SfNpcResRow::kTable, key);
            data.Link(kMonsterTable, key, uint8_t(SfNpcRow::kResourceLink), key);
        }
        std::vector<uint8_t>& mesh = data.Row(SfNpcMeshRow::kTable, kGoblin);
        // Copies the 10 characters of the file name into the row's model field.
        std::memcpy(mesh.data() + SfNpcMeshRow::kModel, "goblin.mmf", 10);
        data.Link(SfNpcResRow::kTable, kGoblin, uint8_t(SfNpcResRow::kMeshLink), kGoblin);
        questfix::Placement(data, kForm, "", 1, 2, 3, 1, kGoblin);
        return data;
    }
    // The old store is destroyed before the new image loads, so two stores never exist at the same
    // time.
    void Load(const skillfix::GameData& data) {
        store.reset();
        store.reset(SfBaseCtrl::LoadImage(data.Image(), SfBDLoadOptions{}));
    }

    // Writes the record with the zone tool's writer and reads it back, so each appear also covers
    // the wire format. Returns null when no player is under the key afterwards, for example after
    // the low-memory refusal.
    QelPlayerCharacter* AppearPlayer(const QelPlayerAppearRecord& r) {
        const std::string bytes = zoneplan::PlayerAppearBytes(r);
        QelPlayerAppearRecord read;
        EXPECT_TRUE(read.Read(Bytes(bytes)));
        zone.ReceiveAppearPlayer(read, 0.0f);
        return dynamic_cast<QelPlayerCharacter*>(zone.FindPlayer(r.netKey));
    }
    // The NPC path takes the raw bytes, so the zone's own reader and its length check run here.
    QelNonPlayerCharacter* AppearNpc(const QelNpcAppearRecord& r) {
        EXPECT_TRUE(zone.ReceiveAppearNonPlayer(Bytes(zoneplan::NpcAppearBytes(r))));
        return dynamic_cast<QelNonPlayerCharacter*>(zone.FindNonPlayer(r.netKey));
    }
    // Leaves this much address space to the process (MiB).
    static void LeaveAddressSpace(uint64_t mib) {
        // 4 GiB is shifted to 4096 MiB and back to bytes, and the requested MiB are taken off. For
        // 299, the process seems to use 4096 - 299 = 3797 MiB, leaving 299.
        plat::SetWorkingSetOverride(((uint64_t(4) << 30) >> 20 << 20) - (mib << 20));
    }
    // Counts the occurrences of the text in everything captured so far. Each search restarts one
    // character past the last hit, so overlapping hits are counted too.
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log.Lines().find(text); at != std::string::npos; at = log.Lines().find(text, at + 1)) ++n;
        return n;
    }

    // Members are destroyed in reverse order: the zone first, then the store, then the game. The
    // log capture stays active until all of them are gone.
    LogCapture log;
    QelGame game;
    TestMyCharacter* me = nullptr;
    struct StoreDeleter {
        void operator()(SfBaseCtrl* s) const { delete s; }
    };
    std::unique_ptr<SfBaseCtrl, StoreDeleter> store;
    QelGameZone zone;
};

TEST_F(ZoneAppear, APlayerComesIntoViewWithItsRecord) {
    QelPlayerAppearRecord r = Player(77, u"Ari");
    // partItem lands in kAppearPartSlots[0] and partItems[i] in kAppearPartSlots[i + 1]. Each item
    // number sits in the low 16 bits over the same high part, so item 5 becomes 0x061E0005 and
    // item 9 at index 5 becomes 0x061E0009 in slot 6. extraPartItems[5] fills part 25.
    r.partItem = 5;
    r.partItems = {6, 0, 0, 0, 0, 9};
    r.extraPartItems = {0, 0, 0, 0, 0, 11};
    r.titles = {1, 0, 0, 0};
    // value91 is clamped: 30 comes back as 10. value92's 4 is kept as it is.
    r.value91 = 30;
    r.value92 = 4;
    r.secondText = u"Guild";
    r.secondLength = 5;
    // 0x13 comes back as index 3.
    r.nameColorIndex = 0x13;
    QelPlayerCharacter* ari = AppearPlayer(r);
    ASSERT_NE(ari, nullptr);
    EXPECT_EQ(ari->m_strName, u"Ari");
    EXPECT_EQ(ari->m_strNamePadLine1, u"Guild");
    EXPECT_EQ(ari->m_nProto, 0x05010001u);
    EXPECT_EQ(ari->m_nBaseClass, 2);
    EXPECT_EQ(ari->m_nLevel, 12);
    EXPECT_EQ(ari->m_nAppearState, 1);
    EXPECT_EQ(ari->m_nNameColorIndex, 3);
    EXPECT_FLOAT_EQ(ari->m_fActionTime, 0.9f);
    EXPECT_EQ(ari->m_dwPartProto[kAppearPartSlots[0]], 0x061E0005u);
    EXPECT_EQ(ari->m_dwPartProto[kAppearPartSlots[1]], 0x061E0006u);
    EXPECT_EQ(ari->m_dwPartProto[kAppearPartSlots[6]], 0x061E0009u);
    EXPECT_EQ(ari->m_dwPartProto[25], 0x061E000Bu);
    EXPECT_EQ(ari->m_AppearValues.clamped[0], 10) << "clamped to 10";
    EXPECT_EQ(ari->m_AppearValues.clamped[1], 4);
    EXPECT_EQ(ari->m_AppearValues.titleProtos[0], 0u) << "no title row in the game data";
    EXPECT_EQ(zone.GetPlayerCount(), 1u);
}

TEST_F(ZoneAppear, ASecondAppearRefreshesOnlyThreeFields) {
    QelPlayerCharacter* ari = AppearPlayer(Player(77, u"Ari"));
    ASSERT_NE(ari, nullptr);
    // Every field differs from the first appear, so the checks below show which fields a refresh
    // takes: only the transparent mode, the appear state and the action time. Level, name and
    // proto stay from the first appear.
    QelPlayerAppearRecord again = Player(77, u"Other");
    again.flags = 0x08 | 0x10 | 0xE0;
    again.actionTime = 2000;
    again.level = 99;
    again.proto = 0x05010002;
    EXPECT_EQ(AppearPlayer(again), ari) << "nothing is created";
    EXPECT_EQ(ari->m_bTransparentMode, 1);
    EXPECT_EQ(ari->m_nAppearState, 7);
    EXPECT_FLOAT_EQ(ari->m_fActionTime, 2.0f);
    EXPECT_EQ(ari->m_nLevel, 12);
    EXPECT_EQ(ari->m_strName, u"Ari");
    EXPECT_EQ(ari->m_nProto, 0x05010001u);
    // The local player's own key refreshes the local player.
    QelPlayerAppearRecord mine = Player(kMyKey, u"Me");
    mine.flags = 0x10;
    AppearPlayer(mine);
    EXPECT_EQ(me->m_bTransparentMode, 1);
    EXPECT_EQ(zone.GetPlayerCount(), 1u);
}

TEST_F(ZoneAppear, PlayersBeyondTheLimitAppearHidden) {
    const int32_t limit = QelGameZone::s_nShownPlayerLimit;
    // The limit is static and shared by every zone. It is restored before the ASSERTs, so a
    // failing check cannot leave 1 behind for later tests.
    QelGameZone::s_nShownPlayerLimit = 1;
    // No loader runs: the hide at the appear must not wait for one.
    std::vector<QelPlayerCharacter*> players;
    for (uint32_t key : {81u, 82u, 83u, 84u}) players.push_back(AppearPlayer(Player(key, u"P")));
    QelGameZone::s_nShownPlayerLimit = limit;
    for (size_t i = 0; i < players.size(); ++i) {
        ASSERT_NE(players[i], nullptr);
        // With a limit of 1, indices 0 and 1 stay shown and 2 and 3 are marked for removal, which
        // gives a shown count of 2.
        EXPECT_EQ(players[i]->IsRemoveReady(), i >= 2) << "the limit and one more are shown: " << i;
    }
    EXPECT_EQ(zone.GetShownPlayerCount(), 2);
}

TEST_F(ZoneAppear, LittleAddressSpaceLeftRefusesNewPlayers) {
    const std::string line = "!!!!! Low VirtualMem !!!!!! Disable Appear Player ";
    // 299 MiB left refuses a new player and 300 MiB admits one, so the boundary lies between them.
    // The line is logged once for each refusal.
    LeaveAddressSpace(299);
    EXPECT_EQ(AppearPlayer(Player(77, u"Ari")), nullptr);
    EXPECT_EQ(Logged(line), 1u);
    LeaveAddressSpace(300);
    EXPECT_NE(AppearPlayer(Player(77, u"Ari")), nullptr);
    EXPECT_EQ(Logged(line), 1u);
    // A known player is refreshed whatever is left.
    LeaveAddressSpace(10);
    EXPECT_NE(AppearPlayer(Player(77, u"Ari")), nullptr);
    EXPECT_EQ(Logged(line), 1u);
}

// Names take prefixes from the statue rank: ranks 1 and 3 get a message in front, 0 and 4 get
// none. The 0x8002 base class gives the colour 0xff59d6ff and alone turns "$GM_NAME" into its
// defined text. Any name is cut to 39 characters.
TEST_F(ZoneAppear, NamesTakeTheirPrefixesAndLengths) {
    const std::u16string long45(45, u'n');
    struct Case {
        std::u16string name;
        uint16_t baseClass;
        uint8_t statue;
        std::u16string shown;
        uint32_t color;
    };
    const Case cases[] = {
        {u"Ari", 2, 0, u"Ari", 0xFFFFFFFF},
        {u"Ari", 2, 1, game.GetGameMessage(u"IDS_STATUE_RANK1") + u"Ari", 0xFFFFFFFF},
        {u"Ari", 2, 3, game.GetGameMessage(u"IDS_STATUE_RANK3") + u"Ari", 0xFFFFFFFF},
        {u"Ari", 2, 4, u"Ari", 0xFFFFFFFF},
        {u"Ari", 0x8002, 0, u"Ari", 0xff59d6ff},
        {u"$GM_NAME", 0x8002, 0, game.GetDefineText(u"$GM_NAME"), 0xff59d6ff},
        {u"$GM_NAME", 2, 0, u"$GM_NAME", 0xFFFFFFFF},
        {std::u16string(39, u'x'), 2, 0, std::u16string(39, u'x'), 0xFFFFFFFF},
        {long45, 2, 0, std::u16string(39, u'n'), 0xFFFFFFFF},
    };
    uint32_t key = 100;
    for (const Case& c : cases) {
        QelPlayerAppearRecord r = Player(++key, c.name);
        r.baseClass = c.baseClass;
        r.statueRank = c.statue;
        QelPlayerCharacter* p = AppearPlayer(r);
        ASSERT_NE(p, nullptr) << key;
        EXPECT_EQ(p->m_strName, c.shown) << key;
        EXPECT_EQ(p->m_nNameColor, c.color) << key;
        // Every case ends with base class 2, so the high bit of 0x8002 only picks the colour and
        // the name handling.
        EXPECT_EQ(p->m_nBaseClass, 2) << key;
    }
}

TEST_F(ZoneAppear, NpcsComeFromTheirRows) {
    QelNonPlayerCharacter* goblin = AppearNpc(Npc(500, 0x05020000 | kGoblin));
    ASSERT_NE(goblin, nullptr);
    // The proto keeps the table and row from the record: 0x05020000 | 1.
    EXPECT_EQ(goblin->m_nProto, 0x05020001u);
    EXPECT_EQ(goblin->m_nBaseClass, 3);
    EXPECT_EQ(goblin->m_nLevel, 7);
    EXPECT_FALSE(goblin->m_bHidden);
    EXPECT_EQ(Logged("Invalid ResourceData"), 0u);

    // A row without a model: the stand-in model and its line.
    ASSERT_NE(AppearNpc(Npc(501, 0x05020000 | kBare)), nullptr);
    // The NPC still appears, and the line names its row key 2 after a tab.
    EXPECT_EQ(Logged("[QelGameZone::ReceiveAppearNonPlayer] CharIndex 2\tInvalid ResourceData "), 1u);
    // Index 20400 stays hidden.
    QelNonPlayerCharacter* hidden = AppearNpc(Npc(502, 0x05020000 | kHidden));
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(hidden->m_bHidden);

    // A form row names the NPC it places and keeps its own proto.
    QelNpcAppearRecord formed = Npc(503, 0x66000000 | kForm);
    formed.eliteFlags = 1;
    QelNonPlayerCharacter* placed = AppearNpc(formed);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->m_nProto, 0x05020001u);
    EXPECT_EQ(placed->m_dwNpcSetId, 0x66000000u | kForm);
    EXPECT_EQ(placed->m_bElite, 1);
    // The elite flag puts the tag, in brackets, at the very front of the name.
    EXPECT_EQ(placed->m_strName.rfind(u"(" + game.GetGameMessage(u"IDS_ELITE_MONSTER_TAG") + u")", 0), 0u);

    // A transformed NPC takes the name and level of the form row at +21.
    QelNpcAppearRecord transformed = Npc(504, 0x05020000 | kBare);
    transformed.flags |= 0x04;
    transformed.formKey = kForm;
    QelNonPlayerCharacter* shaped = AppearNpc(transformed);
    ASSERT_NE(shaped, nullptr);
    EXPECT_EQ(shaped->m_nLevel, 7);
    // The transformed NPC points at the form row, 0x66000000 | 7, although its record's proto
    // named the bare NPC.
    EXPECT_EQ(shaped->m_dwNpcSetId, 0x66000000u | kForm);

    // A missing form row, a missing NPC row, a duplicate: dropped, each as it says.
    EXPECT_EQ(AppearNpc(Npc(505, 0x66000000 | 99)), nullptr);
    EXPECT_EQ(Logged("GetNonPlayer( ulNetKey ) Exist SetProto"), 1u);
    EXPECT_EQ(AppearNpc(Npc(506, 0x05020000 | 77)), nullptr);
    QelNpcAppearRecord twice = Npc(500, 0x05020000 | kBare);
    // The duplicate keeps the goblin at level 7 and logs the line once. The bare row's level 3 is
    // not taken.
    EXPECT_EQ(AppearNpc(twice), goblin) << "the first one stays";
    EXPECT_EQ(Logged("GetNonPlayer( ulNetKey ) already in NonPlayer List"), 1u);
    EXPECT_EQ(goblin->m_nLevel, 7);
}

// A null placement logs the same line as a missing form row. Preloading the same placement twice
// still lists the goblin's proto once, and no character enters the maps or the queues.
TEST_F(ZoneAppear, AGlobalObjectIsPreloadedOnceAndNeverKept) {
    zone.PreloadGlobalObject(nullptr);
    EXPECT_EQ(Logged("GetNonPlayer( ulNetKey ) Exist SetProto"), 1u);
    const SfBDRow* placement = GetBaseData(0x66000000u | kForm);
    ASSERT_NE(placement, nullptr);
    for (int i = 0; i < 2; ++i) zone.PreloadGlobalObject(placement);
    EXPECT_EQ(zone.GetPreloadProtos(), std::vector<uint32_t>{0x05020000u | kGoblin});
    EXPECT_TRUE(zone.GetNonPlayerKeys().empty());
    EXPECT_EQ(zone.GetFadingCount(), 0u);
    EXPECT_EQ(zone.GetParkedCount(), 0u);
}

TEST_F(ZoneAppear, ArrivingPreloadsTheFlaggedPlacementsOfTheZone) {
    skillfix::GameData data = BaseData();
    // Zone 1: the goblin twice with the flag, the bare NPC without; zone 2: the hidden one
    // with the flag; a placement of a player character with the flag.
    const struct {
        uint16_t key, zone, npc;
        uint8_t preload;
    } placements[] = {{20, 1, kGoblin, 1}, {21, 1, kGoblin, 1}, {22, 1, kBare, 0}, {23, 2, kHidden, 1}, {24, 1, 5, 1}};
    for (const auto& p : placements) {
        questfix::Placement(data, p.key, "", 1, 2, 3, p.zone, p.npc);
        // Each placement's preload flag is kept in the warp row of the same key.
        skillfix::GameData::Put(data.Row(SfWarpRow::kTable, p.key), SfWarpRow::kPreload, p.preload);
    }
    // Row 5 in the player table makes placement 24 name a player character. The preload passes it
    // over with the line checked below.
    data.Row(questfix::kPlayerTable, 5);
    Load(data);
    zone.PreloadNpcEffects(1);
    EXPECT_EQ(zone.GetPreloadProtos(), std::vector<uint32_t>{0x05020000u | kGoblin}) << "each proto once";
    EXPECT_EQ(Logged("[QelGameZone::MoveZone] TABLE_CHAR_PC_DATA == GET_PROTO_TABLE( "
                     "pNpcData->NpcData->GetProtoType() )"),
              1u);
    EXPECT_TRUE(zone.GetNonPlayerKeys().empty());
    zone.PreloadNpcEffects(2);
    EXPECT_EQ(zone.GetPreloadProtos(),
              (std::vector<uint32_t>{0x05020000u | kGoblin, 0x05020000u | kHidden}));
    // Zone 3 has no placements, and the list still holds both protos: preload protos build up over
    // arrivals, while the mfx list in the next test is replaced on each arrival.
    zone.PreloadNpcEffects(3);
    EXPECT_EQ(zone.GetPreloadProtos().size(), 2u);
}

TEST_F(ZoneAppear, ArrivingNotesTheMfxEffectFilesOfTheZonesNpcs) {
    skillfix::GameData data = BaseData();
    // The goblin's resource record links three effect files, the hidden one's one; the
    // goblin stands twice in zone 1, the hidden one in zone 2.
    const struct {
        uint16_t key, npc;
        const char* file;
    } effects[] = {{30, kGoblin, "goblin_aura.mfx"}, {31, kGoblin, "goblin_hit.cfx"}, {32, kGoblin, "GOBLIN_STEP.MFX"},
                   {33, kHidden, "hidden_fog.mfx"}};
    for (const auto& e : effects) {
        std::vector<uint8_t>& row = data.Row(SfNpcEffectRow::kTable, e.key);
        std::memcpy(row.data() + SfNpcEffectRow::kFile, e.file, std::strlen(e.file));
        data.Link(SfNpcResRow::kTable, e.npc, uint8_t(SfNpcResRow::kEffectLink), e.key);
    }
    questfix::Placement(data, 20, "", 1, 2, 3, 1, kGoblin);
    questfix::Placement(data, 21, "", 1, 2, 3, 1, kGoblin);
    questfix::Placement(data, 22, "", 1, 2, 3, 1, kBare);
    questfix::Placement(data, 23, "", 1, 2, 3, 2, kHidden);
    Load(data);
    zone.PreloadNpcEffects(1);
    EXPECT_EQ(zone.GetNpcMfxFiles(), (std::vector<MoString>{u"goblin_aura.mfx", u"GOBLIN_STEP.MFX"}))
        << "each file once, the other kinds passed over";
    EXPECT_TRUE(zone.GetPreloadProtos().empty()) << "noting preloads nothing";
    zone.PreloadNpcEffects(2);
    EXPECT_EQ(zone.GetNpcMfxFiles(), std::vector<MoString>{u"hidden_fog.mfx"}) << "each arrival notes its own zone's";
    zone.PreloadNpcEffects(3);
    EXPECT_TRUE(zone.GetNpcMfxFiles().empty());
}

TEST_F(ZoneAppear, AShortRecordChangesNothing) {
    const std::string player = zoneplan::PlayerAppearBytes(Player(77, u"Ari"));
    QelPlayerAppearRecord record;
    // A player record cut to 102 bytes fails to read. The NPC record cut to 28 bytes is refused
    // with its length named in the log, and no NPC appears.
    EXPECT_FALSE(record.Read(Bytes(player.substr(0, 102))));
    const std::string npc = zoneplan::NpcAppearBytes(Npc(500, 0x05020001));
    EXPECT_FALSE(zone.ReceiveAppearNonPlayer(Bytes(npc.substr(0, 28))));
    EXPECT_EQ(Logged("[QelGameZone::ReceiveAppearNonPlayer] record of 28 bytes too short"), 1u);
    EXPECT_EQ(zone.FindNonPlayer(500), nullptr);
}

TEST_F(ZoneAppear, DisappearSendsTheCharacterThroughTheFadingQueue) {
    AppearPlayer(Player(77, u"Ari"));
    auto pet = std::make_unique<TestCharacter>(78);
    pet->kind = QelBaseCharacter::kCharKindSummonPet;
    zone.InsertSummonPet(77, std::move(pet));
    AppearNpc(Npc(500, 0x05020001));
    zone.m_nTargetKey = 500;

    // The player leaves together with its one pet, so two characters enter the fading queue.
    zone.ReceiveDisappear(77, 2);
    EXPECT_EQ(zone.FindPlayer(77), nullptr);
    EXPECT_EQ(zone.FindSummonPet(78), nullptr) << "the pets go with their owner";
    EXPECT_TRUE(zone.GetPetsOfOwner(77).empty());
    EXPECT_EQ(zone.GetFadingCount(), 2u);

    zone.ReceiveDisappear(500, 1);
    EXPECT_EQ(zone.FindNonPlayer(500), nullptr);
    // The NPC was the zone's target, so the target key returns to -1.
    EXPECT_EQ(zone.m_nTargetKey, -1) << "the focused target is let go";
    EXPECT_EQ(zone.GetFadingCount(), 3u);

    zone.ReceiveDisappear(12345, 0);
    zone.ReceiveDisappear(kMyKey, 0);
    EXPECT_EQ(zone.GetFadingCount(), 3u) << "an unknown key and the local player change nothing";
    EXPECT_EQ(zone.FindPlayer(kMyKey), me);
    // Clearing the NPCs also empties the fading queue.
    zone.ClearNonPlayer();
    EXPECT_EQ(zone.GetFadingCount(), 0u);
}

TEST_F(ZoneAppear, AKeyLivesInOneMapOnly) {
    // One key can hold a player or an NPC, not both. Each new appear sends the character of the
    // other kind into the fading queue first, and FindCharacter then finds the newest one.
    AppearNpc(Npc(600, 0x05020001));
    ASSERT_NE(AppearPlayer(Player(600, u"Ari")), nullptr);
    EXPECT_EQ(zone.FindNonPlayer(600), nullptr) << "the NPC of the key left view first";
    EXPECT_EQ(zone.GetFadingCount(), 1u);
    ASSERT_NE(AppearNpc(Npc(600, 0x05020001)), nullptr);
    EXPECT_EQ(zone.FindPlayer(600), nullptr);
    EXPECT_EQ(zone.GetFadingCount(), 2u);
    EXPECT_EQ(zone.FindCharacter(600), zone.FindNonPlayer(600));
}

TEST(ZoneAppearNodes, ACharacterBackWhileItsFormerSelfFadesGetsANodeOfItsOwn) {
    QelSceneNode root(u"Characters", nullptr);
    auto fading = std::make_unique<TestCharacter>(5);
    // A second child of the same name while the first is in use: the first node is taken out of
    // the scene, and a new node takes the name.
    QelSceneNode* first = QelGameZone::MakeChildNode(&root, u"5");
    fading->InitCharacter(first);
    QelSceneNode* second = QelGameZone::MakeChildNode(&root, u"5");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->GetParent(), nullptr) << "the fading one keeps its node out of the scene";
    EXPECT_EQ(root.FindDirectChild(u"5"), second);
    // The fading one deletes its own node; the newcomer's stays.
    fading.reset();
    EXPECT_EQ(root.FindDirectChild(u"5"), second);
    EXPECT_EQ(root.GetChildCount(), 1u);
}

TEST_F(ZoneAppear, RenamesTheCharacterItNames) {
    QelPlayerCharacter* ari = AppearPlayer(Player(77, u"Ari"));
    AppearNpc(Npc(500, 0x05020001));
    struct Case {
        uint32_t netKey, charKey;
        const char16_t* name;
        QelBaseCharacter* renamed;
    };
    // The net key alone chooses whom to rename. A char key of 0 for another player's net key still
    // renames that player.
    const Case cases[] = {
        {77, 9, u"Bea", ari},
        // Char key 0 for another player renames that player, not the local one.
        {77, 0, u"Cid", ari},
        {500, 0, u"Gob", zone.FindNonPlayer(500)},
        {kMyKey, 5, u"Newme", me},
    };
    for (const Case& c : cases) {
        zone.ReceiveSetName(c.netKey, c.charKey, c.name);
        EXPECT_EQ(c.renamed->m_strName, c.name);
    }
    EXPECT_EQ(me->m_strName, u"Newme");
    // Renaming the local player also updates the zone's static copy of its name.
    EXPECT_EQ(QelGameZone::s_strMyName, u"Newme");
    // An unknown net key renames nobody.
    zone.ReceiveSetName(4444, 0, u"Nobody");
    EXPECT_EQ(me->m_strName, u"Newme");
}

// ---- The appear cache ----

class AppearCache : public ZoneAppear {
protected:
    // A full player appear whose bytes 18 to 23 are taken from a cached head built with the given
    // clear key and sub id 53. Storing it therefore also carries that clear key.
    std::string Full(uint32_t key, const std::u16string& name, uint32_t clearKey = QelAppearCacheMgr::kNoKey) {
        QelPlayerAppearRecord r = Player(key, name);
        std::string bytes = zoneplan::PlayerAppearBytes(r);
        const std::string head = zoneplan::CachedAppearBytes(Cached(key, clearKey, 53));
        bytes.replace(18, 6, head.substr(18, 6));
        return bytes;
    }
    // The base fixture, and so the zone, is fully built before this member is initialised, so the
    // reference is bound to a live zone.
    QelAppearCacheMgr& cache = zone.GetAppearCacheMgr();
};

TEST_F(AppearCache, AFullAppearIsKeptWholeAndReplacesTheCopy) {
    const std::u16string name39(39, u'a');
    QelPlayerAppearRecord r = Player(77, name39);
    r.secondText = std::u16string(39, u'b');
    r.secondLength = 39;
    std::string full = zoneplan::PlayerAppearBytes(r);
    // With a 39-character name and a 39-character second text, the full record is 259 bytes.
    ASSERT_EQ(full.size(), 259u);
    // Overwrites four bytes at offset 20. Store must still keep the copy byte for byte and make
    // the player appear with both texts.
    std::memcpy(full.data() + 20, "\xFF\xFF\xFF\xFF", 4);
    EXPECT_TRUE(cache.Store(zone, Bytes(full)));
    ASSERT_NE(cache.Find(77), nullptr);
    EXPECT_EQ(std::string(cache.Find(77)->begin(), cache.Find(77)->end()), full);
    QelBaseCharacter* ari = zone.FindPlayer(77);
    ASSERT_NE(ari, nullptr);
    EXPECT_EQ(ari->m_strName, name39);
    EXPECT_EQ(ari->m_strNamePadLine1, std::u16string(39, u'b'));

    const std::string shorter = Full(77, u"Ari");
    // A second full appear replaces the whole copy and is not laid over the first.
    EXPECT_TRUE(cache.Store(zone, Bytes(shorter)));
    EXPECT_EQ(std::string(cache.Find(77)->begin(), cache.Find(77)->end()), shorter) << "nothing of the first";
}

TEST_F(AppearCache, AShortAppearIsLaidOverTheCopyAndReplayed) {
    cache.Store(zone, Bytes(Full(77, u"Ari")));
    zone.ReceiveDisappear(77, 0);
    const std::string before(cache.Find(77)->begin(), cache.Find(77)->end());
    // The short head replaces bytes 0 to 23 of the copy. Byte 3 takes the head's sub id, 51, and
    // bytes 24 onward stay. The player comes back with the stored name.
    EXPECT_TRUE(cache.Process(zone, Bytes(zoneplan::CachedAppearBytes(Cached(77, QelAppearCacheMgr::kNoKey)))));
    const std::vector<uint8_t>& after = *cache.Find(77);
    EXPECT_EQ(std::string(after.begin() + 24, after.end()), before.substr(24)) << "bytes 24 onward kept";
    EXPECT_EQ(after[3], 51);
    QelBaseCharacter* back = zone.FindPlayer(77);
    ASSERT_NE(back, nullptr) << "replayed";
    EXPECT_EQ(back->m_strName, u"Ari");

    // A longer overlay lengthens the copy.
    const std::string longer = zoneplan::CachedAppearBytes(Cached(77, QelAppearCacheMgr::kNoKey), before.size() + 10);
    EXPECT_TRUE(cache.Process(zone, Bytes(longer)));
    EXPECT_EQ(cache.Find(77)->size(), before.size() + 10);
}

TEST_F(AppearCache, TheOwnKeyIsDroppedAfterItsReplay) {
    cache.Store(zone, Bytes(Full(77, u"Ari")));
    zone.ReceiveDisappear(77, 0);
    // A clear key equal to the head's own key drops that entry once it has been replayed.
    EXPECT_TRUE(cache.Process(zone, Bytes(zoneplan::CachedAppearBytes(Cached(77, 77)))));
    EXPECT_NE(zone.FindPlayer(77), nullptr);
    EXPECT_EQ(cache.Find(77), nullptr);
    // With the entry gone, a head for the same key fails and logs the critical line.
    EXPECT_FALSE(cache.Process(zone, Bytes(zoneplan::CachedAppearBytes(Cached(77, QelAppearCacheMgr::kNoKey, 50)))));
    EXPECT_EQ(Logged("[CRITICAL-ERROR]SPKUZ_CHARACTER_APPEAR_CACHE"), 1u);
    cache.ClearCache(77);
    // Clearing a key that is not held logs an error, while kNoKey logs nothing.
    EXPECT_EQ(Logged("ClearCache ERROR"), 1u);
    cache.ClearCache(QelAppearCacheMgr::kNoKey);
    EXPECT_EQ(Logged("ClearCache ERROR"), 1u);
}

TEST_F(AppearCache, EntriesOutliveZoneMovesAndTheClearKeyDropsAnother) {
    cache.Store(zone, Bytes(Full(77, u"Ari")));
    // Clearing the zone's characters leaves the cache as it is, so a later short head still brings
    // the player back.
    zone.ClearNonPlayer();
    EXPECT_NE(cache.Find(77), nullptr);
    EXPECT_TRUE(cache.Process(zone, Bytes(zoneplan::CachedAppearBytes(Cached(77, QelAppearCacheMgr::kNoKey)))));
    EXPECT_NE(zone.FindPlayer(77), nullptr);
    // Bea's appear carries clear key 77, which drops Ari's entry. Only Bea's remains.
    cache.Store(zone, Bytes(Full(88, u"Bea", 77)));
    EXPECT_EQ(cache.Find(77), nullptr);
    EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(AppearCache, CutFlippedAndOversizedPacketsAreSafe) {
    QelPlayerAppearRecord r = Player(77, std::u16string(39, u'a'));
    r.secondText = std::u16string(39, u'b');
    r.secondLength = 39;
    const std::string full = zoneplan::PlayerAppearBytes(r);
    // Every prefix of a full record, from 0 bytes to the whole: Store accepts from 24 bytes on.
    // Process runs on each prefix too, and the player is cleared before the next.
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::string cut = full.substr(0, n);
        const bool stored = cache.Store(zone, Bytes(cut));
        EXPECT_EQ(stored, n >= 24) << n;
        cache.Process(zone, Bytes(cut));
        zone.ReceiveDisappear(77, 0);
    }
    std::mt19937 random(90);
    for (int round = 0; round < 300; ++round) {
        // One round in three uses a zero-filled buffer of 24 to 4103 bytes, so some rounds go past
        // 4096. The rest use the full record. Each round flips eight random bits, then passes the
        // bytes to the cache and to both readers.
        std::string bytes = round % 3 == 0 ? std::string(24 + random() % 4080, '\0') : full;
        for (int flip = 0; flip < 8; ++flip) bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
        if (random() % 2) cache.Store(zone, Bytes(bytes));
        else cache.Process(zone, Bytes(bytes));
        QelNpcAppearRecord npc;
        npc.Read(Bytes(bytes));
        QelCharInfoRecord info;
        info.Read(Bytes(bytes));
        // However the bytes are bent, the character-info reader never keeps more than 39
        // characters of name.
        EXPECT_LE(info.name.size(), 39u);
        if (round % 50 == 0) zone.ClearNonPlayer();
    }
    EXPECT_FALSE(cache.Store(zone, Bytes(std::string(4097, '\0')))) << "longer than the framing allows";
}

// ---- The preview player ----

QelCharInfoRecord Info(const std::u16string& name) {
    // A preview record: the 0x8002 base class comes back as 2, partItems 3 and 4 fill
    // kAppearPartSlots[0] and [9], and partValues[0] is copied as it stands.
    QelCharInfoRecord r;
    r.proto = 0x05010001;
    r.baseClass = 0x8002;
    r.name = name;
    r.nameLength = uint8_t(name.size());
    r.partItems = {3, 0, 0, 0, 0, 0, 0, 0, 0, 4};
    r.partValues[0] = 0xDEAD;
    return r;
}

// Writes the record with the zone tool's writer, reads it back and hands it to the zone.
QelBaseCharacter* Preview(QelGameZone& zone, const QelCharInfoRecord& r) {
    const std::string bytes = zoneplan::CharInfoBytes(r);
    QelCharInfoRecord read;
    EXPECT_TRUE(read.Read(Bytes(bytes)));
    return zone.CreatePreviewPlayer(read);
}

TEST_F(ZoneAppear, PreviewsReplaceEachOtherUnderKeysOfTheirOwn) {
    QelGameZone::s_nPreviewCounter = 0;
    QelGameZone::s_nLastPreviewKey = 0;
    QelBaseCharacter* first = Preview(zone, Info(std::u16string(45, u'p')));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_strName, std::u16string(39, u'p'));
    EXPECT_EQ(first->m_nBaseClass, 2);
    const uint32_t firstKey = first->m_NetKey;
    // The low 24 bits of a preview key are always the local player's key, and the counter fills
    // the top 8 bits.
    EXPECT_EQ(firstKey & 0x00FFFFFF, kMyKey);
    auto* player = dynamic_cast<QelPlayerCharacter*>(first);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->m_dwPartProto[kAppearPartSlots[0]], 0x061E0003u);
    EXPECT_EQ(player->m_dwPartProto[kAppearPartSlots[9]], 0x061E0004u);
    EXPECT_EQ(player->m_AppearValues.partValues[0], 0xDEADu);
    EXPECT_EQ(Logged("QelGameZone::CreatePreviewPlayer()"), 1u);

    // A new preview takes the next counter value, so the key differs only in its top 8 bits. The
    // former preview leaves view into the fading queue.
    QelBaseCharacter* second = Preview(zone, Info(u"Two"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->m_NetKey >> 24, firstKey >> 24);
    EXPECT_EQ(second->m_NetKey & 0x00FFFFFF, firstKey & 0x00FFFFFF);
    EXPECT_EQ(zone.FindPlayer(firstKey), nullptr);
    EXPECT_EQ(zone.GetFadingCount(), 1u) << "the first fades";
    EXPECT_EQ(QelGameZone::s_nLastPreviewKey, second->m_NetKey);
}

TEST_F(ZoneAppear, APreviewKeyHeldByAPlayerMovesOn) {
    QelGameZone::s_nPreviewCounter = 1;
    QelGameZone::s_nLastPreviewKey = 0;
    // The key the counter would give next, 1 in the top bits, is held by a player in view. The
    // preview skips to 2, and the player keeps its key.
    const uint32_t taken = kMyKey + (1u << 24);
    QelPlayerCharacter* holder = AppearPlayer(Player(taken, u"Holder"));
    ASSERT_NE(holder, nullptr);
    QelBaseCharacter* preview = Preview(zone, Info(u"P"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->m_NetKey, kMyKey + (2u << 24));
    EXPECT_EQ(zone.FindPlayer(taken), holder) << "the player in view keeps its key";
}

TEST_F(ZoneAppear, ThePreviewCounterWrapsAt256) {
    QelGameZone::s_nPreviewCounter = 255;
    QelGameZone::s_nLastPreviewKey = 0;
    // A counter of 255 gives 255 in the top 8 bits.
    QelBaseCharacter* last = Preview(zone, Info(u"P"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_NetKey, kMyKey + (255u << 24));
    // The counter wrapped to 0, whose (empty) bits the key always holds: it moves to 1.
    QelBaseCharacter* next = Preview(zone, Info(u"Q"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_NetKey, kMyKey + (1u << 24));
    // The skipped 0 and the used 1 leave the counter at 2.
    EXPECT_EQ(QelGameZone::s_nPreviewCounter, 2);
}

}  // namespace
