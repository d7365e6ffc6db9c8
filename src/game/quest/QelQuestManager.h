#pragma once
// The quest manager: for now the table of quest-navigation areas, the centre of every area of a
// zone whose mask kind is a navigation target. The table is built from every zone row of the
// game data: the zone's terrain header in "Ezo.mvd" and its movement mask in "Mask.mvd" (the
// night folder for field zones that are not instances and not kept on their day folder). A
// quest text that points at an area asks FindMaskArea, which builds the table on first use.
#include <cstdint>
#include <map>

#include "common/string/MoString.h"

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

private:
    std::multimap<uint32_t, MaskArea> m_MaskAreas;
};
