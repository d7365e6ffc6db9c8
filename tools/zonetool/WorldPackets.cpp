/*
 * Builds world messages in a growable byte vector. The constructor sizes the vector and writes the
 * length word, category and sub-id. The setters write little-endian fields at fixed offsets and
 * return the packet, so calls chain. The free helpers fix the offsets of the layouts several
 * reactions share. Bytes never written stay zero.
 */
#include "zonetool/WorldPackets.h"

namespace zonetool {

// The packet is never shorter than the 4-byte header, so a length below 4 is raised to 4.
WorldPacket::WorldPacket(uint8_t category, uint8_t subId, size_t length) : bytes_(length < 4 ? 4 : length, 0) {
    bytes_[2] = category;
    bytes_[3] = subId;
    SetLength();
}

void WorldPacket::SetLength() {
    // The length is kept in the low 13 bits of a little-endian word. For example, 17 bytes give
    // 0x0011, written as 0x11 0x00.
    const uint16_t header = uint16_t(bytes_.size() & 0x1FFF);
    bytes_[0] = uint8_t(header);
    bytes_[1] = uint8_t(header >> 8);
}

WorldPacket& WorldPacket::U8(size_t at, uint8_t v) {
    // A write at or past the end is dropped, so a field that ends beyond the packet is only partly
    // written.
    if (at < bytes_.size()) bytes_[at] = v;
    return *this;
}

// Low byte first: 0x1234 at offset 4 gives byte 4 = 0x34 and byte 5 = 0x12. U32 splits the same
// way into two halves.
WorldPacket& WorldPacket::U16(size_t at, uint16_t v) { return U8(at, uint8_t(v)).U8(at + 1, uint8_t(v >> 8)); }

WorldPacket& WorldPacket::U32(size_t at, uint32_t v) { return U16(at, uint16_t(v)).U16(at + 2, uint16_t(v >> 16)); }

WorldPacket& WorldPacket::Utf16(size_t at, std::u16string_view text) {
    // The packet grows only when it is too short for the text and its terminating unit. resize
    // fills with zeros, which supplies the terminator, and SetLength then refreshes the header.
    if (bytes_.size() < at + 2 * (text.size() + 1)) bytes_.resize(at + 2 * (text.size() + 1), 0);
    for (size_t i = 0; i < text.size(); ++i) U16(at + 2 * i, uint16_t(text[i]));
    SetLength();
    return *this;
}

WorldPacket& WorldPacket::Position(size_t at, uint16_t x, uint16_t y, uint16_t z) {
    return U16(at, x).U16(at + 2, y).U16(at + 4, z);
}

WorldPacket KeyValue(uint8_t category, uint8_t subId, uint32_t key, uint32_t value) {
    WorldPacket p(category, subId, 12);
    p.U32(4, key).U32(8, value);
    return p;
}

WorldPacket KeyPair(uint8_t category, uint8_t subId, uint32_t key, uint32_t first, uint32_t second) {
    WorldPacket p(category, subId, 16);
    p.U32(4, key).U32(8, first).U32(12, second);
    return p;
}

WorldPacket CharValue(uint32_t key, uint8_t kind, uint32_t value) {
    WorldPacket p(52, 61, 17);
    // Kind and value are unaligned at 12 and 13; bytes 8 to 11 stay zero.
    p.U32(4, key).U8(12, kind).U32(13, value);
    return p;
}

WorldPacket CharValuePair(uint32_t key, uint8_t kind, uint32_t first, uint32_t second) {
    WorldPacket p(52, 62, 21);
    p.U32(4, key).U8(12, kind).U32(13, first).U32(17, second);
    return p;
}

WorldPacket Gauge(uint8_t subId, uint32_t key, uint32_t current, uint32_t maximum, uint32_t own) {
    WorldPacket p(52, subId, 25);
    // Bytes 8 to 12 stay zero. The arguments are written in a different order than they are
    // passed: own, then maximum, then current.
    p.U32(4, key).U32(13, own).U32(17, maximum).U32(21, current);
    return p;
}

WorldPacket ZoneMessage(uint8_t subId, uint32_t key, uint32_t value, uint32_t a, uint32_t b, uint32_t c, int16_t angle) {
    WorldPacket p(200, subId, 26);
    p.U32(4, key).U32(8, value).U32(12, a).U32(16, b).U32(20, c).I16(24, angle);
    return p;
}

WorldPacket Totem(uint16_t zone, uint16_t x, uint16_t y, uint16_t z, uint32_t seconds) {
    WorldPacket p(52, 20, 16);
    // The zone id takes bytes 4 and 5, so the position starts at 6 and the seconds at 12, filling
    // all 16 bytes.
    p.U16(4, zone).Position(6, x, y, z).U32(12, seconds);
    return p;
}

}  // namespace zonetool
