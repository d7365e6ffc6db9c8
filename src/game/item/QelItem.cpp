/*
 * Items held in GUI slot windows: each item remembers its holder window and cell position and
 * pushes its count text, proto, usability, mark and quality into that cell whenever they change.
 * Subclasses add amount handling for non-equipment, pocket cleanup for bags, level and class
 * checks for skill books and bind and usability rules for equipment, reading their data from the
 * item rows by proto. The item's type group icon is told to recount and rebuild its tooltip when
 * the item changes or dies. The factory picks the class from the proto's group and sub-type, then
 * sets the proto and then the key on the new object.
 */
#include "game/item/QelItem.h"

#include <new>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiBaseSlotWindow.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/item/QelItemManager.h"
#include "game/item/QelItemProto.h"
#include "game/item/QelItemRows.h"
#include "game/item/QelItemTypeIcon.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkill.h"

namespace {

// kNoCellTextPlace is a holder place id into which SetCellText never writes; the kBind values are
// bits of m_dwBindFlags and kSealableFlag a bit of the item row's flags.
constexpr int32_t kSystemChatType = 3;
constexpr int32_t kNoCellTextPlace = 33;
constexpr uint32_t kBindToPlayer = 0x1;
constexpr uint32_t kBindUnidentified = 0x2;
constexpr uint32_t kBindSealed = 0x4;
constexpr uint32_t kSealableFlag = 0x8000;
constexpr uint32_t kOptionSlotCount = 60;

// Null when no game instance exists.
QelMyCharacter* LocalPlayer() {
    const QelGame* game = QelGame::Instance();
    return game ? game->GetMyCharacter() : nullptr;
}

// Any missing link in the chain of game, window manager and chat manager drops the message
// silently; the key is turned into text by GetGameMessage.
void AddSystemChat(const char16_t* key) {
    const QelGame* game = QelGame::Instance();
    QelGuiWindowMgr* windows = game ? game->GetWindowMgr() : nullptr;
    QelGuiChatWindowMgr* chat = windows ? windows->GetChatWindowMgr() : nullptr;
    if (chat) chat->AddChat(game->GetGameMessage(key), kSystemChatType);
}

}  // namespace

// ---- QelItem --------------------------------------------------------------------------------

QelItem::~QelItem() {
    // The group link is cleared first, so during UpdateCountText this item no longer refers to the
    // group.
    m_dwGuard = 0;
    if (QelItemTypeIcon* group = m_pTypeGroup) {
        m_pTypeGroup = nullptr;
        group->UpdateCountText();
    }
}

// Amounts of 0 and 1 show no count text; 5 shows "5".
MoString QelItem::CountText(uint32_t count) { return count >= 2 ? FormatString(u"%d", int32_t(count)) : MoString(); }

int32_t QelItem::GetQualityGrade() const {
    const SfBDRow* row = itemrows::ItemRow(m_dwProto);
    // Non-equipment rows and unknown protos have grade 0.
    return row && itemrows::IsEquipRow(*row) ? itemrows::Grade(*row) : 0;
}

void QelItem::BeginSlotCoolDown(uint32_t ms) {
    if (m_pHolder) m_pHolder->BeginSlotCoolDown(ms, m_usX, m_usY, false);
}

// Only single flags are recognized: 1 to 16 set group bit 1, 32 to 16384 set bit 2, 0x8000 to
// 0x40000 set bit 4; 0, combinations such as 3 and higher values are ignored, and no bit is ever
// cleared here.
void QelItem::AddBuildUpFlag(uint32_t flag) {
    switch (flag) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16: m_dwBuildUpGroups |= 1; break;
        case 32:
        case 64:
        case 128:
        case 256:
        case 512:
        case 1024:
        case 2048:
        case 4096:
        case 8192:
        case 16384: m_dwBuildUpGroups |= 2; break;
        case 0x8000:
        case 0x10000:
        case 0x20000:
        case 0x40000: m_dwBuildUpGroups |= 4; break;
        default: break;
    }
}

