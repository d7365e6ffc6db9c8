#pragma once
// The base of every character: other players, the local player, every NPC kind and summon
// pets. It is its information record (QelCharacterInfo), its three-layer state machine
// (QelCharStateCtrl, with 25 state objects bound to the handler operations below) and an
// engine resource (QelRsc) that the background loader's character requests hold while they
// run. The character classes derive from it and override the handlers and the operations
// that only they fill.
//
// Lifetime: a character has exactly one owner, which holds it by
// std::unique_ptr<QelBaseCharacter> (the zone's maps and queues, or the game object for the
// local player and its copies); everyone else keeps its net key and looks it up again. The
// resource part counts the loader's handles and pins, and Release only counts down: the
// owner destroys the character, through the zone's deleter, once nothing holds it.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "common/thread/QelAutoLock.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRsc.h"
#include "engine/resource/QelRscPin.h"
#include "game/character/QelCharState.h"
#include "game/character/QelCharTalkBalloon.h"
#include "game/character/QelCharStateCtrl.h"
#include "game/character/QelCharacterInfo.h"
#include "game/character/QelCharStatus.h"
#include "platform/render/D3DXMath.h"

class QelAnimController;
class QelCharStatus;
class QelEffectMgr;
class QelEntity;
class QelFxUserController;
class QelNode;
class QelPlayerCharacter;
class QelSceneNode;
class QelTerrainSceneMgr;
class QelUINamePadEntity;

// The 25 state objects of the base in their declared order; each names its object and its
// three handlers (BeginStateX, StateX, EndStateX).
#define QEL_BASE_CHARACTER_STATES(X) \
    X(MoveNone)                      \
    X(Stay)                          \
    X(Move)                          \
    X(KeyMove)                       \
    X(KeyMove2)                      \
    X(Move2)                         \
    X(Move3)                         \
    X(FollowMove)                    \
    X(TransAble_Motion)              \
    X(TransAble_Motion2)             \
    X(TransAble_Motion3)             \
    X(TransAble_Motion4)             \
    X(ActionNone)                    \
    X(MovableNormalAttack)           \
    X(SkillCast)                     \
    X(MovableSkillCast)              \
    X(SkillShoot)                    \
    X(MovableSkillShoot)             \
    X(PhysicalSkill)                 \
    X(MovablePhysicalSkill)          \
    X(LongDistSkill)                 \
    X(MovableLongDistSkill)          \
    X(Dead)                          \
    X(Stun)                          \
    X(Knockback)

class QelBaseCharacter : public QelCharacterInfo, public virtual QelCharStateCtrl, public virtual QelRsc {
public:
    using Vector2 = plat::d3dx::Vector2;
    using Vector3 = plat::d3dx::Vector3;
    using Quaternion = plat::d3dx::Quaternion;

    // Character kind codes (GetCharKind).
    static constexpr uint8_t kCharKindPlayer = 0;
    static constexpr uint8_t kCharKindTalkNpc = 1;
    static constexpr uint8_t kCharKindMonster = 2;
    static constexpr uint8_t kCharKindSummonedNpc = 3;
    static constexpr uint8_t kCharKindDummyNpc = 6;
    static constexpr uint8_t kCharKindSummonPet = 7;
    static constexpr uint8_t kCharKindOther = 255;
    // Held from the end of the construction until the destruction starts; only logs read it.
    static constexpr uint32_t kLiveMarker = 0x12345679;
    // The terrain attribute preset of a height query: nothing known.
    static constexpr uint8_t kNoAttribute = 255;

    // The state objects of the base, in their declared order.
    enum StateObject : int32_t {
#define QEL_STATE_OBJECT(name) kState##name,
        QEL_BASE_CHARACTER_STATES(QEL_STATE_OBJECT)
#undef QEL_STATE_OBJECT
            kStateObjects
    };

    // One entry of the record store.
    using Record = std::array<uint32_t, 4>;
    struct RecordStore {
        std::map<uint32_t, Record> keyed;
        std::deque<Record> queue;
    };

    QelBaseCharacter();
    ~QelBaseCharacter() override;

    // ---- The resource part ----
    bool Load(const MoString&) override { return true; }
    void Unload() override {}
    // Drops one handle's reference and nothing more: a character has no manager, and its
    // owner destroys it.
    void Release() override;
    // The counts of the zone's pins (QelGameZone::ResolveCharacter).
    QelPinCounts& PinCounts() { return m_Pin.counts; }
    // A pin of the character's resource part, counted in its pin counts; the caller holds
    // the lock its owner's deleter takes (the zone lock).
    QelRscPin Pin() { return QelRscPin(m_Pin.rsc, m_Pin.counts); }
    // Whether a pin or a counted handle holds the character. The pins are read first: a
    // holder may take a counted handle before it drops its pin, never the other way round
    // without the zone lock.
    bool IsHeld() const { return m_Pin.counts.Held() || GetRefCount() != 0; }

