#pragma once
// The game zone: the flow the game object runs while the player is in the world (flow 4).
// It holds every character the client knows in the zone (the local player excepted, which
// the game object owns), its scene's group and marker nodes, the zone moves with their
// loading, and the start of the game. Everything else reaches it through g_pGameZone, which
// is null before the first entry and after the zone is gone.
//
// Ownership of characters: the zone's player, NPC, summon-pet and loot maps and its fading
// and deletion queues own theirs by std::unique_ptr; the pet-owner map holds keys. A lookup
// answers a plain pointer for the current call on the game thread. The loader thread reaches
// characters only through ResolveCharacter, which answers a pin taken under the zone lock; a
// character is destroyed only by DestroyCharacter on the game thread, at once when no pin or
// handle holds it, else parked on the deletion queue until the last one lets go.
//
// The zone's life: made by the flow table (row 4) on the first entry; entered (Initialize:
// the scene's nodes, then the first zone move behind the loading screen), left (Leave:
// characters, markers and resources released) and entered again any number of times; the
// game object deletes it at the end of a game (ClearGame with the logout flag) and the
// destructor leaves first.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <vector>

#include "common/string/MoString.h"
#include "common/thread/QelThreadLock.h"
#include "game/zone/QelCharacterIndex.h"
#include "game/zone/QelCharacterMap.h"
#include "engine/loading/QelZoneObjectLookup.h"
#include "engine/resource/QelRscHandle.h"
#include "engine/resource/QelRscPin.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/character/QelEffectMgr.h"
#include "game/shell/QelGameFlow.h"
#include "game/shell/QelScreenFade.h"
#include "game/zone/QelAppearCache.h"
#include "game/zone/QelAppearRecords.h"
#include "game/zone/QelZonePlan.h"
#include "game/zone/QelZoneTalk.h"
#include "platform/render/D3DXMath.h"

class QelBaseCharacter;
class QelCamera;
class QelGameCamera;
class QelGameZone;
class QelKeyMap;
class QelMyCharacter;
class QelNode;
class QelPlayerCharacter;
class QelPacketView;
class QelQuestEventMgr;
class QelSceneMgr;
class QelSceneNode;
class QelTerrainSceneMgr;
class QelWorld;
class SfBDRow;
namespace plat {
class Thread;
}

// The zone's reactions and services that later parts of the game give: the time-attack zone
// names, the skill-list display, skill use and what the quests reach. Null in the zone until they exist;
// the network client's handlers keep their paths without the zone for each meanwhile.
class QelGameZoneReactions {
public:
    virtual ~QelGameZoneReactions() = default;
    // The name of a time-attack zone as shown; another zone's name unchanged.
    virtual MoString ReplaceTimeAttackZone(const MoString& name, bool timeAttack) = 0;
    virtual void ClearSkillListDisplay() = 0;
    // Skill use: walks the local player to its target to use the skill (request only: no
    // walk); false when nothing was started.
    virtual bool DoTargetAction(uint32_t skillProto, bool requestOnly) = 0;
    // Skill use in ground-target mode: places the zone's ground marker, when it has one, at
    // the ground point under the cursor and brings it up to date.
    virtual void PlaceGroundMarker() = 0;

    // ---- What the quests reach ----
    // Whether the local player can walk to the ground point (x, z).
    virtual bool CanMoveTo(float x, float z) = 0;
    // Starts walking the local player to the ground point, towards the NPC of the proto.
    virtual void SetMoveTarget(uint32_t npcProto, const plat::d3dx::Vector3& ground) = 0;
    // The quest navigation's value; 0 turns the route drawing off.
    virtual void SetQuestNavigation(uint32_t value) = 0;
    // The zone's reaction to a quest's new state (its per-state hint).
    virtual void OnQuestStateHint(uint32_t questKey, uint16_t state) = 0;
    // Shows the placement's NPC as a form NPC in front of the local player and starts the
    // talk scene with it.
    virtual void ShowFormNpc(uint16_t placementKey) = 0;
    // The zone's background-music sound id.
    virtual uint32_t GetBgmSoundId() = 0;
    // The quest talk figure and the NPC talk scene, or null.
    virtual QelQuestTalkFigure* GetQuestTalkFigure() = 0;
    virtual QelNpcTalkScene* GetNpcTalkScene() = 0;
};

// A watcher of the zone's loading and start, with the game object's loading screen; tools
// install one to show what the zone does.
class QelGameZoneMonitor {
public:
    virtual ~QelGameZoneMonitor() = default;
    // The loading screen's target (QelGame::SetLoadProgress) and each of its frames
    // (QelGame::ProgressBarMove).
    virtual void OnLoadProgress(float value, float scale) {}
    virtual void OnProgressBarMove(float percent) {}
    // The full move was called / found no zone row.
    virtual void OnMove(uint32_t proto, const plat::d3dx::Vector3& position, uint16_t channel, bool admin) {}
    virtual void OnMoveFailed(uint32_t proto) {}
    // A fade the zone started (mode, duration).
    virtual void OnFade(int32_t mode, uint32_t durationMs) {}
    // A loading notice the zone ran (1 to 3).
    virtual void OnNotice(int32_t notice) {}
    virtual void OnReady() {}
    virtual void OnLoaded(uint32_t proto) {}
    virtual void OnStarted() {}
    virtual void OnLeave() {}
    virtual void OnDestroyed() {}
};

class QelUINamePadContainer;

