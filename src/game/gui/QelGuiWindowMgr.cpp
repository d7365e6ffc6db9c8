/*
 * Builds and tears down the interface's windows and movies, and keeps the open-window list. The
 * row table from QelGuiProgramRows says which rows get a window and whether Init runs on it. Init
 * creates the HUD root, then the rows in two passes around loading the "main" and "noticeDlg"
 * movies, then hooks the option writer's position refresh. Clear undoes this in the fixed
 * kTearDownOrder, then deletes pockets and NPC shops, closes the dialogs, releases textures and
 * lets the movies go. Update, the close-all and Escape paths and every deletion keep m_OpenWindows
 * free of windows that are gone.
 */
#include "game/gui/QelGuiWindowMgr.h"

#include <algorithm>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "engine/resource/QelGuiTxtrMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelWorld.h"
#include "game/gui/QelGuiBaseWindow.h"
#include "game/gui/QelGuiCharacterInformation.h"
#include "game/gui/QelGuiCountBoxDlg.h"
#include "game/gui/QelGuiGame.h"
#include "game/gui/QelGuiInputDlg.h"
#include "game/gui/QelGuiMsgDlg.h"
#include "game/gui/QelGuiNotice.h"
#include "game/gui/QelGuiToolTip.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "platform/time/Clock.h"

// Read by the free ShowMsgDlgWithCallback and by the position-refresh lambda, which both do
// nothing while it is null.
QelGuiWindowMgr* g_spGuiWindowMgr = nullptr;
uint8_t g_bGuiMouseTaken = 0;
uint8_t g_bGuiWheelTaken = 0;