    // ---- Operations of the classes, with the base's own behaviour ----
    // Takes a move position, yaw and stop value from a movement message: nothing while in
    // Knockback, dead or with the dead flag; a new yaw starts a turn; a character that is
    // not loading runs its state update at once, one that is loading moves its placeholder
    // node to the ground under the position.
    virtual void UpdateElapsed(float x, float y, float z, float yaw, uint32_t stopValue);
    // Fills the blocked sets of SkillShoot, PhysicalSkill, LongDistSkill, Stun, Dead and
    // Knockback.
    virtual void BuildStateTransitionSets();
#define QEL_STATE_HANDLERS(name)     \
    virtual void BeginState##name(); \
    virtual void State##name();      \
    virtual void EndState##name();
    QEL_BASE_CHARACTER_STATES(QEL_STATE_HANDLERS)
#undef QEL_STATE_HANDLERS
    virtual void InitSoundData() = 0;
    virtual void RegisterNamedEffects() {}
    virtual void CorrectPosition() {}
    virtual void FlushReservedAction() {}
    // Stay's turn while standing; the player turns its model there.
    virtual void UpdateIdleTurn() {}
    // Append to the record store's queue, and file a keyed entry (nothing without a store).
    virtual void QueueRecord(const Record& record);
    virtual void AddKeyedEntry(uint32_t key, const Record& record);
    // An action time given in milliseconds, kept in seconds.
    virtual void SetActionTime(uint32_t milliseconds) { m_fActionTime = float(milliseconds) * 0.001f; }
    virtual void SetTypeByte(uint8_t value) { m_nTypeValue = value; }
    virtual bool IsSpecialMode1() { return false; }
    virtual bool IsSpecialMode2() { return false; }
    virtual bool IsSpecialMode3() { return false; }
    virtual void SetPlayerFlag(bool) {}
    virtual bool GetPlayerFlag() { return false; }
    virtual uint8_t GetCharKind() { return kCharKindOther; }
    // The character as a player of the player class; null for every other class. A virtual
    // call where a cast would walk the type information of the whole class tree.
    virtual QelPlayerCharacter* AsPlayerCharacter() { return nullptr; }
    virtual void LoadCharacterData(bool) {}
    // Binds the character to its model node.
    virtual void InitCharacter(QelSceneNode* node) { m_pCharNode = node; }
    virtual void SetDummyModel() {}
    virtual void CompleteAdditionalLoadCharacter() {}
    // The loading flags are written on the loader thread and read on the game thread.
    virtual void SetBgLoadingState(bool on) { m_bBgLoading.store(on ? 1 : 0); }
    virtual bool IsBgLoadingState() { return m_bBgLoading.load() != 0; }
    virtual void SetLoadedState(bool on) { m_bLoaded = on ? 1 : 0; }
    virtual bool IsLoadedState() { return m_bLoaded != 0; }
    virtual void SetAdditionalLoadingState(bool on) { m_bAdditionalLoading.store(on ? 1 : 0); }
    virtual bool IsAdditionalLoadingState() { return m_bAdditionalLoading.load() != 0; }
    virtual bool IsModelReady() { return m_bModelReady != 0; }
    virtual void SetRemoveReady(bool on) { m_bRemoveReady = on ? 1 : 0; }
    virtual bool IsRemoveReady() { return m_bRemoveReady != 0; }
    virtual uint32_t GetLastUpdateTick() { return m_nLastUpdateTick; }
    // The platform's tick count.
    virtual void StampUpdateTick();
    virtual void SetVisibleReady(bool on) { m_bVisibleReady = on ? 1 : 0; }
    virtual bool IsVisibleReady() { return m_bVisibleReady != 0; }
    virtual bool IsPartsReady() { return m_bPartsReady != 0; }
    virtual void RefreshAppearance() {}
    virtual void SetLoadReady(bool on) { m_bLoadReady = on ? 1 : 0; }
    virtual bool IsLoadReady() { return m_bLoadReady != 0; }
    // Releases what the character shows: its model and placeholder nodes leave the scene
    // (deleted with their subtrees) and the node slots, the animation id and the model-ready
    // flag are cleared. The destructor runs it first.
    virtual void ReleaseCharacter();
    virtual void SetAliveFlag(uint8_t alive) { m_bAlive = alive; }
    // Set while a knock-back runs.
    virtual void SetKnockedFlag(bool on) { m_bKnocked = on ? 1 : 0; }
    // The node that stands for the character: the placeholder while loading, else the model.
    virtual QelSceneNode* QueryActiveNode();
    virtual bool CanBeTargeted() { return true; }
    // What the classes' two extension objects take; the base has neither.
    virtual void ForwardToHelperA(uint32_t) {}
    virtual void ForwardToHelperB(uint32_t) {}
    // The removal flag and the death-fade flag.
    virtual void SetDeadFlags(bool removal, bool deathFade);
    // Stay, unless Dead is current or the removal flag is set: requested with check,
    // immediate as asked, except while MovableNormalAttack runs (then not immediate).
    virtual void RequestStay(bool immediate);
    virtual bool IsRiding() { return false; }
    // The action speed in thousandths, kept as a rate (1000 gives 1.0); the argument
    // returned unchanged.
    virtual uint32_t SetActionSpeed(uint32_t thousandths);
    // The player's mode tests, statue rank and double size; the base has none of them.
    virtual bool IsCharPet() { return false; }
    virtual bool IsMode2() { return false; }
    virtual void SetStatueRank(uint8_t) {}
    virtual uint8_t GetStatueRank() { return 0; }
    virtual void SetDoubleSize(bool) {}
    virtual bool IsDoubleSize() { return false; }
    // The character's level, one store with SetLevel.
    virtual void SetCharLevel(int32_t level) { SetLevel(level); }