class QelGameZone : public QelGameFlow, public QelZoneObjectLookup, public QelThreadLock {
public:
    using Vector2 = plat::d3dx::Vector2;
    using Vector3 = plat::d3dx::Vector3;
    using CharacterMap = QelCharacterMap;

    // The focus request of the latest target selection: the server answers it within the
    // time-out.
    struct FocusRequest {
        uint32_t targetKey = 0;
        uint32_t requestTime = 0;
        uint32_t timeOut = 0;
    };
    // The request handed to the path-finder thread.
    struct PathRequest {
        float start[3] = {-1.0f, -1.0f, -1.0f};
        float end[3] = {-1.0f, -1.0f, -1.0f};
        uint8_t flags[3] = {};
    };
    // The scene's group nodes, in the order enter makes them.
    enum GroupNode : int32_t {
        kPlayerNode,
        kNpcNode,
        kFlyObjNode,
        kSummonPetNode,
        kLootingNode,
        kWorldEffectNode,
        kDummyNode,
        kGroupNodes
    };
    static const char16_t* const kGroupNodeNames[kGroupNodes];
    static constexpr uint32_t kFocusTimeOutMs = 2000;
    static constexpr uint32_t kLoadingPulseMs = 16;
    // The terrain's view patch count while a zone loads.
    static constexpr uint32_t kLoadingViewPatchCount = 5;
    // A zone-map mark whose cells are zone-map points.
    static constexpr uint32_t kZoneMapPointFlag = 0x10000000;

    QelGameZone();
    ~QelGameZone() override;
    // Row 4 of the flow table: a new zone; and the game object's message hook while the
    // zone is the current flow (false without a zone).
    static QelGameFlow* Create();
    static bool MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

    // ---- The flow's slots ----
    void FurtherOperation() override { ApplyViewRange(); }
    bool Enter() override { return Initialize(); }
    // Any number of times; a zone that is not entered skips every step that needs the
    // world, the scene and the game's interface.
    void Leave() override;
    // The quest arrow and the zone's input come with their parts of the zone; until then the
    // zone does nothing there and consumes no message. The per-frame slot is the tick below.
    void RenderStep() override {}
    bool OnWindowMessage(plat::HWND, uint32_t, plat::WPARAM, plat::LPARAM) override { return false; }
    void OnLoadingNotice1() override { UpdateEnvEffectRange(); }
    void OnLoadingNotice2() override { ResetScreenFade(); }
    void OnLoadingNotice3() override { ResetMyCharacterPosition(); }

    // ---- Lookups: a pointer for the current call on the game thread, or null ----
    // Virtual so that tools and tests can stand in for the zone's characters.
    // The local player when its key matches (the map untouched), else the player map.
    virtual QelBaseCharacter* FindPlayer(uint32_t key);
    virtual QelBaseCharacter* FindNonPlayer(uint32_t key);
    virtual QelBaseCharacter* FindSummonPet(uint32_t key);
    QelBaseCharacter* FindLootObject(uint32_t key);
    // Player, NPC, summon pet: an NPC wins over a pet of the same key.
    virtual QelBaseCharacter* FindCharacter(uint32_t key);
    // The character's resource part, held for the caller, or an empty handle; taken under
    // the zone lock, safe from any thread.
    QelRscPin ResolveCharacter(uint32_t key) override;
    // The player shown under the name (the text after its first "GM_"): the local player,
    // then the players in key order; names of any length.
    QelBaseCharacter* FindPlayerByName(const MoString& name);
    // The world position on the highest surface at the map position (x, y): world z = the
    // zone's depth - y; the zero vector without terrain.
    virtual Vector3 GetGroundPos(float x, float y);

    // ---- The maps: characters enter and leave under the zone lock ----
    // Each takes the character and answers it; a key already there refuses it (destroyed
    // through DestroyCharacter) and answers null.
    QelBaseCharacter* InsertPlayer(std::unique_ptr<QelBaseCharacter> character);
    QelBaseCharacter* InsertNonPlayer(std::unique_ptr<QelBaseCharacter> character);
    QelBaseCharacter* InsertLootObject(std::unique_ptr<QelBaseCharacter> character);
    QelBaseCharacter* InsertSummonPet(uint32_t ownerKey, std::unique_ptr<QelBaseCharacter> character);
    // Takes a character out of its map (and a pet out of the pet-owner map), or null.
    std::unique_ptr<QelBaseCharacter> TakePlayer(uint32_t key);
    std::unique_ptr<QelBaseCharacter> TakeNonPlayer(uint32_t key);
    std::unique_ptr<QelBaseCharacter> TakeLootObject(uint32_t key);
    std::unique_ptr<QelBaseCharacter> TakeSummonPet(uint32_t key);
    // The one deleter, on the game thread: destroys the character at once when no handle
    // holds it, else parks it on the deletion queue.
    void DestroyCharacter(std::unique_ptr<QelBaseCharacter> character);
    // Destroys every parked character that no handle holds any more.
    void DestroyParkedCharacters();
    // Every character but the local player leaves: those still loading and those a handle
    // holds are parked; the maps are emptied. With the loaders detached the parked ones
    // that nothing holds go at once.
    void ClearNonPlayer();
    size_t GetParkedCount();
    size_t GetFadingCount();
    // The players the zone shows (the local player not counted), under the zone lock.
    size_t GetPlayerCount();
    // Pets of an owner, by key.
    std::vector<uint32_t> GetPetsOfOwner(uint32_t ownerKey);