// The copy points at the same holder cell and type group as the source; amount, unidentified
// state, duration and time limit are read through the source's virtual getters, while
// m_bIdentified, m_dwBindFlags and m_bServerValueChanged are not copied.
void QelItem::CopyFrom(const QelItem* source) {
    if (!source) return;
    m_dwKey = source->m_dwKey;
    m_dwProto = source->m_dwProto;
    m_pTypeGroup = source->m_pTypeGroup;
    m_pHolder = source->m_pHolder;
    m_usX = source->m_usX;
    m_usY = source->m_usY;
    m_usAmount = source->GetAmount();
    m_dwValue1 = source->m_dwValue1;
    m_bInUse = source->m_bInUse;
    m_mapExtra = source->m_mapExtra;
    m_mapOption = source->m_mapOption;
    m_mapBuildUp = source->m_mapBuildUp;
    m_dwBuildUpGroups = source->m_dwBuildUpGroups;
    m_bOptionTextDirty = source->m_bOptionTextDirty;
    m_strOptionText = source->m_strOptionText;
    m_strNameSuffix = source->m_strNameSuffix;
    m_usExtraInfoId = source->m_usExtraInfoId;
    m_bHasExtraInfo = source->m_bHasExtraInfo;
    m_strExtraInfoText = source->m_strExtraInfoText;
    m_bUnidentified = source->IsUnidentified() ? 1 : 0;
    m_dwDurationSec = source->GetDuration();
    m_dwDurationStart = source->GetDurationStart();
    m_bTimeLimited = source->IsTimeLimited() ? 1 : 0;
    m_dwServerValue = source->m_dwServerValue;
    m_dwDefaultValue = source->m_dwDefaultValue;
    m_bCopiedByte = source->m_bCopiedByte;
    m_usCopiedValue = source->m_usCopiedValue;
}

// The base ignores the count; it asks the group found for this proto through g_pItemMgr, not
// m_pTypeGroup, to recount.
void QelItem::IncAmount(uint16_t) {
    QelItemManager* items = g_pItemMgr;
    if (QelItemTypeIcon* group = items ? items->FindTypeGroup(m_dwProto) : nullptr) group->UpdateItemCount();
}

void QelItem::SetUsable(bool usable) {
    if (m_pHolder) m_pHolder->SetSlotUsable(m_usX, m_usY, m_dwProto, usable);
}

void QelItem::UpdateTypeUsable(int32_t) {
    // Logs whenever the item is held in a slot window; no mark is changed.
    if (m_pHolder) QelLogWriteError(u"QelItem::UpdateTypeUsable", __LINE__, u"What ??");
}

void QelItem::RefreshSlotProto() {
    if (m_pHolder) m_pHolder->OnSlotProtoChanged(m_usX, m_usY, m_dwProto);
}

void QelItem::RefreshQuality() {
    // Only equipment pushes a quality grade.
    if (GetItemClass() == kEquip && m_pHolder) m_pHolder->SetSlotQuality(m_usX, m_usY, GetQualityGrade());
}

void QelItem::GetTooltip(MoString& out) const {
    out = m_pTypeGroup ? m_pTypeGroup->m_strTooltip : MoString();
}

bool QelItem::CheckIdentified() const {
    // An unidentified item shows a system chat message and answers false.
    if (!IsUnidentified()) return true;
    AddSystemChat(u"IDS_UNIDENTIFIED_NOT_USEITEM");
    return false;
}

void QelItem::SetHolder(QelGuiBaseSlotWindow* window, uint16_t x, uint16_t y) {
    m_pHolder = window;
    m_usX = x;
    m_usY = y;
}

// The holder and position are stored even when the window is null; with a window, the cell gets
// count text, cell text, proto, usability and quality, in that order.
void QelItem::AttachToSlot(QelGuiBaseSlotWindow* window, uint16_t x, uint16_t y, const MoString& cellText,
                           bool usable) {
    SetHolder(window, x, y);
    const MoString count = CountText(m_usAmount);
    if (!m_pHolder) return;
    m_pHolder->SetSlotCountText(x, y, count, m_dwProto);
    m_pHolder->SetSlotText(cellText, x, y);
    m_pHolder->SetSlotProto(m_dwProto, x, y, true, false);
    m_pHolder->SetSlotUsable(x, y, m_dwProto, usable);
    m_pHolder->SetSlotQuality(x, y, GetQualityGrade());
}