    // ---- The per-frame update and positioning ----
    // The per-frame entry: the pending ground placement, the end of the background load
    // (one character per group and tick), the turn, then UpdateFrame.
    virtual void UpdateCharacter();
    virtual void UpdateFrame();
    // Snaps the move position to the ground and places the character there; true once the
    // last movement message's stop value is non-zero.
    virtual bool UpdatePosition();
    // One step of the knock-back flight; true when the flight is over.
    virtual bool UpdateKnockbackFlight();
    // Faces the target on the ground plane and starts walking.
    virtual void MoveToward(const Vector3& target);
    // An instant move.
    virtual void OnMsgBlink(Vector3 position);
    // Starts the removal from the screen: a fade for the dead and knocked, else at once.
    virtual void Disappear();
    void UpdatePendingGroundPlacement();
    void UpdateGroundShade();
    void UpdateHitShakeMoving();
    void EndHitShakeMoving();
    void UpdateGlide();
    void CalculateDistanceBlending();
    // Starts a glide from the model's position to `end` over `duration` ms, from `start`.
    void StartGlide(const Vector3& from, const Vector3& end, uint32_t start, uint32_t duration);
    // Starts a knock-back flight along the ground direction (the knock-back's start values).
    void StartKnockbackFlight(const Vector3& direction, float speed, float fallRate, float animLimit, float strength);
    // The hit shake away along the push vector.
    void StartHitShake(const Vector3& push);

    // ---- Placement, turning and appearance ----
    // Stores the logical position; with the node flag the model and the placeholder move
    // there, else at the next pending placement.
    virtual void SetCharPosition(const Vector3& point, bool placeNode);
    // Moves both nodes to the logical position plus the base offset, when a placement is
    // pending.
    void ApplyPendingPlacement();
    void SetFirstOffset(const Vector3& offset);
    void SetSecondOffset(const Vector3& offset);
    // A triangle wave of the first offset between two offsets (period in ms); off resets both
    // offsets.
    void StartOscillation(bool on, const Vector3& from, const Vector3& to, uint32_t periodMs);
    void UpdateOscillation();
    virtual void SetHeading(float x, float z, uint32_t timeOffset);
    virtual void UpdateRotation();
    virtual void Rotate(float angle);
    virtual void SetDirection(float x, float z);
    virtual void SetOrientation(const Quaternion& q);
    // The model's yaw about the up axis, from its facing.
    float CurrentYaw();
    virtual void SetVisibleState(bool visible, uint8_t alphaMode);
    void SetNodeVisible(bool visible) { SetVisibleState(visible, 0); }
    virtual void SetHidden(bool hidden);
    virtual void SetAlpha(uint8_t mode, uint16_t alpha);
    void ApplyTransparency();
    void SetTransparentMode(bool on) { m_bTransparentMode = on ? 1 : 0; }
    // One step of the appearance fade, while fading and visible.
    void UpdateAppearanceFade();
    virtual void OnMsgStart();
    void UpdateDamageTint();
    void StampDamageFlash();
    // After the background load: the next alpha and visibility calls apply even unchanged.
    void ForceRefresh();

