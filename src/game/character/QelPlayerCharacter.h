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
#include "engine/scene/QelMeshEntityGroup.h"
#include "engine/scene/QelNodeRef.h"
#include "engine/scene/QelOBB.h"
#include "game/character/QelBaseCharacter.h"
#include "game/character/QelCustomize.h"
#include "game/character/QelPlayerPart.h"

class QelAdvent;
class QelBGPlayerChrLOD;
class QelRscEvent;
class QelZoneObjectLookup;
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
    // Equipment parts are item rows: this proto plus the item index.
    static constexpr uint32_t kItemPartProto = 0x061E0000;

    QelPlayerCharacter();
    ~QelPlayerCharacter() override;
    QelPlayerCharacter* AsPlayerCharacter() override { return this; }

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

    // ---- Loading: placeholder and queue on the game thread, the model on the loader
    // thread while the node is out of the scene, the completion on the game thread ----
    // Binds the character to its node: the node's lock and character mark, its animation
    // controller, the "SoundNode" child.
    void InitCharacter(QelSceneNode* node) override;
    // The placeholder: "DUMMY_MODEL" below the node, drawn blended at alpha 80.
    void InitDummyModel(QelSceneNode* node);
    // Queues the model's build on the character loader (the node cut out of the scene), or,
    // without the loader or with false, builds it at once on the calling thread. Either way
    // the completion waits for the next UpdateFrame.
    void LoadCharacterData(bool background) override;
    // The model's build (loader thread, or the caller's on the synchronous path).
    void PostBGLoading(QelRscEvent* request) override;
    // A part's mesh level loaded for the game thread (loader thread).
    void AdditionalBGLoading(QelRscEvent* request) override;
    // The texture stage of a texture reload request (loader thread).
    void SecondBGLoading(QelRscEvent* request) override { LoadTextures(request); }
    void LoadTextures(QelRscEvent* request);
    // The per-frame completion of the model and of the part loads.
    virtual void UpdateFrame();
    virtual void CompleteLoadCharacter();
    void CompleteAdditionalLoadCharacter() override;
    void RefreshModelColors();
    // The customization's two colours on the marked meshes; its height change (0 without it).
    void ApplyCustomizeColors();
    float CustomizeHeight() const;
    void UseSimpleModelTexture();
    // The one place where the game thread waits for the loader: while a part load runs.
    void SwitchToSimpleModel();
    // Back to the created state for reuse.
    virtual void ClearCharacter();
    // The parts let go of the model's nodes before the model goes.
    void ReleaseCharacter() override;
    void DetachPartSlot(int32_t slot);
    // ---- Which mesh each part slot shows (QelPlayerCharacterParts.cpp) ----
    // The body on a new skeleton: the full-body suit, the face, the costume pieces and the
    // helmet, the hair, the armour pieces, the shield; queued on the character loader when
    // async is set and the loader takes requests.
    void AttachAllParts(bool async);
    // A slot's mesh: its stored proto's, for the slots below 20 the default part's when that
    // is empty; a slot its costume hides, or one without a mesh, is taken off.
    void AttachPartSlot(int32_t slot, bool async);
    // The costume slot of an armour slot and back (20 with 2, 21 with 4, 22 with 5, 23 with
    // 7, 24 with 8, 25 with 9); -1 for any other slot.
    static int32_t GetPairedPartType(int32_t type);
    // The default part of the armour, leggings, glove and boots slots (a costume slot asks
    // for its pair's); 0 for any other slot.
    uint32_t GetDefaultPartProto(int32_t type) const;
    // The mesh file of a proto on a slot: the default-part row's for the slot's default part,
    // else the item row's (with the class letters of the player's job); empty without a row.
    MoString GetPartMeshName(uint32_t proto, int32_t type) const;
    // An item that several classes share names one mesh "..cgne_.."; each class wears its
    // own file, the job's letters in place of "cgne".
    MoString ApplyJobMeshName(const SfBDRow& itemRow, const MoString& name) const;
    // The hair of the hair row, or the hair worn under the head piece when that hides the
    // hair and allowHelmetHair is set (or the head piece is the suit itself).
    void AttachHairMesh(bool background, bool allowHelmetHair, int32_t lodOption);
    // Whether a slot is drawn under the show mask and a worn suit's hide mask; force shows
    // the suit and the costume pieces whatever the mask says.
    bool CanShowPart(int32_t type, uint32_t hideMask, bool force) const;
    // With a suit in slot 11: its hide mask ORed into *mask, and the suit's proto; without
    // one *mask := 0 and 0.
    uint32_t GetCostumeHideMask(uint32_t* mask) const;
    bool IsPartShown(int32_t type) const;
    // The armour slots and their costume pieces (the body armour of slot 4 is not one).
    static bool IsArmourPartType(int32_t type);
    // Queues a load of the part's shown mesh again (nothing without the character loader).
    void RequestPartReload(QelPlayerPart* part);
    // The zone's player limit: a hidden player comes back through a reload request on the
    // character loader ("%d_%d_again", its textures), visible-ready until the game thread
    // sees the reload done and shows the model; without the loader at once. Hiding waits
    // while the loader's running thread builds the model (never for a request that no
    // running thread will take), then takes the model out of the drawing; a model still to
    // be built stays hidden when its load completes. Both stamp the tick of the last change.
    void ShowByLimit();
    void HideByLimit();
    // The character loader is attached and its thread runs and takes requests.
    static bool IsLoaderThreadRunning();
    void InitWeaponNode();
    void InitLeftHand2Node();
    void InitShieldNodes();

    bool IsModelLoading() const { return m_bModelLoading.load() != 0; }
    void SetModelLoading(bool on) { m_bModelLoading.store(on ? 1 : 0); }
    bool IsSimpleModel() const { return m_bSimpleModel.load() != 0; }
    void SetSimpleModel(bool on) { m_bSimpleModel.store(on ? 1 : 0); }
    bool IsTextureLoading() const { return m_bTextureLoading.load() != 0; }
    void SetTextureLoading(bool on) { m_bTextureLoading.store(on ? 1 : 0); }
    bool IsLoadCompletePending() const { return m_bLoadCompletePending.load() != 0; }
    void SetLoadCompletePending(bool on) { m_bLoadCompletePending.store(on ? 1 : 0); }
    bool IsTexturesLoaded() const { return m_bTexturesLoaded.load() != 0; }
    // The platform tick at which the last stage ended.
    void StampLoadTick();
    uint32_t GetLoadTick() const { return m_dwLoadTick.load(); }
    // Whether the node is out of the scene, waiting for the completion to put it back.
    bool IsNodeCutOut() const { return m_bNodeCutOut.load() != 0; }
    size_t GetPendingPartLoadCount();
    // Where the loader's requests find this player by key: the zone when none is set.
    void SetLoadOwner(QelZoneObjectLookup* owner) { m_pLoadOwner = owner; }
    QelZoneObjectLookup* GetLoadOwner() const;
    // The request names' process-wide counter.
    static uint32_t NextRequestId();
    // The speed ratio of the proto row and the 16-bit value copied with it.
    float GetSpeedRatio() const { return m_fSpeedRatio; }
    float GetNamePadHeight() const { return m_fNamePadHeight; }
    float GetRadius() const { return m_fRadius; }
    uint8_t GetGender() const { return m_byGender; }
    void SetGender(uint8_t gender) { m_byGender = gender; }
    QelSceneNode* GetSoundNode() const { return m_pSoundNode; }
    // Equipment changes received before the model was complete, replayed by the completion.
    struct PendingEquip {
        uint8_t active = 1;
        uint8_t helmet = 0;
        uint8_t putOn = 0;
        uint16_t slot = 0;
        uint32_t proto = 0;
    };
    std::vector<PendingEquip> m_PendingEquip;
    // Clears the active byte of every record a later one supersedes (both helmet records,
    // or the same put-on byte and slot).
    static void DeactivateSupersededEquip(std::vector<PendingEquip>& records);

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
    // The kill-point class the zone server gave the player (its name-pad title follows it).
    uint32_t m_nKillPointClass = 0;
    // Set while the server moves the player; a stop clears it.
    uint8_t m_bServerMove = 0;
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
    // ---- What the lobby writes and reads on the characters it shows ----
    // The player's scene-node name: its name and key.
    MoString MakeNameKey() const;
    // Identity and appearance of another player: what the lobby's previews and the game's
    // own characters copy from a listed character.
    void CopyCharacterInfo(const QelPlayerCharacter& other);
    // A part's proto, in the slot table and in the part object (slots without one keep the
    // table entry only).
    void SetPartProto(int32_t slot, uint32_t proto);
    // The right-hand (part 0) and left-hand weapon protos with the weapon kind of their item
    // rows, 0 without a row.
    void SetWeaponProto(uint32_t proto);
    void SetLeftHandWeaponProto(uint32_t proto);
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
    QelNode* m_pToeNode = nullptr;
    QelNode* m_pMountToeNode = nullptr;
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
    // The lobby's record of the character: the list slot (-1 none), the class id, the
    // start-position value and the override value taken instead when not 0, the two extra
    // appearance values, the weapon kinds of the two hands and the current weapon number.
    int32_t m_nListSlot = -1;
    uint32_t m_nClassId = 0;
    uint16_t m_wStartPosition = 0;
    uint16_t m_wOverrideValue = 0;
    std::array<uint32_t, 2> m_dwExtraAppearance{};
    uint32_t m_dwLeftHandWeaponProto = 0;
    uint32_t m_nWeaponKind = 0;
    uint32_t m_nLeftHandWeaponKind = 0;
    uint16_t m_wCurrentWeapon = 0;
    uint8_t m_bNamePadEmphasis = 0;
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

    // The values of the appear and character-information records the player keeps for its
    // windows and name pad: part values, the stored bytes and words, the title protos.
    struct AppearValues {
        uint8_t partValue = 0;
        uint8_t partSetValue = 0;
        uint8_t flag48 = 0;
        uint8_t field48 = 0;
        uint32_t partData = 0;
        uint16_t classValue = 0;
        uint8_t value78 = 0;
        std::array<uint32_t, 2> marks{};
        std::array<int16_t, 2> values{};
        std::array<uint8_t, 2> clamped{};
        std::array<uint32_t, 4> titleProtos{};
        uint8_t value101 = 0;
        std::array<uint32_t, 12> partValues{};
    };
    AppearValues m_AppearValues;
    // An equipment part of an appear record: the item row of the index on the slot (index 0:
    // none).
    void SetAppearPart(uint16_t slot, uint16_t itemIndex);
    // A mercenary pet's name carries the game's prefix once.
    MoString WithPetPrefix(const MoString& name);

    // The replay flags of the completion's animation step, recorded for the animation code.
    uint8_t m_bReplayLoop = 0;
    float m_fReplayBlend = 1.0f;