namespace {

// Every window of the manager is allocated under the manager's own source file.
constexpr const char* kSourceFile = "QelGuiWindowManager";

// Each factory captures the line of its MakeRow call, so every window's allocation is traced to
// the manager's source name and that line.
template <class Window>
QelGuiWindowMgr::RowFactory MakeRow(int line) {
    return [line](QelGuiWindowMgr* owner) -> QelGuiBaseWindow* { return new (kSourceFile, line) Window(owner); };
}

using Mgr = QelGuiWindowMgr;

// The order in which Clear deletes the rows; the HUD root (row 0) goes between the quest
// list and the build-up window. The auto party registration and party information popups
// come last.
constexpr int32_t kTearDownOrder[] = {
    Mgr::kRowWorldMap, Mgr::kRowSkillCasting, Mgr::kRowSkillList0, Mgr::kRowDedication, Mgr::kRowTarget,
    Mgr::kRowEmoticon, Mgr::kRowSetting, Mgr::kRowSystemMenu, Mgr::kRowLooting, Mgr::kRowLootingList,
    Mgr::kRowExit, Mgr::kRowRegen, Mgr::kRowCharacterInfo, Mgr::kRowTrade, Mgr::kRowStorage, Mgr::kRowNotice,
    Mgr::kRowInvenEquip, Mgr::kRowParty, Mgr::kRowMouse, Mgr::kRowQuestList, Mgr::kRowHud, Mgr::kRowBuildUp,
    Mgr::kRowGuildHolder, Mgr::kRowRecipe, Mgr::kRowRankList, Mgr::kRowUnidentified, Mgr::kRowHelpBook,
    Mgr::kRowChatWindowMgr, Mgr::kRowMailBox, Mgr::kRowMailRead, Mgr::kRowMailWrite, Mgr::kRowChatRoomHolder,
    Mgr::kRowPreview, Mgr::kRowRvREvent, Mgr::kRowMakeRvREvent, Mgr::kRowPremiumShop, Mgr::kRowChatOption,
    Mgr::kRowHalidomList, Mgr::kRowRepairPopup, Mgr::kRowTransferPopup, Mgr::kRowHalidomBuildUp,
    Mgr::kRowSkillTree, Mgr::kRowSpecialHalidom, Mgr::kRowKey, Mgr::kRowDurabilityView, Mgr::kRowNpcTalk4,
    Mgr::kRowNpcTalk5, Mgr::kRowNpcTalk3, Mgr::kRowQuestAccept, Mgr::kRowQuestComplete, Mgr::kRowQuestScenario,
    Mgr::kRowBattleStage, Mgr::kRowPlayerPreview, Mgr::kRowCountBox, Mgr::kRowChannel, Mgr::kRowWishDP,
    Mgr::kRowAutoParty, Mgr::kRowHalidomQuickSlot, Mgr::kRowRandomBox, Mgr::kRowHelpTab, Mgr::kRowGmMode,
    Mgr::kRowModMode, Mgr::kRowGameRating, Mgr::kRowWarp, Mgr::kRowPremiumItemExtend, Mgr::kRowTimeAttackHud,
    Mgr::kRowTimeAttackSuccess, Mgr::kRowTimeAttackRank, Mgr::kRowSkillList1, Mgr::kRowFriendHolder,
    Mgr::kRowGambleBox, Mgr::kRowQuestAbandon, Mgr::kRowContentsCard, Mgr::kRowGuildList,
    Mgr::kRowRankUpGamble, Mgr::kRowEnchant, Mgr::kRowAdvent, Mgr::kRowAuction, Mgr::kRowCharPetList,
    Mgr::kRowPrivateShopSeller, Mgr::kRowPrivateShopCustomer, Mgr::kRowCharPetRegPopup, Mgr::kRowPeepWall,
    Mgr::kRowEveryPost, Mgr::kRowLorstoneGamble, Mgr::kRowEventCoupon, Mgr::kRowRaid, Mgr::kRowPetList,
    Mgr::kRowPetInfo, Mgr::kRowPetFeed, Mgr::kRowOtherPetInfo, Mgr::kRowCharTitle, Mgr::kRowDamageMeter,
    Mgr::kRowAggroMeter, Mgr::kRowRetain, Mgr::kRowGachaBox, Mgr::kRowAutoPartyReg, Mgr::kRowPartyInfo,
};
// Only the count is checked: 98 entries, HUD root included, so a row added to the enum must also
// be added here or the build fails.
static_assert(std::size(kTearDownOrder) == Mgr::kRowSlots);

// Let a released movie go when the world still holds it and it is active: a movie that
// never became active is left to the world.
void ReleaseMovie(QelWorld* world, QelFlashMovie*& movie) {
    // A movie is released only when it is kLoaded and the world still lists it. Init leaves movies
    // kInert until ActivateMainMovie runs, so a main movie that was never activated is not
    // released here. The pointer is cleared either way.
    if (movie && world && movie->GetState() == QelFlashMovie::kLoaded &&
        std::find(world->m_FlashMovies.begin(), world->m_FlashMovies.end(), movie) != world->m_FlashMovies.end())
        world->ReleaseFlash(movie);
    movie = nullptr;
}

}  // namespace

// Rows without a factory stay null in Init; here only the character information, notice and count
// box rows get a window.
std::array<QelGuiWindowMgr::RowSpec, QelGuiWindowMgr::kRowSlots> QelGuiProgramRows() {
    std::array<QelGuiWindowMgr::RowSpec, QelGuiWindowMgr::kRowSlots> rows;
    rows[QelGuiWindowMgr::kRowCharacterInfo].create = MakeRow<QelGuiCharacterInformation>(__LINE__);
    rows[QelGuiWindowMgr::kRowNotice].create = MakeRow<QelGuiNotice>(__LINE__);
    rows[QelGuiWindowMgr::kRowCountBox].create = MakeRow<QelGuiCountBoxDlg>(__LINE__);
    // The friend list, chat room and guild holders are no windows and get no Init.
    for (int32_t row : {QelGuiWindowMgr::kRowFriendHolder, QelGuiWindowMgr::kRowChatRoomHolder,
                        QelGuiWindowMgr::kRowGuildHolder})
        rows[static_cast<size_t>(row)].runInit = false;
    return rows;
}

