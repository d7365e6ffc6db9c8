#pragma once
// A player character: every other player the zone shows, and (through QelMyCharacter) the
// local player. On the character base it adds the body drawn from 33 part slots, the
// player's seven extra states (loot, motion, three jumps, no jump, move stop), and the
// values the player's messages, motions, jumps and riding keep.
//
// Ownership: the player owns its parts and its customization; the mount, the appearance effect and the DP gain
// object come with their own classes and stay null until then (every user tests them).
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/string/MoString.h"
#include "engine/scene/QelOBB.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelCustomize.h"
#include "game/character/QelPlayerPart.h"

class QelAdvent;
class QelFxUserController;
class QelVehicle;
class QelWishDP;

// The text of a narrow game-data text field, kept while the reference lives; an empty
// field gives an empty text.
class NarrowTextRef {
public:
    explicit NarrowTextRef(std::string_view field) : m_Text(field) {}
    const char* CStr() const { return m_Text.c_str(); }

private:
    std::string m_Text;
};

// The player's seven extra state objects, in member order, each with the handlers it is
// bound to (BeginStateX, StateX, EndStateX).
#define QEL_PLAYER_CHARACTER_STATES(X) \
    X(Loot)                            \
    X(Motion)                          \
    X(Jump1)                           \
    X(Jump2)                           \
    X(JumpNone)                        \
    X(Jump3)                           \
    X(MoveStop)

class QelPlayerCharacter : public QelBaseCharacter {
public:
    enum PlayerStateObject : int32_t {
#define QEL_PLAYER_STATE_OBJECT(name) kPlayerState##name,
        QEL_PLAYER_CHARACTER_STATES(QEL_PLAYER_STATE_OBJECT)
#undef QEL_PLAYER_STATE_OBJECT
            kPlayerStateObjects
    };
    static constexpr int32_t kPartSlots = QelPlayerPart::kPartSlots;
    // The slots that have a part object, in the order the constructor makes them.
    static constexpr std::array<uint16_t, 21> kPartCreationOrder = {0, 1, 2,  4,  5,  7,  30, 31, 8,  9, 3,
                                                                   10, 6, 32, 11, 20, 21, 22, 23, 24, 25};
    // The player mode of a mercenary pet.
    static constexpr uint32_t kModeCharPet = 1;
    static constexpr uint32_t kModeTwo = 2;
    // The turn mode a player starts with.
    static constexpr uint8_t kPlayerTurnMode = 2;

    QelPlayerCharacter();
    ~QelPlayerCharacter() override;

    // ---- Operations of the base the player fills ----
    uint8_t GetCharKind() override { return kCharKindPlayer; }
    // The sounds of the proto row are bound by the game sound tables; a player without them
    // plays none.
    void InitSoundData() override {}
    void BuildStateTransitionSets() override;
    bool IsCharPet() override { return m_nPlayerMode == kModeCharPet; }
    bool IsMode2() override { return m_nPlayerMode == kModeTwo; }
    void SetStatueRank(uint8_t rank) override { m_byStatueRank = rank; }
    uint8_t GetStatueRank() override { return m_byStatueRank; }
    void SetDoubleSize(bool on) override { m_bDoubleSize = on ? 1 : 0; }
    bool IsDoubleSize() override { return m_bDoubleSize != 0; }
    // The player loads nothing for itself in the loader's first step.
    void BGLoading(const MoString&) override {}