    // ---- Life (enter, leave, notices, fade) ----
    bool Initialize();
    // Only with the world: background loading back on, the view patch count and the
    // terrain's far distance from the patch-size option, the loading target 95.
    void ApplyViewRange();
    void UpdateEnvEffectRange();
    void ResetScreenFade();
    void ResetMyCharacterPosition();
    // The end of a zone's fade-out: the first start of each move, then the fade in.
    void FadeFinished();
    void FirstZoneReady();

    // ---- Zone moves ----
    // Replaces the zone shown. False, changing nothing, when the proto has no zone row.
    virtual bool MoveZone(uint32_t zoneProto, const Vector3& position, uint16_t channel, bool admin);
    // The character information ended while the zone is current: the same zone again at the
    // local player's position, then the admin level stored in it.
    virtual void MoveZone(uint8_t adminLevel);
    void _MoveZoneClearOldZone();
    void StartLoading(uint32_t proto);
    void MountZoneData(uint32_t proto);
    void UnmountZoneData();
    void ShowLoadingOff();
    // The terrain's loading callback with its progress: the loading screen at most every
    // 16 ms of the tick count.
    void LoadingPulse(float percent);
    // The same as the plain function the terrain calls: the current zone's.
    static void TerrainProgress(float percent);
    // The zone-map marks of the zone row: the terrain's mask-kind rows of their indexes
    // (after ResetMaskKinds), with their count.
    void LoadZoneMapData(uint32_t proto);
    // Every cell of a patch with masks whose mask kind is a mark with the zone-map flag: the
    // mark's value with the cell centre's world (x, z).
    void CollectZoneMapPoints();
    const std::multimap<uint32_t, Vector2>& GetZoneMapPoints() const { return m_ZoneMapPoints; }
    const std::vector<QelZoneMark>& GetZoneMapMarks() const { return m_ZoneMapMarks; }

    // ---- Start of the game ----
    void InitMyCharacter();
    // The server accepted the start: the zone goes into play.
    virtual void ReceiveStartGame();
    // The flag a terrain cell's attribute record gives for the cell under the local player:
    // the record's index is the cell's and its bit 0x200 is set.
    static bool CellAttributeFlag(uint32_t recordIndex, uint32_t attribute, uint32_t cellIndex);
    // Stores the cell attribute flag when it changes (true then).
    bool ApplyCellAttribute(bool flag);
    // The cell attribute of a mask kind: its terrain mask-kind row as the record.
    void UpdateCellAttribute(uint32_t cellIndex);
    // The sight range a character row chooses: its sight value indexes the ten ranges of its
    // sight record (0 without one); -1, logged, for a value of 10 or more.
    static int32_t ChooseSightRange(const SfBDRow& row);

    // ---- The path-finder thread (started by the zone's input) ----
    void SetPathThread(std::unique_ptr<plat::Thread> thread);
    bool HasPathThread() const { return m_pPathThread != nullptr; }
    // Waits for the thread without time limit and forgets it (also after a failed wait).
    void JoinPathThread();

    // ---- What the zone keeps ----
    // The local player, read from the game object each time (never kept); null without.
    static QelMyCharacter* MyCharacter();
    QelWorld* GetWorld() const { return m_pWorld; }
    QelSceneMgr* GetSceneMgr() const { return m_pSceneMgr; }
    QelSceneNode* GetGroupNode(GroupNode node) const { return m_pGroupNodes[node]; }
    QelSceneNode* GetPickPointNode() const { return m_pPickPointNode; }
    QelSceneNode* GetTargetPointNode() const { return m_pTargetPointNode; }
    QelSceneNode* GetTargetPointUnderNode() const { return m_pTargetPointUnderNode; }
    QelSceneNode* GetTerrainTargetNode() const { return m_pTerrainTargetNode; }
    QelSceneNode* GetQuestArrowNode() const { return m_pQuestArrowNode; }
    QelKeyMap* GetKeyMap() const { return m_pKeyMap; }
    QelScreenFadeListener* GetFadeListener() const { return m_pFadeListener.get(); }
    bool IsEntered() const { return m_bEntered != 0; }
    bool IsMyCharacterBound() const { return m_bMyCharacterBound != 0; }
    uint32_t GetCurrentZoneProto() const { return m_nCurZoneProto; }
    uint32_t GetMountedZoneProto() const { return m_nMountedZoneProto; }
    const MoString& GetMountedTreeArchive() const { return m_strTreeArchive; }
    // The world's terrain scene manager while the zone is entered.
    QelTerrainSceneMgr* GetTerrain() const;
    const std::vector<uint32_t>& GetPreloadProtos() const { return m_PreloadProtos; }

    // The process-wide values beside the zone.
    static uint32_t s_nCurZoneProto;
    static uint32_t s_nPrevZoneProto;
    static int32_t s_nShownPlayerLimit;
    // "Zone%04d\\" of the current zone.
    static MoString s_strZoneFolder;
    // The local player's name, copied at every start of the game.
    static MoString s_strMyName;
    // The world text overlays' container (name pads, balloons, battle messages), or null.
    static QelUINamePadContainer* NamePads();
    static void SetMonitor(QelGameZoneMonitor* monitor);
    static QelGameZoneMonitor* GetMonitor();

