#pragma once
// The lobby: the game flow from the login to the moment the zone server accepts a
// character. One object with a step machine (-1 start delay, 0 login, 1 server select,
// 2 character select, 3 class select, 4 character create, 5 alliance select, 6 waiting for
// the game start); each step shows one interface movie whose commands come back to the
// lobby's dispatcher. The network client reaches it through QelLobbyAccess (the game
// object's GetLobby) and Instance(); nothing happens without it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crypto/RsaKey.h"
#include "common/string/MoString.h"
#include "engine/world/QelActionScriptCallback.h"
#include "game/shell/QelLobbyAccess.h"
#include "game/shell/QelScreenFade.h"
#include "platform/render/D3DXMath.h"

class QelFlashMovie;
class QelFreeCamera;
class QelCustomize;
class QelKeyMap;
class QelMyCharacter;
class QelPlayerCharacter;

// One character of the zone server's character list, as its 304-byte record gives it.
struct QelLobbyCharacter {
    static constexpr size_t kRecordBytes = 304;
    static constexpr size_t kNameUnits = 40;
    static constexpr uint16_t kNotWaiting = 0xFFFF;

    uint32_t id = 0xFFFFFFFFu;
    uint32_t proto = 0;
    uint32_t classId = 0;
    MoString name;
    MoString namePadText;
    uint16_t faceId = 0;
    uint16_t hairId = 0;
    uint32_t colourA = 0;
    uint32_t colourB = 0;
    int32_t customize1 = 0;
    int32_t customize2 = 0;
    // The four body-part ids, in the player's order: kinds 4, 9 (trousers), 5 (gloves), 7 (boots).
    std::array<uint32_t, 4> bodyParts{};
    uint8_t level = 0;
    uint8_t slot = 0;
    // Part protos by part index (0 right hand, 1 left hand, 2, 4, 5, 7, 8, 9, 11, 20 to 25).
    std::map<int32_t, uint32_t> parts;
    uint32_t leftHandWeaponProto = 0;
    uint8_t passwordSet = 0;
    int64_t lastPlayTime = 0;
    uint16_t lastZoneKey = 0;
    std::array<uint32_t, 2> extraAppearance{};
    uint16_t startPosition = 0;
    uint32_t furtherValue = 0;
    uint32_t petSerial = 0;
    // The deletion wait.
    bool deleteWaiting = false;
    int32_t deleteMinutes = 0;
    uint32_t deleteTick = 0;

    // Reads the record; false (nothing read) when the packet is shorter than the record.
    bool Read(const QelPacketView& packet);
    // Writes the record into a player character: what the preview and the game's own
    // characters copy of a listed character.
    void Dress(QelPlayerCharacter& player) const;
};

class QelGameLobby : public QelActionScriptCallback, public QelLobbyAccess, public QelScreenFadeListener {
public:
    // The steps.
    static constexpr int32_t kStepStart = -1;
    static constexpr int32_t kStepLogin = 0;
    static constexpr int32_t kStepServer = 1;
    static constexpr int32_t kStepCharacter = 2;
    static constexpr int32_t kStepClass = 3;
    static constexpr int32_t kStepCreate = 4;
    static constexpr int32_t kStepAlliance = 5;
    static constexpr int32_t kStepGameStart = 6;
    // The slot the character-select movie uses for "no character".
    static constexpr int32_t kNoSlot = 100;
    static constexpr uint32_t kKeepAliveMs = 20000;
    static constexpr uint32_t kDeleteCountdownMs = 60000;
    static constexpr uint32_t kZoneFadeMs = 500;
    static constexpr uint32_t kCharacterFadeInMs = 2000;

    // One server of the login server's list.
    struct Server {
        bool listed = false;
        bool open = false;
        uint32_t id = 0xFFFFFFFFu;
        int32_t displayValue = -1;
        uint32_t load = 0xFFFFFFFFu;
        int32_t languageTag = 0;
        MoString name;
    };
    // A penalty notice of a character (51/36).
    struct Penalty {
        uint32_t characterId = 0;
        MoString text;
        uint8_t flags = 0;
        std::array<uint16_t, 8> endTime{};
        bool shown = false;
    };
    // A character's pet information.
    struct PetInfo {
        uint32_t serial = 0;
        uint8_t state = 0;
        MoString text;
    };

