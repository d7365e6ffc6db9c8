#pragma once
// The packets of the zone server's world messages the zone reacts to, each with its least
// length and its one bounded reader, which reads the packet's fields and calls the zone's
// reaction. A packet shorter than its least length is dropped (logged) before any field is
// read, so every field a reader reads lies inside the packet; texts are read within it.
#include <cstdint>
#include <span>

class QelGameZone;
class QelPacketView;

struct QelZoneWorldPacket {
    // Any sub-id of the category.
    static constexpr int32_t kAnySubId = -1;
    uint8_t category;
    int32_t subId;
    uint16_t minLength;
    const char* reaction;
    void (*read)(QelGameZone& zone, const QelPacketView& packet);
};

// Every row, in category and sub-id order.
std::span<const QelZoneWorldPacket> QelZoneWorldPackets();
// The row of the packet, or null.
const QelZoneWorldPacket* FindZoneWorldPacket(uint8_t category, uint8_t subId);
