#pragma once
// The records by which the zone server brings characters into view: the player appear
// (52/53, and the appear cache's replays of 52/50 and 52/51), the NPC appear (52/54), the
// character-information record of the preview player and the cached appear's head. Each has
// one bounded reader: every field is read only when its bytes are there (a missing one stays
// zero), the names are cut at the record's end, and Read answers whether the fixed part was
// whole. Offsets count from the packet's first header byte; little-endian.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/string/MoString.h"

// Facing values of the records are i16 steps of this many radians.
constexpr float kAppearDirectionStep = 0.00017508844f;
// The player part slots the equipment fields fill, in the records' order: the player
// appear's offset 28, its six at 34 to 44, then its six at 53 to 63; the information
// record's ten take the first ten.
constexpr uint16_t kAppearPartSlots[13] = {2, 4, 5, 7, 8, 9, 3, 20, 21, 22, 23, 24, 25};

struct QelPlayerAppearRecord {
    static constexpr size_t kFixedSize = 103;
    static constexpr size_t kMaxNameUnits = 39;
    uint16_t header = 0;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t netKey = 0;
    uint16_t cellX = 0;
    uint16_t cellZ = 0;
    // Bit 3 alive (also: stands on a terrain patch), bits 0-2 with it to the life state,
    // bit 4 the transparent mode, bits 5-7 the 3-bit state.
    uint8_t flags = 0;
    uint16_t actionTime = 0;
    uint8_t level = 0;
    uint16_t partItem = 0;
    uint16_t partRow1546 = 0;
    uint16_t partRow1536 = 0;
    std::array<uint16_t, 6> partItems{};
    uint8_t partValue = 0;
    uint8_t partSetValue = 0;
    uint8_t flags48 = 0;
    uint32_t partData = 0;
    std::array<uint16_t, 6> extraPartItems{};
    uint16_t classValue = 0;
    uint8_t nameColorIndex = 0;
    uint32_t proto = 0;
    // Bit 15: a game master.
    uint16_t baseClass = 0;
    uint8_t nameLength = 0;
    uint8_t secondLength = 0;
    uint8_t value78 = 0;
    uint32_t mark79 = 0;
    uint32_t mark83 = 0;
    int16_t value87 = 0;
    int16_t value89 = 0;
    uint8_t value91 = 0;
    uint8_t value92 = 0;
    std::array<uint16_t, 4> titles{};
    uint8_t value101 = 0;
    uint8_t statueRank = 0;
    MoString name;
    MoString secondText;

    // False when the bytes are shorter than the fixed part (what was there is read).
    bool Read(std::span<const uint8_t> bytes);
    bool IsAlive() const { return (flags & 0x08) != 0; }
    uint8_t State() const { return uint8_t(flags >> 5); }
};

struct QelNpcAppearRecord {
    static constexpr size_t kFixedSize = 29;
    uint16_t header = 0;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t netKey = 0;
    // A high word of 0x6600 names a form row.
    uint32_t proto = 0;
    uint8_t baseClass = 0;
    uint16_t cellX = 0;
    uint16_t cellZ = 0;
    // The facing the server's layout carries (the zone takes it beside the record).
    int16_t facing = 0;
    uint16_t formKey = 0;
    // Bit 0 alive, bit 2 transformed, bits 5-7 the appear state.
    uint8_t flags = 0;
    uint16_t actionTime = 0;
    // Bit 0 elite.
    uint8_t eliteFlags = 0;

    bool Read(std::span<const uint8_t> bytes);
    bool IsAlive() const { return (flags & 0x01) != 0; }
    bool IsTransformed() const { return (flags & 0x04) != 0; }
    uint8_t AppearState() const { return uint8_t(flags >> 5); }
    bool IsElite() const { return (eliteFlags & 0x01) != 0; }
};

// The character-information record another player's preview is made from.
struct QelCharInfoRecord {
    static constexpr size_t kFixedSize = 152;
    static constexpr size_t kMaxNameUnits = 39;
    uint16_t header = 0;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t proto = 0;
    uint16_t baseClass = 0;
    uint8_t nameLength = 0;
    uint8_t secondLength = 0;
    uint8_t value12 = 0;
    std::array<uint16_t, 4> titles{};
    uint8_t value35 = 0;
    // Equipment parts at 37, 43, 45 ... 59, in the part order of the player appear.
    std::array<uint16_t, 10> partItems{};
    uint16_t weaponRow = 0;
    uint16_t leftWeaponRow = 0;
    std::array<uint32_t, 12> partValues{};
    uint8_t value109 = 0;
    uint8_t leftHandFlag = 0;
    uint32_t appearance = 0;
    std::array<uint8_t, 12> appearanceBlock1{};
    std::array<uint8_t, 24> appearanceBlock2{};
    MoString name;
    MoString secondText;

    bool Read(std::span<const uint8_t> bytes);
    static constexpr size_t kPartOffsets[10] = {37, 43, 45, 47, 49, 51, 53, 55, 57, 59};
};

// The head of a cached appear (52/50, 52/51, and the full 52/53 it is laid over).
struct QelCachedAppearHead {
    static constexpr size_t kFixedSize = 24;
    uint16_t header = 0;
    uint8_t category = 0;
    uint8_t subId = 0;
    uint32_t netKey = 0;
    int16_t direction = 0;
    // 0xFFFFFFFF: none.
    uint32_t clearKey = 0;

    bool Read(std::span<const uint8_t> bytes);
    float Direction() const { return float(direction) * kAppearDirectionStep; }
};