    QelGameLobby();
    ~QelGameLobby() override;

    // The lobby, or null.
    static QelGameLobby* Instance();
    // The flow table's rows 2 and 3.
    static QelGameFlow* Create();
    static bool MessageHook(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);

    // ---- The flow ----------------------------------------------------------------------
    bool Enter() override { return Initialize(); }
    bool Initialize();
    void Leave() override;
    // The per-frame camera step: the keep-alive.
    void RenderStep() override { KeepAlive(); }
    void Update() override;
    bool OnWindowMessage(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) override {
        return MsgProc(hwnd, message, wParam, lParam);
    }
    bool MsgProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam);
    void PrepareScene() override;
    void SetLobbyLighting();
    void SetStep(int32_t step);
    int32_t GetStep() const { return step_; }
    int32_t GetPreviousStep() const { return previousStep_; }
    void UpdateScreenSize() override;
    void CancelLogin();
    void OnQuitConfirm(int32_t result);

    // ---- The screen fade ---------------------------------------------------------------
    void OnFadeInFinished() override { OnFadeInDone(); }
    void OnFadeOutFinished() override {}
    void OnFadeInDone();

    // ---- What the game object and the network client ask (QelLobbyAccess) -------------
    void ConfirmQuit() override;
    // Mode 2 (the return from the game) puts the lobby on the character step before its
    // enter, so that the start delay does not run.
    void SetMode(int32_t mode) override {
        mode_ = mode;
        if (mode == kModeBackToCharacterList) step_ = kStepCharacter;
    }
    void SetSelectCharStep() override;
    void SetCharacterListClosed() override { characterListClosed_ = true; }
    void SetEnableSelect(bool enable) override;
    void DisablePasswordButton() override;
    int32_t GetLoginMode() const override { return loginMode_; }
    MoString GetAccountName() const override { return account_; }
    MoString GetPassword() const override { return password_; }
    bool IsLoginInProgress() const override { return loginInProgress_; }
    void EnableLogin() override;
    void ShowNotice(const MoString& text) override;
    void ShowServerError(uint32_t code) override;
    void OnServerListBegin() override;
    void ReceiveAddServerList(const QelPacketView& packet) override;
    void ReceiveServerActiveList(const QelPacketView& packet) override;
    void GotoSelectServer() override;
    void ReceiveLastConnectServer() override;
    void ReceiveConnectWait(const QelPacketView& packet) override;
    void CloseConnectWait() override;
    void ClearServerSelectionSent() override { serverSelectionSent_ = false; }
    void OnCharListBegin() override;
    void AddCharacter(const QelPacketView& packet) override;
    void GotoSelectChar() override { SetStep(kStepCharacter); }
    void OnGameStartAccepted(uint32_t characterId) override;
    void ReceiveDeleteCharacter(uint32_t characterId) override;
    void StartDeleteWait(uint32_t characterId, uint16_t minutes) override;
    void ReceiveDeleteCancel(uint32_t characterId, bool result) override;
    void ReceivePenalty(const QelPacketView& packet) override;
    void ReceiveAllianceLimit(uint32_t kind, bool on) override;
    void ReceiveSetPasswordResult(const QelPacketView& packet) override;
    void ReceiveChangePasswordResult(const QelPacketView& packet) override;
    void ReceiveClearPasswordResult(const QelPacketView& packet) override;
    void OpenCharPassword(int32_t mode, int32_t purpose) override;
    void ReceivePasswordKey(const uint8_t* blob, size_t bytes) override;
    void SettingErrorMsgDlgCallBack(QelGuiMsgDlg* dialog) override;

    // ---- Movie commands ----------------------------------------------------------------
    bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) override;

    // ---- Login -------------------------------------------------------------------------
    void Login();
    void CloseNotice();
    // Ctrl with A, C, V or X on the login movie; true for those four keys.
    bool OnLoginClipboardKey(uint32_t key);
    // "account&password[&save]": false (and the input message) for another field count.
    bool LoginWithFields(const MoString& list);

    // ---- Servers -----------------------------------------------------------------------
    void RequestSelectServer();
    void KeepAlive();
    void ApplyRegionOrder();
    static int32_t LoadLevel(uint32_t load);
    // The queue's time text for a wait in seconds.
    static MoString QueueTimeText(uint32_t seconds);
    void SetChosenServer(uint32_t id) { chosenServer_ = id; }
    const std::map<uint32_t, Server>& GetServers() const { return servers_; }
    bool IsServerSelectionSent() const { return serverSelectionSent_; }

    // ---- Characters --------------------------------------------------------------------
    // The character of a list slot (-1: the selected one), or null.
    QelLobbyCharacter* FindCharacter(int32_t slot);
    uint32_t GetSelectedCharacterId();
    int32_t GetSelectedSlot() const { return selectedSlot_; }
    void SetSelectedSlot(int32_t slot) { selectedSlot_ = slot; }
    int32_t GetLastCreateSlot() const { return lastCreateSlot_; }
    bool IsSelectionEnabled() const { return selectionEnabled_; }
    const std::map<uint16_t, std::unique_ptr<QelLobbyCharacter>>& GetCharacters() const { return characters_; }
    const std::vector<Penalty>& GetPenalties() const { return penalties_; }
    const std::map<uint16_t, PetInfo>& GetPetInfo() const { return petInfo_; }
    void ReceiveCharPetInfo(uint32_t characterId, uint32_t petSerial, uint8_t state, int64_t time);
    void OnCharPetUnregistered(const QelPacketView& packet);
    void OnPetStopConfirm(int32_t result, uint32_t petSerial);
    // The game start: penalties, pets, then the password; false when a message stopped it.
    bool StartGame();
    // Sends the game-start request for the selected character with the typed password.
    void SendSelection();
    void TryRequestCharacterInfo();
    void RequestCharacterInfo();
    bool IsStartRequested() const { return startRequested_; }
    // Shows a message with a callback that enables selection again, selection disabled
    // meanwhile; the dialog or null.
    QelGuiMsgDlg* ShowSelectionMessage(const MoString& text, int32_t id);

    // ---- The preview -------------------------------------------------------------------
    // The kind of player character the lobby makes for what it shows.
    static constexpr uint32_t kLobbyCharacterKind = 5;
    // The operator's account-registration page that the login screen's "new member" button
    // opens in the desktop's browser; a deployment sets its own here.
    static constexpr const char16_t* kRegistrationPage = u"https://www.lorvane.example/account/register";
    // The render mode of the node of a character the lobby shows.
    static constexpr int32_t kStageRenderMode = 8;
    // Places the camera and shows the current step's character in the scene.
    void ShowPreview();
    void CopyToPreview(const QelLobbyCharacter& character);
    // Hides the character of the slot (-1: whichever the preview shows).
    void HideCharacter(int32_t slot);
    QelMyCharacter* GetPreview() const { return preview_.get(); }
    bool IsPreviewCopied() const { return previewCopied_; }
    const plat::d3dx::Vector3& GetCameraBase() const { return cameraBase_; }

    // ---- Class models and creation ----------------------------------------------------
    static constexpr int32_t kClassModels = 8;
    static constexpr uint32_t kClassProtoBase = 0x00120000;
    static constexpr uint32_t kClassModelIdBase = 100;
    static constexpr int32_t kCharNameMaxSize = 15;
    static constexpr size_t kCreateRequestBytes = 129;
    static constexpr size_t kCreateNameUnits = 39;
    static constexpr float kZoomMax = 14.0f;
    // The part kinds of a player-class record's part lists.
    static constexpr int32_t kPartKinds[] = {4, 5, 7, 9};
    // One entry of a player-class record's appearance tables.
    struct ClassEntry {
        std::string name;
        uint16_t group = 0;
        uint16_t key = 0;
        uint32_t Proto() const { return uint32_t(group) << 16 | key; }
    };
    // A player-class record: the class and sex it is found by, its proto id and its
    // appearance tables.
    struct ClassData {
        uint16_t classKey = 0;
        bool sex = false;
        uint32_t proto = 0;
        bool hasTables = false;
        std::vector<ClassEntry> faces;
        std::vector<ClassEntry> hairs;
        // Kinds 4, 5, 7 and 9, as kPartKinds.
        std::array<std::vector<ClassEntry>, 4> parts;
        // The list of a part kind; null for another kind.
        const std::vector<ClassEntry>* PartList(int32_t kind) const;
    };
    // The choices of the create screen.
    struct Choices {
        uint16_t classKey = 0;
        bool sex = false;
        int32_t face = 0;
        int32_t tattoo = 0;
        int32_t hair = 0;
        int32_t trousers = 0;
        int32_t gloves = 0;
        int32_t boots = 0;
        int32_t fourth = 0;
        uint16_t faceId = 0;
        uint16_t hairId = 0;
        // Part ids of kinds 4, 9, 5 and 7.
        uint32_t part4 = 0;
        uint32_t part9 = 0;
        uint32_t part5 = 0;
        uint32_t part7 = 0;
        // Customization index 1 (stature), index 2 (form), colour A (hair), colour B (skin).
        int32_t stature = 5;
        int32_t form = 5;
        uint32_t colourA = 5;
        uint32_t colourB = 5;
        // Parts 4, 9, 5, 7, 8, 1, the left-hand weapon, 2, the right-hand weapon (0) and 11.
        std::array<uint32_t, 10> further{};
        uint16_t startPosition = 0;
        MoString name;
        bool createSent = false;
    };
    // A class model: its look as a record (what the preview copies) and the model itself.
    struct ClassModel {
        QelLobbyCharacter look;
        std::unique_ptr<QelMyCharacter> model;
    };

    static std::optional<ClassData> FindClassData(uint16_t classKey, bool sex);
    static uint32_t GetClassProto(uint16_t classKey, bool sex);
    // Which: 0 plain faces, 1 decorated faces, 2 hairs.
    static int32_t CountFaceVariants(uint16_t classKey, bool sex, int32_t which);
    void ApplyFaceAndTattoo();
    void ApplyHair();
    // The part's proto id (0 without a record or entries); the index is corrected.
    static uint32_t PickPartVariant(bool sex, int32_t kind, int32_t& index, uint16_t* key, uint16_t classKey);
    void ApplyBoots();
    void ApplyGloves();
    void ApplyTrousers();
    void ApplyFourthPart();
    void ApplyCustomize(QelMyCharacter* model, int32_t index1, int32_t index2, uint32_t colourA, uint32_t colourB);
    void LoadAppearance(const QelLobbyCharacter& character);
    void ZoomCreateModel(int32_t delta);
    void AnimateZoom();
    void TurnCreateModel(int32_t x);
    void RequestCreateCharacter();
    // The create request's 129 bytes for the current choices.
    std::array<uint8_t, kCreateRequestBytes> BuildCreateRequest() const;
    void CreateClassModels();
    void InitCreateChar();
    void CloseCreateChar();
    void ApplyAllChoices();
    void GotoSelectAlliance() { SetStep(kStepAlliance); }
    Choices& GetChoices() { return choices_; }
    const std::map<uint8_t, ClassModel>& GetClassModels() const { return classModels_; }
    QelMyCharacter* GetCreationModel() const { return creationModel_.get(); }
    int32_t GetShownClass() const { return shownClass_; }
    uint32_t GetChosenAlliance() const { return chosenAlliance_; }
    float GetZoom() const { return zoom_; }
    bool IsZoomAnimating() const { return zoomAnimating_; }
    bool IsTurning() const { return turning_; }
    const plat::d3dx::Quaternion& GetCreationOrientation() const { return creationOrientation_; }
    QelFlashMovie* GetCreateMovie() const { return createMovie_; }
    // The creation rows of the command table; false where the command answers false, and
    // nullopt for a command that is not one of them.
    std::optional<bool> OnCreateCommand(const MoString& name, const char* arguments);

    // ---- Deletion and passwords --------------------------------------------------------
    void StartDeleteCharacter(const MoString& name);
    void OnDeleteNameInput(int32_t result, const MoString& text);
    void ConfirmDeleteCharacter();
    void SendDeleteCharacter();
    void UpdateDeleteWait();
    void OnDeleteCancelConfirm(int32_t result);
    void RequestDeleteCancel();
    static MoString FormatDeleteTime(int32_t minutes);
    void OnCharPassword(const MoString& text);
    void SetCharPassword(const MoString& text);
    void ChangeCharPassword(const MoString& text);
    void ClearCharPassword(const MoString& text);
    void CancelDeleteWithPassword(const MoString& text);
    void CloseCharPassword();
    bool HasPasswordKey() const { return passwordKey_.HasKey(); }

    // ---- Screens -----------------------------------------------------------------------
    void InitLogin();
    void InitSelectServer();
    void InitSelectChar();
    void InitSelectClass();
    void InitSelectAlliance();
    void CloseLogin();
    void CloseSelectServer();
    void CloseSelectChar();
    void CloseSelectAlliance();
    void BuildAllianceTexts(uint16_t alliance, uint16_t k1, uint16_t k2, uint16_t k3, uint16_t k4);
    const MoString& GetAllianceTitle() const { return allianceTitle_; }
    const MoString& GetAllianceBonusList() const { return allianceBonusList_; }
    const MoString& GetAllianceBuffText() const { return allianceBuffText_; }

    QelFlashMovie* GetLoginMovie() const { return loginMovie_; }
    QelFlashMovie* GetServerMovie() const { return serverMovie_; }
    QelFlashMovie* GetCharacterMovie() const { return characterMovie_; }
    QelFlashMovie* GetAllianceMovie() const { return allianceMovie_; }
    QelFlashMovie* GetNoticeMovie() const { return noticeMovie_; }
    QelFlashMovie* GetBackMovie() const { return backMovie_; }

