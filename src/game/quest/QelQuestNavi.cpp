// Quest navigation targets: what the route of a quest in its state leads to.
#include <algorithm>

#include "common/gamedata/SfBDLink.h"
#include "common/gamedata/SfBDRecord.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/gamedata/records/SfRowFields.h"
#include "common/log/QelLog.h"
#include "game/character/QelMyCharacter.h"
#include "game/quest/QelQuestManager.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"

namespace {

// The table in which the NPC rows are looked up by their 16-bit key.
constexpr uint16_t kNpcTable = 0x0500;
// ORed with a 16-bit target key, this forms the proto of a placement row.
constexpr uint32_t kPlacementGroup = 0x66000000;
constexpr uint32_t kMonsterKind = 3;

}  // namespace

bool QelQuestManager::GetQuestNaviTarget(uint32_t questKey, uint32_t& count, MoString* names, uint32_t* protos,
                                         bool& area, uint32_t& zoneKey, int32_t slot) const {
    // The incoming count is the capacity. It is zeroed here, so every false return leaves the
    // count at 0.
    const uint32_t capacity = count;
    count = 0;
    const QelQuestEntry* entry = FindQuest(questKey);
    if (!entry || !entry->m_pRecord || capacity == 0) return false;
    const QuestInfo::Record& record = *entry->m_pRecord;
    // One row as the target: its proto and a name.
    auto one = [&](const SfBDRow* row, const MoString& name) {
        if (!row) return false;
        protos[0] = row->ProtoId();
        names[0] = name;
        count = 1;
        return true;
    };
    switch (entry->m_nState) {
        case queststate::kFailed: {
            // A failed quest leads back to its start NPC only when its start type is 1.
            if (questrec::U32(record, questrec::kStartType) != 1) return false;
            const SfBDRow* placement =
                SfBaseCtrl::FindRowByProto(kPlacementGroup | questrec::U16(record, questrec::kStartTarget));
            return one(placement, questsvc::RowName(questsvc::PlacementNpc(placement), SfCharRow::kNameKey));
        }
        case queststate::kCanComplete:
            // Completion type 1 leads to a placement, named by its warp name; type 3 leads to an
            // area; any other type has no target.
            switch (questrec::U32(record, questrec::kCompletionType)) {
                case 1: {
                    const SfBDRow* placement =
                        SfBaseCtrl::FindRowByProto(kPlacementGroup | questrec::U16(record, questrec::kCompletionTarget));
                    return one(placement, questsvc::RowName(placement, SfWarpRow::kNameKey));
                }
                case 3: {
                    const QelGame* game = QelGame::Instance();
                    // For an area the condition target stands as the mask id in the one proto, and
                    // the completion target is the zone key.
                    protos[0] = questrec::U16(record, questrec::kConditionTarget);
                    area = true;
                    zoneKey = questrec::U16(record, questrec::kCompletionTarget);
                    names[0] = game ? game->TranslateText(entry->m_strCompletionTarget) : MoString();
                    count = 1;
                    return true;
                }
                default:
                    return false;
            }
        case queststate::kInProgress: {
            // Only the quest's condition (-1) or slot 0 has a target.
            if (slot != -1 && slot != 0) return false;
            auto npc = [&](uint16_t key) {
                const SfBDRow* row = SfBaseCtrl::FindRow(key, kNpcTable);
                return one(row, questsvc::RowName(row, SfCharRow::kNameKey));
            };
            switch (questrec::U32(record, questrec::kConditionKind)) {
                case 1: return npc(questrec::U16(record, questrec::kConditionTarget));
                case 2: return npc(questrec::U16(record, questrec::kSecondTarget));
                case 10:
                case 11: return npc(questrec::U16(record, questrec::kCompletionTarget));
                case 0: {
                    const SfBDRow* placement =
                        SfBaseCtrl::FindRowByProto(kPlacementGroup | questrec::U16(record, questrec::kCompletionTarget));
                    return one(placement, questsvc::RowName(placement, SfWarpRow::kNameKey));
                }
                // The current zone is searched first, then the rest while room is left. Example:
                // with capacity 4 and 3 monsters in the zone, the outside pass adds at most 1, and
                // it skips protos already found.
                case 5: {
                    const uint16_t zone = uint16_t(QelGameZone::s_nCurZoneProto);
                    const uint8_t level = uint8_t(questrec::U16(record, questrec::kConditionTarget));
                    CollectMonstersByLevel(true, zone, level, capacity, count, protos, names);
                    if (count < capacity) CollectMonstersByLevel(false, zone, level, capacity, count, protos, names);
                    return count > 0;
                }
                default:
                    return false;
            }
        }
        default:
            QelLogPrintf(u"unknown Quest state type !!!");
            return false;
    }
}

void QelQuestManager::CollectMonstersByLevel(bool inZone, uint16_t zoneKey, uint8_t level, uint32_t capacity,
                                             uint32_t& count, uint32_t* protos, MoString* names) {
    // Level 0 means the local player's level, or 0 when there is no local player.
    if (level == 0) {
        const QelMyCharacter* me = questsvc::MyCharacter();
        level = me ? uint8_t(me->m_nLevel) : 0;
    }
    const SfBDHandle* placements = SfBaseCtrl::ClassHandle(0x6600);
    // A list that is already full is left as it is.
    if (!placements || count >= capacity) return;
    SfBDHandle::Position pos = SfBDHandle::kBeforeStart;
    uint16_t key = 0;
    SfBDRow* row = nullptr;
    while (placements->Next(pos, key, row)) {
        if (!row) continue;
        // Zone key 0 takes every placement in both passes, so the second pass adds only protos the
        // first pass did not find.
        if (zoneKey != 0 && (row->U16(SfWarpRow::kZone) == zoneKey) != inZone) continue;
        const SfBDRow* npc = questsvc::PlacementNpc(row);
        if (!npc || npc->U8(SfCharRow::kKind) != kMonsterKind || npc->U32(SfCharRow::kLevel) != level) continue;
        const uint32_t proto = npc->ProtoId();
        // Each monster proto is listed once, however many placements it has.
        if (std::find(protos, protos + count, proto) != protos + count) continue;
        protos[count] = proto;
        names[count] = questsvc::RowName(npc, SfCharRow::kNameKey);
        // Collection stops as soon as the capacity is reached.
        if (++count >= capacity) return;
    }
}
