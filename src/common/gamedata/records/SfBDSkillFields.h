#pragma once
// Named positions of the skill rows (group 0x07) that the skill code reads, with small typed
// readers. docs/game-data-fields.md lists the same positions; a test keeps the two in step.
//
// A reader answers 0 for a row of a table that does not carry the field: the targeted fields
// only on the 0x0703 branch, the kind-specific ones only on their tables, so a field is never
// read from another field's bytes. Per-level arrays hold 22 entries; an index beyond them
// reads 0 (the skill code never asks for one, see QelSkillLevel.h).
#include <cstdint>
#include <string_view>

#include "common/gamedata/SfBDRow.h"

namespace sfskill {

constexpr uint32_t kLevels = 22;

// Every skill row (0x0700).
constexpr uint32_t kNameKey = 2;
constexpr uint32_t kNameKeySize = 40;
constexpr uint32_t kFlags = 44;
constexpr uint32_t kMaxLevel = 496;

// The active branch (0x0702): four of its six 88-byte blocks, 22 x 32 bits each.
constexpr uint32_t kAggroRate = 512;
constexpr uint32_t kManaCost = 600;
constexpr uint32_t kCastTime = 688;
constexpr uint32_t kCoolTime = 776;
constexpr uint32_t kWeaponMask = 1112;
// The link index of the status list of level index 0; index i is at 2 + i.
constexpr uint32_t kLevelStatusLink = 2;

// The targeted branch (0x0703).
constexpr uint32_t kTargetFlags = 1116;
constexpr uint32_t kRange = 1120;       // 22 x u16
constexpr uint32_t kAreaRadius = 1164;  // 22 x u16
constexpr uint32_t kChainCount = 1208;  // 22 x u8
constexpr uint32_t kAreaKind = 1230;

// Kind-specific fields.
constexpr uint32_t kWeaponDamageRate = 1232;  // 0x070a, 0x0714
constexpr uint32_t kAddedDamage = 1236;       // 0x070a, 0x0714: 22 x i32
constexpr uint32_t kResurrectHp = 1232;       // 0x072e: 22 x u16 each
constexpr uint32_t kResurrectMp = 1276;
constexpr uint32_t kResurrectExp = 1320;
constexpr uint32_t kWarpKind = 1232;          // 0x072f
constexpr uint32_t kAreaEffectType = 1232;    // 0x0732
constexpr uint32_t kManaMineDuration = 1236;  // 0x0734

// Passive rows: 22 x i32 per value type, type by type (type t, index i at 508 + 4 (22 t + i)).
constexpr uint32_t kPassiveValues = 508;
constexpr uint32_t kPassiveCharTypes = 68;    // 0x0766, 0x0767
constexpr uint32_t kPassiveSkillTypes = 82;   // 0x0768
constexpr uint32_t kPassiveStatusTypes = 75;  // 0x0769
// The link index of the skills (0x0768) or statuses (0x0769) a passive skill changes.
constexpr uint32_t kPassiveTargetLink = 2;

// Conditional-active rows (0x076e).
constexpr uint32_t kCondKind = 508;
constexpr uint32_t kCondTargetKind = 509;
constexpr uint32_t kCondValue = 510;

// Tables.
constexpr uint16_t kTablePhysical = 0x070a;
constexpr uint16_t kTableMagical = 0x0714;
constexpr uint16_t kTableResurrection = 0x072e;
constexpr uint16_t kTableWarp = 0x072f;
constexpr uint16_t kTableAreaEffect = 0x0732;
constexpr uint16_t kTableManaMine = 0x0734;
constexpr uint16_t kTablePassiveChar = 0x0766;
constexpr uint16_t kTablePassivePc = 0x0767;
constexpr uint16_t kTablePassiveSkill = 0x0768;
constexpr uint16_t kTablePassiveStatus = 0x0769;
constexpr uint16_t kTableConditional = 0x076e;

// The kind tests of skill rows; false for a row of another family.
bool IsActive(const SfBDRow& row);
bool IsPassive(const SfBDRow& row);
bool HasTarget(const SfBDRow& row);

std::string_view NameKey(const SfBDRow& row);
uint32_t Flags(const SfBDRow& row);
uint8_t MaxLevel(const SfBDRow& row);

int32_t AggroRate(const SfBDRow& row, uint32_t index);
int32_t ManaCost(const SfBDRow& row, uint32_t index);
uint32_t CastTime(const SfBDRow& row, uint32_t index);
uint32_t CoolTime(const SfBDRow& row, uint32_t index);
uint32_t WeaponMask(const SfBDRow& row);

uint32_t TargetFlags(const SfBDRow& row);
uint16_t Range(const SfBDRow& row, uint32_t index);
uint16_t AreaRadius(const SfBDRow& row, uint32_t index);
uint8_t ChainCount(const SfBDRow& row, uint32_t index);
uint8_t AreaKind(const SfBDRow& row);

uint32_t WeaponDamageRate(const SfBDRow& row);
int32_t AddedDamage(const SfBDRow& row, uint32_t index);
// which: 0 HP, 1 MP, 2 EXP.
uint16_t ResurrectValue(const SfBDRow& row, uint32_t which, uint32_t index);
uint8_t WarpKind(const SfBDRow& row);
uint32_t AreaEffectType(const SfBDRow& row);
uint32_t ManaMineDuration(const SfBDRow& row);

// The number of value types of a passive table (0 for any other table).
uint32_t PassiveTypeCount(uint16_t tableId);
int32_t PassiveValue(const SfBDRow& row, uint32_t type, uint32_t index);

uint8_t CondKind(const SfBDRow& row);
uint8_t CondTargetKind(const SfBDRow& row);
uint16_t CondValue(const SfBDRow& row);

// The offset of entry `index` of a per-level array of `width`-byte values at `offset`.
constexpr uint32_t LevelAt(uint32_t offset, uint32_t width, uint32_t index) { return offset + width * index; }
constexpr uint32_t PassiveAt(uint32_t type, uint32_t index) { return kPassiveValues + 4 * (kLevels * type + index); }

}  // namespace sfskill
