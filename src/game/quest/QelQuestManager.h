#pragma once
// The quest manager: the client's one store of the local player's quests. The game object
// makes it and it lives as long as that; the game zone, the quest reactions and the windows
// reach it through GetInstance. It keeps
// - the entry map: one entry per quest the server reports as taken, by quest key, with a
//   serial counter that only grows (also across Clear);
// - the finished-quest set;
// - the table of quest-navigation areas, the centre of every area of a zone whose mask kind
//   is a navigation target. The table is built from every zone row of the game data: the
//   zone's terrain header in "Ezo.mvd" and its movement mask in "Mask.mvd" (the night folder
//   for field zones that are not instances and not kept on their day folder). A quest text
//   that points at an area asks FindMaskArea, which builds the table on first use;
// - the prayer-quest icon.
// Besides the store it turns quest texts into what windows show (the tags that name game
// objects, the condition texts), makes entries from the quest records, answers a quest's
// navigation targets and reacts to the server's new-quest, step and progress reports.
// Everything runs on the game thread.
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "common/text/QuestInfo.h"
#include "game/quest/QelQuestEntry.h"

class QelQuestManager {
public:
    struct MaskArea {
        uint32_t zoneId = 0;
        uint16_t maskKind = 0;
        float x = 0.0f;
        float z = 0.0f;
    };
    // The flag of a mask-kind row that makes its areas navigation targets.
    static constexpr uint32_t kNavigationTarget = 1u << 28;

    using EntryMap = std::map<uint32_t, std::unique_ptr<QelQuestEntry>>;
    using FinishedMap = std::map<uint32_t, QelFinishedQuest>;
    // Replacements one tag conversion makes at most; the rest of the text then stays as it is.
    static constexpr uint32_t kTagLimit = 1024;

    QelQuestManager();
    ~QelQuestManager();
    QelQuestManager(const QelQuestManager&) = delete;
    QelQuestManager& operator=(const QelQuestManager&) = delete;
    // The one instance, or null.
    static QelQuestManager* GetInstance();

    // Clears the table and builds it from the zone table, the archives read from the client's
    // data folder.
    void BuildMaskAreas();
    // The same with the archives read from `dataPath` (closing separator included).
    void BuildMaskAreasFrom(const MoString& dataPath);
    // The first area of the zone with that kind, or null; builds the table first when it is
    // empty.
    const MaskArea* FindMaskArea(uint32_t zoneId, uint16_t maskKind);
    const std::multimap<uint32_t, MaskArea>& GetMaskAreas() const { return m_MaskAreas; }
    // Adds an area to the table (after the zone's areas already there).
    void InsertMaskArea(const MaskArea& area) { m_MaskAreas.insert({area.zoneId, area}); }

    // ---- The store ----
    // Empties the entry map (the serial counter keeps its value) and the finished-quest set;
    // the areas and the prayer icon stay.
    void Clear();
    // Erases the entries without a quest record.
    void PurgeEmptyQuests();
    QelQuestEntry* FindQuest(uint32_t questKey) const;
    // The first entry in key order with the serial, or null.
    QelQuestEntry* FindQuestBySerial(uint32_t serial) const;
    // The first entry in key order whose plain title is the text, or null.
    QelQuestEntry* FindQuestByTitle(const MoString& title) const;
    QelQuestEntry* GetFirstQuest() const;
    // The plain title of the first quest that names the character (the low half of its proto)
    // as its target: a condition target while in progress, the NPC of the completion
    // placement while it can be completed. False, `title` untouched, without one.
    bool FindTargetQuestTitle(uint16_t targetKey, MoString& title) const;
    // The progress count; the count-reached flag is set at exactly the required count.
    void SetQuestCount(uint32_t questKey, uint32_t count);
    // The state; the failed state shows the failed display title, any other the normal one.
    void SetQuestState(uint32_t questKey, uint16_t state);
    // Records a finished quest with its name and description (a key keeps its first record);
    // nothing for a key without a quest record.
    void AddFinishedQuest(uint32_t questKey);
    // The prayer-quest icon of the kind the server reports (5 and 6: one can be taken, 7: one
    // can be completed), shown by the main movie.
    void ShowPrayQuestIcon(uint8_t kind);
    // Walks the local player to the NPC at which the first quest is completed, or says why
    // it cannot.
    void MoveToQuestNpc();
    const EntryMap& GetEntries() const { return m_Entries; }
    const FinishedMap& GetFinishedQuests() const { return m_Finished; }
    uint32_t GetSerialCounter() const { return m_nSerial; }
    uint32_t GetPrayQuestIcon() const { return m_nPrayQuestIcon; }

    // ---- Quest texts ----
    // Replaces the tags of the source ("{KIND_id}" by a game object's name, "{KEY}" by its
    // translation), with the names in the kinds' colours when `colour` is set. `out` and
    // `source` may be the same string.
    static void ConvertQuestTextTags(MoString& out, const MoString& source, bool colour);
    // The text of what the quest's condition asks (slot 0 is the only one).
    static void MakeConditionText(MoString& out, const QuestInfo::Record& record, uint32_t slot);
    // Rebuilds every entry's condition text.
    void RefreshConditionTexts();

    // ---- Entries ----
    // Creates the entry of a quest from its record and files it; nothing without a record,
    // and a key already held keeps its entry (the serial is used all the same).
    void AddQuestEntry(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value);
    // AddQuestEntry, then the acceptance notice and, during a talk event, its sound.
    void AcceptQuest(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value);

    // ---- Navigation targets ----
    // The targets of the quest in its state: up to `count` (in: the capacity) names and
    // protos, or an area (`area` set, the mask id as the one proto, the zone key). False,
    // with the count 0, without a target. `slot` is -1 for the quest's condition or a slot.
    bool GetQuestNaviTarget(uint32_t questKey, uint32_t& count, MoString* names, uint32_t* protos, bool& area,
                            uint32_t& zoneKey, int32_t slot) const;
    // Appends the monsters (NPC kind 3) of the level placed in (or outside) the zone, one
    // per NPC row, until the capacity is reached; level 0 is the local player's.
    static void CollectMonstersByLevel(bool inZone, uint16_t zoneKey, uint8_t level, uint32_t capacity,
                                       uint32_t& count, uint32_t* protos, MoString* names);

    // ---- The server's reports ----
    void OnNewQuestInfo(uint32_t questKey, uint16_t state, uint32_t count, uint32_t value);
    void OnQuestStep(uint32_t questKey, uint16_t state);
    void OnCollectionSetInfo(uint32_t count, uint32_t questKey);
    // Pushes every entry to the quest list window again.
    void RefreshQuestWindows();
    // After a level change: purge, condition texts, windows.
    void RefreshAfterLevelChange();

private:
    // The title text of the record: its StringTable name with the tags converted, colour off.
    static MoString TitleText(const QuestInfo::Record& record);
    // The display title in its normal or failed form.
    static MoString DisplayTitle(const QuestInfo::Record& record, bool failed);
    void RemoveQuest(uint32_t questKey);
    void RefreshNavigation();
    void NavigationOff();
    void ResetShortcut();

    EntryMap m_Entries;
    uint32_t m_nSerial = 0;
    FinishedMap m_Finished;
    std::multimap<uint32_t, MaskArea> m_MaskAreas;
    uint32_t m_nPrayQuestIcon = 0;
};
