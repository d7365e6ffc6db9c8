#pragma once
// The shortest length at which a received packet's fixed fields can be read, by category
// and sub-id: the dispatcher and the received-action playback drop a shorter packet before
// anything reads it. A category's rows come with its handler; a row may stand for every
// sub-id of its category. A packet without a row needs its 4-byte header only.
#include <cstdint>
#include <span>

struct QelPacketMinLengthRow {
    // Every sub-id of the category.
    static constexpr int16_t kAnySubId = -1;

    uint8_t category;
    int16_t subId;
    uint16_t minLength;
};

class QelPacketMinLength {
public:
    static constexpr uint16_t kHeaderBytes = 4;

    // The minimum length of a packet of that category and sub-id.
    static uint16_t Get(uint8_t category, uint8_t subId);
    // Every row of the table.
    static std::span<const QelPacketMinLengthRow> Rows();
};
