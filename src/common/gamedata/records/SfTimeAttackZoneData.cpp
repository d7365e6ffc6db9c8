/*
 * Matches a lookup key against a zone row's own key and its alias list, which ends at the first 0;
 * a first alias of 0 means the row has no aliases.
 */
#include "common/gamedata/records/SfTimeAttackZoneData.h"

int SfTimeAttackZoneData::HasAlias() const { return U16(kAliasOffset) != 0 ? 1 : 0; }

int SfTimeAttackZoneData::MatchKey(uint16_t key) const {
    if (key == Key()) return 1;
    if (!HasAlias()) return 0;
    for (uint32_t i = 0; i < kAliasCount; ++i) {
        const uint16_t alias = U16(kAliasOffset + 2 * i);
        if (alias == 0) return 0;
        if (alias == key) return 1;
    }
    return 0;
}
