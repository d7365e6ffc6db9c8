#pragma once
// The interface's window manager: it creates every game window once into a fixed row, loads
// the interface movies "main" and "noticeDlg", keeps the open-window list (close-all and
// Escape), runs the windows' per-frame update and routes every command of its movies to the
// window named in it (QelGuiWindowRouting.cpp). Windows are opened and closed while the game
// runs, never created or destroyed.
//
// The message dialogs (shown, found by their text, closed) are still abstract: the program
// creates no manager until they exist, so g_spGuiWindowMgr stays null there and each caller
// that needs it does nothing. Tests and tools derive recording managers from it.
//
// The members named after single windows keep the narrow interfaces that the network
// handlers and the game object call; a row's window is the one the router and the per-frame
// pass reach. The issue that builds a window's class fills its row in the row table.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "common/string/MoString.h"
#include "engine/world/QelActionScriptCallback.h"

class QelFlashMovie;
class QelGuiAutoParty;
class QelGuiChannel;
class QelGuiChatWindowMgr;
class QelGuiExitCountdown;
class QelGuiGmMode;
class QelGuiMsgDlg;
class QelGuiNewChatOption;
class QelGuiNotice;
class QelGuiParty;
class QelGuiRetainSystem;
class QelGuiSetting;
class QelGuiSkill;
class QelGuiTimeAttackDungeonHud;
class QelGuiTimeAttackDungeonResult;
class QelGuiTimeAttackRank;
class QelGuiBaseWindow;
class QelGuiGame;
class QelGuiPopupWindow;
class QelWorld;

class QelGuiWindowMgr : public QelActionScriptCallback {
public:
    // The rows of windows, in creation order; the mail holder's read and write windows
    // follow the last row. Row 0 is the HUD root, which is no window and is kept apart.
    enum Row : int32_t {
        kRowHud = 0, kRowMouse = 1, kRowInvenEquip = 2, kRowNotice = 3, kRowStorage = 4, kRowTrade = 5,
        kRowCharacterInfo = 6, kRowRegen = 7, kRowExit = 8, kRowLooting = 9, kRowLootingList = 10,
        kRowSystemMenu = 11, kRowSetting = 12, kRowEmoticon = 13, kRowTarget = 14, kRowDedication = 15,
        kRowSkillList0 = 16, kRowSkillList1 = 17, kRowParty = 18, kRowFriendHolder = 19, kRowChatRoomHolder = 20,
        kRowBuildUp = 21, kRowGuildHolder = 22, kRowRecipe = 23, kRowRankList = 24, kRowQuestList = 25,
        kRowSkillCasting = 26, kRowWorldMap = 27, kRowGambleBox = 28, kRowRankUpGamble = 29,
        kRowUnidentified = 30, kRowHelpBook = 31, kRowEnchant = 32, kRowChatWindowMgr = 33, kRowAdvent = 34,
        kRowMailBox = 35, kRowAuction = 36, kRowPrivateShopSeller = 37, kRowPrivateShopCustomer = 38,
        kRowPreview = 39, kRowGuildList = 40, kRowRvREvent = 41, kRowMakeRvREvent = 42, kRowPremiumShop = 43,
        kRowChatOption = 44, kRowHalidomList = 45, kRowRepairPopup = 46, kRowTransferPopup = 47,
        kRowHalidomBuildUp = 48, kRowSkillTree = 49, kRowGmMode = 50, kRowModMode = 51,
        kRowSpecialHalidom = 52, kRowKey = 53, kRowDurabilityView = 54, kRowNpcTalk4 = 55, kRowNpcTalk5 = 56,
        kRowNpcTalk3 = 57, kRowQuestAccept = 58, kRowQuestComplete = 59, kRowQuestScenario = 60,
        kRowQuestAbandon = 61, kRowBattleStage = 62, kRowContentsCard = 63, kRowPlayerPreview = 64,
        kRowCountBox = 65, kRowWishDP = 66, kRowAutoParty = 67, kRowAutoPartyReg = 68, kRowPartyInfo = 69,
        kRowCharPetList = 70, kRowCharPetRegPopup = 71, kRowPeepWall = 72, kRowEveryPost = 73,
        kRowHalidomQuickSlot = 74, kRowRandomBox = 75, kRowHelpTab = 76, kRowGameRating = 77,
        kRowEventCoupon = 78, kRowWarp = 79, kRowPremiumItemExtend = 80, kRowTimeAttackHud = 81,
        kRowTimeAttackSuccess = 82, kRowTimeAttackRank = 83, kRowLorstoneGamble = 84, kRowRaid = 85,
        kRowPetList = 86, kRowPetInfo = 87, kRowPetFeed = 88, kRowOtherPetInfo = 89, kRowCharTitle = 90,
        kRowGachaBox = 91, kRowChannel = 92, kRowDamageMeter = 93, kRowAggroMeter = 94, kRowRetain = 95,
        kRowMailRead = 96, kRowMailWrite = 97,
        kRowSlots = 98,
    };
    // Makes a row's window with the manager as owner (allocated through TracedAlloc with
    // the manager's source file); null leaves the row empty.
    using RowFactory = std::function<QelGuiBaseWindow*(QelGuiWindowMgr* owner)>;
    // How a row is made: its window, and whether Init runs on it.
    struct RowSpec {
        RowFactory create;
        bool runInit = true;
    };
    // The longest wait for the main movie's load (milliseconds of the platform clock).
    static constexpr uint32_t kActivateWaitMs = 10000;

