#pragma once
// The game object: the application of the client, one per process, made with the main
// window and deleted by the process entry's shutdown tail; everything in the game reaches it
// through QelGame::Instance(). It derives from the engine's application (QelApp) and adds
// the timed start-up sequence, the flows with the per-tick logic and render steps, the end
// of a game (ClearGame, ExitGame), the data paths, the loading screen, the world set-up, the
// cursor and window-size handling, and its text side: the client base data and the lookups
// nearly all game and interface code makes through it.
//
// Its operations are spread over files by subject: QelGame.cpp (construction, start-up, end
// of the game), QelGameFrame.cpp (frame and flows), QelGameDataPath.cpp, QelGameLoading.cpp,
// QelGameSetup.cpp (world, device, cursor, size, clean-up), QelGameText.cpp,
// QelGameUntranslated.cpp and QelGameExit.cpp (exit, logout and the game's timers).
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"
#include "game/shell/QelTotemInfo.h"
#include "common/thread/QelThreadLock.h"
#include "engine/core/QelApp.h"
#include "game/network/QelMsgChannelMgr.h"
#include "engine/world/QelActionScriptCallback.h"
#include "game/character/QelCharacterOptionList.h"
#include "game/shell/QelGbdStartup.h"
#include "game/quest/QelQuestManager.h"
#include "game/skill/QelSkillDataManager.h"
#include "game/zone/QelGameZone.h"
#include "platform/window/WinTypes.h"

class QelCltNet;
class QelCltSockEvt;
class QelGuiMsgDlg;
class QelGuiWindowMgr;
class QelPacketSender;
class QelGameCamera;
class QelGameDirectMgr;
class QelEffectList;
class QelPlayerCharacter;
class QelGameExcelData;
class QelGameFlow;
class QelGameIntro;
class QelLobbyAccess;
class QelLightMgr;
class QelMyCharacter;
class QelItemManager;
class QelScreenFade;
class QelViewport;
class QelWorld;
class SfBaseCtrl;

class QelGame : public QelActionScriptCallback, public QelApp {
public:
    static constexpr size_t kHotKeyTextUnits = 256;

    // Flow ids.
    static constexpr int32_t kFlowNone = 0;
    static constexpr int32_t kFlowIntro = 1;
    static constexpr int32_t kFlowLobby = 2;
    static constexpr int32_t kFlowLobbyBack = 3;
    static constexpr int32_t kFlowZone = 4;

    // The servers' expected protocol versions: the network client compares record 1 with the
    // login server's and record 5 with the zone server's. Records 2 and 4 are never set.
    struct ProtocolVersion {
        uint32_t build = 0;
        uint32_t version = 0;
    };
    static constexpr size_t kProtocolVersions = 8;