    // ---- The player's own operations ----
#define QEL_PLAYER_STATE_HANDLERS(name) \
    virtual void BeginState##name() {}  \
    virtual void State##name() {}       \
    virtual void EndState##name() {}
    QEL_PLAYER_CHARACTER_STATES(QEL_PLAYER_STATE_HANDLERS)
#undef QEL_PLAYER_STATE_HANDLERS
    // False for other players; the local player answers true.
    virtual bool IsControlledPlayer() { return false; }
    // The local player's six counters; other players have none.
    virtual uint32_t GetCumulateDP() { return 0; }
    virtual uint32_t GetTodayGetDP() { return 0; }
    virtual uint32_t GetUsableDP() { return 0; }
    virtual uint32_t GetCumulateKillCount() { return 0; }
    virtual uint32_t GetTodayKillCount() { return 0; }
    virtual uint32_t GetNextClassPoint() { return 0; }
    virtual void ClearAreaPassFlag() { m_bAreaPass = 0; }
    virtual void ClearKeyMoveLatch() { m_bKeyMoveLatch = 0; }
    // The six key-move flags: flag 0 forward, 1 left, 2 right, 3 backward, 4 turn left, 5
    // turn right. The readers come in the order left, right, backward, forward, turn left,
    // turn right; the setters in flag order.
    virtual uint8_t IsMoveKeyLeft() { return m_bMoveKey[1]; }
    virtual uint8_t IsMoveKeyRight() { return m_bMoveKey[2]; }
    virtual uint8_t IsMoveKeyBackward() { return m_bMoveKey[3]; }
    virtual uint8_t IsMoveKeyForward() { return m_bMoveKey[0]; }
    virtual uint8_t IsMoveKeyTurnLeft() { return m_bMoveKey[4]; }
    virtual uint8_t IsMoveKeyTurnRight() { return m_bMoveKey[5]; }
    virtual void SetMoveKeyForward(uint8_t on) { m_bMoveKey[0] = on; }
    virtual void SetMoveKeyLeft(uint8_t on) { m_bMoveKey[1] = on; }
    virtual void SetMoveKeyRight(uint8_t on) { m_bMoveKey[2] = on; }
    virtual void SetMoveKeyBackward(uint8_t on) { m_bMoveKey[3] = on; }
    virtual void SetMoveKeyTurnLeft(uint8_t on) { m_bMoveKey[4] = on; }
    virtual void SetMoveKeyTurnRight(uint8_t on) { m_bMoveKey[5] = on; }
    virtual void ClearMoveKeys() { m_bMoveKey.fill(0); }
    virtual void SetTitleId(uint16_t id) { m_wTitleId = id; }
    virtual uint16_t GetTitleId() { return m_wTitleId; }

    // Whether the action layer's current state is the motion state.
    bool IsSocialMotion() const { return IsCurrentState(&m_PlayerStates[kPlayerStateMotion]); }
    // The background requests this player issued, with their flags, under the loading lock.
    void AddPendingLoadRequest(uint32_t requestId, uint32_t flag);
    bool HasPendingLoadRequest(uint32_t requestId);

    QelPlayerPart* GetPart(int32_t slot) const {
        return slot >= 0 && slot < kPartSlots ? m_ppParts[slot].get() : nullptr;
    }
    QelPlayerPartWeapon* GetWeaponPart(int32_t slot) const;
    QelCharState& GetPlayerState(PlayerStateObject object) { return m_PlayerStates[object]; }
    const QelCharState& GetPlayerState(PlayerStateObject object) const { return m_PlayerStates[object]; }
    // The id and handlers of a player state object.
    static uint16_t PlayerStateId(PlayerStateObject object);
    static const QelStateHandlers& PlayerHandlers(PlayerStateObject object);
    // The player's node holds its model; the base's stands for the loading flag's writes.
    uint32_t GetPlayerMode() const { return m_nPlayerMode; }
    void SetPlayerMode(uint32_t mode) { m_nPlayerMode = mode; }
    bool GetAreaPass() const { return m_bAreaPass != 0; }
    void SetAreaPass(bool on) { m_bAreaPass = on ? 1 : 0; }
    uint8_t GetTurnMode() const { return m_byTurnMode; }