    // ---- Reactions to the zone server's world messages (QelGameZoneReactions.cpp) ----
    // Each finds its character by FindCharacter's rule (the local player, the players, the
    // NPCs, then the summon pets) and does nothing for a key found nowhere.
    // Angles travel as an i16 in these units of a radian.
    static constexpr float kAngleUnit = 0.00017508844f;
    // The day cycle's period the game clock sets.
    static constexpr uint32_t kGameClockPeriodMs = 3600000;
    // A map position (three u16 of a packet) on the ground: x and z kept, the height the
    // terrain's. False, with the map position as it came, where the terrain gives none.
    virtual bool GroundPosition(const Vector3& mapPosition, Vector3* ground);
    // The start's clock pair: with the light manager's day cycle, a non-zero `clock` becomes
    // its clock and the server time is kept with its arrival; without it nothing is kept.
    virtual void ReceiveGameClock(uint32_t clock, uint32_t serverTime);
    // The local player's network key.
    virtual void ReceiveMyCharacterKey(uint32_t key);
    // Category 200: the character's own zone message (not for the local player nor a dead
    // character). False, logged, for a packet too short to read.
    virtual bool ReceiveZonePacket(const QelPacketView& packet);
    void ReceiveServerTime(uint32_t serverTime);
    void ReceiveCharacterNudge(uint32_t key, int16_t dx, int16_t dz);
    void ReceiveCharacterStop(uint32_t key);
    // Every player and NPC re-grounded, then the blink (kind 0) or push-back (kind 1).
    void ReceiveCharacterBlink(uint32_t key, const Vector3& mapPosition, uint8_t kind);
    void ReceiveCharacterActionTime(uint32_t key, uint32_t milliseconds);
    void ReceiveMyWalkCorrection(uint32_t key, const Vector3& mapPosition);
    // State 0 in battle, 1 out of battle; any other changes nothing.
    void ReceiveBattleState(uint32_t key, uint8_t state);
    void CloseZoneDialog();
    void ReceiveCharacterForceDead(uint32_t key, uint32_t value);
    // The value dispatch of 52/61 and 52/62 by kind.
    void ReceiveCharValue(uint32_t key, uint8_t kind, uint32_t value);
    void ReceiveCharValuePair(uint32_t key, uint8_t kind, uint32_t first, uint32_t second);
    void ReceiveMoveChannelFail();
    void ReceiveChannelClear(uint8_t value);
    void ReceiveCharacterAngle(uint32_t key, uint32_t value, int16_t angle);
    void ReceiveMyServerFlag(uint8_t value);
    void ReceiveWarpModeEnd(uint32_t value);
    void ReceivePartyMemberPosition(uint32_t key, const Vector3& mapPosition);
    void ReceiveMarker(uint32_t key, uint32_t markId, const Vector3& mapPosition, uint8_t kind);
    void ReceivePlayerValuePair(uint32_t key, uint32_t first, uint32_t second);
    void ReceiveNamePadText(uint32_t key, const MoString& text);
    void ReceiveNameColor(uint32_t key, uint8_t index);
    void ReceivePrivateShopTitle(uint32_t key, uint8_t flag, const MoString& text);
    void ReceiveRvREventStart();
    void ReceivePlayerCommandResult(uint32_t key, uint16_t value);
    void RefreshAllNamePads();
    // The ring of the focused target: raid, party or friendly (kTargetRing*), or -1.
    void RefreshTargetMarker();
    static constexpr int32_t kTargetRingFriendly = 0;
    static constexpr int32_t kTargetRingParty = 1;
    static constexpr int32_t kTargetRingRaid = 2;
    // Reads a packet of the zone's reactions with its one bounded reader and calls the
    // reaction. False, logged and changing nothing, for a packet no reaction takes or one
    // shorter than its least length.
    bool ReceiveWorldPacket(const QelPacketView& packet);

