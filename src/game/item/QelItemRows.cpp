/*
 * Answers questions about an item's game-data row by reading fixed field offsets. Kind tests go
 * through the record's KindTest when the row is an SfBDRecord, the sub-type is the low byte of the
 * row's table id, and floats are reinterpreted from stored 32-bit words. OptionValue combines
 * these to turn one of an option row's 60 slots into an integer, choosing a formula by slot number
 * or, for slots 38 to 40, a fixed or random list entry. Nothing here writes to a row.
 */
#include "game/item/QelItemRows.h"

#include <cmath>
#include <cstring>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "common/gamedata/records/SfBDKindTests.h"
#include "common/thread/ThreadRandom.h"

namespace itemrows {

namespace {

constexpr uint8_t kPremiumSubType = 116;
constexpr uint16_t kPremiumUsableType = 17;
constexpr uint32_t kOptionListEntries = 9;

// Rows that are not SfBDRecord objects answer 0 to every kind test, so HasCoolDown,
// IsPremiumUsable and IsActiveHalidom answer false for them.
int KindTest(const SfBDRow& row, uint32_t test) {
    const auto* record = dynamic_cast<const SfBDRecord*>(&row);
    return record ? record->KindTest(test) : 0;
}

// Only the low byte of the table id is kept: table id 0x0674 gives 0x74, which is 116.
uint8_t RowSubType(const SfBDRow& row) { return uint8_t(row.TableId()); }

// memcpy reinterprets the stored bits as a float without breaking aliasing rules; bits 0x3F800000
// read as 1.0.
float F32(const SfBDRow& row, uint32_t offset) {
    const uint32_t bits = row.U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// NaN fails value == value and gives 0, and values beyond the int32 range saturate instead of
// overflowing the cast; halfway cases round away from zero, so 2.5 gives 3 and -2.5 gives -3.
int32_t Round(float value) {
    if (!(value == value)) return 0;
    const float rounded = std::round(value);
    if (rounded >= 2147483647.0f) return INT32_MAX;
    if (rounded <= -2147483648.0f) return INT32_MIN;
    return int32_t(rounded);
}

int32_t Truncate(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

bool In(uint32_t slot, std::initializer_list<uint32_t> slots) {
    for (uint32_t s : slots)
        if (s == slot) return true;
    return false;
}

}  // namespace

// Only group 0x06 (the top byte of the proto) is looked up; any other group gives null without a
// lookup.
const SfBDRow* ItemRow(uint32_t proto) { return Group(proto) == 0x06 ? SfBaseCtrl::FindRowByProto(proto) : nullptr; }

bool IsEquipRow(const SfBDRow& row) {
    switch (RowSubType(row)) {
        case 11:
        case 12:
        case 30:
        case 50:
        case 140: return true;
        default: return false;
    }
}

// This is not the negation of IsEquipRow: sub-type 141 answers false to both.
bool IsNonEquipRow(const SfBDRow& row) {
    switch (RowSubType(row)) {
        case 11:
        case 12:
        case 30:
        case 50:
        case 140:
        case 141: return false;
        default: return true;
    }
}

bool IsWeaponRow(const SfBDRow& row) { return RowSubType(row) == 11 || RowSubType(row) == 12; }

bool HasFixedQuality(const SfBDRow& row) { return RowSubType(row) == 140; }

bool HasCoolDown(const SfBDRow& row) { return KindTest(row, kSfItemTestN1) != 0; }

// Short-circuits, so the cool time is read only for rows that declare a cool-down.
bool HasCoolDownTime(const SfBDRow& row) { return HasCoolDown(row) && CoolTime(row) != 0; }

uint16_t CoolGroup(const SfBDRow& row) { return row.U16(sfitem::kCoolGroup); }

uint32_t CoolTime(const SfBDRow& row) { return row.U32(sfitem::kCoolTime); }

bool IsPremiumUsable(const SfBDRow& row) {
    return RowSubType(row) == kPremiumSubType && KindTest(row, kSfItemTest6) != 0 &&
           row.U16(sfitem::kFunctionType) == kPremiumUsableType;
}

bool IsActiveHalidom(const SfBDRow& row) { return KindTest(row, kSfItemTest4) != 0; }

bool ListHasKey(const SfBDRow& row, uint32_t linkIndex, uint16_t key) {
    // A missing link, or one that is not a list, answers false.
    const auto* list = dynamic_cast<const SfBDLinkList*>(row.Link(linkIndex));
    if (!list) return false;
    for (const SfBDLinkList::Entry& entry : list->Entries())
        if (entry.key == key) return true;
    return false;
}

int32_t Grade(const SfBDRow& row) {
    // Example: a stored 0x00030005 gives 5 for an ordinary row and 196613 for a fixed-quality row.
    return HasFixedQuality(row) ? int32_t(row.U32(sfitem::kGrade)) : int32_t(row.U32(sfitem::kGrade) & 0xFFFF);
}

int32_t OptionValue(const SfBDRow& option, uint32_t slot, uint32_t level) {
    // Slots outside 0 to 59 give 0 before any offset is computed.
    if (slot >= 60) return 0;
    // Each slot is a record of kOptionSlotSize bytes, with the stored value at its start, the
    // coefficient 8 bytes in and the base 12 bytes in.
    const uint32_t at = sfitem::kOptionSlots + sfitem::kOptionSlotSize * slot;
    const float stored = F32(option, at);
    const float coefficient = F32(option, at + 8);
    const float base = F32(option, at + 12);
    const float l = float(level);
    if (In(slot, {21, 24, 28, 31})) return Truncate(stored);
    if (In(slot, {0, 1, 15, 22, 25, 26, 29}) || (slot >= 32 && slot <= 37) || (slot >= 41 && slot <= 46))
        return Round(coefficient);
    // Linear in level: coefficient 1.5 at level 10 gives 15.
    if ((slot >= 2 && slot <= 6) || (slot >= 11 && slot <= 14) || slot == 18 || slot == 19)
        return Round(coefficient * l);
    if (In(slot, {8, 10, 17})) return Round(coefficient * l + base);
    // Quadratic in level: coefficient 0.5 and base 3 at level 4 give 0.5 * 16 + 3 = 11.
    if (In(slot, {7, 9, 16, 20, 23, 27, 30})) return Round(coefficient * l * l + base);
    if (slot >= 38 && slot <= 40) {
        // Slots 38, 39 and 40 each own a list of up to nine 32-bit entries, kOptionListStride
        // bytes apart.
        const uint32_t list = sfitem::kOptionLists + sfitem::kOptionListStride * (slot - 38);
        // A non-zero fixed flag returns the first entry without a draw.
        if (option.U32(sfitem::kOptionFixed) != 0) return int32_t(option.U32(list));
        // count becomes the number of entries before the first zero, at most nine.
        int32_t count = 0;
        while (uint32_t(count) < kOptionListEntries && option.U32(list + 4 * uint32_t(count)) != 0) ++count;
        if (count == 0) return 0;
        const int32_t pick = RandomUpTo(count);
        // The draw is clamped to a 0-based index: below 1 gives the first entry and above count
        // the last. With count 3, a pick of 2 selects index 1.
        const int32_t index = pick < 1 ? 0 : (pick > count ? count - 1 : pick - 1);
        return int32_t(option.U32(list + 4 * uint32_t(index)));
    }
    // Slots not named above fall back to the truncated coefficient.
    return Truncate(coefficient);
}

}  // namespace itemrows
