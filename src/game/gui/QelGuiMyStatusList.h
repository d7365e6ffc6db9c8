#pragma once
// The local player's own status list on the HUD: one display record per status in force,
// buffs and debuffs apart, each kept in arrival order. Every change resends the whole list
// to the main movie's quick-slot clip, writes the apply or release notice to the chat and
// the control-state line of the player's frame. The item icons ask it whether a status is
// held (skills are blocked under status 5134). Game thread only; no lock.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/string/MoString.h"
#include "game/gui/QelGuiBaseWindow.h"

class QelGuiGame;
struct QelStatusData;

// One displayed status (also the record the target and party frames keep).
struct StatusIconInfo {
    static constexpr size_t kValues = 192;
    uint32_t m_id = 0;
    uint32_t m_statusKey = 0;
    // Tenths of a second; 0 for a permanent status.
    uint32_t m_duration = 0;
    bool m_good = true;
    uint32_t m_startTime = 0;
    bool m_permanent = false;
    MoString m_iconName;
    MoString m_text;
    std::array<int32_t, kValues> m_statValues{};
    std::array<int32_t, kValues> m_passiveValues{};
};

class QelGuiMyStatusList : public QelGuiBaseWindow {
public:
    // The status stat values a stat-change row carries (39 kinds of three values).
    static constexpr uint32_t kStatValues = 117;

    QelGuiMyStatusList(QelGuiWindowMgr* owner, QelGuiGame* game);
    ~QelGuiMyStatusList() override;

    void Init() override;
    // A status began or ended on the local player; a null entry is logged.
    void BeginStatus(const QelStatusData* entry);
    void EndStatus(const QelStatusData* entry);
    // Empties the movie's lists and both of the window's.
    void InitBuffs();
    void SendBuffList();
    void UpdateMyInfoState();
    // A stat-change status takes its row's non-zero stat values.
    void UpdateStatusStats(StatusIconInfo& record, bool load);

    // A status id in either list; a status key in the good list; a silence status in the bad
    // list, or else the good one.
    bool HasStatus(uint32_t id) const;
    bool HasGoodStatusKey(uint32_t statusKey) const;
    bool IsSilenced() const;

    const std::vector<std::unique_ptr<StatusIconInfo>>& GoodList() const { return m_goodList; }
    const std::vector<std::unique_ptr<StatusIconInfo>>& BadList() const { return m_badList; }

private:
    void ClearStatusLists();

    QelGuiGame* m_pGameGui;
    std::vector<std::unique_ptr<StatusIconInfo>> m_goodList;
    std::vector<std::unique_ptr<StatusIconInfo>> m_badList;
};