void QelItem::SetExtraInfoId(uint16_t id) {
    m_usExtraInfoId = id;
    // Ids 0 and 0xFFFF mean no extra info: the texts are cleared and the group's tooltip rebuilt;
    // any other id only sets the flag.
    if (id != 0 && id != 0xFFFF) {
        m_bHasExtraInfo = 1;
        return;
    }
    m_strExtraInfoText.clear();
    m_strNameSuffix.clear();
    m_bHasExtraInfo = 0;
    if (m_pTypeGroup) m_pTypeGroup->BuildTooltip();
}

void QelItem::Identify() {
    // Goes through the virtual SetUnidentified, then the cell's usability follows m_bEquipUsable.
    SetUnidentified(false, true);
    m_bIdentified = 1;
    if (m_pHolder) m_pHolder->SetSlotUsable(m_usX, m_usY, m_dwProto, m_bEquipUsable != 0);
}

void QelItem::SetServerValue(uint32_t value, bool) {
    // The change flag is set only when the value differs and is never cleared here.
    if (value != m_dwServerValue) {
        m_dwServerValue = value;
        m_bServerValueChanged = 1;
    }
    // The tooltip bodies come with the item texts; the rebuild has nothing to run yet.
}

// Fills this item's options from the row of the given item, which need not be this one; only
// equipment is read, and only the first row of the option link is used.
void QelItem::CreateItemSetOption(const QelItem* item) {
    if (!item) {
        QelLogPrintf(u"QelItem::CreateItemSetOption  pItem Error ");
        return;
    }
    if (item->GetItemClass() != kEquip) return;
    const SfBDRow* row = itemrows::ItemRow(item->m_dwProto);
    if (!row) {
        QelLogPrintf(u"QelItem::CreateItemSetOption GetBaseData SfItemEquipData  Error ");
        return;
    }
    const auto* link = row->Link(sfitem::kOptionLink);
    // A link whose begin position is 0 is taken as empty.
    SfBDLinkPos pos = link ? link->Begin() : 0;
    const SfBDRow* option = link && pos != 0 ? link->GetNext(&pos) : nullptr;
    if (!option) {
        QelLogPrintf(u"QelItem::CreateItemSetOption GetData SfItemOptionData  Error ");
        return;
    }
    const uint32_t level = row->U8(sfitem::kMinLevel);
    for (uint32_t slot = 0; slot < kOptionSlotCount; ++slot) {
        const int32_t value = itemrows::OptionValue(*option, slot, level);
        // Zero values are skipped, so an earlier entry for that slot is kept; the text is marked
        // dirty only when some value is written.
        if (value == 0) continue;
        // Negative values survive the unsigned store: -5 is kept as 0xFFFFFFFB and reads back as
        // -5 in GetOptionTotal.
        m_mapOption[slot] = uint32_t(value);
        m_bOptionTextDirty = 1;
    }
}

void QelItem::GetOptionTotal(uint32_t key, int32_t& total) const {
    // Adds to the caller's total rather than resetting it, so the caller must start it at a value,
    // usually 0.
    if (const auto at = m_mapOption.find(key); at != m_mapOption.end()) total += int32_t(at->second);
    if (const auto at = m_mapBuildUp.find(key); at != m_mapBuildUp.end()) total += int32_t(at->second);
}

void QelItem::SetCellText(const MoString& text) {
    // Empty text never clears a cell.
    if (m_pHolder && !text.empty() && m_pHolder->GetPlaceId() != kNoCellTextPlace)
        m_pHolder->SetSlotText(text, m_usX, m_usY);
}

void QelItem::PlaySlotSound() const { PlayItemSlotSound(m_dwProto); }

void QelItem::PushCountText() {
    if (m_pHolder) m_pHolder->SetSlotCountText(m_usX, m_usY, CountText(m_usAmount), m_dwProto);
}

// ---- Non-equipment items ---------------------------------------------------------------------

