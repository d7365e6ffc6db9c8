// Which mesh each of a player's part slots shows: the body put together on a new skeleton,
// the mesh file of a proto on a slot (default parts, items shared by several classes), the
// hair with and without headgear, and the rules that hide an armour piece under its costume
// or under a full-body suit.
#include <set>
#include <string>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBDRow.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "engine/scene/QelSceneNode.h"
#include "game/character/QelPlayerCharacter.h"
#include "game/item/QelItemRows.h"

namespace {

constexpr int32_t kSlotHelmet = 2;
constexpr int32_t kSlotSuit = 11;
constexpr int32_t kSlotHelmetCostume = 20;
// A proto's mesh name is cut to this many characters.
constexpr size_t kMeshNameMax = 255;
// Shields are the item rows of this group; the other left-hand items are weapons.
constexpr uint32_t kShieldGroup = 0x061E;

MoString NarrowName(const SfBDRow& row, uint32_t at, uint32_t bytes) {
    return Cp949ToWide(std::string(row.TextField(at, bytes)).c_str());
}

// Proto 0 is an empty slot and gets no row without a lookup.
const SfBDRow* ItemRowOf(uint32_t proto) { return proto ? itemrows::ItemRow(proto) : nullptr; }

}  // namespace

// ---- The rules ------------------------------------------------------------------------------------

int32_t QelPlayerCharacter::GetPairedPartType(int32_t type) {
    // Each costume slot from 20 to 25 is paired both ways with its armour slot, e.g. 21 gives 4
    // and 4 gives 21; a type outside the map, such as 3 or 11, gives -1.
    static const std::map<int32_t, int32_t> pairs = {{20, 2}, {2, 20},  {21, 4}, {4, 21},  {22, 5}, {5, 22},
                                                     {23, 7}, {7, 23},  {24, 8}, {8, 24},  {25, 9}, {9, 25}};
    const auto it = pairs.find(type);
    return it == pairs.end() ? -1 : it->second;
}

bool QelPlayerCharacter::IsArmourPartType(int32_t type) {
    switch (type) {
    case 2:
    case 5:
    case 7:
    case 8:
    case 9: return true;
    default: return type >= 20 && type <= 25;
    }
}

// Bit type of m_dwPartShowMask is the slot's show flag: with mask 0x800 only type 11 is shown;
// types below 0 or above 31 are never shown.
bool QelPlayerCharacter::IsPartShown(int32_t type) const {
    return type >= 0 && type < 32 && (m_dwPartShowMask >> type & 1) != 0;
}

// Only four slots have defaults; a costume type first becomes its armour slot, so 21 reads the
// same default as 4, and any other type, the helmet included, gives 0.
uint32_t QelPlayerCharacter::GetDefaultPartProto(int32_t type) const {
    if (type >= 20 && type <= 25) type = GetPairedPartType(type);
    // The member order is armour, leggings, glove, boots.
    switch (type) {
    case 4: return m_dwDefaultPartProto[0];
    case 9: return m_dwDefaultPartProto[1];
    case 5: return m_dwDefaultPartProto[2];
    case 7: return m_dwDefaultPartProto[3];
    default: return 0;
    }
}

// Returns the suit proto and ORs the suit row's hide mask into *mask, so callers start it at zero;
// with no suit *mask is set to 0. Whether the suit is shown is left to CanShowPart.
uint32_t QelPlayerCharacter::GetCostumeHideMask(uint32_t* mask) const {
    const uint32_t suit = m_dwPartProto[kSlotSuit];
    if (!suit) {
        *mask = 0;
        return 0;
    }
    if (const SfBDRow* row = ItemRowOf(suit)) *mask |= row->U32(sfitem::kPartHideMask);
    return suit;
}

// Armour slots 2, 4, 5, 7, 8 and 9 are hidden when a shown suit sets their bit in hideMask or when
// their costume partner is shown and holds a proto. A costume slot needs its show flag unless
// force is set, and is hidden by a shown suit through its armour partner's bit; the suit needs
// force or its show flag; other types pass. E.g. 21 shown, suit shown, bit 4 set: false.
bool QelPlayerCharacter::CanShowPart(int32_t type, uint32_t hideMask, bool force) const {
    const bool suitShown = IsPartShown(kSlotSuit);
    const auto hidden = [&](int32_t bit) { return bit >= 0 && bit < 32 && (hideMask >> bit & 1) != 0; };
    switch (type) {
    case 2:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9: {
        if (suitShown && hidden(type)) return false;
        const int32_t costume = GetPairedPartType(type);
        return !(costume >= 0 && IsPartShown(costume) && m_dwPartProto[size_t(costume)] != 0);
    }
    case kSlotSuit: return force || suitShown;
    default:
        if (type >= 20 && type <= 25) {
            if (!force && !IsPartShown(type)) return false;
            return !(suitShown && hidden(GetPairedPartType(type)));
        }
        return true;
    }
}

