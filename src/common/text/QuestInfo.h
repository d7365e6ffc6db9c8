#pragma once
// The client's quest records: the file "QuestInfo" of the data folder holds 224-byte quest
// records by quest id and five lists of 16-bit quest ids. The quest code reads the records'
// fields at their offsets; the records are kept exactly as stored.
//
// File layout (little endian): one line of text that is ignored; u32 record count; per record
// u32 quest id and 224 bytes; then five lists, each u32 count and that many u16 quest ids.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

class QuestInfo {
public:
    static constexpr size_t kRecordSize = 224;
    static constexpr int32_t kListCount = 5;
    using Record = std::array<uint8_t, kRecordSize>;

    // Loads the file "QuestInfo" of the folder, adding to what is there: a record of a quest id
    // already present replaces the old one. False, with a log line, for a missing or damaged
    // file (a count or id cut off by the end); what was read before stays.
    bool Load(const char* folder);

    // The quest's record, or null.
    const Record* Find(uint32_t questId) const;
    const std::map<uint32_t, Record>& Records() const { return records_; }
    // Membership in list 0 to 4 (false for any other list).
    bool IsInList(int32_t list, uint16_t questId) const;
    const std::set<uint16_t>& GetList(int32_t list) const;

private:
    std::map<uint32_t, Record> records_;
    std::set<uint16_t> lists_[kListCount];
};

// The process-wide table.
QuestInfo& GetQuestInfo();