void QelItemNonEquip::SetAmount(uint16_t count) {
    m_usAmount = count;
    PushCountText();
}

void QelItemNonEquip::IncAmount(uint16_t count) {
    // The sum wraps at 65536: 65530 plus 10 leaves 4.
    m_usAmount = uint16_t(m_usAmount + count);
    PushCountText();
    // The count text is pushed before the type group recounts.
    QelItem::IncAmount(count);
}

void QelItemNonEquip::DecAmount(uint16_t count) {
    // For example, removing 5 from 3 logs twice and leaves 0.
    if (count > m_usAmount) {
        QelLogPrintf(u"[QelItemNonEquip::DecAmount] Item Amount Error : usAmount > m_usAmount X[%d] Y[%d]", int32_t(count),
                     int32_t(m_usAmount));
        QelLogPrintfSecond(u"[QelItemNonEquip::DecAmount] Item Amount Error : usAmount > m_usAmount X[%d] Y[%d]",
                           int32_t(count), int32_t(m_usAmount));
        // The count never wraps: removing more than there is leaves none.
        m_usAmount = 0;
    } else {
        m_usAmount = uint16_t(m_usAmount - count);
    }
    PushCountText();
}

void QelItemNonEquip::SetUsable(bool usable) {
    m_bUsable = usable ? 1 : 0;
    QelItem::SetUsable(usable);
}

// Mode 0 marks usable items, mode 1 sealable ones (bound to the player, not yet sealed, identified
// and flagged sealable in the row), mode 2 unidentified ones, and mode 13 clears the mark; any
// other mode, or a missing row, leaves the cell unchanged.
void QelItemNonEquip::UpdateTypeUsable(int32_t mode) {
    if (!m_pHolder) return;
    bool mark = false;
    switch (mode) {
        case 0: mark = m_bUsable != 0; break;
        case 1: {
            const SfBDRow* row = itemrows::ItemRow(m_dwProto);
            if (!row) {
                QelLogPrintf(u"[ERROR] QelItemNonEquip::UpdateTypeUsable Invalid Proto : %d", int32_t(m_dwProto));
                return;
            }
            mark = (m_dwBindFlags & kBindToPlayer) && !(m_dwBindFlags & kBindSealed) && !IsUnidentified() &&
                   (row->U32(sfitem::kFlags) & kSealableFlag);
            break;
        }
        case 2: mark = IsUnidentified(); break;
        case 13: mark = false; break;
        default: return;
    }
    m_pHolder->SetSlotMark(m_usX, m_usY, m_dwProto, mark);
}

QelItemBag::~QelItemBag() {
    const QelGame* game = QelGame::Instance();
    // The bag's pocket is removed by its key only while a window manager exists.
    if (QelGuiWindowMgr* windows = game ? game->GetWindowMgr() : nullptr) DeletePocket(*windows, m_dwPocketKey);
}

void QelItemBag::CopyFrom(const QelItem* source) {
    if (!source) return;
    QelItem::CopyFrom(source);
    // The pocket key is taken from the source's m_dwValueLow after the base copy.
    m_dwPocketKey = source->m_dwValueLow;
}

void QelItemSkillBook::RecalcUsable() {
    // Cleared first, so a missing player or row, or a wrong class, leaves the book unusable.
    m_bUsable = 0;
    const QelMyCharacter* me = LocalPlayer();
    const SfBDRow* row = itemrows::ItemRow(m_dwProto);
    if (!me || !row) return;
    if (!itemrows::ListHasKey(*row, sflearn::kClassLink, me->GetCharClass())) return;
    // A negative level counts as 0; a required level of 20 with level 20 is usable.
    if (row->U16(sflearn::kRequiredLevel) <= uint32_t(me->m_nLevel < 0 ? 0 : me->m_nLevel)) m_bUsable = 1;
}

// ---- Equipment ---------------------------------------------------------------------------------

void QelItemEquip::SetUnidentified(bool unidentified, bool) {
    // The byte and the kBindUnidentified bit always agree after this call; the second argument is
    // unused.
    m_bUnidentified = unidentified ? 1 : 0;
    // The option text and tooltip bodies come with the equipment texts.
    if (unidentified)
        m_dwBindFlags |= kBindUnidentified;
    else
        m_dwBindFlags &= ~kBindUnidentified;
}