protected:
    // Loads an interface movie of the game's world with the lobby as its handler; null
    // when it cannot be loaded.
    virtual QelFlashMovie* LoadMovie(const char* name, bool giveFocus);

private:
    // A screen's movie with its layer, or null (logged with `failure`).
    QelFlashMovie* LoadScreen(const char* name, int32_t layer, bool giveFocus, const char16_t* failure);
    void ReleaseMovie(QelFlashMovie*& movie);
    void SetBackground(bool uiBackground, bool background);
    // Ctrl+P: the traced allocator's bytes and the movie heap's use, to the log.
    static void LogMemoryReport();
    // The last server's mark on the server screen, and the list drawn with it.
    void DrawLastServer();
    void RunStartDelay();
    void EnterStep(int32_t step);
    void LeaveStep(int32_t step, int32_t next);
    void PrepareZoneConnection();
    void DeleteCharacters();
    void HidePreview();
    // What every character the lobby shows gets once it is loaded: the node's render mode
    // 8 and display flag 1, which the node passes on to its parts.
    static void SetStageNodeSettings(QelMyCharacter& character);
    // The selection effect of the lobby's scene on the character.
    static void PlaySelectEffect(QelMyCharacter& character);
    // The world stops drawing the creation model's shadow (the flag and the node both go).
    void ClearShadowCaster();
    void UpdatePreview();
    void DeletePreview();
    void DeleteClassModels();
    void DeleteCreationModel();
    void PlaceCamera();
    void ShowCreationModel();
    // The camera of the create step placed by the zoom.
    void PlaceCreateCamera();
    void TurnCreationModelBy(float radians);
    bool SetCreateColour(uint32_t value, bool skin);
    bool SetCreateBody(int32_t value, bool stature);
    // The game's local player and its two copies, made from the character the zone server
    // accepted.
    void MakeGameCharacters(uint32_t characterId);
    // Encrypts the text (ANSI, zero-padded to 128 bytes) with `bytes` of plaintext counted
    // from its length; false without the key or when it does not fit.
    bool EncryptPassword(const MoString& text, size_t extraBytes, bool addExtra, uint8_t (&out)[128]);
    // Sends a character-password request: id then the blocks; false when nothing went out.
    bool SendPasswordRequest(uint8_t subId, const std::vector<std::pair<MoString, int32_t>>& blocks);
    void ShowPasswordResult(bool success, const char16_t* successKey, const char16_t* failureKey);
    void OpenDeleteNameInput();
    MoString Message(const char16_t* key) const;

    // The flow.
    int32_t mode_ = 0;
    int32_t step_ = kStepStart;
    int32_t previousStep_ = kStepStart;
    bool startDelayArmed_ = true;
    bool firstPhaseOver_ = false;
    bool secondPhaseOver_ = false;
    uint32_t phaseStart_ = 0;
    uint32_t secondPhaseStart_ = 0;
    uint32_t firstDelay_ = 0;
    uint32_t secondDelay_ = 10;
    uint32_t perStepMarker_ = 0;
    bool level6_ = false;
    QelFreeCamera* camera_ = nullptr;
    std::unique_ptr<QelKeyMap> keyMap_;

    // The movies.
    QelFlashMovie* backMovie_ = nullptr;
    QelFlashMovie* loginMovie_ = nullptr;
    QelFlashMovie* serverMovie_ = nullptr;
    QelFlashMovie* characterMovie_ = nullptr;
    QelFlashMovie* step3Movie_ = nullptr;
    QelFlashMovie* allianceMovie_ = nullptr;
    QelFlashMovie* createMovie_ = nullptr;
    QelFlashMovie* noticeMovie_ = nullptr;

    // The login.
    MoString account_;
    MoString password_;
    int32_t loginMode_ = 0;
    bool loginInProgress_ = false;

    // The servers.
    std::map<uint32_t, Server> servers_;
    uint32_t chosenServer_ = 0;
    bool serverSelectionSent_ = false;
    // The login server reports the last server before or after the list's end; a report that
    // came before the screen existed is drawn when the screen opens.
    bool lastServerReported_ = false;
    MoString serverName_;
    uint32_t serverId_ = 0;
    uint32_t lastKeepAlive_ = 0;

    // The characters.
    std::map<uint16_t, std::unique_ptr<QelLobbyCharacter>> characters_;
    int32_t selectedSlot_ = -1;
    bool selectionEnabled_ = true;
    std::map<uint16_t, PetInfo> petInfo_;
    std::vector<Penalty> penalties_;
    bool startRequested_ = false;
    bool startMarker_ = false;
    int32_t lastCreateSlot_ = -1;
    bool createdMarker_ = false;
    bool characterListClosed_ = false;
    MoString createName_;
    std::unique_ptr<QelMyCharacter> preview_;
    bool previewCopied_ = false;
    plat::d3dx::Vector3 cameraBase_{};

    // Deletion and passwords.
    MoString deleteName_;
    MoString charPassword_;
    bool passwordForDeletion_ = false;
    RsaKey passwordKey_;

    // Classes, creation and alliances.
    std::map<uint8_t, ClassModel> classModels_;
    std::unique_ptr<QelMyCharacter> creationModel_;
    std::unique_ptr<QelCustomize> customize_;
    Choices choices_;
    float zoom_ = 0.0f;
    bool zoomAnimating_ = false;
    bool zoomIn_ = false;
    bool turning_ = false;
    int32_t lastMouseX_ = 0;
    plat::d3dx::Quaternion creationOrientation_{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t shownClass_ = 0;
    uint32_t chosenAlliance_ = 0;
    std::array<bool, 2> allianceClosed_{};
    MoString allianceTitle_;
    MoString allianceBonusList_;
    MoString allianceBuffText_;
};
