#pragma once
// Writers of the zone server's world messages as the client's reactions read them (header
// word with the length, category, sub-id, then little-endian fields, every other byte zero),
// for the tests, the fuzz runs and replay scripts.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zonetool {

class WorldPacket {
public:
    WorldPacket(uint8_t category, uint8_t subId, size_t length);
    WorldPacket& U8(size_t at, uint8_t v);
    WorldPacket& U16(size_t at, uint16_t v);
    WorldPacket& I16(size_t at, int16_t v) { return U16(at, uint16_t(v)); }
    WorldPacket& U32(size_t at, uint32_t v);
    // UTF-16 units from `at` on, the packet grown to hold them and a zero unit.
    WorldPacket& Utf16(size_t at, std::u16string_view text);
    // A map position: three u16 from `at` on.
    WorldPacket& Position(size_t at, uint16_t x, uint16_t y, uint16_t z);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    const uint8_t* Data() const { return bytes_.data(); }
    size_t Size() const { return bytes_.size(); }

private:
    void SetLength();
    std::vector<uint8_t> bytes_;
};

// The packets whose fields several reactions share.
// Key at 4, value at 8 (the stat lines, 52/171 to 52/173).
WorldPacket KeyValue(uint8_t category, uint8_t subId, uint32_t key, uint32_t value);
// Key at 4, base at 8, bonus at 12 (52/143 to 52/147, 52/170).
WorldPacket KeyPair(uint8_t category, uint8_t subId, uint32_t key, uint32_t first, uint32_t second);
// 52/61 and 52/62: key at 4, kind at 12, values at 13 and 17.
WorldPacket CharValue(uint32_t key, uint8_t kind, uint32_t value);
WorldPacket CharValuePair(uint32_t key, uint8_t kind, uint32_t first, uint32_t second);
// 52/131 and 52/132: key at 4, own at 13, maximum at 17, current at 21.
WorldPacket Gauge(uint8_t subId, uint32_t key, uint32_t current, uint32_t maximum, uint32_t own);
// 200/sub: key at 4, value at 8, the record at 12, 16 and 20, the angle at 24.
WorldPacket ZoneMessage(uint8_t subId, uint32_t key, uint32_t value, uint32_t a, uint32_t b, uint32_t c, int16_t angle);
// 52/20: the server's totem.
WorldPacket Totem(uint16_t zone, uint16_t x, uint16_t y, uint16_t z, uint32_t seconds);

}  // namespace zonetool