void QelItemEquip::SetUsable(bool usable) {
    // A cell shows usable only when both the request and m_bEquipUsable allow it.
    if (m_pHolder) m_pHolder->SetSlotUsable(m_usX, m_usY, m_dwProto, usable && m_bEquipUsable != 0);
}

void QelItemEquip::UpdateExtraInfoText() {
    if (!m_bHasExtraInfo) return;
    m_strExtraInfoText.clear();
    m_bHasExtraInfo = 0;
}

// ---- The factory ---------------------------------------------------------------------------------

namespace {

template <class T>
QelItem* Make() {
    // The nothrow form yields null when allocation fails; Create then returns null.
    return new (std::nothrow) T();
}

using Maker = QelItem* (*)();

// The classes of the sub-types 11 to 145; a gap makes the generic item after its line.
Maker ClassOf(uint8_t subType, bool& known) {
    // known is false only for a sub-type without its own case, which still gets a QelItemNonEquip.
    known = true;
    switch (subType) {
        case 11: return Make<QelItemWeaponMain>;
        case 12: return Make<QelItemWeaponSub>;
        case 30: return Make<QelItemArmor>;
        case 50: return Make<QelItemAccessory>;
        case 60:
        case 62: return Make<QelItemPotion>;
        case 73: return Make<QelItemRebirthScroll>;
        case 74: return Make<QelItemGeneral>;
        case 75:
        case 80:
        case 86:
        case 141: return Make<QelItemNonEquip>;
        case 76: return Make<QelItemConsumable>;
        case 87: return Make<QelItemSkillScroll>;
        case 100: return Make<QelItemBag>;
        case 111: return Make<QelItemRecipe>;
        case 112: return Make<QelItemBuildUpMaterial>;
        case 113: return Make<QelItemSkillBook>;
        case 114: return Make<QelItemSummonPet>;
        case 116: return Make<QelItemPremium>;
        case 140: return Make<QelHaildomItem>;
        case 143: return Make<QelItemPremiumCoupon>;
        case 145: return Make<QelItemCraftAdditive>;
        default: known = false; return Make<QelItemNonEquip>;
    }
}

}  // namespace

QelItem* QelItemFactory::Create(uint32_t proto, uint32_t itemKey) {
    QelItem* item = nullptr;
    switch (itemrows::Group(proto)) {
        // Group 0x06 is items, 0x07 skills, 0x0F motions; any other group is logged twice and
        // yields null.
        case 0x06: item = CreateItem(proto); break;
        case 0x07: item = CreateSkill(); break;
        case 0x0F: item = CreateMotion(); break;
        default:
            QelLogPrintf(u"[ERROR] invalid proto %d", int32_t(proto));
            QelLogWriteError(u"QelItemFactory::Create", __LINE__, u"invalid Item CrateType");
            return nullptr;
    }
    if (!item) return nullptr;
    // The proto is set before the key, on every class.
    item->SetProto(proto);
    item->m_dwKey = itemKey;
    return item;
}

QelItem* QelItemFactory::CreateItem(uint32_t proto) {
    const uint8_t subType = itemrows::SubType(proto);
    bool known = false;
    const Maker make = ClassOf(subType, known);
    // An unknown sub-type is logged but still built as a generic item.
    if (!known) QelLogPrintf(u"[error] [QelItemFactory::CreateItem] undefined Item %d", int32_t(subType));
    QelItem* item = make();
    // Only halidom items read their active state from the row; a missing row leaves them inactive.
    if (auto* halidom = dynamic_cast<QelHaildomItem*>(item)) {
        const SfBDRow* row = itemrows::ItemRow(proto);
        halidom->m_bActive = row && itemrows::IsActiveHalidom(*row) ? 1 : 0;
    }
    return item;
}

QelItem* QelItemFactory::CreateSkill() { return new (std::nothrow) QelSkill(); }

QelItem* QelItemFactory::CreateMotion() { return Make<QelItemMotion>(); }
