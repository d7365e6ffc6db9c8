#pragma once
// A totem: a server-placed object that stands in one zone for a while and gives the local
// player a status while it stands. The game object keeps two records (the server's packet
// fills the first) and makes the zone believe in the totem's character and status.
#include <array>
#include <cstdint>

#include "common/string/MoString.h"

struct QelTotemInfo {
    // The fixed values the server relies on.
    static constexpr uint32_t kNpcProto = 0x660003DC;
    static constexpr uint32_t kCharacterKey = 0xFFFF0000;
    static constexpr uint32_t kStatusProto = 0x143DDB40;
    static constexpr uint16_t kHeaderWord = 0x2000;
    static constexpr uint32_t kStatusKind = 3;
    static constexpr uint32_t kPlateIntervalMs = 500;
    static constexpr size_t kAppearBytes = 32;
    static constexpr size_t kStatusEndBytes = 20;
    static constexpr size_t kStatusBeginBytes = 32;
    // The server's packet (52/20).
    static constexpr size_t kPacketBytes = 16;

    // -1 while empty or removed, 0 once filled; + 1 picks the name text.
    int32_t id = -1;
    // 0: no totem.
    uint16_t zoneId = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    // Seconds of the platform's 64-bit time; 0: no end.
    int64_t expiry = 0;
    uint32_t lastPlateRefresh = 0;
    MoString name;

    // The messages in the server's layout, every byte not named zero.
    // The NPC appearance (52/54) of the totem's character with the local player's side. The
    // NPC record's reader takes x and y as the map cell x and z; z falls on the key of a form
    // row, read only for a transformed NPC, which the flags 0xA3 (alive, appear state 5) do
    // not make it; the facing at 23 is 0. The proto names a form row, whose NPC row it uses.
    std::array<uint8_t, kAppearBytes> BuildAppear(uint8_t side) const;
    // The status end (65/2) and begin (65/1) on the local player; the time left in tenths,
    // from the 64-bit times, clamped to what 32 bits hold (0 without an end time).
    static std::array<uint8_t, kStatusEndBytes> BuildStatusEnd(uint32_t myKey);
    std::array<uint8_t, kStatusBeginBytes> BuildStatusBegin(uint32_t myKey, int64_t now) const;
    uint32_t TenthsLeft(int64_t now) const;
    // The plate's time text of the seconds left ("%d day" ...), empty for none.
    static MoString TimeText(int64_t secondsLeft);
};