// The tooltip builder is owned through unique_ptr and holds the manager as owner, so it lives
// exactly as long as the manager.
QelGuiWindowMgr::QelGuiWindowMgr()
    : m_RowSpecs(QelGuiProgramRows()), m_pToolTip(std::make_unique<QelGuiToolTip>(this)) {}

QelGuiWindowMgr::~QelGuiWindowMgr() {
    // Clear returns at once when Init never ran, so the containers below are emptied in either
    // case; the dialog names go before the dialogs they name.
    Clear();
    // The dialogs go with the manager; their callbacks no longer run.
    m_MsgDlgNames.clear();
    m_InputDlgNames.clear();
    m_MsgDlgs.clear();
    m_InputDlgs.clear();
    m_NpcShops.clear();
    m_ItemPlaces.clear();
    m_Pockets.clear();
    m_OpenWindows.clear();
    m_HiddenWindows.clear();
}

QelWorld* QelGuiWindowMgr::GetWorld() const {
    // A world given through SetWorld wins; otherwise the game's world, or null before the game
    // exists.
    if (m_pWorld) return m_pWorld;
    const QelGame* game = QelGame::Instance();
    return game ? game->GetWorld() : nullptr;
}

void QelGuiWindowMgr::Init() {
    // A second Init is ignored until Clear resets m_bInit.
    if (m_bInit) return;
    // The define-info file is written first; its result is not checked, so a failure leaves only
    // its log line.
    WriteDefineInfo();
    m_pGame = new (kSourceFile, __LINE__) QelGuiGame(this);
    // Installed HUD members run before the HUD root's Init, so they exist when it initialises.
    if (m_HudMembers) m_HudMembers(*m_pGame);
    m_pGame->Init();

    // Creates one row. A null factory leaves the row null, Init runs only when the spec asks for
    // it, and the notice row also sets m_pNotice when its window really is a QelGuiNotice.
    const auto createRow = [this](int32_t row) {
        const RowSpec& spec = m_RowSpecs[static_cast<size_t>(row)];
        QelGuiBaseWindow* window = spec.create ? spec.create(this) : nullptr;
        m_Rows[static_cast<size_t>(row)] = window;
        if (window && spec.runInit) window->Init();
        if (row == kRowNotice)
            if (auto* notice = dynamic_cast<QelGuiNotice*>(window)) m_pNotice = notice;
    };
    // The first pass covers rows 1 through 91 and makes the mail read and write windows (96, 97)
    // right after the mail box (35).
    for (int32_t row = kRowMouse; row <= kRowGachaBox; ++row) {
        createRow(row);
        if (row == kRowMailBox) {
            createRow(kRowMailRead);
            createRow(kRowMailWrite);
        }
    }

    // The movies load between the passes, so rows 92 to 95 (channel, damage meter, aggro meter,
    // retain) are created after "main" exists.
    QelWorld* world = GetWorld();
    const uint32_t start = plat::GetTickCount();
    // Set to kInert right after loading; ActivateMainMovie waits for that state before switching
    // to kLoaded, and Clear releases only a kLoaded movie.
    m_pMainMovie = world ? world->LoadFlash("main", this, false) : nullptr;
    if (m_pMainMovie) m_pMainMovie->SetState(QelFlashMovie::kInert);
    // The unsigned tick difference stays right across one wrap of the clock.
    QelLogPrintf(u"(!)Main Flash Loading Tick : %d", static_cast<int32_t>(plat::GetTickCount() - start));
    m_pNoticeMovie = world ? world->LoadFlash("noticeDlg", this, false) : nullptr;
    if (m_pNoticeMovie) {
        // The input flag, the show flag and the view switch, in this order.
        m_pNoticeMovie->SetDrawGroup(1);
        m_pNoticeMovie->SetHideBackground(1);
        m_pNoticeMovie->SetScaleMode(0);
    }

    m_bInit = 1;
    m_bTextFocus = 0;
    m_bAutoOpen = 0;
    for (int32_t row = kRowChannel; row <= kRowRetain; ++row) createRow(row);
    // The refresh lambda reaches the manager through g_spGuiWindowMgr rather than this, so it acts
    // only while that global is set.
    InstallWindowPositionRefresh();
}