    // A flow's message hook: true when the flow consumed the message.
    using MessageHook = bool (*)(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    // One row of the flow table: how a flow id's object is made, and its message hook.
    // Flows 2 and 3 both make the lobby (a QelLobbyAccess).
    struct FlowEntry {
        QelGameFlow* (*create)() = nullptr;
        MessageHook hook = nullptr;
    };
    // The disconnect reason of a connection the client closed itself.
    static constexpr uint32_t kSelfClosedReason = 0x757e2a;

    // Becomes Instance(); logs "[QelGame::QelGame]". A game without a window serves the text
    // lookups and the tests of single steps.
    explicit QelGame(plat::HWND window = nullptr);
    ~QelGame() override;
    QelGame(const QelGame&) = delete;
    QelGame& operator=(const QelGame&) = delete;

    // The game object, or null before it is made and after it is gone. Inline: the zone's
    // lookups ask for the local player on every call.
    static QelGame* Instance() { return s_pInstance; }

    // Movie commands to the game object itself do nothing.
    bool OnActionScriptCallback(QelFlashMovie*, const char*, const char*) override { return true; }

    // ---- Start-up and end (QelGame.cpp) ----------------------------------------------
    // The timed start-up sequence: the game log, the engine, memory, data paths, game data,
    // the render window, shaders, world, light, direction manager, screen fade, options,
    // display modes, loading state; each step's duration is logged at the end. A step that
    // cannot go on ends the process itself (game data, render window). True at its end.
    bool Initialize() override;
    // Gamma, shadow mode and HDR from the options.
    void InitGameOption();
    // Switches HDR when the world has its post-processing holder and the device can do it.
    void SetHdrMode(bool on, bool applyNow);
    // Ends the played game: with the logout flag the process stays and the lobby takes over;
    // without it the game is cleared and the message loop ends. A nested call is refused.
    void ClearGame();
    // The player's exit request: the exit or logout request to the server, the user data and
    // options saved; ends the game at once when nothing could be sent.
    void ExitGame();
    // The local-data text of the client base data in the server language (flag set) or the
    // text language; empty without the key or the base data.
    MoString GetStringLocalData(const char* key, bool serverLanguage) const;
    // The physical memory found at start-up, in megabytes.
    uint32_t GetPhysicalMemoryMB() const { return physicalMemoryMB_; }
    // The working set the start-up asks for at `megabytes` of physical memory.
    struct WorkingSet {
        uint64_t minimum;
        uint64_t maximum;
    };
    static WorkingSet WorkingSetFor(uint32_t megabytes);

    // ---- Frame and flows (QelGameFrame.cpp) ------------------------------------------
    // One tick: the logic step, then the render step.
    void Frame() override;
    // The logic step: received packets, the current flow's tick, the developer keys.
    void RunLogic();
    void Update() override { RunLogic(); }
    // The render step: a pending window-mode change, the flow's render-time step, the
    // engine's update and render, the screen fade's step.
    void Render() override;
    // Switches to flow 1 to 4 (any other id leaves the current flow and runs none). Flows are
    // made through the flow table on their first use and kept.
    void SetNextGameFlow(int32_t flow);
    // The return from the zone to the character list; only inside the zone.
    void GotoCharacterList();
    // Keeps the character list's loading movie ("Loading", which GotoCharacterList loads)
    // and sets it up; none keeps none. Flow 3 releases it.
    void ShowCharacterListLoading(QelFlashMovie* movie);
    QelFlashMovie* GetCharListLoadingMovie() const { return charListLoading_; }
    // The main connection ended (the socket's event sink calls it).
    void Disconnected();
    // Shows the disconnect message for the text.
    void Disconnected(const MoString& text, uint8_t kind);
    // The disconnect dialog closed with a result: 0 confirmed, 1 cancelled, 7 replaced by a
    // newer message, 8 timed out.
    void OnDisconnectDialogClosed(int32_t result);
    // Ends the game after a lost connection: back to the lobby after a logout, else quits.
    void EndAfterDisconnect();
    // F10, F7 and F8 of the developer; nothing without the world's terrain scene manager.
    void CheckDeveloperKeys();
    // The flow table's row for a flow id (1 to 4); the intro's row is filled from the start.
    static FlowEntry SetFlowEntry(int32_t flow, FlowEntry entry);
    static FlowEntry GetFlowEntry(int32_t flow);

    int32_t GetCurrentFlowId() const { return flowId_; }
    QelGameFlow* GetCurrentFlow() const { return flow_; }
    MessageHook GetMessageHook() const { return messageHook_; }
    QelGameIntro* GetIntro() const;
    QelLobbyAccess* GetLobby() const;
    QelGameFlow* GetZoneFlow() const { return zoneFlow_; }

    // ---- The main connection (QelGameNetwork.cpp) ------------------------------------
    // The socket event sink, the network client and the packet sender are made, looked up
    // and deleted under the network lock. The client exists from the first connect until a
    // disconnect without keep.
    // The sink (when there is none) and the packet sender.
    void InitNetwork();
    // The sink (when there is none), pointed at the current client.
    void RestoreNetwork();
    // A new client, given to the sink and the sender; its caller knows there is none.
    void CreateMainCltNet();
    void DeleteMainCltNet();
    void DeleteCltSockEvt();
    QelCltSockEvt* GetCltSockEvt();
    // Connects to the login server (dotted IPv4 text, port): sink and client are made when
    // missing; the sink's answer.
    bool ConnectToMainServer(const MoString& address, int32_t port);
    // Closes the connection at once, after the exit requests (exit code 3) have left; deletes
    // client and sink unless `keepObjects`. Called while the network client is dispatching
    // or the sink is handling a close, the deletion waits for the next tick.
    void DisconnectToMainServer(bool keepObjects);
    // The exit requests: 2/41 and 2/10 for a non-zero code (then waits until they have left,
    // at most kExitSendWaitMs of the platform clock), 2/10 alone for 0.
    void RequestExitGame(uint8_t exitCode);
    static constexpr uint32_t kExitSendWaitMs = 1000;
    // The message dialog of the last connection loss, or null.
    QelGuiMsgDlg* GetDisconnectDialog() const { return disconnectDialog_; }
    // Set by DisconnectToMainServer, cleared by CreateMainCltNet: the connection's end is
    // the client's own, and no dialog reports it.
    uint8_t m_bDisconnectRequested = 0;

    // ---- Window messages (QelMainWindow.cpp) -----------------------------------------
    // The game object's message hook in the window procedure: the end of the session, power
    // events, then the current flow's hook. True when it consumed the message.
    bool MsgProc(uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam, plat::HWND hwnd);
    // The close button in the lobby: the lobby's quit confirmation.
    void ConfirmLobbyQuit();

    // ---- Data paths (QelGameDataPath.cpp) --------------------------------------------
    // Mounts the data folder's archives, registers the movie and data-file archives and
    // gives every resource manager its search folders.
    void SetDataPath();

    // ---- Loading screen (QelGameLoading.cpp) -----------------------------------------
    // Resets the loading state: the loading bar's movie goes and the background loaders are
    // stopped.
    void InitLoading();
    // On: the two movies "progressback" and "progressbar" are loaded and shown. Off: both are
    // released, but only when the bar exists (a background without its bar stays loaded).
    void ShowLoading(bool on);
    // The steps of ShowLoading with the movies it loaded: the background is kept and set up
    // when there is one; a missing bar is logged and the bar kept so far stays.
    void ShowLoadingBackground(QelFlashMovie* movie);
    void ShowLoadingBar(QelFlashMovie* movie);
    // The zone's picture, message and number on the bar.
    void SetLoadingImage(uint16_t zone);
    void StartLoading(uint32_t zoneKey);
    // A random guide tip when `intervalMs` have passed since the last; true when one showed.
    bool UpdateGuideTip(uint32_t intervalMs);
    void SetLoadProgress(float value, float scale);
    // The bar, one frame drawn, and the ready ping at most every 500 to 999 ms.
    void ProgressBarMove(float percent);
    QelFlashMovie* GetProgressBackMovie() const { return progressBack_; }
    QelFlashMovie* GetProgressBarMovie() const { return progressBar_; }
    // The loading picture's URL for a zone: "img://lodingimage\ger\" + the title of the
    // zone's picture (its name without folder and extension) + ".png".
    MoString LoadingImageUrl(uint16_t zone) const;
    // The zone's loading message, or empty: only for zones whose game-data record has flag
    // 0x10 and whose "IDS_LOADING_IMAGE_MESSAGE_%d" is translated.
    MoString LoadingImageMessage(uint16_t zone) const;
    float GetLoadProgress() const { return loadProgress_; }
    float GetLoadScale() const { return loadScale_; }
    bool IsLoadFinished() const { return loadFinished_ != 0; }
    uint32_t GetLastGuideTipTime() const { return lastGuideTipTime_; }
    uint32_t GetNextReadyPingTime() const { return nextReadyPingTime_; }
    // The end of a zone's loading (the zone's ShowLoadingOff).
    void FinishLoading() { loadFinished_ = 1; }

    // ---- World, device, cursor and size (QelGameSetup.cpp) ---------------------------
    void ModifyDeviceOption() override;
    void LoadVertexShader();
    // The world "Saldorine World" with the game's movie translator and its render queue, its
    // camera "GameCamera", and that camera's view over the whole main render window.
    void SetWorld();
    // Direct3D lighting on; the light manager becomes the game's world light.
    void SetLightEnable();
    // The "Init Font" and "Init Cursor" steps of the start-up; the intro's language choice
    // runs InitFont again.
    void InitFont();
    void InitCursor();
    // Shows a cursor kind (unless the pointer is outside the render window) and keeps the
    // kind shown: the interface's mouse mode, else kind 9 while the zone's special pointer
    // is on, else kind 1 while the pointer is over an icon view, else the kind asked for.
    void SetCursorType(int32_t kind);
    void RefreshCursor() { SetCursorType(cursorKind_); }
    int32_t GetCursorKind() const { return cursorKind_; }
    void OnResize() override { OnSize(); }
    // The window's size may have changed: the render window follows the client area, the
    // options keep a windowed size.
    void OnSize();
    // The lowest place of the main interface movie's quest shortcuts, from the render
    // window's height.
    void UpdateQuestShortcutPos();
    // A quest window's movie, played full screen.
    void PlayQuestMovie(const MoString& name);
    // The settings window's post-processing switch.
    void EnablePostProcess();
    // The forest of a zone the player moves to.
    void LoadZoneForest(const char* name);
    // A sound command of an interface movie with its "@"-separated arguments: the game sound
    // manager's answer, false without it.
    virtual bool OnMovieSound(const char* command, const char* arguments);
    // The game object's clean-up, run by its destructor.
    void Clear();
    QelViewport* GetGameViewport() const { return viewport_; }
    QelGameCamera* GetGameCamera() const { return gameCamera_; }
    QelLightMgr* GetWorldLight() const { return worldLight_; }
    // An interface movie of the game's world, commands going to `owner`; null without the
    // world or when the world cannot load it.
    QelFlashMovie* LoadInterfaceMovie(const char* name, QelActionScriptCallback* owner, bool giveFocus);
    // Releases the movie through the world and forgets it (the world deletes it at its next
    // advance pass); nothing for none.
    void ReleaseInterfaceMovie(QelFlashMovie*& movie);

    // ---- Client base data --------------------------------------------------------------
    // The start-up step that makes the base data object, empty until the intro loads it.
    void CreateExcelData();
    // The clean-up step that deletes it; every text lookup answers empty afterwards.
    void DeleteExcelData();
    QelGameExcelData* GetExcelData() const { return excelData_.get(); }

    // ---- Text lookups: the empty text without the base data object -------------------
    // The game message of an "IDS_" id. In developer mode a missing message shows the id;
    // outside it, with a text language other than Korean, a message still holding Hangul
    // comes back empty.
    MoString GetGameMessage(const MoString& id) const;
    // The single text defined for a key, or the key itself when it is not defined.
    MoString GetEffectDefine(const MoString& key) const;
    MoString GetStringFlashText(const char* key) const;
    MoString GetDefineText(const MoString& key) const;
    MoString GetStringToolTipData(const char* key) const;
    MoString GetDescText(const MoString& key) const;
    MoString GetTextLine(uint32_t key, uint32_t line) const;
    // The speech line in the client language, with whether it holds "%s" for a name and who
    // speaks it.
    MoString GetSpeechText(uint8_t category, uint16_t id, uint8_t& hasPlaceholder, MoString& speakerName) const;
    MoString TranslateText(const MoString& text) const;
    MoString TranslateTextIn(const MoString& text, int32_t language) const;
    // A narrow code page 949 name of the game data in the client language.
    MoString GetStringLocalData(const char* text) const;
    // The prefix before mercenary pet names: the interface text "charpetnameprefix", else
    // "[Pet]"; decided once.
    const MoString& GetCharPetNamePrefix();

    // ---- Hot keys --------------------------------------------------------------------
    // Fills the action-name map; a name already there is kept.
    void InitActionNames();
    const std::map<MoString, uint8_t>& ActionNames() const { return actionNames_; }
    // 1 and the text of the key combination bound to the interface action; 0, leaving `out`
    // alone, without a game zone, a key map or the name.
    int GetHotKeyText(const MoString& actionName, MoString& out) const;

    // ---- Settings ----------------------------------------------------------------------
    // Object range type 0 to 4: 800, 960, 1280, 1600, 2240; another type is logged and
    // answers 1280.
    static float GetObjectRangeExceptPlants(int32_t type);
    // Patch size type 0 to 4: 10, 10, 12, 12, 14; another type is logged and answers 10.
    static int32_t GetNormalPatchSize(int32_t type);

    // Masks every forbidden word of the text with as many "*"; the length stays.
    static void MaskForbiddenWords(MoString& text);

    // Writes, in developer mode with the base data's translation check on, every distinct
    // game-data name that the text language cannot translate, table by table.
    void ReportUntranslatedNames();

    // ---- Parts of the game the lookups ask about -------------------------------------
    // The zone is the process-wide g_pGameZone: null outside the game zone.
    QelGameZone* GetGameZone() const { return g_pGameZone; }
    void SetGameZone(QelGameZone* zone) { g_pGameZone = zone; }
    QelWorld* GetWorld() const { return world_; }

    // ---- What the network client reads and writes ------------------------------------
    // The local player, which the game object owns: null until the lobby hands one over.
    QelMyCharacter* GetMyCharacter() const { return myCharacter_.get(); }
    QelItemManager* GetItemMgr() const { return itemMgr_.get(); }
    // The window manager the game made, or null.
    QelGuiWindowMgr* GetWindowMgr() const { return windowMgr_.get(); }
    // Takes the local player (the previous one is deleted) and answers it; null deletes it.
    QelMyCharacter* SetMyCharacter(std::unique_ptr<QelMyCharacter> character);
    // Gives the local player up to the caller; the game has none afterwards.
    std::unique_ptr<QelMyCharacter> TakeMyCharacter();
    // The game's second and third copies of the character that enters the game (the lobby
    // makes them at the game start, kinds 3 and 4): index 0 or 1; null before.
    QelMyCharacter* GetCharacterCopy(int32_t index) const {
        return index >= 0 && index < 2 ? characterCopies_[size_t(index)].get() : nullptr;
    }
    QelMyCharacter* SetCharacterCopy(int32_t index, std::unique_ptr<QelMyCharacter> character);
    // The characters' effect list script, made by Initialize and gone with Clear; null
    // outside them.
    QelEffectList* GetEffectList() const { return effectList_.get(); }
    // The zone's spare player, which the game keeps (the previous one deleted).
    void SetSparePlayer(std::unique_ptr<QelPlayerCharacter> player);
    QelPlayerCharacter* GetSparePlayer() const { return sparePlayer_.get(); }
    // The main connection's client object; the game owns it once its connection starts.
    QelCltNet* GetCltNet() const { return cltNet_; }
    // A client of the caller's (the game does not delete it).
    void SetCltNet(QelCltNet* net) {
        cltNet_ = net;
        ownsCltNet_ = false;
    }
    // The developer's fast mode ("fastmode" chat command); on from the start.
    bool IsFastMode() const { return fastMode_ != 0; }
    void SetFastMode(bool on) { fastMode_ = on ? 1 : 0; }
    // Set first thing when the game is torn down: the receive loop stops taking packets.
    bool IsShuttingDown() const { return shuttingDown_ != 0; }
    void SetShuttingDown(bool on) { shuttingDown_ = on ? 1 : 0; }
    // Set when the server sent the character list's go-ahead (the client is on its way
    // back to the character list): exit requests then pass the exit guard.
    bool IsReadyForCharList() const { return readyForCharList_ != 0; }
    void SetReadyForCharList(bool on) { readyForCharList_ = on ? 1 : 0; }
    const std::array<ProtocolVersion, kProtocolVersions>& GetProtocolVersions() const { return protocolVersions_; }
    QelThreadLock& GetNetworkLock() { return networkLock_; }
    QelGbdStartup& GetGbdStartup() { return gbdStartup_; }
    SfBaseCtrl* GetGameData() const { return gameData_; }
    QelGameDirectMgr* GetDirectMgr() const { return directMgr_.get(); }
    // The part options (files of "vdisk root\parts\"): made at the end of Initialize, gone
    // with Clear.
    QelCharacterOptionList* GetPartsOptionList() const { return partsOptionList_.get(); }
    QelScreenFade* GetScreenFade() const { return screenFade_.get(); }

    // ---- Exit, logout and the game's timers (QelGameExit.cpp) ------------------------
    // The player asks to log out towards the character list: in the zone the leave request
    // (2/41) and the countdown waits for the server's permission, elsewhere the exit request
    // (2/10) at once; the user data and options are saved. Right after a lost connection it
    // only consumes the loss and sends nothing.
    void RequestLogout();
    // The server allowed the logout (2/42): the countdown window, and ordinary requests
    // stop until the exit ends or is cancelled.
    void StartExitCountdown();
    // The server cancelled the exit (2/44).
    void CancelExitCountdown();
    // Per tick: counts the logout countdown down by the tick's time step and sends the exit
    // request once it falls below one second.
    void UpdateExitCountdown();
    // Per tick: the game clock and its time step, the keep-alive (51/3) after each 10
    // seconds of game time while the switch is set, and the minute timer.
    void UpdateGameTimers();
    // Closes the message dialogs of the character selection, the logout and the exit.
    void CloseExitDialogs();

    // ---- Totems (QelGameTotem.cpp) ----
    // The server's totem packet (52/20, 16 bytes); a shorter one is dropped with a line.
    void ReceiveTotem(const QelPacketView& packet);
    // Fills the first record and shows, renames or removes the totem (zone 0 removes).
    void UpdateTotem(uint16_t zoneId, uint16_t x, uint16_t y, uint16_t z, uint32_t seconds);
    void ShowTotem(QelTotemInfo& totem, bool show, bool notify);
    void RemoveTotem(QelTotemInfo& totem);
    // After a zone finished loading: every record with a zone shown.
    void ShowTotems();
    // The totem character's shown name with the time left, at most every 500 ms.
    void UpdateTotemNamePlate(QelTotemInfo& totem);
    void UpdateTotemNamePlates();
    std::array<QelTotemInfo, 2> m_Totems;
    // Closes every dialog and window and clears the connection-lost mark.
    void ResetInterface();
    // The last tick's time step in seconds.
    float GetFrameTimeStep() const { return frameTimeStep_; }
    bool IsExitCountdownRunning() const { return exitCountdownRunning_ != 0; }
    bool IsExitCancelledByServer() const { return exitCancelledByServer_ != 0; }
    // Set by the player's cancel while the countdown runs: the final request is held back
    // until the server's cancellation arrives.
    void SetExitCancelRequested(bool on) { exitCancelRequested_ = on ? 1 : 0; }
    bool IsExitCancelRequested() const { return exitCancelRequested_ != 0; }
    float GetKeepAliveTimer() const { return keepAliveTimer_; }
    float GetMinuteTimer() const { return minuteTimer_; }

    // ---- What the zone server's entry messages set -----------------------------------
    uint8_t m_bGameStarted = 0;        // the zone server started the game
    uint8_t m_bGmFlag = 0;             // authority 0x80 or 0xFF
    uint8_t m_bDeveloperFlag = 0;      // authority 0x80 or 0xFF
    uint8_t m_bThirdGmFlag = 0;        // authority 5
    uint32_t m_nAccountValue = 0;      // the account kind (200: a game room's account)
    uint32_t m_nCurrentZoneProto = 0;  // the zone the character is in (51/24 at 136)
    uint32_t m_nCurrentServerId = 0;   // the server the lobby chose
    uint8_t m_bAdminMoveFlag = 0;      // the first move of the zone is an admin move (51/24 at 332)
    uint8_t m_bInputEnabled = 0;       // set when the zone's first fade ends
    uint8_t m_bLoaded = 0;             // set when a zone move has loaded its zone

    // ---- Flags the flows, the network client and the window procedure share ----------
    uint8_t m_bLogout = 0;             // ClearGame keeps the process and returns to the lobby
    uint8_t m_bGotoCharList = 0;       // ClearGame leaves the flow switch to the server
    uint8_t m_bGameCleared = 0;        // logic and render do nothing
    uint8_t m_bClearing = 0;           // ClearGame runs
    uint8_t m_bForcedExit = 0;         // the client closed the connection itself
    uint8_t m_nDisconnectKind = 0;     // 0: the server closed the connection normally
    uint8_t m_bLogoutRequested = 0;
    uint8_t m_bBackToListRequested = 0;
    uint8_t m_bInputLock = 0;          // the input dialog keeps its text focus while set
    uint8_t m_ExitRequestMarks[2] = {};
    uint8_t m_bGameState = 0;
    uint8_t m_bGameState2 = 0;
    uint32_t m_nGameStateValue = 0;
    uint8_t m_bKeepAlive = 0;
    uint8_t m_bDeleteConnection = 0;   // RunLogic drops the main connection
    uint8_t m_bConnectionLost = 0;     // a lost connection is handled once
    uint32_t m_nDisconnectReason = 0;
    float m_fExitCountdown = 0.0f;
    uint32_t m_nExitRequestTime = 0;
    uint8_t m_bCharListLoading = 0;    // set by GotoCharacterList, cleared by flow 3
    uint8_t m_bEnterSwallow = 0;       // the Japanese Enter filter of the window procedure
    uint8_t m_bBackgroundRender = 0;   // losing the focus does not stop full-screen rendering
    uint8_t m_bWindowActive = 0;
    uint8_t m_bCursorRefreshOnActivate = 1;
    uint32_t m_nMovieInput = 1;        // the window procedure's movie-input switch
    uint8_t m_bZoneFlag = 0;
    uint8_t m_bLobbyFlag = 0;          // the lobby is active (the lobby sets it)

    // The messenger channel manager: made and freed with the game object (it is
    // g_pMsgChannelMgr meanwhile).
    QelMsgChannelMgr m_MsgChannelMgr;

    // The game log's folder: the data path, else the current folder's "data" folder.
    static MoString LogFolder();

private:
    static inline QelGame* s_pInstance = nullptr;
    // The window manager's main movie, or null.
    static QelFlashMovie* MainInterfaceMovie();
    // Creates the flow of a table row on first use and keeps it in `slot`.
    QelGameFlow* MakeFlow(int32_t flow, QelGameFlow*& slot, const char16_t* creationLine);
    void DeleteFlows();

    std::array<ProtocolVersion, kProtocolVersions> protocolVersions_{};
    QelWorld* world_ = nullptr;
    QelGameCamera* gameCamera_ = nullptr;
    QelViewport* viewport_ = nullptr;
    QelLightMgr* worldLight_ = nullptr;
    // The game clock.
    uint8_t clockStopped_ = 1;
    uint32_t clockStart_ = 0;
    uint32_t clockPrevious_ = 0;
    uint32_t clockStop_ = 0;
    int32_t flowId_ = kFlowNone;
    QelGameFlow* flow_ = nullptr;
    MessageHook messageHook_ = nullptr;
    QelGameFlow* introFlow_ = nullptr;
    QelGameFlow* lobbyFlow_ = nullptr;
    QelGameFlow* zoneFlow_ = nullptr;
    std::unique_ptr<QelScreenFade> screenFade_;
    std::unique_ptr<QelGameDirectMgr> directMgr_;
    std::unique_ptr<QelGameExcelData> excelData_;
    std::unique_ptr<QelCharacterOptionList> partsOptionList_;
    // The window manager the "Init GUI" step made (g_spGuiWindowMgr refers to it).
    std::unique_ptr<QelGuiWindowMgr> windowMgr_;
    // The skill-data manager, made with the game object and gone with it.
    QelSkillDataManager skillData_;
    // The item manager, made with the lobby flow and deleted at logout and with the game.
    std::unique_ptr<QelItemManager> itemMgr_;
    // The quest manager, made with the game object and gone with it.
    QelQuestManager questManager_;
    QelGbdStartup gbdStartup_;
    SfBaseCtrl* gameData_ = nullptr;
    QelCltNet* cltNet_ = nullptr;
    // The main connection's objects of QelGameNetwork.cpp.
    bool ownsCltNet_ = false;
    QelCltSockEvt* sockEvt_ = nullptr;
    QelPacketSender* packetSender_ = nullptr;
    QelGuiMsgDlg* disconnectDialog_ = nullptr;
    void DeleteNetworkObjects();
    std::map<MoString, uint8_t> actionNames_;
    MoString petNamePrefix_;
    std::unique_ptr<QelMyCharacter> myCharacter_;
    std::array<std::unique_ptr<QelMyCharacter>, 2> characterCopies_;
    std::unique_ptr<QelEffectList> effectList_;
    std::unique_ptr<QelPlayerCharacter> sparePlayer_;
    int32_t cursorKind_ = 0;
    float loadProgress_ = 0.0f;
    float loadScale_ = 1.0f;
    uint8_t loadFinished_ = 0;
    uint32_t lastGuideTipTime_ = 0;
    uint32_t nextReadyPingTime_ = 0;
    QelFlashMovie* progressBack_ = nullptr;
    QelFlashMovie* progressBar_ = nullptr;
    QelFlashMovie* charListLoading_ = nullptr;
    uint32_t physicalMemoryMB_ = 0;
    uint8_t fastMode_ = 1;
    uint8_t shuttingDown_ = 0;
    uint8_t readyForCharList_ = 0;
    int32_t clearDepth_ = 0;
    QelThreadLock networkLock_;
    // Exit and logout, the game's timers.
    float frameTimeStep_ = 0.0f;
    float keepAliveTimer_ = 0.0f;
    float minuteTimer_ = 0.0f;
    uint8_t exitCountdownRunning_ = 0;
    uint8_t exitCancelRequested_ = 0;
    uint8_t exitCancelledByServer_ = 0;
};