// ---- Mesh names -----------------------------------------------------------------------------------

MoString QelPlayerCharacter::ApplyJobMeshName(const SfBDRow& itemRow, const MoString& name) const {
    // Collects the job of every class row linked from the item; the name changes only for jobs 1
    // to 4, for an item linked to two or more jobs including the player's, and only at its first
    // marker.
    std::set<uint16_t> classes;
    if (const auto* record = dynamic_cast<const SfBDRecord*>(&itemRow))
        if (const SfBDLink* list = record->Member(sfitem::kClassLink)) {
            SfBDLinkPos pos = list->Begin();
            while (const SfBDRow* row = list->GetNext(&pos)) classes.insert(row->U16(SfClassRow::kJob));
        }
    // Only the four jobs have letters of their own.
    static const char16_t* const kLetters[] = {u"chi", u"gre", u"nor", u"egy"};
    if (m_nJob < 1 || m_nJob > 4 || classes.size() < 2 || !classes.count(uint16_t(m_nJob))) return name;
    const size_t at = name.find(u"cgne_");
    if (at == MoString::npos) return name;
    MoString out = name;
    // Four characters at the marker are replaced by the job's three letters, keeping the
    // underscore: for job 2, "m_cgne_body" becomes "m_gre_body".
    out.replace(at, 4, kLetters[m_nJob - 1]);
    return out;
}

MoString QelPlayerCharacter::GetPartMeshName(uint32_t proto, int32_t type) const {
    MoString name;
    // A proto equal to the slot's default is read from the look-part table by its low 16 bits; any
    // other proto from its item row with the job letters applied. Proto 0 on a slot whose default
    // is 0 gives an empty name.
    if (proto == GetDefaultPartProto(type)) {
        // No default part on the slot: nothing to look up.
        const SfBDRow* row = proto ? SfBaseCtrl::FindRow(uint16_t(proto), SfLookPartRow::kTable) : nullptr;
        if (row) name = NarrowName(*row, SfLookPartRow::kMeshName, SfLookPartRow::kMeshNameBytes);
    } else if (const SfBDRow* row = ItemRowOf(proto)) {
        name = ApplyJobMeshName(*row, NarrowName(*row, sfitem::kMeshName, sfitem::kMeshNameSize));
    }
    if (name.size() > kMeshNameMax) name.resize(kMeshNameMax);
    return name;
}

// ---- Attaching ------------------------------------------------------------------------------------

void QelPlayerCharacter::AttachHairMesh(bool background, bool allowHelmetHair, int32_t lodOption) {
    const SfBDRow* hair = SfBaseCtrl::FindRow(m_wHairIndex, SfHairRow::kTable);
    const uint32_t suit = m_dwPartProto[kSlotSuit];
    // The helmet, or its costume piece while that is worn and shown.
    const auto helmetOrCostume = [&] {
        const uint32_t costume = m_dwPartProto[kSlotHelmetCostume];
        return costume && IsPartShown(kSlotHelmetCostume) ? costume : m_dwPartProto[kSlotHelmet];
    };
    uint32_t headPiece = 0;
    // A suit whose hide mask has the head-piece bit is itself the head piece while shown, else the
    // helmet or its costume; a suit without that bit, or with no item row, leaves only the helmet;
    // with no suit, the helmet or its shown costume.
    if (suit) {
        const SfBDRow* suitRow = ItemRowOf(suit);
        if (suitRow && (suitRow->U32(sfitem::kPartHideMask) & sfitem::kHideMaskHeadPiece))
            headPiece = IsPartShown(kSlotSuit) ? suit : helmetOrCostume();
        else
            headPiece = m_dwPartProto[kSlotHelmet];
    } else {
        headPiece = helmetOrCostume();
    }
    if (!hair) {
        QelLogPrintf(u"hair mesh name wrong!! ");
        return;
    }
    const SfBDRow* headRow = ItemRowOf(headPiece);
    const bool hidesHair = headRow && (headRow->U32(sfitem::kFlags) & sfitem::kHidesHairFlag) != 0;
    // The helmet variant of the hair is used when the head piece's row has the hides-hair flag and
    // either the caller allows it or the head piece is the suit.
    const bool underHeadgear = hidesHair && (allowHelmetHair || (suit != 0 && headPiece == suit));
    MoString name = NarrowName(*hair, underHeadgear ? SfHairRow::kHelmetMeshName : SfHairRow::kMeshName,
                               SfHairRow::kMeshNameBytes);
    // A helmet hair name with no dot is logged and given the .mmf extension: "hair01" becomes
    // "hair01.mmf".
    if (underHeadgear && name.find(u'.') == MoString::npos) {
        QelLogPrintf(u"plase Change Data %s", name);
        name += u".mmf";
    }
    QelPlayerPart* part = GetPart(QelPlayerPart::kSlotHair);
    if (!part) return;
    part->SetNode(0, m_pCharNode);
    // The hair's load carries option 1, the caller's detail option as its request flag and
    // the simple-model flag as its detail level, as the hair always has.
    part->AttachMeshBasicNode(name, this, background, 1, uint32_t(lodOption), IsSimpleModel() ? 1 : 0);
}