    // ---- The local player's statistics (QelMyCharacterStats.cpp) ----
    // Unless a comment says otherwise, each acts only when the key is the local player's.
    virtual void ReceiveMyConstitution(uint32_t base, uint32_t bonus, uint32_t key);
    virtual void ReceiveMyDexterity(uint32_t base, uint32_t bonus, uint32_t key);
    virtual void ReceiveMyIntelligence(uint32_t base, uint32_t bonus, uint32_t key);
    virtual void ReceiveMyPower(uint32_t base, uint32_t bonus, uint32_t key);
    virtual void ReceiveMyWisdom(uint32_t base, uint32_t bonus, uint32_t key);
    virtual void ReceiveMyMaxExp(uint32_t value, uint32_t key);
    virtual void ReceiveMyExp(uint32_t exp, uint32_t bonus, uint32_t key);
    virtual void ReceiveMySkillPoint(uint32_t value, uint32_t key);
    virtual void ReceiveMyStatPoint(uint32_t value, uint32_t key);
    virtual void SetMySkillPointQuiet(uint32_t value, uint32_t key);
    virtual void ReceiveMyValue204(uint32_t value, uint32_t key);
    // The fifteen stat lines, in their declared order (52/148 to 52/162).
    virtual void ReceiveMyPhysicalAttack(uint32_t value, uint32_t key);
    virtual void ReceiveMyMagicAttack(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalDamageAmp(uint32_t value, uint32_t key);
    virtual void ReceiveMyMagicDamageAmp(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalDefence(uint32_t value, uint32_t key);
    virtual void ReceiveMyMagicDefence(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalAvoid(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalHit(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalCriticalHit(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalCriticalAvoid(uint32_t value, uint32_t key);
    virtual void ReceiveMyPhysicalCriticalDamage(uint32_t value, uint32_t key);
    virtual void ReceiveMyMagicCriticalHit(uint32_t value, uint32_t key);
    virtual void ReceiveMyMagicCriticalAvoid(uint32_t value, uint32_t key);
    virtual void ReceiveMyHeal(uint32_t value, uint32_t key);
    virtual void ReceiveMyShieldBlock(uint32_t value, uint32_t key);
    // Attributes 0 to 3: fire, ice, lightning and poison resistance (stat lines 22 to 25).
    virtual void CharAttributeResist(uint32_t value, uint8_t attribute, uint32_t key);
    virtual void ReceiveMySpeedRatio(uint32_t value, uint32_t key);
    // Any player.
    virtual void ReceiveKillPointClass(uint32_t value, uint32_t key);
    virtual void ReceiveMyNextClass(uint32_t value, uint32_t key);
    // Any character.
    virtual void ReceiveAngerPercent(uint32_t value, uint32_t key);
    virtual void ReceiveMyKillCount(uint32_t today, uint32_t cumulative, uint32_t key);
    virtual void ReceiveMyKillPointTotals(uint32_t today, uint32_t cumulative, uint32_t key);
    virtual void ReceiveMyKillPoint(uint32_t usable, uint32_t added, uint32_t key);
    // The points of a kill-point gain: a positive extra grouped, else "%d"; the added points
    // by "IDS_ADD_DP".
    static MoString KillPointText(int32_t extra, uint32_t added);
    // Any character: the party's gauge, the local player's or the character's, the name pad.
    virtual void ReceiveCharacterHP(uint32_t current, uint32_t maximum, uint32_t own, uint32_t key);
    virtual void ReceiveCharacterMP(uint32_t current, uint32_t maximum, uint32_t own, uint32_t key);
    // Only while the game has started; nothing for an amount not positive.
    virtual void ReceiveExpReward(int32_t amount, uint32_t value, uint8_t reason, uint32_t proto);
    virtual void ReceiveMyExtraStat(uint32_t value, uint32_t key);
    virtual void ReceiveMoney(uint32_t place, uint32_t amount, uint32_t key, uint8_t kind);
    virtual void ReceiveMyQuadValues(uint32_t first, uint32_t second, uint32_t key);
    virtual void ReceiveCharacterHPDisplay(uint32_t current, uint32_t maximum, uint32_t key);
    virtual void ReceiveCharacterSPDisplay(uint32_t current, uint32_t maximum, uint32_t key);
    // 52/61 kinds 212 and 213: the usable kill points without a chat line, and the mileage.
    void ReceiveMyUsableKillPoint(uint32_t value, uint32_t key);
    void ReceiveMyMileage(uint32_t value, uint32_t key);

    // What the reactions keep: the clock pair of the start (the server time and its arrival
    // on the tick count), the server time of 52/2 with its arrival on both clocks, the
    // markers by key (kind, shown), the warp mode, the RvR event flag, the battle-time
    // records, the ring of the focused target and 52/61 kind 214's game value.
    struct ReceivedTime {
        uint32_t value = 0;
        uint32_t arrival = 0;
    };
    ReceivedTime m_GameClock;
    ReceivedTime m_ServerTime;
    ReceivedTime m_ServerTimeTick;
    struct MarkerValue {
        uint8_t kind = 0;
        uint8_t shown = 0;
    };
    std::map<uint32_t, MarkerValue> m_MarkerMap;
    uint8_t m_bWarpMode = 0;
    uint8_t m_bRvREvent = 0;
    // Set by a nudge; the next walk request clears it again.
    uint8_t m_bWalkRequest = 0;
    // The key of the character the local player controls instead of itself (0: none).
    uint32_t m_nControlledKey = 0;
    int32_t m_nTargetRing = -1;
    // The number of the zone shown (the zone ids of the server's messages).
    uint16_t m_nZoneNumber = 0;
    static uint32_t s_nGameValue214;

    // The zone's later parts; null until they exist.
    QelGameZoneReactions* m_pReactions = nullptr;
    // The quest talk events: made with the zone (and at each entry after a leave), gone
    // when it leaves.
    QelQuestEventMgr* GetQuestEventMgr() const { return m_pQuestEventMgr.get(); }
    // The character definitions of the models shown: made when the zone is entered, emptied
    // and gone when it is left.
    QelCharacterOptionList* GetCharacterOptionList() const { return m_pCharacterOptionList.get(); }

    FocusRequest m_FocusRequest;
    // When the last game-ready request went out (milliseconds of the platform clock).
    uint32_t m_ReadyTime = 0;
    // Set while the zone server forwards the client to another zone server.
    uint8_t m_bServerChange = 0;
    // The zone server allowed the start.
    uint8_t m_bStartPermission = 0;
    // While set the game shows the special pointer (cursor kind 9).
    uint8_t m_bSpecialPointer = 0;

    // ---- Skill use ----
    // Stores the ground-target radius and scales the terrain-target marker (its two ground
    // effects) by radius x 0.08.
    void SetGroundTargetRadius(float radius);
    // Set by the auto-run toggle; a skill use clears it.
    uint8_t m_bAutoRun = 0;
    // Ground-target mode: the skill waiting for a point, the radius, the mode and its two
    // flags (bits 31 and 21 of the skill's target flags).
    uint32_t m_PendingGroundSkill = 0;
    float m_fGroundTargetRadius = 0.0f;
    uint8_t m_bGroundMode = 0;
    uint8_t m_GroundFlag31 = 0;
    uint8_t m_GroundFlag21 = 0;
    // When the last skill request went out (milliseconds of the platform clock).
    uint32_t m_LastSkillRequestTime = 0;
    // The skill cool-time reduction rate (hundredths of a percent) the zone server gives.
    uint32_t m_SkillCoolReduceRate = 0;

    uint8_t m_bGameStarted = 0;
    uint32_t m_nStartTime = 0;
    uint8_t m_bFirstStart = 1;
    uint8_t m_bFirstUpdate = 0;
    uint8_t m_bCellAttribute = 0;
    uint8_t m_bZoneLoaded = 0;
    // The zone that finished loading last (0 before the first): with the loaded flag it
    // tells the interface that a zone stands, so windows play their sounds.
    uint32_t m_nZoneId = 0;
    uint8_t m_bIndoor = 0;
    uint8_t m_bRaidZone = 0;
    uint8_t m_bSpecialZone = 0;
    uint8_t m_bAdminMove = 0;
    uint8_t m_bSunSet = 0;
    // The local player's sight range as its proto row chose it (-1: none).
    int32_t m_nSightRange = -1;
    uint16_t m_nMoveArgument = 0;
    int32_t m_nZoneMoveFinishedTime = -1;
    int32_t m_nTargetKey = -1;
    int32_t m_nLastFocusEndKey = -1;
    int32_t m_nSecondKey = -1;
    float m_fMouseSensitivity = 13.0f;
    float m_fCameraDistance = 0.0f;
    int32_t m_MouseDrag[4] = {};
    uint8_t m_bPaused = 0;
    uint8_t m_LoadTokens[3] = {1, 1, 1};
    // What the characters' per-frame update reads of the zone; the start values live here
    // alone: whether characters take the terrain's shade, whether dead NPCs fade out, the
    // knock-back flight's brake base and brake start factor, the keys of hostile players
    // (filled by the focus reactions), the no-mixing flag and the local player's facing.
    uint8_t m_bCharacterShade = 1;
    uint8_t m_bCorpseFade = 1;
    float m_fKnockBrakeBase = 0.0002f;
    float m_fKnockBrakeStart = 1.0f;
    std::set<uint32_t> m_HostileKeys;
    uint8_t m_bNoMixing = 0;
    Vector2 m_MyFacing{0.0f, -1.0f};
    uint8_t m_InputFlags[3] = {};
    uint8_t m_bFreeCamera = 0;
    uint8_t m_nCameraMode = 0;
    uint8_t m_OptionBytes[7] = {1, 1, 1, 1, 0, 0, 0};
    uint8_t m_bDummyNode = 1;
    uint32_t m_nLimitValue = 268435454;
    float m_TuningValues[3] = {0.0015f, 30.0f, 35.0f};
    std::set<uint32_t> m_SelectionSet;
    std::set<uint32_t> m_SelectedTargetList;
    // Status serial -> the net key of the character that carries it.
    std::map<uint32_t, uint32_t> m_StatusMap;
    // The zone-map points: the mark's value -> a cell centre (x, z).
    std::multimap<uint32_t, Vector2> m_ZoneMapPoints;
    // Written by the path-finder thread (interlocked), taken over by the tick.
    std::atomic<int32_t> m_nPathResult{0};

    // ---- Characters entering and leaving view, the appear cache, the preview player ----
    // A player comes into view (a known key refreshes three fields), or not at all while
    // less than 300 MiB of address space is left.
    void ReceiveAppearPlayer(const QelPlayerAppearRecord& record, float direction);
    void ReceiveAppearNonPlayer(const QelNpcAppearRecord& record, float direction);
    // The packets' own entries: the record read by its bounded reader, a short one dropped
    // with a log line (false). The NPC's facing comes from its record.
    bool ReceiveAppearNonPlayer(std::span<const uint8_t> packet);
    // A throw-away NPC of a zone placement, so that its model and effects are loaded.
    void PreloadGlobalObject(const SfBDRow* placement);
    // On arriving in a zone: every placement of the zone that carries the preload flag is
    // preloaded; one that places a player character is logged and passed over. The ".mfx"
    // files among the effect files of the zone's NPCs are noted, each once, in placement order.
    void PreloadNpcEffects(uint16_t zoneNumber);
    const std::vector<MoString>& GetNpcMfxFiles() const { return m_NpcMfxFiles; }
    void ReceiveDisappear(uint32_t key, uint8_t type);
    // A character's new name (52/86): the net key, the char key and the name.
    void ReceiveSetName(uint32_t netKey, uint32_t charKey, const MoString& name);
    // Another player's copy for the preview view, in the player map under a key of its own;
    // the previous preview leaves view.
    QelBaseCharacter* CreatePreviewPlayer(const QelCharInfoRecord& record);
    QelAppearCacheMgr& GetAppearCacheMgr() { return m_AppearCacheMgr; }
    // The keys of the players and NPCs in view and of the characters fading, in key order
    // (the fading ones in queue order).
    std::vector<uint32_t> GetPlayerKeys();
    std::vector<uint32_t> GetNonPlayerKeys();
    std::vector<uint32_t> GetFadingKeys();
    // A new node under the group node, at the origin, unrotated and unscaled; null without
    // one. A node of that name already there (a fading character's) leaves the group first.
    static QelSceneNode* MakeChildNode(QelSceneNode* root, const MoString& name);
    // ---- World effects (QelGameZoneWorldEffect.cpp) ----
    // The appear effect of the NPC row of `npcProto` (appear types 2 and 3) played in the
    // world at the position, turned by the direction about the vertical axis and bound to
    // the character of `npcKey`. Nothing without the row, its effect or the world.
    void AddWorldEffect(uint32_t npcKey, uint32_t npcProto, const Vector3& position, float direction);
    // Each tick: an effect whose character left every map, or whose effects have all ended,
    // goes with its node.
    void UpdateWorldEffects();
    // At zone moves and when the zone is left: every world effect goes, the numbering
    // starts again.
    void ClearWorldEffects();
    size_t GetWorldEffectCount();
    // The nodes of the world effects, in list order.
    std::vector<QelSceneNode*> GetWorldEffectNodes();
    QelEffectMgr* GetWorldEffectMgr(size_t index);
    // The preview's process-wide counter and the key of the last preview.
    static uint8_t s_nPreviewCounter;
    static uint32_t s_nLastPreviewKey;
    // Set while dead monsters and talk NPCs stand as loot objects (corpse mode).
    uint8_t m_bCorpseLoot = 0;

    // ---- The per-frame update (QelGameZoneUpdate.cpp) ----
    // A door that opens or closes once its delay has passed.
    struct DoorTimer {
        uint32_t key = 0;
        uint8_t open = 0;
        uint32_t start = 0;  // tick count
        uint32_t delay = 0;  // ms
    };
    // The quest mark an NPC is to show; dirty until the NPC took it.
    struct QuestMark {
        uint8_t mark = 0;
        uint8_t dirty = 0;
    };
    static constexpr float kKeepAliveSeconds = 20.0f;
    static constexpr uint32_t kLimitPassMs = 200;
    static constexpr uint32_t kLimitHoldMs = 10000;
    static constexpr uint32_t kDeletionsPerTick = 50;
    static constexpr float kLodFarSq = 14000.0f;
    static constexpr float kLodMiddleSq = 3000.0f;
    static constexpr float kShadowCullSq = 8000.0f;
    static constexpr uint32_t kAwayMs = 180000;
    static constexpr uint32_t kRebirthSeconds = 10;

    // The flow's per-frame slot: the zone's tick.
    void Update() override { UpdateFrame(); }
    void UpdateFrame();
    // The four character walks.
    void UpdatePlayer();
    void UpdateNonPlayer();
    void UpdateSummonPet();
    void UpdateLootObject();
    // The removal pipeline: a character that left its map fades (PushFadingQueue, after its
    // Disappear), then waits on the deletion queue until no load runs for it and no zone
    // loads, and is destroyed through the one deleter.
    void PushFadingQueue(std::unique_ptr<QelBaseCharacter> character);
    void PushDeleteQueue(std::unique_ptr<QelBaseCharacter> character);
    void UpdateFadingQueue();
    void UpdateDeleteCharQueue();
    void UpdateDistanceBlending();
    void UpdateDoorTimers();
    void AddDoorTimer(uint32_t key, bool open, uint32_t delayMs);
    size_t GetDoorTimerCount() const { return m_DoorTimers.size(); }
    void UpdateLOD_Shadow();
    // The same from an eye position (the game camera's).
    void UpdateLOD_Shadow(const Vector3& eye);
    // The level on every mesh entity of the node and, under each child's lock, of its
    // children.
    static void SetNodeLod(QelNode* node, int32_t level);
    void UpdateQuestMarks();
    void SetQuestMark(uint32_t npcKey, uint8_t mark);
    const std::map<uint32_t, QuestMark>& GetQuestMarks() const { return m_QuestMarks; }
    void SetSunSet(bool sunSet);
    // The world's list of door nodes with levels of detail, from the dummy NPCs in view.
    void CollectDoorLodNodes();
    void UpdateAwayTimer();
    void UpdateRebirthCountdown();
    // The shown-player limit of the option's level; a negative product counts 0.
    static int32_t ShownPlayerLimit(int32_t level, bool highCapacity);
    // How long a player at the limit's boundary keeps its state: 100 ms for each player
    // over the limit on top of 10000 ms.
    static uint32_t LimitHoldTime(size_t players, int32_t limit);
    int32_t GetShownPlayerCount() const { return m_nShownPlayers; }
    uint32_t GetGameClock() const { return m_nGameClock; }

    // The time of the last player-limit pass (tick count), process-wide as the limit.
    static uint32_t s_nLastLimitPass;
    // Set by the user-information reaction: the move's end shows the interface again.
    uint8_t m_bShowAfterMove = 0;
    float m_fKeepAlive = 0.0f;
    uint32_t m_nGameClock = 0;
    uint32_t m_nGameClockTick = 0;
    uint8_t m_bOneSecond = 1;
    uint32_t m_nOneSecondTime = 0;
    uint8_t m_bSunSetLock = 0;
    // The local player's away-from-keyboard start (0 none), stored by the local player.
    uint32_t m_nAwayStart = 0;
    // The rebirth countdown: its start (0 none), the seconds announced and the wait flag,
    // written by the status reactions.
    uint32_t m_nRebirthStart = 0;
    uint32_t m_nRebirthAnnounced = 0;
    uint8_t m_bRebirthWait = 0;

private:
    class FadeListener;

    // The world, its scene manager and the game camera, from the game object.
    void SetupCamera();
    void CreateSceneNodes();
    void ReleaseSceneNodes();
    // Leave's steps that need the world and the interface.
    void LeaveEnteredZone();
    void ClearMap(CharacterMap& map, const char16_t* nullLine, const char16_t* loadingLine);
    static bool IsStillLoading(QelBaseCharacter& character);
    QelBaseCharacter* Insert(CharacterMap& map, std::unique_ptr<QelBaseCharacter> character);
    std::unique_ptr<QelBaseCharacter> Take(CharacterMap& map, uint32_t key);
    QelBaseCharacter* FindIn(const CharacterMap& map, uint32_t key);
    // The index's kind of one of the maps; kKinds for the loot map, which it leaves out.
    QelCharacterIndex::Kind IndexKindOf(const CharacterMap& map) const;
    // The fade of a move's end, with the zone's listener.
    void StartZoneFade();
    void MountTrees(const QelZonePlan& plan);
    // One frame of the loading screen at the percent (remembered for the mount's pump).
    void PumpLoading(float percent);
    // The new zone's facing at the given position: the local player's turn comes with its
    // class; the game camera turns by the angle between its view and the facing.
    void ApplyFacing(uint16_t zoneNumber, const Vector3& position);
    // The terrain's extent (patch count x patch size); 0 without terrain.
    float TerrainExtent() const;
    void ReleaseAllResources();

    std::unique_ptr<QelQuestEventMgr> m_pQuestEventMgr;
    std::unique_ptr<QelCharacterOptionList> m_pCharacterOptionList;
    QelWorld* m_pWorld = nullptr;
    QelSceneMgr* m_pSceneMgr = nullptr;
    QelGameCamera* m_pCamera = nullptr;
    QelCamera* m_pFirstPersonCamera = nullptr;
    std::deque<std::unique_ptr<QelBaseCharacter>> m_FadingQueue;
    std::deque<std::unique_ptr<QelBaseCharacter>> m_DeletionQueue;
    CharacterMap m_PlayerMap;
    CharacterMap m_NpcMap;
    CharacterMap m_LootMap;
    CharacterMap m_SummonPetMap;
    // The player, NPC and summon-pet maps by key, changed with them under the zone lock.
    QelCharacterIndex m_CharacterIndex;
    std::multimap<uint32_t, uint32_t> m_PetOwnerMap;
    std::vector<uint32_t> m_PreloadProtos;
    std::vector<MoString> m_NpcMfxFiles;
    QelSceneNode* m_pGroupNodes[kGroupNodes] = {};
    QelSceneNode* m_pPickPointNode = nullptr;
    QelSceneNode* m_pTargetPointNode = nullptr;
    QelSceneNode* m_pTargetPointUnderNode = nullptr;
    QelSceneNode* m_pTerrainTargetNode = nullptr;
    QelSceneNode* m_pQuestArrowNode = nullptr;
    std::unique_ptr<QelScreenFadeListener> m_pFadeListener;
    QelKeyMap* m_pKeyMap = nullptr;
    std::unique_ptr<QelKeyMap> m_pOwnKeyMap;
    std::unique_ptr<plat::Thread> m_pPathThread;
    std::unique_ptr<PathRequest> m_pPathRequest;
    uint32_t m_nCurZoneProto = 0;
    uint32_t m_nMountedZoneProto = 0;
    MoString m_strMountedArchive;
    MoString m_strTreeArchive;
    uint8_t m_bTreesMounted = 0;
    uint8_t m_bEntered = 0;
    uint8_t m_bMyCharacterBound = 0;
    float m_fLastPump = 0.0f;
    std::vector<QelZoneMark> m_ZoneMapMarks;
    uint32_t m_nLastPulse = 0;
    uint8_t m_bPulsed = 0;
    // The character whose key the other map holds leaves it first (one key, one character).
    void RemoveFromOtherMap(uint32_t key, bool player);
    // A character taken from its map starts its disappear and goes to the fading queue.
    void StartFading(std::unique_ptr<QelBaseCharacter> character);
    QelAppearCacheMgr m_AppearCacheMgr;
    // An effect of the world: the manager of the effects on its node, the key of the
    // character it belongs to (0xFFFFFFFF: none).
    struct WorldEffect {
        std::unique_ptr<QelEffectMgr> effects;
        QelSceneNode* node = nullptr;
        uint32_t key = 0xFFFFFFFFu;
    };
    // The entry's effects and its node go (the node stays while another entry uses it).
    void DeleteWorldEffect(std::unique_ptr<WorldEffect> entry);
    std::deque<std::unique_ptr<WorldEffect>> m_WorldEffects;
    uint32_t m_nWorldEffectCounter = 0;

    // ---- The per-frame update's own ----
    std::vector<DoorTimer> m_DoorTimers;
    std::map<uint32_t, QuestMark> m_QuestMarks;
    // The limit pass's players with their order, kept between ticks so that the pass
    // allocates nothing. The walk notes what the pass needs while it stands at each player,
    // so that the pass itself touches no player it leaves as it is.
    struct LimitEntry {
        uint8_t member;  // of the local player's party: first
        uint8_t removeReady;  // as the walk read it
        uint8_t ready;  // its model there, or its first load under way
        uint8_t reloading;  // the visible-ready flag of a reload
        float distanceSq;
        uint32_t lastChange;
        // Null for a character of another class, which the pass leaves as it is.
        QelPlayerCharacter* player;
    };
    std::vector<LimitEntry> m_LimitPass;
    int32_t m_nShownPlayers = 0;
};

// The current zone; null outside the game zone.
extern QelGameZone* g_pGameZone;
