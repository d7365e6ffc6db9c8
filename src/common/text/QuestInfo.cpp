/*
 * Loads the quest table once into a map of fixed-size records keyed by quest id, followed by
 * kListCount sets of 16-bit quest ids, and answers lookups on both.
 */
#include "common/text/QuestInfo.h"

#include "common/log/WriteLibLog.h"
#include "common/text/TextTableFile.h"

QuestInfo& GetQuestInfo() {
    static QuestInfo table;
    return table;
}

bool QuestInfo::Load(const char* folder) {
    text_table::Table table;
    if (!text_table::OpenTable(folder, u"QuestInfo", u"QuestInfo::Load", table)) return false;
    const MoString& path = table.path;
    ByteReader& r = table.reader;
    const uint32_t count = r.U32();
    // Each record takes a 4-byte id plus kRecordSize bytes. A count that would run past the file's
    // end is refused before any record is read.
    if (!r.CheckCount(count, 4 + kRecordSize)) {
        WriteLibLog(u"[QuestInfo::Load] %s: %u records do not fit in the file", path, count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = r.U32();
        // A repeated id reuses its entry. fill(0) clears it first, so the later record replaces it
        // whole.
        Record& record = records_[id];
        record.fill(0);
        r.Bytes(record.data(), record.size());
    }
    for (int32_t list = 0; list < kListCount; ++list) {
        const uint32_t ids = r.U32();
        if (!r.CheckCount(ids, 2)) {
            WriteLibLog(u"[QuestInfo::Load] %s: quest list %d is cut off by the end of the file", path, list);
            return false;
        }
        // Ids repeated within one list collapse into a single set entry.
        for (uint32_t i = 0; i < ids; ++i) lists_[list].insert(r.U16());
    }
    return true;
}

const QuestInfo::Record* QuestInfo::Find(uint32_t questId) const {
    const auto it = records_.find(questId);
    return it == records_.end() ? nullptr : &it->second;
}

bool QuestInfo::IsInList(int32_t list, uint16_t questId) const {
    return list >= 0 && list < kListCount && lists_[list].count(questId) != 0;
}

const std::set<uint16_t>& QuestInfo::GetList(int32_t list) const {
    static const std::set<uint16_t> kNone;
    // A list index out of range gets a static empty set, so the returned reference always stays
    // valid.
    return list >= 0 && list < kListCount ? lists_[list] : kNone;
}
