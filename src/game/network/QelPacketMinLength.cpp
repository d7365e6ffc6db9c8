#include "game/network/QelPacketMinLength.h"

#include <array>

namespace {

constexpr int16_t kAny = QelPacketMinLengthRow::kAnySubId;

// One row per (category, sub-id), from the fields each reader takes at fixed offsets.
constexpr QelPacketMinLengthRow kRows[] = {
    // The greeting's agreement (type, build, version, game data at 13) and the forward
    // (address, port at 8).
    {1, 20, 17},
    {1, 30, 10},
    // The key change's answer: the count and the key bytes up to +8 (the count itself is
    // checked by the handler).
    {3, 20, 9},
    // The login server: error codes at 4; the penalty's flags, end date and the start of its
    // reason; the public key blob of 148 bytes.
    {11, 3, 8},
    {11, 5, 28},
    {11, 13, 152},
    {11, 255, 8},
    // The server list: an entry (id, name of 160 bytes, display value, two bytes at 172), a
    // state (id, load, state at 12), the selected server's key, the queue, the error code.
    {12, 3, 174},
    {12, 4, 13},
    {12, 11, 8},
    {12, 12, 8},
    {12, 255, 8},
    // Timed character actions that the received-action playback reads itself: walk start
    // (a flag and two floats at 12), walk step (two steps and a speed), warp and rebirth
    // (map positions), appearances (map positions; the NPC's at 17).
    {52, 3, 21},
    {52, 5, 17},
    {52, 8, 19},
    {52, 14, 20},
    {52, 50, 16},
    {52, 51, 16},
    {52, 53, 16},
    {52, 54, 21},
    // Invitation errors, chat and channels: a code at 4; the notice's length byte at 4; the
    // option bits at 4 and 8; a channel message's fixed fields up to its text (94 the chat's,
    // 95 the notice's); the whisper's up to its text at 89; the move delay at 8.
    {4, 3, 8},
    {56, 14, 5},
    {56, 28, 12},
    {56, 255, 8},
    {94, 22, 94},
    {94, 24, 95},
    {94, 51, 4},
    {94, 53, 89},
    {94, 54, 12},
    {94, 255, 8},
    // Exit and logout: the progress step, the exit code, the possible-exit result and the
    // error code at 4; every other sub-id is the header alone.
    {2, 11, 8},
    {2, 12, 8},
    {2, 49, 8},
    {2, 255, 8},
    // Zone entry: results, keys and codes at 4; the character record; the console variable
    // (a 32-byte name and the value's first byte); the authority level and the speed step;
    // the character's base data; the start's two values; the character selection (success,
    // value, key); the penalty's selector at 32 and its first text byte; the public-key
    // blob; the deletion flag, wait time and lobby option.
    {51, 2, 8},
    {51, 13, 304},
    {51, 17, 37},
    {51, 23, 5},
    {51, 24, 335},
    {51, 26, 12},
    {51, 27, 5},
    {51, 28, 8},
    {51, 32, 13},
    {51, 34, 8},
    {51, 36, 38},
    {51, 43, 8},
    {51, 45, 8},
    {51, 47, 152},
    {51, 49, 8},
    {51, 51, 9},
    {51, 52, 10},
    {51, 53, 12},
    {51, 255, 8},
    // Zone moves: the move's proto, position, value and flag; the instance-zone answers'
    // keys and flags; the ranking kind; the record value; the error with its two levels.
    {63, 2, 16},
    {63, 11, 11},
    {63, 13, 7},
    {63, 16, 7},
    {63, 22, 8},
    {63, 255, 16},
    // The zone's own moves: position at 12 and 20, facing at 24.
    {200, kAny, 26},
};

struct Index {
    // The minimum for each category * 256 + sub-id.
    std::array<uint16_t, 256 * 256> minimum;

    Index() {
        minimum.fill(QelPacketMinLength::kHeaderBytes);
        // Rows for a whole category first, so a row of one sub-id takes precedence.
        for (const QelPacketMinLengthRow& row : kRows)
            if (row.subId == kAny)
                for (int sub = 0; sub < 256; ++sub) minimum[row.category * 256 + sub] = row.minLength;
        for (const QelPacketMinLengthRow& row : kRows)
            if (row.subId != kAny) minimum[row.category * 256 + row.subId] = row.minLength;
    }
};

const Index& TheIndex() {
    static const Index index;
    return index;
}

}  // namespace

uint16_t QelPacketMinLength::Get(uint8_t category, uint8_t subId) {
    return TheIndex().minimum[size_t(category) * 256 + subId];
}

std::span<const QelPacketMinLengthRow> QelPacketMinLength::Rows() { return kRows; }