    // ---- Points and the server's state messages ----
    virtual void SetHP(uint32_t current, uint32_t maximum);
    virtual void SetMP(uint32_t current, uint32_t maximum);
    virtual void SetSP(uint32_t current, uint32_t maximum);
    // Lowers the HP by `amount` (never below 0).
    virtual void DecreaseHP(uint32_t amount);
    virtual void SetHitSkill(uint32_t skillProto) { m_nHitSkill = skillProto; }
    virtual void OnMsgDie(bool knockback);
    virtual void OnMsgDieWithEffect(bool knockback);
    virtual void SetCombatStance(bool on);
    virtual void OnMsgNormalAttack(uint32_t target, uint32_t firstTime, uint32_t secondTime);
    virtual void OnMsgLongDistAttack(uint32_t target, uint32_t firstTime, uint32_t secondTime);
    virtual void OnMsgSkillCastEnd();
    virtual void OnMsgSkillCastCancel();
    void SetPhysicalSkillFlags();
    virtual void StartFollowMove();
    virtual void BeginTransMotion();
    virtual void BeginTransMotion2(bool immediate);
    virtual void BeginTransMotion3(uint32_t motion);
    virtual void OnMsgLifeState(bool alive);
    virtual void ReturnToActionNone();
    virtual void OnMsgPushBack(const Vector3& point);
    // The zone's push-back: a glide to the point over `duration` ms from 300 ms on.
    void StartPushBack(const Vector3& point, uint32_t duration);
    uint32_t GetAttackPhase() const;
    bool IsActionBusy() const;
    // The multi-target hit: `count` records of 26 bytes; false when the bytes hold fewer
    // records than the count (the records they hold are applied).
    // The zone's own message (category 200): three values as one record, the angle, the
    // sub-id and the value at 8. Characters without a behaviour of their own ignore it.
    virtual void ReceiveZonePacket(const uint32_t (&)[3], float, uint8_t, uint32_t) {}
    virtual bool OnMsgMultiTarget(uint32_t skillProto, uint32_t count, const uint8_t* records, size_t size);
    // Asked of the local player: whether the other character is on its side.
    virtual bool IsFriendly(QelBaseCharacter* other);
    // The name's colour by the local player's view of the character: side, kind and level.
    virtual uint32_t GetNameColor();
    void RefreshNameColor() { m_nNameColor = GetNameColor(); }
    // The name-colour table: 16 colours by a 4-bit index (the index's high bits ignored).
    static uint32_t NameColorOfIndex(uint8_t index);
    // Keeps the index's low 4 bits; with a name pad its colour, opaque, becomes the
    // character's name colour and the pad's.
    void SetNameColorIndex(uint8_t index);
    // An expression for `duration` ms: stored with the time it began, unless unchanged.
    void SetEmotion(uint32_t expression, uint32_t duration);
    // The name pad's visibility: shown, or hidden.
    void ShowNamePad(bool show);
    // The pad's two extra lines under the name (the guild line and the title line). The text
    // is kept for a pad made later; with a pad and its node, the pad shows it and the node is
    // placed again at its height. An empty first line leaves its colour unset (white).
    void SetNamePadLine1(const MoString& text);
    void SetNamePadLine2(const MoString& text);
    MoString m_strNamePadLine1;
    MoString m_strNamePadLine2;
    uint32_t m_nNamePadLine1Color = 0xFFFFFFFF;
    uint32_t m_nNamePadLine2Color = 0xFFFFFFFF;
    // The pointer over the character: set, it shows the name pad unless the character is
    // hidden; clear, it hides it unless the character is the focused target.
    void SetNamePadHover(bool on);
    // Lets go of the focus attachments: each detached from the model and deleted (not while
    // loading), the name pad shown again, the focused-target flag cleared.
    void ReleaseModel();
    // The selected target's focus on the name pad, when the character has one.
    void SetNamePadFocus(bool on);
    // The group bar's value on the name pad: 0 and hidden while the character or its name
    // pad is hidden.
    void SetNamePadBar(int32_t value);
    // A player's class mark: the value while the class-mark option shows marks, the class
    // differs from the local player's and the character is not the focused target; else 0.
    // Other kinds keep their pads as they are.
    void SetNamePadClassMark(int32_t value);
    // The target frame's selection: set, it shows the name pad's focus unless the character
    // is hidden; clear, it hides the focus unless the character is the focused target.
    virtual void SetSelected(bool on);
    // The character stops being the selected target: what the classes show then.
    virtual void Deselect() { m_bSelected = 0; }

    // ---- Statuses: the zone's status reactions, forwarded to the status container ----
    virtual void BeginStatusWithMessage(uint32_t key, uint32_t proto, uint8_t kind, uint32_t sourceKey,
                                        uint32_t value);
    virtual void UpdateStatus(uint32_t key, uint32_t sourceKey, uint32_t value);
    virtual void EndStatus(uint32_t sourceKey, uint32_t key);
    virtual void BeginFlaggedStatus(uint32_t key, uint32_t proto, uint32_t value);
    virtual void BeginStatus(uint32_t key, uint32_t proto, uint32_t value);
    // What the container calls back: the status's effect (not on a refresh), the stun or
    // rooted state its kind forces; the end undoes them, the effect only with the last
    // record of its proto; the restore plays a status in force again.
    virtual void OnBeginStatus(QelStatusData* record, bool refresh);
    virtual void OnEndStatus(QelStatusData* record, bool last);
    virtual void OnRestoreStatus(QelStatusData* record);
    QelCharStatus* GetCharStatus() const { return m_pCharStatus.get(); }
    // Empties the results of the last attack message (targets, damage, extra amounts, totals
    // and result bytes) and their count; the release of the character runs it.
    void ResetAttackResults() { m_Results = Results{}; }
    // Values below 5 become the base class; the name colour follows.
    void ChangeBaseClass(uint16_t value);
    // Whether the ray meets the character (mouse picking).
    virtual bool PickByRay(const Vector3& origin, const Vector3& direction, float* distance);
    // Turns towards the target of that key, when the zone finds it alive.
    void FaceTarget(uint32_t targetKey);
    // Finds a character of the zone by key: player, NPC, then summon pet.
    static QelBaseCharacter* FindZoneCharacter(uint32_t key);
    // Whether the action layer's (or, split, the upper body's) animation has finished.
    bool IsActionAnimFinished() const;
    // Lays the corpse on what it lies on: the model tilted to the surface normal of the
    // object under it or of the terrain.
    void LayCorpse();
    // The death model: the death skeleton and mesh files loaded (each failure logged with
    // the function's name) and put in place of the model's skeleton and meshes.
    bool InstallDeathModel(const char16_t* function);
    // The whole orientation becomes the turn from straight up to the normal.
    void TiltToNormal(const Vector3& normal);
    // The animation id of the active movement layer (whole body, or lower body when split).
    uint16_t MoveLayerAnim() const;