    QelGuiWindowMgr();
    QelGuiWindowMgr(const QelGuiWindowMgr&) = delete;
    QelGuiWindowMgr& operator=(const QelGuiWindowMgr&) = delete;

    // The movie command handler.
    bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override;
    // Runs Clear.
    ~QelGuiWindowMgr() override;
    // Creates the HUD root and every row's window, and loads the two movies; once.
    virtual void Init();
    // Deletes everything Init made and lets the movies go; only after Init.
    virtual void Clear();

    // Shows the message dialog for the text (the one registered under it, else a new one)
    // and returns it, or null. Id 0 is a plain notice.
    virtual QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id) = 0;
    // The open dialog registered under the text, or null.
    virtual QelGuiMsgDlg* GetMsgDlg(const MoString& text) = 0;
    virtual void CloseMsgDlg(QelGuiMsgDlg* dialog) = 0;
    virtual void CloseAllMsgDlg() = 0;
    // Closes every open window and empties the open-window lists.
    virtual void CloseAllWindows() { CloseAllWindows(false); }
    // Each window of the open-window list once, first to last, taken off the list and
    // closed with CloseFromList; the list is empty afterwards.
    void CloseAllWindows(bool partyMembersToo);
    // Escape: the last window opened leaves the list and closes; false with none.
    bool CloseLastOpenedWindow();
    void AddToOpenList(QelGuiBaseWindow* window);
    void RemoveFromOpenList(QelGuiBaseWindow* window);
    const std::vector<QelGuiBaseWindow*>& GetOpenList() const { return m_OpenWindows; }

    // The per-frame update.
    void Update();
    // Shows or hides the HUD.
    void ShowGameHud(bool show);

    QelGuiBaseWindow* FindNpcShop(uint32_t shopId) const;
    bool IsAnyNpcShopOpen() const;
    void DeleteAllNpcShops();
    // The map owns the window from then on.
    void AddNpcShop(uint32_t shopId, QelGuiBaseWindow* shop);

    void SetFocusMainFlash();
    // The chat command that reloads the interface.
    void ReloadMainMovie();
    // Waits (at most kActivateWaitMs) for the main movie's load, then activates it.
    void ActivateMainMovie();

    // The row table this manager's Init uses: the program's, unless replaced.
    RowSpec& RowSpecAt(int32_t row) { return m_RowSpecs.at(static_cast<size_t>(row)); }
    // The window of a row, or null.
    QelGuiBaseWindow* GetRow(int32_t row) const {
        return row >= 0 && row < kRowSlots ? m_Rows[static_cast<size_t>(row)] : nullptr;
    }
    QelGuiGame* GetGameHud() const { return m_pGame; }
    // How the HUD root makes its members (tests replace it before Init).
    std::function<void(QelGuiGame&)> m_HudMembers;
    QelFlashMovie* GetNoticeMovie() const { return m_pNoticeMovie; }
    bool IsInitialised() const { return m_bInit != 0; }
    bool AreMoviesLoaded() const { return m_bMoviesLoaded != 0; }
    bool HasTextFocus() const { return m_bTextFocus != 0; }
    // The world whose movies the manager loads: the game's, unless set.
    QelWorld* GetWorld() const;
    void SetWorld(QelWorld* world) { m_pWorld = world; }
    // The window-position refresh of the option file writer: asks "main" for its layout.
    void InstallWindowPositionRefresh();

    QelFlashMovie* GetMainMovie() const { return m_pMainMovie; }
    QelGuiChatWindowMgr* GetChatWindowMgr() const { return m_pChatWindowMgr; }
    QelGuiNotice* GetNotice() const { return m_pNotice; }
    QelGuiNewChatOption* GetNewChatOption() const { return m_pNewChatOption; }
    QelGuiChannel* GetChannel() const { return m_pChannel; }
    QelGuiParty* GetParty() const { return m_pParty; }
    QelGuiSetting* GetSetting() const { return m_pSetting; }

    // Each null while the interface has not made it.
    QelFlashMovie* m_pMainMovie = nullptr;
    QelGuiChatWindowMgr* m_pChatWindowMgr = nullptr;
    QelGuiNotice* m_pNotice = nullptr;
    QelGuiNewChatOption* m_pNewChatOption = nullptr;
    QelGuiChannel* m_pChannel = nullptr;
    QelGuiParty* m_pParty = nullptr;
    QelGuiAutoParty* m_pAutoParty = nullptr;
    QelGuiExitCountdown* m_pExitCountdown = nullptr;
    QelGuiRetainSystem* m_pRetain = nullptr;
    QelGuiGmMode* m_pGmMode = nullptr;
    QelGuiSkill* m_pSkill = nullptr;
    QelGuiTimeAttackDungeonHud* m_pTimeAttackHud = nullptr;
    QelGuiTimeAttackDungeonResult* m_pTimeAttackResult = nullptr;
    QelGuiTimeAttackRank* m_pTimeAttackRank = nullptr;
    // The settings window.
    QelGuiSetting* m_pSetting = nullptr;

    // The interface's two modal-state bytes.
    uint8_t m_ModalState[2] = {};
    // A cursor kind while the pointer carries an item or a targeting mode, else 0.
    uint8_t m_MouseMode = 0;
    // Set while the interface reports the pointer over an icon view ("onMouseIconView" with
    // "1").
    uint8_t m_bMouseIconView = 0;

    // The popup that is open (at most one at a time), or null.
    QelGuiPopupWindow* m_pCurrentPopup = nullptr;
    // The pockets by place id and the windows that show each item place; the pocket map owns
    // its windows, the place map does not.
    std::map<uint32_t, QelGuiBaseWindow*> m_Pockets;
    std::map<uint32_t, QelGuiBaseWindow*> m_ItemPlaces;