void QelGuiWindowMgr::DeleteRow(int32_t row) {
    // Row 0 is the HUD root, held in m_pGame rather than in m_Rows.
    if (row == kRowHud) {
        delete m_pGame;
        m_pGame = nullptr;
        return;
    }
    QelGuiBaseWindow*& window = m_Rows[static_cast<size_t>(row)];
    if (!window) return;
    // m_pNotice points at the notice row's window, so it is cleared with it.
    if (static_cast<QelGuiBaseWindow*>(m_pNotice) == window) m_pNotice = nullptr;
    // A window deleted while open must not stay in the lists.
    std::erase(m_OpenWindows, window);
    std::erase(m_HiddenWindows, window);
    if (m_pTransientWindow == window) m_pTransientWindow = nullptr;
    delete window;
    window = nullptr;
}

void QelGuiWindowMgr::Clear() {
    // Clear does nothing before Init or after an earlier Clear.
    if (!m_bInit) return;
    QelLogPrintf(u"QelGuiWindowMgr::Clear  Start");
    QelLogPrintf(u"QelGuiWindowMgr::Clear  GUI Clear Start");
    // The place map does not own its windows, so it is only emptied, before any window is deleted.
    m_ItemPlaces.clear();
    for (int32_t row : kTearDownOrder) DeleteRow(row);
    QelLogPrintf(u"QelGuiWindowMgr::Clear  GUI Clear End");

    QelLogPrintf(u"QelGuiWindowMgr::Clear  Pocket Clear Start");
    // The pocket map owns its windows. Each pocket is taken off the open list and deleted, a null
    // entry is logged and skipped, and the map is then emptied.
    for (auto& [place, pocket] : m_Pockets) {
        if (!pocket) {
            QelLogPrintf(u"[QelGuiWindowMgr::Clear()] ip->second is NULL");
            continue;
        }
        std::erase(m_OpenWindows, pocket);
        delete pocket;
        pocket = nullptr;
    }
    m_Pockets.clear();
    QelLogPrintf(u"QelGuiWindowMgr::Clear  Pocket Clear End");

    QelLogPrintf(u"QelGuiWindowMgr::Clear  NpcShop Clear Start");
    DeleteAllNpcShops();
    QelLogPrintf(u"QelGuiWindowMgr::Clear  NpcShop Clear End");

    QelLogPrintf(u"QelGuiWindowMgr::Clear  Dialog Clear Start");
    CloseAllMsgDlg();
    CloseAllInputDlg();
    // Both modal-state bytes are zeroed after the dialogs close, whatever those closes left in
    // them.
    m_ModalState[0] = m_ModalState[1] = 0;
    QelLogPrintf(u"QelGuiWindowMgr::Clear  Dialog Clear End");
    // Whatever the closes above put back into the open list is dropped.
    m_OpenWindows.clear();

    if (QelGuiTxtrMgr* textures = QelGuiTxtrMgr::GetInstance()) textures->ReleaseAll();

    QelWorld* world = GetWorld();
    QelLogPrintf(u"QelGuiWindowMgr::Clear  FlashGui Clear Start");
    // Movies go last, after every window that could invoke them has been deleted.
    ReleaseMovie(world, m_pMainMovie);
    QelLogPrintf(u"QelGuiWindowMgr::Clear  FlashGui Clear End");
    QelLogPrintf(u"QelGuiWindowMgr::Clear  NoticeDlg Clear Start");
    ReleaseMovie(world, m_pNoticeMovie);
    QelLogPrintf(u"QelGuiWindowMgr::Clear  NoticeDlg Clear End");

    // Cleared last, so a later Init builds everything again.
    m_bInit = 0;
    QelLogPrintf(u"QelGuiWindowMgr::Clear  End");
}