    // ---- Plain operations ----
    // The proto, with the action time of its game-data row (milliseconds) in both
    // action-time fields; a proto without a row leaves them.
    void SetProto(uint32_t proto);
    // The name, and the shown name: the text after the first "GM_", else the whole name.
    void UpdateDisplayName(const MoString& name);
    // A name as shown: the text after its first "GM_", else the whole name.
    static MoString ShownName(const MoString& name);
    // The character's side: the changed class when not 0, else the base class.
    uint16_t GetCharClass() const { return m_nChangedClass != 0 ? m_nChangedClass : m_nBaseClass; }
    // The side of the world (1 or 2): the class as GetCharClass gives it, 5 or more reduced
    // by 4.
    uint16_t GetBaseCharClass() const;
    // Whether the character is of the class: by equality while its class is below 5 or the
    // asked class above 4, else (a changed class asked by its starting class) by its side.
    bool IsCharClass(uint16_t classId) const {
        const uint16_t own = GetCharClass();
        return own < 5 || classId > 4 ? own == classId : classId == GetBaseCharClass();
    }
    // Whether the action layer's current state is SkillCast.
    bool IsSkillCasting() const { return IsCurrentState(&m_States[kStateSkillCast]); }
    // Gives a scene node its lock (spin count 4000) when it has none.
    static void CreateNodeLock(QelSceneNode* node);
    // The model node's lock for a scope; none without a node or its lock. The loader thread
    // holds it while it shapes and measures the model, whose bones take their world values
    // from the node: the game thread holds it to move, turn or update the node.
    std::optional<QelAutoLock> HoldCharNode(const char* file, int line) const;
    // The model's bone node of that name, else the model node (null without a model).
    QelNode* GetAttachNode(const MoString& boneName) const;
    // Where an effect of the character attaches: the model's bone by index when the effect
    // selects one, else the attach node of its bone name.
    QelNode* GetEffectAttachNode(const QelFxUserController& effect) const;
    // The character's effects; owned, made with the character and emptied before it goes.
    QelEffectMgr* GetEffectMgr() const { return m_pEffectMgr.get(); }
    // The move speed the walk reads: value x 0.001.
    void SetMoveSpeedFactor(uint32_t value) { m_fMoveSpeed = float(value) * 0.001f; }
    float GetMoveSpeed() const { return m_fMoveSpeed; }
    // The facing on the ground plane: the model node's rotation applied to (0, 0, -1), x and
    // z normalised; (0, 0) without a model node.
    Vector2 GetDirection2D();
    // The terrain height at (x, z) with its attribute byte (and the surface vector, when
    // asked); false without the game's world or its terrain, with a log line.
    bool GetNextMovingPosHeight(float x, float z, float* height, uint8_t* attribute, float surface[4], bool flag);
    // Lifts the position onto an object standing on the terrain: 1 while loading or when
    // the pick meets nothing, 2 when it lifted the position onto an object, 3 when the pick
    // met the terrain.
    int32_t LiftOntoObjects(const Vector3& direction, Vector3& position);
    // The world's terrain scene manager, or null.
    static QelTerrainSceneMgr* Terrain();
    // The mask flag of spots where objects may carry characters.
    static constexpr uint32_t kCarrierMaskFlag = 7;

    bool IsStanding() const { return IsCurrentState(&m_States[kStateStay]); }
    bool IsMoving() const { return IsCurrentState(&m_States[kStateMove]); }
    bool IsKeyboardMoving() const { return IsCurrentState(&m_States[kStateKeyMove]); }
    bool IsApproachingTarget() const { return IsCurrentState(&m_States[kStateFollowMove]); }
    bool IsSkillShooting() const { return IsCurrentState(&m_States[kStateSkillShoot]); }
    bool IsDead() const { return IsCurrentState(&m_States[kStateDead]); }
    bool IsKnockbackState() const { return IsCurrentState(&m_States[kStateKnockback]); }

    QelCharState& GetState(StateObject object) { return m_States[object]; }
    const QelCharState& GetState(StateObject object) const { return m_States[object]; }
    // The handlers and the leave-default of a state object of the base.
    static const QelStateHandlers& BaseHandlers(StateObject object);
    static bool BaseLeaveDefault(StateObject object);
    static uint16_t BaseStateId(StateObject object);

