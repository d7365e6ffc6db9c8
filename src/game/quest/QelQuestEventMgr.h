#pragma once
// The quest talk events of the game zone: the client's side of the conversation the server
// scripts between the local player and an NPC (category 62). It follows the event through
// its states, sends the player's answers back, switches the talk camera and the music, and
// shows the talk lines in the talk window of the main movie and in balloons.
//
// The game zone makes the one manager with itself as owner and deletes it when it leaves;
// GetInstance reaches it in between. Characters come and go during a talk, so the manager
// keeps none of them: the talk NPC by its key, looked up at each use, and the local player
// (and its balloon) through the game object's local player at each use.
//
// The quest windows (the option window, the NPC quest list, the talk window and the accept
// and complete dialogs), the settings window's music switch and the character window's
// history counter are not built yet: their calls come with them. Until then the music switch
// counts as on.
#include <cstdint>

#include "common/string/MoString.h"

class QelBaseCharacter;
class QelGameZone;
class QelMyCharacter;

class QelQuestEventMgr {
public:
    enum State : uint32_t {
        kNoEvent = 0,
        kWaiting = 2,      // for the server
        kPrompt = 3,       // a text waits for the player
        kOptions = 4,      // the player chooses an option
        kQuestList = 5,    // the NPC's quest list is shown
        kAcceptDialog = 6,
        kCompleteDialog = 7,
    };
    static constexpr uint32_t kNoSpeaker = 0xFFFFFFFF;
    // Event mode 2: Escape offers the skip button instead of ending the talk.
    static constexpr uint32_t kSkipMode = 2;
    static constexpr uint32_t kEscape = 0x1B;
    static constexpr uint32_t kSpace = 0x20;
    // The system message of the accept dialog.
    static constexpr uint32_t kAcceptMessage = 10022;

    explicit QelQuestEventMgr(QelGameZone* owner);
    ~QelQuestEventMgr();
    QelQuestEventMgr(const QelQuestEventMgr&) = delete;
    QelQuestEventMgr& operator=(const QelQuestEventMgr&) = delete;
    // The one manager, or null.
    static QelQuestEventMgr* GetInstance();

    // ---- The server's messages ----
    void BeginEvent(uint32_t npcKey, uint8_t eventMode);
    // The end of the event (also before a zone move); nothing while none runs.
    void CloseQuestTalk();
    void Prompt(uint32_t eventKey, uint16_t step);
    // The option list starts (the clear flag empties it first).
    void BeginOptions(uint8_t clear);
    void AddOption(uint16_t option, uint32_t textId);
    void ShowOptions();
    void ClearOptions();
    void BeginQuestList(uint8_t flag);
    void AddListQuest(uint8_t kind, uint32_t questKey);
    void ShowQuestList();
    void OpenAcceptDialog(uint32_t questKey);
    void OpenCompleteDialog(uint32_t questKey);
    void Event_CameraMode(uint32_t key, uint8_t mode);
    void ChangeMusic(uint16_t soundId);
    void RestoreMusic();
    void PlaySoundEffect(uint16_t soundId);
    void SystemMessage(uint32_t textId);
    // The NPC's and the local player's talk lines.
    void ShowNpcText(uint32_t speakerKey, uint32_t textId);
    void ShowPlayerText(uint32_t textId);

    // ---- The player and the zone ----
    // Space, the talk window's "Next" or a click on the world: the text waiting is done.
    void CompleteTalkEvent();
    void RequestEventEnd();
    void SelectOption(uint16_t option);
    void SelectListQuest(uint32_t questKey, uint16_t kind);
    // True when the key was used.
    bool OnKeyDown(uint32_t key);
    void NotifyBattleMode(bool on);
    // The talk event's NPC, looked up now; null without one.
    QelBaseCharacter* FindTalkNpc();
    void ClearTalkBalloons();
    // The local character was set up or renamed: the StringTable's words for it.
    void SetMyCharacter(const QelMyCharacter* me);

    // ---- Talk texts ----
    // The StringTable text with its words filled and its tags as plain names.
    static void GetTalkText(uint32_t textId, MoString& out);
    // Collapses spaces and line breaks and ends the text with a line feed; a text whose tidied
    // form would not fit 1023 characters (or that is that long already) stays as it is.
    static void TidyTalkText(MoString& text);

    uint32_t GetState() const { return m_nState; }
    uint32_t GetSpeakerKey() const { return m_nSpeakerKey; }
    uint32_t GetEventKey() const { return m_nEventKey; }
    uint32_t GetQuestKey() const { return m_nQuestKey; }
    uint16_t GetStep() const { return m_nStep; }
    uint32_t GetTalkNpcKey() const { return m_nTalkNpcKey; }
    int32_t GetBalloonOnlyCount() const { return m_nBalloonOnly; }
    uint32_t GetEventMode() const { return m_nEventMode; }
    uint32_t GetCameraModeFlag() const { return m_bCameraMode; }
    uint32_t GetMusicChanged() const { return m_bMusicChanged; }
    uint32_t GetLastCameraMode() const { return m_nLastCameraMode; }
    QelGameZone* GetOwner() const { return m_pOwner; }

    // Written by the NPC talk scene, read for the balloons' sides.
    uint32_t m_nTalkSceneSide = 0;
    // Set by the character message 52/39; the zone clears it once the quest NPC appeared.
    void SetQuestNpcWait(bool wait) { m_bQuestNpcWait = wait ? 1 : 0; }
    bool IsQuestNpcWait() const { return m_bQuestNpcWait != 0; }

private:
    void SetState(uint32_t state) { m_nState = state; }
    // Request 62/9 unless no event runs.
    void EndUnlessIdle();
    void SetSkipButton(bool on);

    uint32_t m_nState = kNoEvent;
    uint32_t m_nSpeakerKey = kNoSpeaker;
    uint32_t m_nEventKey = 0;
    uint32_t m_nQuestKey = 0;
    uint16_t m_nStep = 0;
    QelGameZone* m_pOwner = nullptr;
    uint32_t m_nTalkNpcKey = 0;
    int32_t m_nBalloonOnly = 0;
    uint32_t m_nEventMode = 0;
    uint32_t m_bCameraMode = 0;
    uint32_t m_bMusicChanged = 0;
    uint32_t m_nLastCameraMode = 0;
    uint8_t m_bQuestNpcWait = 0;
};

// Replaces the talk markup: "(X)" by the font tag of the letter X (B, M, N, I, P) and "(/X)"
// by "</font>", or by nothing with `strip`; other letters stay as they are.
void ConvertTalkMarkup(MoString& text, bool strip);
