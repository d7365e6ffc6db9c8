#pragma once
// The game object: the one object that drives the game, reached through QelGame::Instance().
// What it holds so far is its text side: the client base data, the text lookups that nearly
// all game and interface code makes through it, the hot-key texts of the interface actions,
// two numeric settings and the developer's report of untranslated game-data names. The
// start-up sequence, the flows, the world and the network join it here.
#include <cstdint>
#include <map>
#include <memory>

#include "common/string/MoString.h"

#include "game/zone/QelGameZone.h"

class QelGameExcelData;
class QelMyCharacter;
class QelWorld;

class QelGame {
public:
    static constexpr size_t kHotKeyTextUnits = 256;

    // Becomes Instance().
    QelGame();
    ~QelGame();
    QelGame(const QelGame&) = delete;
    QelGame& operator=(const QelGame&) = delete;

    // The game object, or null before it is made and after it is gone.
    static QelGame* Instance();

    // ---- Client base data ------------------------------------------------------------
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
    void SetWorld(QelWorld* world) { world_ = world; }

    // ---- What the network client reads ------------------------------------------------
    // The local player: null outside the game zone.
    QelMyCharacter* GetMyCharacter() const { return myCharacter_; }
    void SetMyCharacter(QelMyCharacter* character) { myCharacter_ = character; }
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

private:
    std::unique_ptr<QelGameExcelData> excelData_;
    std::map<MoString, uint8_t> actionNames_;
    MoString petNamePrefix_;
    QelWorld* world_ = nullptr;
    QelMyCharacter* myCharacter_ = nullptr;
    uint8_t fastMode_ = 1;
    uint8_t shuttingDown_ = 0;
    uint8_t readyForCharList_ = 0;
};