    // The model node (given by the creator, which names it) and the placeholder node.
    void SetCharNode(QelSceneNode* node) { m_pCharNode = node; }
    QelSceneNode* GetCharNode() const { return m_pCharNode; }
    void SetPlaceholderNode(QelSceneNode* node) { m_pPlaceholderNode = node; }
    QelSceneNode* GetPlaceholderNode() const { return m_pPlaceholderNode; }
    QelThreadLock& GetCharLock() { return m_Lock; }
    uint32_t GetLiveMarker() const { return m_nLiveMarker.load(std::memory_order_relaxed); }
    const RecordStore* GetRecordStore() const { return m_pRecordStore.get(); }

    // ---- Fields the zone, the network client and the character classes share ----
    // 1 while a walk that the received-action playback drives is under way.
    uint32_t m_bNetMove = 0;
    // The move position (x, height, z): where the movement messages say the character must be.
    Vector3 m_ServerPos{};
    // Zero while the character is on its way to the move position.
    uint32_t m_nStopValue = 0;
    // Set while a status of kind 12 is current on the character.
    uint8_t m_bStatusKind12 = 0;
    // The character's size, added to distances between characters (skill ranges).
    uint32_t m_nSize = 0;
    // The logical position and the orientation.
    Vector3 m_Position{};

protected:
    // The loading flags lie beside the position: the zone's walks read both of every
    // character, and a crowd of characters is far larger than the caches.
    std::atomic<uint8_t> m_bBgLoading{0};
    uint8_t m_bLoaded = 0;
    std::atomic<uint8_t> m_bAdditionalLoading{0};
    std::atomic<uint8_t> m_bModelReady{0};
    uint8_t m_bRemoveReady = 0;
    uint32_t m_nLastUpdateTick = 0;
    uint8_t m_bVisibleReady = 0;
    uint8_t m_bPartsReady = 0;
    uint8_t m_bLoadReady = 0;

public:
    // The talk balloon the world text overlays give the character; null without one.
    QelCharTalkBalloon* m_pTalkBalloon = nullptr;
    // With a talk balloon and a text: the text in white at the game options' balloon offsets
    // for 5000 ms, on the side the flag chooses.
    void ShowTalkBalloon(const MoString& text, bool side);
    Quaternion m_Orientation{0.0f, 0.0f, 0.0f, 1.0f};
    // The turn the per-frame rotation follows.
    float m_fTargetYaw = 0.0f;
    float m_fLastRequestedYaw = 0.0f;
    uint32_t m_nRotationStart = 0;
    uint8_t m_bRotating = 0;
    // Written by every terrain height query.
    uint16_t m_nTerrainLayer = 0;
    // What the appear records give every character: the 3-bit state, the disappear type of
    // its leaving, the elite mark of an NPC.
    uint8_t m_nAppearState = 0;
    uint8_t m_nDisappearType = 0;
    uint8_t m_bElite = 0;
    // Set when the Dead state begins.
    uint8_t m_bDeadFlag = 0;
    // Atomic like the loading flags: the death message sets it on the game thread while the
    // loader thread's build reads it to stop early.
    std::atomic<uint8_t> m_bRemovalFlag{0};
    uint8_t m_bDeathFadeFlag = 0;
    uint8_t m_bAlive = 1;
    uint8_t m_bKnocked = 0;
    uint8_t m_bFocusedTarget = 0;
    // The name pad of the world text overlays, when the character has one (the overlays own
    // it through its node).
    QelUINamePadEntity* m_pNamePad = nullptr;
    uint8_t m_bNamePadHover = 0;
    // Set while the name pad is hidden (ShowNamePad), and while the target frame has
    // selected the character.
    uint8_t m_bNamePadHide = 0;
    uint8_t m_bSelected = 0;
    // Whether the character's name may show at all.
    uint8_t m_bNameShown = 1;
    // The class mark last asked for, shown again when the focus is released.
    int32_t m_nClassMarkValue = 0;
    // The expression, its duration and when it began.
    uint32_t m_nEmotion = 0;
    uint32_t m_nEmotionDuration = 0;
    uint32_t m_nEmotionStart = 0;
    // The local player moves the sound listener with it.
    uint8_t m_bCameraFollow = 0;
    // The proto row's action time (milliseconds), twice.
    uint32_t m_nActionTime[2] = {};
    float m_fActionTime = 0.0f;
    // The model's animation controller (the animation code's), the current animation and
    // the speed factor.
    QelAnimController* m_pAnimController = nullptr;
    uint16_t m_nCurrentAnimId = 0;
    float m_fAnimSpeedFactor = 1.0f;
    // The action speed rate and the default rate readers fall back on when the rate is at
    // or below 0.00001.
    float m_fActionSpeed = 0.0f;
    float m_fDefaultActionSpeed = 1.0f;
    // How the facing turns (the player's constructor sets 2).
    uint8_t m_byTurnMode = 0;

