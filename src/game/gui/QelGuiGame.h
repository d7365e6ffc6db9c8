#pragma once
// The HUD root: the windows of the permanent in-game display (chat, quick slot, player
// state, main menu, experience bar, minimap, own status list). It is no window itself; the
// window manager creates it first, routes the HUD's movie commands to its members and shows
// or hides the whole HUD through it. Each member is made by its factory (filled by the issue
// that builds its class); a member without one stays null.
#include <array>
#include <cstdint>

#include "game/gui/QelGuiWindowMgr.h"

class QelGuiMyStatusList;

class QelGuiGame {
public:
    enum Member : int32_t {
        kPlayerState = 0, kQuickSlot, kMainMenu, kExpBar, kMinimap, kStatusList, kChat, kMemberCount
    };

    explicit QelGuiGame(QelGuiWindowMgr* owner);
    QelGuiGame(const QelGuiGame&) = delete;
    QelGuiGame& operator=(const QelGuiGame&) = delete;
    // Runs Clear.
    virtual ~QelGuiGame();

    // Creates the members (the minimap without its Init) and closes all but the quick slot
    // and the player state: the HUD stays hidden until OpenAll.
    void Init();
    void Clear();
    void Update();
    void CloseAll();
    void OpenAll();

    QelGuiBaseWindow* GetMember(Member member) const { return m_Members[static_cast<size_t>(member)]; }
    QelGuiWindowMgr* GetOwner() const { return m_pOwner; }
    // The own status list, when the member is one.
    QelGuiMyStatusList* GetStatusList() const;

    std::array<QelGuiWindowMgr::RowFactory, kMemberCount> m_Factories;

private:
    QelGuiBaseWindow* Create(Member member, bool runInit);
    void DeleteMember(Member member);

    QelGuiWindowMgr* m_pOwner;
    std::array<QelGuiBaseWindow*, kMemberCount> m_Members{};
};