void QelPlayerCharacter::AttachPartSlot(int32_t slot, bool async) {
    QelPlayerPart* part = GetPart(slot);
    if (!part) return;
    part->SetNode(0, m_pCharNode);
    // The node is set before this check, so a hidden helmet slot keeps its node and whatever mesh
    // it already had; nothing is detached.
    if ((slot == kSlotHelmet || slot == kSlotHelmetCostume) && !m_bShowHelmet) return;
    uint32_t hideMask = 0;
    GetCostumeHideMask(&hideMask);
    uint32_t& stored = m_dwPartProto[size_t(slot)];
    if (!CanShowPart(slot, hideMask, false)) {
        if (stored && GetPartMeshName(stored, slot).empty()) stored = 0;
        DetachPartSlot(slot);
        return;
    }
    uint32_t proto = stored;
    MoString name = proto ? GetPartMeshName(proto, slot) : MoString();
    if (proto && name.empty()) stored = proto = 0;
    // Only slots below 20 fall back to a default; a costume slot with no usable proto is detached.
    if (name.empty() && slot < 20) {
        proto = GetDefaultPartProto(slot);
        name = GetPartMeshName(proto, slot);
    }
    if (name.empty()) {
        DetachPartSlot(slot);
        return;
    }
    part->AttachMeshBasicNode(name, this, async, 0, 0, 0);
    part->SetProto(proto);
}

void QelPlayerCharacter::AttachAllParts(bool async) {
    uint32_t suitFlags = 0;
    if (QelPlayerPart* suitPart = GetPart(kSlotSuit)) {
        suitPart->SetNode(0, m_pCharNode);
        uint32_t& suit = m_dwPartProto[kSlotSuit];
        const SfBDRow* row = ItemRowOf(suit);
        if (row && IsPartShown(kSlotSuit)) {
            const MoString name = GetPartMeshName(suit, kSlotSuit);
            if (!name.empty()) suitPart->AttachMeshBasicNode(name, this, async, 0, 0, 0);
            suitFlags = row->U32(sfitem::kFlags);
        } else {
            // A suit with no item row or not shown is cleared from m_dwPartProto, so the hide mask
            // read by AttachPartSlot and the hair's head-piece choice below see no suit.
            suit = 0;
        }
    }
    if (!(suitFlags & sfitem::kSuitHidesHead)) {
        if (const SfBDRow* face = QelPlayerPart::FindPartRow(m_wFaceIndex)) {
            if (QelPlayerPart* part = GetPart(QelPlayerPart::kSlotFace)) {
                part->SetNode(0, m_pCharNode);
                part->AttachMeshBasicNode(QelPlayerPart::FaceMeshName(*face), this, async, 0, 0, 0);
            }
        } else {
            QelLogPrintf(u"In GBD FaceMesh Name Wrong!!!!");
        }
    }
    for (int32_t slot : {20, 21, 25, 22, 23, 24, 2}) AttachPartSlot(slot, async);
    if (!(suitFlags & sfitem::kSuitHidesHair)) {
        const bool suitCoversHelmet = m_dwPartProto[kSlotSuit] != 0 && (suitFlags & sfitem::kSuitCoversHelmet) != 0;
        AttachHairMesh(async, suitCoversHelmet || m_bShowHelmet, 0);
    }
    for (int32_t slot : {4, 9, 5, 7, 8}) AttachPartSlot(slot, async);
    // The shield goes on at once; the left-hand weapons come with the weapon parts' own
    // operations.
    const uint32_t leftHand = m_dwPartProto[QelPlayerPart::kSlotShield];
    // The item group sits in the proto's high 16 bits, so only shield rows match here.
    if (leftHand >> 16 == kShieldGroup)
        if (QelPlayerPart* shield = GetPart(QelPlayerPart::kSlotShield))
            shield->AttachMeshBasicNode(GetPartMeshName(leftHand, QelPlayerPart::kSlotShield), true);
}