protected:
    // The part of the router that runs after the manager's own commands.
    bool RouteCommand(QelFlashMovie* movie, const MoStringVector& fields, const char* arguments);
    void DeleteRow(int32_t row);

    std::vector<QelGuiBaseWindow*> m_OpenWindows;
    std::vector<QelGuiBaseWindow*> m_HiddenWindows;
    uint8_t m_bInit = 0;
    uint8_t m_bAutoOpen = 0;
    uint8_t m_bMoviesLoaded = 0;
    std::map<uint32_t, QelGuiBaseWindow*> m_NpcShops;
    uint8_t m_bTextFocus = 0;
    QelFlashMovie* m_pNoticeMovie = nullptr;
    QelGuiGame* m_pGame = nullptr;
    std::array<QelGuiBaseWindow*, kRowSlots> m_Rows{};
    std::array<RowSpec, kRowSlots> m_RowSpecs;
    QelWorld* m_pWorld = nullptr;
};

// The program's row table: the rows whose window classes exist.
std::array<QelGuiWindowMgr::RowSpec, QelGuiWindowMgr::kRowSlots> QelGuiProgramRows();

// Marks the interface sets for the zone's mouse handling, which reads and clears them: the
// current mouse event ("onCheckField") and the current wheel turn ("onMouseWheel") were taken
// by the interface.
extern uint8_t g_bGuiMouseTaken;
extern uint8_t g_bGuiWheelTaken;

// The window manager; null before the interface exists.
extern QelGuiWindowMgr* g_spGuiWindowMgr;

// Shows the text in the message dialog (id 0) with `callback` for its closing: a callback
// the dialog already had is called once with button 1 first. Null without the window
// manager or the dialog.
QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback);