protected:
    // The node's set-up shared by the player's and the local player's InitCharacter, which
    // each write their own line about a node already bound.
    void BindCharNode(QelSceneNode* node);

    // A part's mesh level loaded on the loader thread, waiting for the game thread.
    struct PendingPartLoad {
        std::unique_ptr<QelMeshEntityGroup> job;
        QelPlayerPart* part = nullptr;
        bool firstOfBatch = false;
        // The model's textures a first-of-batch load kept loaded for the completion.
        std::vector<QelRscHandle<QelRsc>> textures;
    };
    // The value of a request id once the loader made its record: a second load of the key
    // is dropped.
    static constexpr uint32_t kPartLoadDone = 0xFFFFFFFF;
    // The model's textures through the mesh texture manager (loader thread).
    void LoadNodeTextures(std::vector<QelRscHandle<QelRsc>>* out);
    // The parent the node was cut out of, or null.
    QelNode* CutOutParent() const;

    std::array<std::unique_ptr<QelPlayerPart>, kPartSlots> m_ppParts;
    // The background requests this player issued (request id to flag), under the loading
    // lock.
    std::map<uint32_t, uint32_t> m_PendingRequests;
    std::deque<std::unique_ptr<PendingPartLoad>> m_PendingPartLoads;
    std::array<QelCharState, kPlayerStateObjects> m_PlayerStates;
    std::atomic<uint8_t> m_bModelLoading{0};
    std::atomic<uint8_t> m_bSimpleModel{0};
    std::atomic<uint8_t> m_bTextureLoading{0};
    std::atomic<uint8_t> m_bLoadCompletePending{0};
    std::atomic<uint8_t> m_bTexturesLoaded{0};
    std::atomic<uint8_t> m_bNodeCutOut{0};
    std::atomic<uint32_t> m_dwLoadTick{0};
    QelZoneObjectLookup* m_pLoadOwner = nullptr;
    // The parent the node was cut out of; a weak reference, the scene may go first.
    QelNodeRef m_CutParent;
    QelSceneNode* m_pSoundNode = nullptr;
    uint8_t m_byGender = 0;
    float m_fSpeedRatio = 0.0f;
    uint16_t m_wRowValue = 0;
    float m_fNamePadHeight = 0.0f;
    float m_fRadius = 0.0f;

private:
    // Makes the part object of a slot; null when the allocation fails.
    static std::unique_ptr<QelPlayerPart> MakePart(QelPlayerCharacter* player, uint16_t slot);
};
