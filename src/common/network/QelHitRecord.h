#pragma once
// One target of a multi-target hit: 26 bytes, little-endian, read through the bounded byte
// reader (the multi-target message and zonetool read the same records).
#include <cstddef>
#include <cstdint>

#include "common/io/ByteReader.h"

struct QelHitRecord {
    static constexpr size_t kSize = 26;
    uint32_t target = 0;
    uint32_t health = 0;  // the target's health after the hit
    uint32_t damage = 0;
    uint8_t flags = 0;    // bit 0: the result flag
    uint32_t extra = 0;
    uint8_t result = 0;
    uint8_t removal = 0;
    uint8_t deathFade = 0;
    uint32_t Total() const { return damage + extra; }

    // The next record; false (the reader at its end) when fewer than 26 bytes are left.
    bool Read(ByteReader& in) {
        if (!in.Has(kSize)) {
            in.Skip(in.Remaining());
            return false;
        }
        uint32_t removalValue = 0, fadeValue = 0;
        in.Whole(target);
        in.Whole(health);
        in.Whole(damage);
        in.Whole(flags);
        in.Whole(extra);
        in.Whole(result);
        in.Whole(removalValue);
        in.Whole(fadeValue);
        removal = removalValue != 0;
        deathFade = fadeValue != 0;
        return true;
    }
};
