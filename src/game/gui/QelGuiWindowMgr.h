#pragma once
// The interface's window manager: it creates every game window once into a fixed row, loads
// the interface movies "main" and "noticeDlg", keeps the open-window list (close-all and
// Escape), runs the windows' per-frame update and routes every command of its movies to the
// window named in it (QelGuiWindowRouting.cpp). Windows are opened and closed while the game
// runs, never created or destroyed.
//
// The game object creates it in its "Init GUI" step; the lobby runs Init. Message and input
// dialogs live in the manager's registry (QelGuiWindowMgrDialogs.cpp). Tests and tools
// derive recording managers from it.
//
// The members named after single windows keep the narrow interfaces that the network
// handlers and the game object call; a row's window is the one the router and the per-frame
// pass reach. The issue that builds a window's class fills its row in the row table.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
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
class QelGuiInputDlg;
class QelGuiCountBox;
class QelGuiToolTip;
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

    // ---- The dialog registry (QelGuiWindowMgrDialogs.cpp) ----------------------------
    // Message and input dialogs are made on first use for a text and kept until the manager
    // goes; several texts may name one dialog id. One message dialog is open at a time.
    //
    // Shows the message dialog for the text (the one registered under it, the one of the id,
    // else a new one of the id's type) and returns it, or null. The dialog that had the focus
    // is told with 7 first.
    virtual QelGuiMsgDlg* ShowMsgDlg(const MoString& text, int32_t id);
    // The short form: id 2.
    QelGuiMsgDlg* ShowMsgDlg(const MoString& text) { return ShowMsgDlg(text, 2); }
    // The dialog registered under the text, open or not, or null (logged).
    virtual QelGuiMsgDlg* GetMsgDlg(const MoString& text);
    // The first dialog (in registration order) with the focus, or null (logged).
    QelGuiMsgDlg* GetFocusMsgDlg();
    // The first open dialog with intact live marks, or null.
    QelGuiMsgDlg* GetOpenMsgDlg();
    bool IsMsgDlgOpen() const;
    // Closes the dialog and clears the message-focus byte.
    virtual void CloseMsgDlg(QelGuiMsgDlg* dialog);
    // Closes the dialog registered under the text; nothing at all for an empty text.
    void CloseMsgDlg(const MoString& text);
    virtual void CloseAllMsgDlg();
    QelGuiMsgDlg* FindMsgDlgByTag(int32_t tag);
    void CloseMsgDlgByTag(int32_t tag);
    // Shows the input dialog for the text with the two limits the movie receives (the first
    // given, the second the id). Outside the zone flow every other dialog closes first.
    QelGuiInputDlg* ShowInputDlg(const MoString& text, int32_t firstParam, uint16_t id, bool numericOnly);
    QelGuiInputDlg* GetInputDlg(const MoString& text);
    QelGuiInputDlg* GetOpenInputDlg();
    void CloseInputDlg(const MoString& text);
    // Forgets every input text and closes every input dialog; the dialogs stay for a later
    // show by id.
    void CloseAllInputDlg();
    void CloseAllDialogs();
    // The away-from-keyboard message input.
    void ShowAFKModal(const MoString& currentText);
    // A window that opens closes the RvR password input (not the input itself).
    void CloseRvRPasswordOnOpen(QelGuiBaseWindow* window);
    void CloseRvRPasswordDlg();
    // ---- Services for windows and handlers (QelGuiWindowMgrUtil.cpp) ----------------
    // Writes "Data\defineinfofile.diff" under the base folder (the client's, unless given);
    // false with a log line when it cannot.
    bool WriteDefineInfo();
    static bool WriteDefineInfo(const MoString& baseFolder);
    // The text of the focused field: the previous one for 1000 ms after a change, unless a
    // field has the focus.
    MoString GetFocusText() const;
    bool IsTextFieldFocused() const { return m_bTextFocus != 0; }
    // Around a talk view: the open windows hide (each listed once) and come back after it.
    void HideAllWindows();
    void RestoreHiddenWindows();
    const std::vector<QelGuiBaseWindow*>& GetHiddenWindows() const { return m_HiddenWindows; }
    // One window at a time is transient: the next one closes it.
    void SetTransientWindow(QelGuiBaseWindow* window);
    void ForgetTransientWindow(QelGuiBaseWindow* window);
    void CloseTransientWindow();
    // Shows the text in the message dialog of the id with `callback` for its closing: a
    // callback the dialog already had is called once with button 1 first. Null without the
    // dialog.
    QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback,
                                         int32_t id);
    // The gift notice of an item proto.
    void OnPresentOfGod(uint32_t proto);
    // The chat line of an item gained into a pocket (the item of that key, or its proto's
    // name) and the quick slots' looting effect.
    void ShowItemGainedNotice(uint32_t proto, uint32_t itemKey, uint32_t place);
    // The message dialog that points the player at the premium goods of a link number, after
    // an optional prefix text; nothing when no goods carry the number.
    void ShowPremiumItemLinkNotice(uint8_t linkNumber, const MoString& prefixKey, bool prefixFlag);
    // Whether the friend list knows the name as a friend.
    bool IsFriendName(const MoString& name) const;
    // Refreshes the repair popup's list when the popup exists.
    void RefreshRepairPopup();
    // Whether the local player may use an item of the proto: weapons, armour and accessories
    // (item sub-types 11, 12 and 30) whose gender rule and class list admit the player.
    static bool CanMyCharacterUseItem(uint32_t proto);

    // The dialogs by id (tests and tools look at them).
    const std::map<int32_t, std::unique_ptr<QelGuiMsgDlg>>& GetMsgDlgs() const { return m_MsgDlgs; }
    const std::map<uint16_t, std::unique_ptr<QelGuiInputDlg>>& GetInputDlgs() const { return m_InputDlgs; }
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
    void SetTextFocus(bool focus) { m_bTextFocus = focus ? 1 : 0; }
    // The text of the field that has the keyboard focus.
    void SetFocusText(const MoString& text);
    // The world whose movies the manager loads: the game's, unless set.
    QelWorld* GetWorld() const;
    void SetWorld(QelWorld* world) { m_pWorld = world; }
    // The window-position refresh of the option file writer: asks "main" for its layout.
    void InstallWindowPositionRefresh();

    QelFlashMovie* GetMainMovie() const { return m_pMainMovie; }
    QelGuiChatWindowMgr* GetChatWindowMgr() const { return m_pChatWindowMgr; }
    QelGuiNotice* GetNotice() const { return m_pNotice; }
    // The tooltip builder, made with the manager.
    QelGuiToolTip* GetToolTip() const { return m_pToolTip.get(); }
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

    // The interface's two modal-state bytes: a message dialog has the focus (is up), an
    // input dialog has it.
    uint8_t m_ModalState[2] = {};
    // Set while the player drags a dialog.
    uint8_t m_bDialogDrag = 0;
    // The embedded count box that is open, or null.
    QelGuiCountBox* m_pCurrentCountBox = nullptr;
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
    // The command text being routed (the dialogs read their fields of it).
    const char* m_pRoutedCommand = "";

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
    std::unique_ptr<QelGuiToolTip> m_pToolTip;
    QelGuiBaseWindow* m_pTransientWindow = nullptr;

    // The dialogs by id (owning), and the texts registered for them in registration order.
    std::map<int32_t, std::unique_ptr<QelGuiMsgDlg>> m_MsgDlgs;
    std::vector<std::pair<MoString, int32_t>> m_MsgDlgNames;
    std::map<uint16_t, std::unique_ptr<QelGuiInputDlg>> m_InputDlgs;
    std::vector<std::pair<MoString, uint16_t>> m_InputDlgNames;
    MoString m_strFocusText;
    MoString m_strPrevFocusText;
    uint32_t m_nFocusTextTick = 0;

private:
    // The ids of the message dialogs in registration order (each once), taken before a walk
    // that may call callbacks.
    std::vector<int32_t> MsgDlgIdsByName() const;
    QelGuiMsgDlg* MsgDlgById(int32_t id) const;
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

// The define-information file's text, without its terminating zero.
std::string DefineInfoText();
// Appends the Korean particle of the kind (0 to 4) by the text's last character; only while
// the client's language is the first one.
void AppendKoreanParticle(MoString& text, int32_t kind);

// QelGuiWindowMgr::ShowMsgDlgWithCallback of the window manager with id 0; null without
// the window manager.
QelGuiMsgDlg* ShowMsgDlgWithCallback(const MoString& text, std::function<void(int32_t, QelGuiMsgDlg*)> callback);
