/*
 * Creates, opens, closes, updates and deletes the HUD members through a fixed array indexed by
 * Member. Create fills each slot from its factory, so a member without a factory stays null, and
 * every loop below skips null members. Init must run before OpenAll or Update have anything to act
 * on. Clear, which the destructor also runs, deletes every slot and sets it to null.
 */
#include "game/gui/QelGuiGame.h"

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiMyStatusList.h"

QelGuiGame::QelGuiGame(QelGuiWindowMgr* owner) : m_pOwner(owner) {
    // Only the status list gets a factory here. Its window is given this HUD root as well as the
    // manager.
    m_Factories[kStatusList] = [this](QelGuiWindowMgr* manager) -> QelGuiBaseWindow* {
        return new ("QelGuiGame", __LINE__) QelGuiMyStatusList(manager, this);
    };
}

QelGuiMyStatusList* QelGuiGame::GetStatusList() const {
    return dynamic_cast<QelGuiMyStatusList*>(GetMember(kStatusList));
}

QelGuiGame::~QelGuiGame() { Clear(); }

QelGuiBaseWindow* QelGuiGame::Create(Member member, bool runInit) {
    const QelGuiWindowMgr::RowFactory& factory = m_Factories[static_cast<size_t>(member)];
    QelGuiBaseWindow* window = factory ? factory(m_pOwner) : nullptr;
    m_Members[static_cast<size_t>(member)] = window;
    if (window && runInit) window->Init();
    return window;
}

void QelGuiGame::Init() {
    Create(kChat, true);
    Create(kQuickSlot, true);
    Create(kPlayerState, true);
    Create(kMainMenu, true);
    Create(kExpBar, true);
    Create(kMinimap, false);
    Create(kStatusList, true);
    CloseAll();
}

void QelGuiGame::DeleteMember(Member member) {
    QelGuiBaseWindow*& window = m_Members[static_cast<size_t>(member)];
    delete window;
    window = nullptr;
}

void QelGuiGame::Clear() {
    QelLogPrintf(u"[QelGuiGame::Clear Start]");
    for (Member member : {kMinimap, kExpBar, kMainMenu, kPlayerState, kChat, kQuickSlot, kStatusList})
        DeleteMember(member);
    QelLogPrintf(u"[QelGuiGame::Clear End]");
}

void QelGuiGame::Update() {
    // Only the player state is updated, and only once its own Init has run.
    QelGuiBaseWindow* state = GetMember(kPlayerState);
    if (state && state->IsInitialised()) state->Update();
}

void QelGuiGame::CloseAll() {
    for (Member member : {kChat, kMainMenu, kExpBar, kMinimap, kStatusList})
        if (QelGuiBaseWindow* window = GetMember(member)) window->Close();
}

void QelGuiGame::OpenAll() {
    // The minimap is left out here, so OpenAll never shows it even though CloseAll closes it.
    for (Member member : {kChat, kMainMenu, kExpBar, kStatusList})
        if (QelGuiBaseWindow* window = GetMember(member)) window->Open(false, QelGuiBaseWindow::kDefaultFadeTime);
}
