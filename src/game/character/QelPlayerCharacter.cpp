/*
 * Builds a player character by binding the seven extra state objects to their handlers from a
 * table, adding the player's blocked transitions and default states, and making the part objects
 * and the customization. The destructor tears these down, parts first. The table must follow the
 * header's enum order, because the constructor, PlayerStateId and PlayerHandlers all index it by
 * that enum. The file also keeps the map of pending background requests under m_Lock, and the
 * lobby's copying of identity, part protos and weapon kinds from another player.
 */
#include "game/character/QelPlayerCharacter.h"

#include <new>

#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelAutoLock.h"
#include "game/item/QelItemRows.h"
#include "game/shell/QelGame.h"
#include "platform/text/Format.h"

namespace {

// The state id a state object reports, with its begin, per-frame and end handlers.
struct PlayerState {
    uint16_t id;
    QelStateHandlers handlers;
};

template <class F>
QelStateHandler Handler(F f) {
    // Casts a player member-function pointer to the handler type the state objects store.
    return static_cast<QelStateHandler>(f);
}

// The binding of the player's state objects, in member order. The member-function pointers
// dispatch to an override in a class below the player.
#define QEL_PLAYER_HANDLERS(name)                                                             \
    QelStateHandlers {                                                                        \
        Handler(&QelPlayerCharacter::BeginState##name), Handler(&QelPlayerCharacter::State##name), \
            Handler(&QelPlayerCharacter::EndState##name)                                      \
    }
// Jump1, Jump2 and Jump3 share the id kCharStateJump, so only the table index tells them apart.
const PlayerState kPlayerStates[QelPlayerCharacter::kPlayerStateObjects] = {
    {kCharStateLoot, QEL_PLAYER_HANDLERS(Loot)},         {kCharStateMotion, QEL_PLAYER_HANDLERS(Motion)},
    {kCharStateJump, QEL_PLAYER_HANDLERS(Jump1)},        {kCharStateJump, QEL_PLAYER_HANDLERS(Jump2)},
    {kCharStateJumpNone, QEL_PLAYER_HANDLERS(JumpNone)}, {kCharStateJump, QEL_PLAYER_HANDLERS(Jump3)},
    {kCharStateMoveStop, QEL_PLAYER_HANDLERS(MoveStop)},
};
#undef QEL_PLAYER_HANDLERS

}  // namespace

QelPlayerCharacter::QelPlayerCharacter() {
    for (int32_t i = 0; i < kPlayerStateObjects; ++i) {
        // Both enable bytes set.
        m_PlayerStates[i].Bind(this, kPlayerStates[i].id, kPlayerStates[i].handlers, true);
    }
    // Runs after the bindings, because it adds to the blocked sets of the motion and Jump3 objects
    // bound above.
    QelPlayerCharacter::BuildStateTransitionSets();
    // Per-layer mode: Stay, ActionNone and JumpNone current and default.
    SetDefaultStates(false, &m_States[kStateStay], &m_States[kStateActionNone],
                     &m_PlayerStates[kPlayerStateJumpNone]);
    // Only the 21 listed slots get a part object; the other slots of kPartSlots stay null, as does
    // a slot whose allocation failed.
    for (uint16_t slot : kPartCreationOrder) m_ppParts[slot] = MakePart(this, slot);
    try {
        // Uses the traced allocation with file and line; a bad_alloc leaves the customization
        // null.
        m_pCustomize.reset(new (__FILE__, __LINE__) QelCustomize());
    } catch (const std::bad_alloc&) {
        // Every user tests the customization for null.
        m_pCustomize.reset();
    }
    m_dwPartProto.fill(0);
    // All bits set, so every slot counts as shown until the mask changes.
    m_dwPartShowMask = 0xFFFFFFFF;
    m_byTurnMode = kPlayerTurnMode;
}

QelPlayerCharacter::~QelPlayerCharacter() {
    // Destruction during background loading is logged as an error but still goes on.
    if (IsBgLoadingState())
        QelLogWriteError(u"QelPlayerCharacter::~QelPlayerCharacter", __LINE__,
                         u"!!!! QelPlayerCharacter::~QelPlayerCharacter()");
    // The parts first: they hold nodes of the model the base releases.
    for (auto& part : m_ppParts) part.reset();
    {
        // Cleared under m_Lock, the same lock that AddPendingLoadRequest and HasPendingLoadRequest
        // take.
        QelAutoLock lock(m_Lock, __FILE__, __LINE__);
        m_PendingPartLoads.clear();
        m_PendingRequests.clear();
    }
}

std::unique_ptr<QelPlayerPart> QelPlayerCharacter::MakePart(QelPlayerCharacter* player, uint16_t slot) {
    try {
        // Slots 0 and 32 get weapons, 1 a shield, 4 armour, 5 gloves and 7 boots; every other
        // listed slot gets a plain part.
        switch (slot) {
        case 0:
        case 32: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPartWeapon(player, slot));
        case 1: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPartShield(player, slot));
        case 4: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPartArmor(player, slot));
        case 5: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPartGlove(player, slot));
        case 7: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPartBoots(player, slot));
        default: return std::unique_ptr<QelPlayerPart>(new (__FILE__, __LINE__) QelPlayerPart(player, slot));
        }
    } catch (const std::bad_alloc&) {
        // The slot stays empty; every loop over the parts skips it.
        return nullptr;
    }
}

void QelPlayerCharacter::BuildStateTransitionSets() {
    QelBaseCharacter::BuildStateTransitionSets();
    // A social motion refuses a jump; the riding jump refuses walking and following.
    m_PlayerStates[kPlayerStateMotion].Blocked().insert(kCharStateJump);
    for (uint16_t id : {kCharStateMove, kCharStateKeyMove, kCharStateRearMove, kCharStateMoveStop,
                        kCharStateFollowMove})
        m_PlayerStates[kPlayerStateJump3].Blocked().insert(id);
}