void QelGuiWindowMgr::Update() {
    if (m_pGame) m_pGame->Update();
    // A window may close itself or open others in its step: the pass runs over the list as
    // it stood, skipping a window that has left it; one that joined runs from the next frame.
    const std::vector<QelGuiBaseWindow*> pass = m_OpenWindows;
    for (QelGuiBaseWindow* window : pass)
        if (std::find(m_OpenWindows.begin(), m_OpenWindows.end(), window) != m_OpenWindows.end()) window->Update();
    // Then the message dialogs' time-outs, whose callbacks may show other dialogs.
    for (int32_t id : MsgDlgIdsByName())
        if (QelGuiMsgDlg* dialog = MsgDlgById(id)) dialog->Update();
}

void QelGuiWindowMgr::AddToOpenList(QelGuiBaseWindow* window) {
    // Null and duplicates are ignored. The newest window goes to the back, which is the one
    // CloseLastOpenedWindow closes.
    if (window && std::find(m_OpenWindows.begin(), m_OpenWindows.end(), window) == m_OpenWindows.end())
        m_OpenWindows.push_back(window);
}

void QelGuiWindowMgr::RemoveFromOpenList(QelGuiBaseWindow* window) {
    auto it = std::find(m_OpenWindows.begin(), m_OpenWindows.end(), window);
    // Only the first occurrence is removed; AddToOpenList keeps the entries unique.
    if (it != m_OpenWindows.end()) m_OpenWindows.erase(it);
}

void QelGuiWindowMgr::CloseAllWindows(bool) {
    // Each window closes once: one that comes back into the list while closing is only
    // taken off again.
    std::vector<QelGuiBaseWindow*> closed;
    while (!m_OpenWindows.empty()) {
        QelGuiBaseWindow* window = m_OpenWindows.front();
        // Taken off before CloseFromList, so the window's own removal while closing finds nothing,
        // and the loop ends once the list is empty.
        m_OpenWindows.erase(m_OpenWindows.begin());
        if (std::find(closed.begin(), closed.end(), window) != closed.end()) continue;
        closed.push_back(window);
        window->CloseFromList();
    }
}

bool QelGuiWindowMgr::CloseLastOpenedWindow() {
    // An open message dialog blocks Escape for windows: true is returned and nothing is closed.
    if (IsMsgDlgOpen()) return true;
    if (m_OpenWindows.empty()) return false;
    QelGuiBaseWindow* window = m_OpenWindows.back();
    // Popped before closing; the result is whatever CloseFromList returns.
    m_OpenWindows.pop_back();
    return window->CloseFromList();
}

void QelGuiWindowMgr::ShowGameHud(bool show) {
    if (!m_pGame) return;
    if (show)
        m_pGame->OpenAll();
    else
        m_pGame->CloseAll();
}

QelGuiBaseWindow* QelGuiWindowMgr::FindNpcShop(uint32_t shopId) const {
    auto it = m_NpcShops.find(shopId);
    return it == m_NpcShops.end() ? nullptr : it->second;
}

bool QelGuiWindowMgr::IsAnyNpcShopOpen() const {
    // A null map entry counts as not open.
    return std::any_of(m_NpcShops.begin(), m_NpcShops.end(),
                       [](const auto& entry) { return entry.second && entry.second->IsOpen(); });
}

