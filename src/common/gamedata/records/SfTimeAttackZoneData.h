#pragma once
// Rows of the time-attack zone table 0x0302. Such a zone answers to its own key and to up
// to ten alias keys (u16 at packed offsets 468, 470, ... 486), which end at the first 0.
#include "common/gamedata/SfBDRecord.h"

class SfTimeAttackZoneData : public SfBDRecord {
public:
    static constexpr uint32_t kAliasOffset = 468;
    static constexpr uint32_t kAliasCount = 10;

    using SfBDRecord::SfBDRecord;

    // 1 when the first alias key is not 0.
    int HasAlias() const;
    // 1 for the row's own key, and, when it has aliases, for each alias key before the
    // first 0; else 0.
    int MatchKey(uint16_t key) const;
};