void QelPlayerCharacter::AddPendingLoadRequest(uint32_t requestId, uint32_t flag) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    // A repeated request id overwrites its earlier flag rather than adding an entry.
    m_PendingRequests[requestId] = flag;
}

bool QelPlayerCharacter::HasPendingLoadRequest(uint32_t requestId) {
    QelAutoLock lock(m_Lock, __FILE__, __LINE__);
    return m_PendingRequests.count(requestId) != 0;
}

QelPlayerPartWeapon* QelPlayerCharacter::GetWeaponPart(int32_t slot) const {
    // Any slot other than the two weapon slots gives null; the static cast relies on those slots
    // holding weapon parts.
    if (slot != QelPlayerPart::kSlotWeapon && slot != QelPlayerPart::kSlotSecondWeapon) return nullptr;
    return static_cast<QelPlayerPartWeapon*>(GetPart(slot));
}

// object must be below kPlayerStateObjects, since the table is indexed without a check.
uint16_t QelPlayerCharacter::PlayerStateId(PlayerStateObject object) { return kPlayerStates[object].id; }

const QelStateHandlers& QelPlayerCharacter::PlayerHandlers(PlayerStateObject object) {
    return kPlayerStates[object].handlers;
}

void QelPlayerCharacter::SetAppearPart(uint16_t slot, uint16_t itemIndex) {
    // Index 0 leaves the slot's proto untouched; otherwise index 5 gives proto 0x061E0005.
    if (itemIndex != 0) SetPartProto(slot, kItemPartProto + itemIndex);
}

MoString QelPlayerCharacter::WithPetPrefix(const MoString& name) {
    QelGame* game = QelGame::Instance();
    // Without a game, or for a player that is not a mercenary pet, the name is returned unchanged.
    if (!game || !IsCharPet()) return name;
    const MoString& prefix = game->GetCharPetNamePrefix();
    // rfind(prefix, 0) == 0 tests that the name already starts with the prefix, so the prefix is
    // added only once.
    return name.rfind(prefix, 0) == 0 ? name : plat::FormatW(u"%s%s", prefix, name);
}

// ---- The lobby's copies ------------------------------------------------------------------------

MoString QelPlayerCharacter::MakeNameKey() const { return plat::FormatW(u"%s_%u", m_strName, m_NetKey); }

void QelPlayerCharacter::SetPartProto(int32_t slot, uint32_t proto) {
    // Out-of-range slots are ignored; a slot without a part object keeps only its table entry.
    if (slot < 0 || slot >= kPartSlots) return;
    m_dwPartProto[slot] = proto;
    if (QelPlayerPart* part = GetPart(slot)) part->SetProto(proto);
}

namespace {
uint32_t WeaponKindOf(uint32_t proto) {
    // Proto 0 skips the row lookup, and a missing row gives weapon kind 0.
    const SfBDRow* row = proto ? itemrows::ItemRow(proto) : nullptr;
    return row ? row->U8(sfitem::kWeaponKind) : 0;
}
}  // namespace

void QelPlayerCharacter::SetWeaponProto(uint32_t proto) {
    SetPartProto(QelPlayerPart::kSlotWeapon, proto);
    m_nWeaponKind = WeaponKindOf(proto);
}

void QelPlayerCharacter::SetLeftHandWeaponProto(uint32_t proto) {
    // The left hand has no part slot here; only its proto and kind are stored.
    m_dwLeftHandWeaponProto = proto;
    m_nLeftHandWeaponKind = WeaponKindOf(proto);
}

void QelPlayerCharacter::CopyCharacterInfo(const QelPlayerCharacter& other) {
    m_NetKey = other.m_NetKey;
    SetProto(other.m_nProto);
    SetLevel(other.m_nLevel);
    m_strName = other.m_strName;
    m_strDisplayName = other.m_strDisplayName;
    m_strNamePadLine1 = other.m_strNamePadLine1;
    m_nJob = other.m_nJob;
    m_nClassId = other.m_nClassId;
    m_nListSlot = other.m_nListSlot;
    m_wStartPosition = other.m_wStartPosition;
    m_wOverrideValue = other.m_wOverrideValue;
    m_wFaceIndex = other.m_wFaceIndex;
    m_wHairIndex = other.m_wHairIndex;
    m_dwDefaultPartProto = other.m_dwDefaultPartProto;
    // Goes through SetPartProto so the part objects get the protos too; the weapon kinds are
    // copied afterwards rather than looked up again.
    for (int32_t slot = 0; slot < kPartSlots; ++slot) SetPartProto(slot, other.m_dwPartProto[slot]);
    m_nWeaponKind = other.m_nWeaponKind;
    m_dwLeftHandWeaponProto = other.m_dwLeftHandWeaponProto;
    m_nLeftHandWeaponKind = other.m_nLeftHandWeaponKind;
    m_wCurrentWeapon = other.m_wCurrentWeapon;
    m_byGender = other.m_byGender;
    // The height, width and two colours are copied only when both players have a customization.
    if (m_pCustomize && other.m_pCustomize) {
        m_pCustomize->SetHeightIndex(other.m_pCustomize->GetHeightIndex());
        m_pCustomize->SetWidthIndex(other.m_pCustomize->GetWidthIndex());
        m_pCustomize->SetFirstColor(other.m_pCustomize->GetFirstColor());
        m_pCustomize->SetSecondColor(other.m_pCustomize->GetSecondColor());
    }
}
