#pragma once
// The local player: the player character the user controls. On the player it keeps what only
// the local player has: experience, points and counters, the camera height, the pending skill
// request, the receive time-out, the penalties the server imposes, the HP and MP refresh of
// the interface, the level, stat lines and death records. The lobby makes it (modes 3 and 4
// for the character that enters the game, 5 for the previews), the game object owns it
// (QelGame::SetMyCharacter) and the zone binds it as its local player. Everything runs on
// the main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "game/character/QelPlayerCharacter.h"

class QelMyParty;
class QelPacketView;
struct QelCharBaseData;

// A penalty in force: the character's key, the reason, the type and the end time in the
// SYSTEMTIME layout (year, month, day of week, day, hour, minute, second, milliseconds).
struct QelPenalty {
    uint32_t key = 0;
    MoString reason;
    uint64_t type = 0;
    std::array<uint16_t, 8> endTime{};
};

class QelMyCharacter : public QelPlayerCharacter {
public:
    // The penalty message: offsets of its fields and the reason buffer's characters.
    static constexpr size_t kPenaltyKeyAt = 4;
    static constexpr size_t kPenaltyTypeAt = 8;
    static constexpr size_t kPenaltyEndAt = 16;
    static constexpr size_t kPenaltyReasonLengthAt = 36;
    static constexpr size_t kPenaltyReasonAt = 38;
    static constexpr size_t kPenaltyReasonUnits = 1024;
    // The status that forbids skills.
    static constexpr uint32_t kSilenceStatus = 5134;
    // The item usability kind of skills.
    static constexpr int32_t kSkillIconKind = 2;

    explicit QelMyCharacter(uint32_t mode = 0);
    ~QelMyCharacter() override;

    // The local player's party, made with the local player.
    QelMyParty* GetMyParty() const { return m_pMyParty.get(); }

    // ---- What the network client and the zone call ----
    // The zone server's base data of the character, applied in the order of its fields
    // (key, account value, proto, class, name, appearance, values, position, base class,
    // kind, counters, HP, MP, stat lines, level, flags).
    virtual void ApplyBaseData(const QelCharBaseData& data);
    // The speed ratio of the move kind: 1.0 walking (step 0), else the run's 2.0.
    virtual void UpdateSpeedRatio(uint8_t step);
    // A penalty for the character (offset 32 clear), and a lifted one (offset 32 set).
    virtual void AddPenalty(const QelPacketView& packet);
    virtual void AddPenaltyWithTarget(const QelPacketView& packet);
    void RemovePenalty(const QelPacketView& packet);
    bool HasPenalty(int32_t type) const;
    // Before a move between zones of one server.
    virtual void PrepareZoneMove() { ResetKeyMove(); }
    // No key drives the player until the keys are read again.
    void ResetKeyMove() { ClearMoveKeys(); }
    // The away state with its message, stored and sent (52/174 away, 52/175 back).
    virtual void RequestAFK(bool on, const MoString& message);

    // ---- What skill use and the skill tooltips read and drive ----
    // True when the skill's record in set 0 has a level above 0 and an aura status (table
    // 0x143e) that the skill row links for that level is in force on the character.
    virtual bool HasSkillAura(uint32_t skillProto);
    // Starts a turn to face (dx, dz) on the ground plane.
    virtual void TurnToDirection(float dx, float dz, int32_t flag);
    // Lets go of a reserved cast or action and stands.
    virtual void StopForCast(int32_t flag);
    // Stores the requested skill, its target key and the request time.
    virtual void SetPendingSkill(uint32_t skillProto, uint32_t targetKey) { SetPendingRequest(skillProto, targetKey); }
    // The proto of the right-hand weapon, 0 without one; the kind byte of its row; whether
    // the left hand holds a shield.
    virtual uint32_t GetRightWeaponProto();
    virtual uint32_t GetRightWeaponKind() { return m_nRightWeaponKind; }
    virtual bool HasShieldInLeftHand() { return m_bShieldInLeftHand != 0; }