void QelGuiWindowMgr::AddNpcShop(uint32_t shopId, QelGuiBaseWindow* shop) {
    // operator[] makes an empty slot for a new id. A different window already under the id is
    // taken off the open list and deleted before the new one takes its place; registering the same
    // window again changes nothing.
    QelGuiBaseWindow*& slot = m_NpcShops[shopId];
    if (slot && slot != shop) {
        std::erase(m_OpenWindows, slot);
        delete slot;
    }
    slot = shop;
}

void QelGuiWindowMgr::DeleteAllNpcShops() {
    for (auto& [id, shop] : m_NpcShops) {
        // Every shop leaves the open list before it is deleted, so no pass reaches a freed shop.
        std::erase(m_OpenWindows, shop);
        delete shop;
    }
    m_NpcShops.clear();
}

void QelGuiWindowMgr::SetFocusMainFlash() {
    if (!m_pMainMovie) {
        // Without a main movie this is logged as an error and otherwise ignored.
        QelLogWriteError(u"QelGuiWindowMgr::SetFocusMainFlash", __LINE__, u"m_pFlashGui is Null !!");
        return;
    }
    m_pMainMovie->SetFocus();
}

void QelGuiWindowMgr::ReloadMainMovie() {
    if (!m_pMainMovie) return;
    // Both calls go to the movie only; nothing in the manager is reset.
    m_pMainMovie->Invoke("OnReLoadeFlash");
    m_pMainMovie->InvokeArgs("IsVisible", "%d", 1);
}

void QelGuiWindowMgr::ActivateMainMovie() {
    if (!m_pMainMovie) return;
    // A movie that never loads must not hang the game.
    const uint32_t start = plat::GetTickCount();
    // Waits in 1 ms sleeps until the movie reports kInert. After kActivateWaitMs (10000 ms) it
    // gives up with a log line and leaves the movie inactive.
    while (m_pMainMovie->GetState() != QelFlashMovie::kInert) {
        if (plat::GetTickCount() - start >= kActivateWaitMs) {
            QelLogPrintf(u"[QelGuiWindowMgr::ActivateMainMovie] main movie not loaded");
            return;
        }
        plat::Sleep(1);
    }
    // kLoaded is also the state Clear requires before it releases the movie.
    m_pMainMovie->SetState(QelFlashMovie::kLoaded);
    m_pMainMovie->SetHideBackground(1);
    m_pMainMovie->SetFocus();
    const QelGameOption* options = QelGameOption::Instance();
    // Without an option object the scale mode falls back to 0.
    m_pMainMovie->SetScaleMode(options ? options->interfaceScaleMode : 0);
}

void QelGuiWindowMgr::InstallWindowPositionRefresh() {
    if (QelGameOption* options = QelGameOption::Instance())
        options->SetWindowPositionRefresh([](QelGameOption&) {
            // The movie answers "SaveWindows" from inside the call, which stores the layout.
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr; windows && windows->m_pMainMovie)
                windows->m_pMainMovie->Invoke("SendWindowsPosition");
        });
}

QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback) {
    QelGuiWindowMgr* windows = g_spGuiWindowMgr;
    // The dialog id is fixed at 0; the result is null while no manager exists.
    return windows ? windows->ShowMsgDlgWithCallback(text, std::move(callback), 0) : nullptr;
}

QelGuiMsgDlg* QelGuiWindowMgr::ShowMsgDlgWithCallback(const MoString& text, QelGuiMsgDlg::Callback callback,
                                                      int32_t id) {
    QelGuiMsgDlg* dialog = ShowMsgDlg(text, id);
    // ShowMsgDlg may return null, and then no callback is installed.
    if (!dialog) return nullptr;
    // The old callback is moved out and the slot cleared before it is called with button 1 and the
    // dialog. So a callback that shows this dialog again cannot run twice, and it does not
    // overwrite the new callback set below.
    if (QelGuiMsgDlg::Callback previous = std::move(dialog->m_Callback)) {
        dialog->m_Callback = nullptr;
        previous(1, dialog);
    }
    dialog->m_Callback = std::move(callback);
    return dialog;
}