    // ---- Per-frame positioning ----
    // The facing on the ground plane (x, z), unit length; the move direction Move turns to.
    Vector2 m_MoveDir{0.0f, -1.0f};
    // The hit shake: the push vector comes from the hit reaction.
    uint8_t m_bHitShake = 0;
    uint8_t m_bHitShakeStarted = 0;
    float m_fHitShakeRemain = 0.0f;
    float m_fHitShakeStep = 0.0f;
    Vector3 m_HitShakePush{};
    uint32_t m_nHitShakeLast = 0;
    uint8_t m_bHitShakeTimed = 0;
    // The model's lights are refreshed after a move of 20 units or a second.
    Vector3 m_LightCheckPos{};
    uint32_t m_nLightCheckTime = 0;
    // Where the terrain's shade was last taken, and the shade.
    Vector3 m_ShadePos{};
    float m_fShade = 1.0f;
    uint32_t m_nLastFootstep = 0;
    uint8_t m_bFootstepsOff = 0;
    // The appearance: alpha 10 to 240 with its per-frame step while fading.
    uint16_t m_nAlpha = 240;
    int16_t m_nAlphaStep = 0;
    uint8_t m_bFading = 0;
    uint8_t m_bFadeToRemove = 0;
    uint8_t m_bFullyFaded = 0;
    // Set when the character is gone from the screen (the zone's fading queue reads it).
    uint8_t m_bDisappearing = 0;
    // Set while the removal fades the character out.
    uint8_t m_bDisappearFade = 0;
    uint8_t m_bNoFade = 0;
    // The name pad's health ratios (shown and target), and its entity when it has one.
    float m_fPadHPRatio = 1.0f;
    float m_fPadTargetHPRatio = 1.0f;
    // The mode and alpha last given to the model (SetAlpha).
    uint8_t m_nAlphaMode = 0;
    uint16_t m_nAppliedAlpha = 255;
    uint8_t m_bTransparentMode = 0;
    // Set once after the background load: the next alpha (bit 0), visibility (bit 1) and
    // expression (bit 2) calls apply even unchanged.
    uint8_t m_nForceRefresh = 0;
    uint8_t m_bVisible = 1;
    uint8_t m_nVisibleAlphaMode = 0;
    uint8_t m_bHidden = 0;
    // Distance blending.
    uint8_t m_bBlending = 0;
    uint8_t m_nBlendAlpha = 255;
    // Placement: the model stands at the logical position plus these offsets.
    uint8_t m_bPendingPlacement = 0;
    Vector3 m_BaseOffset{};
    Vector3 m_Offsets[2]{};
    uint8_t m_bOscillating = 0;
    Vector3 m_OscillationFrom{};
    Vector3 m_OscillationTo{};
    uint32_t m_nOscillationPeriod = 0;
    uint32_t m_nOscillationStart = 0;
    // Set when the character was placed before the terrain patch under it was loaded.
    uint8_t m_bPendingGroundPlacement = 0;
    // The squared distance of the logical position to the local player's model.
    float m_fDistanceSqToLocal = 0.0f;
    // The glide towards a skill target, and the shot it fires at its end.
    Vector3 m_GlideStart{};
    Vector3 m_GlideEnd{};
    Vector3 m_GlideDelta{};
    uint32_t m_nGlideDuration = 0;
    uint32_t m_nGlideStart = 0;
    uint8_t m_bGliding = 0;
    uint32_t m_nGlideSkill = 0;
    uint32_t m_nGlideTarget = 0;
    uint16_t m_nGlideLevel = 0;
    // When non-zero the next frame skips the state update.
    uint32_t m_nSkipStateUpdate = 0;
    // The knock-back flight.
    Vector3 m_KnockDir{};
    Vector3 m_KnockPos{};
    float m_fKnockSpeed = 0.0f;
    float m_fKnockInitSpeed = 0.0f;
    float m_fKnockHeight = 0.0f;
    float m_fKnockFallRate = 0.0f;
    float m_fKnockBrake = 0.0f;
    uint8_t m_bKnockBraking = 0;
    uint8_t m_bKnockBounce = 0;
    uint8_t m_bKnockFalling = 0;
    uint32_t m_nKnockLast = 0;
    // The knock-back start, and the death fade's start.
    uint32_t m_nKnockStart = 0;
    float m_fKnockAnimLimit = 0.0f;
    float m_fKnockStrength = 0.0f;
    // The render alpha of the death fade (1 until it runs).
    float m_fDeathFadeAlpha = 1.0f;
    uint8_t m_bStopEffect = 0;
    // Turning.
    float m_fPrevTargetYaw = 0.0f;
    uint8_t m_bInstantTurnRequest = 0;
    uint8_t m_bInstantTurn = 0;
    uint8_t m_bTurnLeft = 0;
    uint8_t m_bTurnRight = 0;
    // The damage tint and the flash of the local player's screen.
    float m_fDamageTint = 0.0f;
    uint8_t m_bTintHold = 0;
    uint32_t m_nDamageFlashTime = 0;
    uint32_t m_nTintLast = 0;
    // The tint colour (0 for none) the local player's screen takes.
    uint32_t m_nScreenTint = 0;
    // ---- State handlers ----
    uint8_t m_bCombatStance = 0;
    uint32_t m_nIdleCycles = 0;
    uint8_t m_bIdleVariant = 0;
    uint32_t m_nMoveStart = 0;
    float m_fDefaultMoveSpeed = 1.0f;
    float m_fPendingTurn = 0.0f;
    float m_fPendingTurnExtra = 0.0f;
    uint32_t m_nRotatingValue = 0;
    uint8_t m_bKeepEventLayers = 0;
    uint8_t m_bPhysicalSkill = 0;
    uint8_t m_bMovablePhysical = 0;
    uint8_t m_bSkillCast = 0;
    uint8_t m_bMovableSkillCast = 0;
    uint8_t m_bSkillShoot = 0;
    uint8_t m_bMovableAction = 0;
    uint8_t m_bLongDist = 0;
    uint8_t m_bMovableLongDist = 0;
    uint8_t m_bKeepTarget[2] = {};
    uint8_t m_bPhysicalKeep = 0;
    uint8_t m_bDieKnockback = 1;
    uint16_t m_nAttackSequence = 0;
    uint32_t m_nAttackTime[2] = {};
    uint32_t m_nAttackCount = 0;
    uint32_t m_nReturnCalls = 0;
    uint32_t m_nTransMotion = 0;
    // The death model and its bookkeeping.
    uint8_t m_bUseDeathModel = 0;
    uint8_t m_bDeathModelInstalled = 0;
    uint8_t m_bDeathModelTried = 0;
    uint8_t m_bDeathAnimation = 1;
    uint8_t m_bDeathSecond = 0;
    MoString m_strDeadBoneFile;
    MoString m_strDeadMeshFile;
    // The model set of the character's side, taken from the side's row when a player's model
    // is built for a character with a side (empty when the side has no row).
    MoString m_strModelSetName;
    float m_fSavedFrameStep = 0.0f;
    // The skill of the last hit taken.
    uint32_t m_nHitSkill = 0;
    // The results of one multi-target message (at most 20 targets).
    static constexpr uint32_t kMaxResults = 20;
    struct Results {
        uint32_t target[kMaxResults] = {};
        uint32_t damage[kMaxResults] = {};
        uint32_t extra[kMaxResults] = {};
        uint32_t total[kMaxResults] = {};
        uint8_t result[kMaxResults] = {};
        uint32_t count = 0;
    };
    Results m_Results;
    // The name's colour (ARGB).
    uint32_t m_nNameColor = 0xFFFFFFFF;
    // Always answers ray picks once the model's ray test hits.
    uint8_t m_bAlwaysPickable = 0;
    // The model answers picks by its bounds alone.
    uint8_t m_bSimplePick = 0;
    // The level of detail the zone last gave the model (0 near, 1, 2 far) and whether the
    // zone culls its shadow; each written only when it changes.
    int32_t m_nLodLevel = 0;
    uint8_t m_bShadowCulled = 0;

protected:
    // The name-pad node at (0, height, 0) under its parent, marked for the parent's update.
    void PlaceNamePadNode(float height);