    // ---- Members, in declaration order ----
    uint16_t m_wFaceIndex = 0;
    uint16_t m_wHairIndex = 0;
    uint32_t m_dwAppearance = 0;
    // The default part protos of part types 4, 9, 5 and 7.
    std::array<uint32_t, 4> m_dwDefaultPartProto{};
    std::array<std::pair<uint32_t, uint32_t>, 5> m_ValuePairs{};
    // 1 warrior, 2 wizard, 3 ranger, 4 priest; 10 and above the body-scale key itself.
    uint32_t m_nJob = 0;
    uint32_t m_dwStuckTime = 0;
    uint32_t m_dwStuckStart = 0;
    uint32_t m_dwPartShowMask = 0xFFFFFFFF;
    std::array<uint32_t, kPartSlots> m_dwPartProto{};
    uint8_t m_bFollowArrived = 0;
    uint16_t m_wMotionId = 0;
    uint8_t m_bMotionLoop = 0;
    MoString m_strMotionName;
    uint32_t m_nWeaponAttackTime = 0;
    uint8_t m_byAuthority = 0;
    uint32_t m_dwAppearance2 = 0;
    QelVehicle* m_pVehicle = nullptr;
    QelAdvent* m_pAdvent = nullptr;
    uint8_t m_bAdventPending = 0;
    // Made with the player; null only when its allocation failed.
    std::unique_ptr<QelCustomize> m_pCustomize;
    QelWishDP* m_pWishDP = nullptr;
    uint64_t m_nListTime = 0;
    uint8_t m_byDPGrade = 0;
    uint32_t m_nPlayerMode = 0;
    uint8_t m_byStatueRank = 0;
    uint8_t m_bAreaPass = 0;
    QelOBB m_OBB;
    uint8_t m_bWeaponShown = 1;
    uint8_t m_bWeaponSheathed = 0;
    uint16_t m_wWeaponEffectSet = 0xFFFF;
    uint8_t m_bPrivateShop = 0;
    MoString m_strShopTitle;
    uint8_t m_bDoubleSize = 0;
    uint32_t m_dwCastSkillArg = 0;
    QelSceneNode* m_pToeNode = nullptr;
    QelSceneNode* m_pMountToeNode = nullptr;
    uint8_t m_bInAir = 0;
    uint8_t m_bJumpStarted = 0;
    uint32_t m_dwJumpStart = 0;
    uint8_t m_bRising = 0;
    float m_fJumpBaseY = 0.0f;
    float m_fJumpSpeed = 11.0f;
    float m_fJumpGravity = 31.4f;
    float m_fJumpScale = 6.7f;
    float m_fJumpApexTime = 0.0f;
    float m_fJumpMaxHeight = 0.0f;
    // Speed, gravity, scale, apex time and highest height of a jump while riding.
    std::array<float, 5> m_fRideJump{11.0f, 31.4f, 6.7f, 0.0f, 0.0f};
    std::vector<float> m_LandSamples;
    float m_fFacingAngle = 0.0f;
    uint8_t m_bLobbyCharacter = 0;
    uint32_t m_dwSavedWeaponProto = 0;
    uint32_t m_dwFollowAttackRange = 0;
    float m_fFollowRange = 0.0f;
    float m_fFootOffset = 0.0f;
    float m_fMountFootOffset = 0.0f;
    uint32_t m_nRightWeaponAttackTime = 0;
    uint32_t m_nLeftWeaponAttackTime = 0;
    uint8_t m_bMountTiltActive = 0;
    Vector3 m_vTiltTarget{0.0f, 1.0f, 0.0f};
    Vector3 m_vTiltFrom{0.0f, 1.0f, 0.0f};
    Vector3 m_vTiltCurrent{0.0f, 1.0f, 0.0f};
    uint32_t m_dwTiltStart = 0;
    float m_fFallStep = 0.0f;
    float m_fFallOffset = 0.0f;
    float m_fFallBase = 0.0f;
    uint8_t m_bShowHelmet = 1;
    uint8_t m_bCastReserved = 0;
    uint8_t m_bAttackReserved = 0;
    uint8_t m_bAway = 0;
    uint32_t m_dwAFKStartTime = 0;
    MoString m_strAfkMessage;
    uint8_t m_bKeyMoveLatch = 0;
    QelSceneNode* m_pHeadSceneNode = nullptr;
    uint32_t m_nCurHeadEffect = 0;
    uint8_t m_bHeadEffectReady = 0;
    MoString m_strTitleEffect;
    uint16_t m_wTitleId = 0;
    float m_fTurnTarget = 0.0f;
    float m_fTurnDelta = 0.0f;
    float m_fTurnStart = 0.0f;
    uint32_t m_dwTurnStartTime = 0;
    float m_fRemainingMove = 0.0f;
    std::array<uint8_t, 6> m_bMoveKey{};

protected:
    std::array<std::unique_ptr<QelPlayerPart>, kPartSlots> m_ppParts;
    // The background requests this player issued (request id to flag), under the loading
    // lock.
    std::map<uint32_t, uint32_t> m_PendingRequests;
    std::array<QelCharState, kPlayerStateObjects> m_PlayerStates;

private:
    // Makes the part object of a slot; null when the allocation fails.
    static std::unique_ptr<QelPlayerPart> MakePart(QelPlayerCharacter* player, uint16_t slot);
};