    // ---- Overrides of the player ----
    uint32_t GetCumulateDP() override { return m_nCumulateDP; }
    uint32_t GetTodayGetDP() override { return m_nTodayGetDP; }
    uint32_t GetUsableDP() override { return m_nUsableDP; }
    uint32_t GetCumulateKillCount() override { return m_nCumulateKillCount; }
    uint32_t GetTodayKillCount() override { return m_nTodayKillCount; }
    uint32_t GetNextClassPoint() override { return m_nNextClassPoint; }
    bool IsControlledPlayer() override { return true; }
    // Tells the local player from every other character.
    virtual bool IsMyCharacter() { return true; }
    void RegisterNamedEffects() override;
    // Makes the name pad, its talk balloon and battle message on a "NamePad" node at the
    // character's height (under the model node when asked and there is one), or moves the
    // node that exists; then shows it and its HP bar by the display options. Nothing for an
    // empty name.
    virtual void InitNamePad(bool underModel);
    // The name pad shown again by the kind's name option and the selected flag cleared.
    void Deselect() override;
    void LoadCharacterData(bool background) override;
    // Binds the node; InitLocalCharacter answers whether it could (false for a null node).
    void InitCharacter(QelSceneNode* node) override { InitLocalCharacter(node); }
    bool InitLocalCharacter(QelSceneNode* node);
    void ClearCharacter() override;
    void UpdateFrame() override;
    // The local player's state requests (the controller's, with the re-enter flag kept
    // apart from "already current").
    bool RequestState(QelCharState* state, bool immediate, bool check, bool reEnter) override;

    // ---- The local player's own operations ----
    virtual void SetWeaponSwapState(uint16_t state) { m_wWeaponSwapState = state; }
    void SetAngerPercent(uint32_t percent);
    // The zone server started the game for this character.
    void OnMsgStart();
    void OnMsgForceDead(bool forced);
    void OnMsgStatusChange(bool flag);
    // The base's handling, then the HUD's own status list; the silence status 5134
    // refreshes the skill icons.
    void OnBeginStatus(QelStatusData* record, bool refresh) override;
    void OnEndStatus(QelStatusData* record, bool last) override;
    void OnClassChanged(uint16_t classId);
    void SetVisibleFlag(bool visible);
    void RefreshSkillUsability(uint32_t proto, uint32_t mp);
    void SetQuickSlotAura(uint32_t typeKey, bool on);
    void EnableSkillEffect();
    void PreloadEffects();
    void SetPendingRequest(uint32_t kind, uint32_t value);
    void EnableSwapButton();

    // ---- Status values and notices ----
    // Whether the user's actions are blocked: the zone's block or no packet for longer than
    // the wait time (the notice shown once per time-out).
    bool CheckRecvTimeOver();
    void ResetRecvTimeOver();
    void UpdateHP(uint32_t hp, uint32_t maxHp, uint32_t extra);
    void UpdateMP(uint32_t mp, uint32_t maxMp, uint32_t extra);
    void DecreaseHPAndRefresh(uint32_t amount);
    void IncreaseHPAndRefresh(uint32_t amount);
    void DecreaseMPAndRefresh(uint32_t amount);
    void IncreaseMPAndRefresh(uint32_t amount);
    void ReceiveDeath();
    // The item usability of skills with the MP, in modes 0 and 1 only.
    void RefreshSkillIcons(uint32_t mp);