    QelThreadLock m_Lock;
    QelSceneNode* m_pCharNode = nullptr;
    QelSceneNode* m_pPlaceholderNode = nullptr;
    QelSceneNode* m_pNamePadNode = nullptr;
    std::array<QelEntity*, 2> m_pAttachments{};
    std::array<QelCharState, kStateObjects> m_States;
    std::unique_ptr<RecordStore> m_pRecordStore;
    float m_fMoveSpeed = 0.0f;

private:
    std::unique_ptr<QelEffectMgr> m_pEffectMgr;
    std::unique_ptr<QelCharStatus> m_pCharStatus;
    std::atomic<uint32_t> m_nLiveMarker{0};
    // What a pin reads and writes, on a cache line of its own: the counts and the resource
    // part's address. Kept here, a pin needs no look at the virtual table, whose pointer
    // lies kilobytes away at the object's start, to find the resource part.
    struct alignas(64) PinPart {
        QelRsc* rsc = nullptr;
        QelPinCounts counts;
    };
    PinPart m_Pin;
};

// The controller's per-frame update (QelCharStateCtrl.h), here where the handlers' class is
// complete.
inline void QelCharStateCtrl::RunUpdate(Layer layer) {
    if (m_pCurrent[layer] == &m_NoState) {
        UpdateNoState();
        return;
    }
    const UpdateCall& call = m_UpdateCalls[layer];
    if (call.owner && call.update) (call.owner->*call.update)();
}

inline void QelCharStateCtrl::UpdateStates() {
    if (m_bSingleRequest) {
        if (m_pPending[0]) {
            UpdateSingleRequest();
            return;
        }
        RunUpdate(kLayerMove);
        RunUpdate(kLayerAction);
        return;
    }
    if (m_pPending[kLayerMove] || m_pPending[kLayerAction] || m_pPending[kLayerJump]) {
        UpdatePerLayer();
        return;
    }
    RunUpdate(kLayerMove);
    RunUpdate(kLayerAction);
    RunUpdate(kLayerJump);
}
