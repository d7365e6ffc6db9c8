#pragma once
// Small questions asked of a proto all over the interface and the network handlers: its
// shown name, whether it may be sold, traded or repaired, its level, set membership, premium
// attributes, gacha boxes, and the sound a cell plays when an item is put into it. Each reads
// the proto's game-data row and changes nothing.
#include <cstdint>

#include "common/string/MoString.h"

class SfBDRow;

// The name of an item, skill or motion proto; empty for other groups and missing rows.
void GetProtoName(uint32_t proto, MoString& out);
// Each true without a row.
bool IsSellableProto(uint32_t proto);
bool IsTradeableProto(uint32_t proto);
bool IsRepairableProto(uint32_t proto);
// Writes the row's level; `level` stays as it is without a row.
void GetItemLevel(uint32_t proto, uint32_t& level);
bool IsSetItemProto(uint32_t proto);
// A premium proto (table 0x0674) whose function grants an attribute (type 35, amount > 0).
bool IsPremiumAttrProto(uint32_t proto);
bool IsGachaRandomBox(const SfBDRow& row);
// The slot sound of an item proto (0 when none would play: not an item, no row).
uint32_t ItemSlotSoundId(uint32_t proto);
// The slot sound inside a loaded zone (a zone id other than 0) for an item proto with a row;
// answers the id chosen, 0 when none, and the game sound manager (when there is one) plays it.
uint32_t PlayItemSlotSound(uint32_t proto);