    // ---- Fields, in order ----
    std::unique_ptr<QelMyParty> m_pMyParty;
    uint32_t m_PendingTarget[3] = {};
    // The gender flag, set for the gender that the item rows' gender value 0x1000000 names.
    uint8_t m_bGender = 0;
    // The authority level the zone server gave.
    uint8_t m_AuthorityLevel = 0;
    // Set while a move between zones is under way.
    uint8_t m_bZoneMove = 0;
    // The current stats, base plus added part: con, pow, dex, int, wis.
    static constexpr size_t kStatCount = 5;
    int32_t m_CurStat[kStatCount] = {};
    uint32_t m_uNeedExp = 0, m_uExp = 0;
    uint32_t m_uExpPenalty = 0;
    uint32_t m_uInfoValue1 = 0;
    uint32_t m_uInfoWord = 0, m_nSkillPoint = 0;
    uint32_t m_uInfoValue2 = 0, m_uClassValue = 0;
    uint32_t m_uInfoValue3 = 0;
    uint32_t m_uHPExtra = 0;
    uint32_t m_uMPExtra = 0;
    std::array<uint32_t, 4> m_aCharValues{};
    uint32_t m_nAngerPercent = 0;
    // The six point counters: DP gained today, cumulative DP, usable DP, today's and the
    // cumulative kill count, and the next-class value (from 100,000,000 up the rank is shown
    // as starting over).
    uint32_t m_nTodayGetDP = 0;
    uint32_t m_nCumulateDP = 0;
    uint32_t m_nUsableDP = 0;
    uint32_t m_nTodayKillCount = 0;
    uint32_t m_nCumulateKillCount = 0;
    uint32_t m_nNextClassPoint = 0;
    uint32_t m_uCashPoint = 0;
    Vector3 m_vInfoPos{};
    // The camera's look-at height above the character, and the same from the head bone.
    std::array<float, 2> m_fCameraHeight{};
    uint8_t m_bUsingSkill = 0;
    uint8_t m_bNormalAttack = 0;
    uint8_t m_bTargetFlag = 0;
    uint8_t m_bPendingArrival = 0;
    uint32_t m_uArrivalArg = 0, m_uArrivalKey = 0;
    // Kind, value and time (milliseconds since the game's start) of the last skill request.
    std::array<uint32_t, 3> m_PendingRequest{};
    int32_t m_nCastGauge = 0;
    uint32_t m_nShootValue = 0;
    uint8_t m_bWasHit = 0;
    float m_fMoveSpeedRatio = 0.0f;
    uint8_t m_bTalkScene = 0;
    Vector3 m_vDeferredPos{};
    uint32_t m_DeferredDirKind = 0;
    float m_fDeferredDir = 0.0f;
    uint32_t m_uStatusFlags = 0;
    uint8_t m_bBlockActions = 0;
    uint8_t m_bInfoReceived = 0;
    uint8_t m_bSwapButtonDisabled = 0;
    uint8_t m_bSwapInProgress = 0;
    uint16_t m_wWeaponSet = 0;
    uint8_t m_bStatusBit13 = 1;
    uint8_t m_bStatusBit18 = 0;
    uint8_t m_bRecvTimedOut = 0;
    uint8_t m_bRecvTimeOverNoticed = 0;
    std::vector<QelPenalty> m_Penalties;
    uint8_t m_bTitleFlag = 0;
    MoString m_strTitle;
    Vector3 m_vMoveTarget{};
    // The player the user named as its target (the target-name option): where the zone lets
    // it, a player of that name is not friendly.
    uint8_t m_bTargetName = 0;
    MoString m_strTargetName;

    // What the base data keeps that no other field names.
    uint32_t m_nAccountValue = 0;
    uint8_t m_bClassFlag = 0;
    uint16_t m_nBaseDataValues[2] = {};
    std::array<uint32_t, 4> m_aBaseDataValues{};
    uint8_t m_nKind = 0;
    std::array<uint64_t, 5> m_aCounters{};
    // The copied game-start option, the proto row's value, the forced-death and
    // death-confirmed flags, the death time and the weapon-swap word.
    uint8_t m_bGameStartOption = 0;
    uint32_t m_uProtoRowValue = 0;
    uint8_t m_bForcedDeath = 0;
    uint8_t m_bDeathConfirmed = 0;
    uint32_t m_dwDeathTime = 0;
    uint16_t m_wWeaponSwapState = 0;
    uint32_t m_dwLastAfkReminder = 0;
    uint32_t m_nRightWeaponKind = 0;
    uint8_t m_bShieldInLeftHand = 0;

    // ---- The statistics the zone server sends one at a time ----
    // Stat lines 1 to 25 of the character window, each a base and a total value (index 0
    // unused).
    static constexpr int32_t kStatLines = 25;
    void SetStatBaseValue(int32_t line, uint32_t value);
    void SetStatTotalValue(int32_t line, uint32_t value);
    uint32_t GetStatBaseValue(int32_t line) const;
    uint32_t GetStatTotalValue(int32_t line) const;
    std::array<std::array<uint32_t, 2>, kStatLines + 1> m_StatLines{};
    // Constitution, dexterity, intelligence, power and wisdom as (base, bonus).
    struct PrimaryStat {
        uint32_t base = 0;
        uint32_t bonus = 0;
    };
    std::array<PrimaryStat, 5> m_PrimaryStats{};
    uint32_t m_uBonusExp = 0;
    uint16_t m_nStatPoint = 0;
    uint32_t m_nExtraStat = 0;
    uint32_t m_nExtraStatLimit = 0;
    uint32_t m_nGold = 0;
    uint32_t m_nMileage = 0;
    // The four 16-bit halves of 52/62 kind 202, and 52/61 kinds 204 and 211's values.
    std::array<uint16_t, 4> m_QuadValues{};
    uint32_t m_uValue204 = 0;
    uint32_t m_uValue211 = 0;
    // 52/236: read only by the local player.
    uint8_t m_bServerFlag = 0;

private:
    // Dead at once, with the test, when the state is not current.
    void RequestDead();
};
