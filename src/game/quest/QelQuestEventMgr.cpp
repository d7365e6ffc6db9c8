/*
 * Runs the client side of a quest talk event with an NPC as a state machine held in m_nState.
 * Calls that open a stage (BeginEvent, Prompt, ShowOptions, ShowQuestList, the accept and complete
 * dialogs, Event_CameraMode) set the state, and the player-side handlers (OnKeyDown,
 * CompleteTalkEvent, SelectOption, SelectListQuest) act only in their matching state, fall back to
 * kWaiting and send the choice through the packet sender, so repeated input is ignored until the
 * next stage arrives. The talking NPC is kept as a key and looked up in the zone on each use.
 * CloseQuestTalk undoes what BeginEvent and ChangeMusic set up: balloons, camera, music and the
 * talk figure.
 */
#include "game/quest/QelQuestEventMgr.h"

#include "common/log/QelLog.h"
#include "common/text/QuestInfo.h"
#include "common/text/StringTable.h"
#include "engine/core/QelSingletonPointer.h"
#include "engine/mss/QelMssMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "game/character/QelMyCharacter.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/network/QelPacketSender.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestRecord.h"
#include "game/quest/QelQuestServices.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"

namespace {

// Chat channel ids; kChatBattle receives an empty id when the event closes or battle mode is
// reported off.
constexpr int32_t kChatQuest = 18;
constexpr int32_t kChatNotice = 13;
constexpr int32_t kChatBattle = 23;

// The sender may be null; every caller checks before sending.
QelPacketSender* Sender() { return QelPacketSender::Instance(); }

// The character with the key in the zone: a player, an NPC or a summon pet.
QelBaseCharacter* FindByKey(uint32_t key) {
    QelGameZone* zone = g_pGameZone;
    if (!zone) return nullptr;
    if (QelBaseCharacter* player = zone->FindPlayer(key)) return player;
    if (QelBaseCharacter* npc = zone->FindNonPlayer(key)) return npc;
    return zone->FindSummonPet(key);
}

QelCharTalkBalloon* MyBalloon() {
    QelMyCharacter* me = questsvc::MyCharacter();
    return me ? me->m_pTalkBalloon : nullptr;
}

QelQuestTalkFigure* TalkFigure() {
    QelGameZoneReactions* zone = questsvc::Zone();
    return zone ? zone->GetQuestTalkFigure() : nullptr;
}

QelNpcTalkScene* TalkScene() {
    QelGameZoneReactions* zone = questsvc::Zone();
    return zone ? zone->GetNpcTalkScene() : nullptr;
}

// Calls a function of the main movie with a printf-style pattern; without a main movie nothing
// happens.
void Invoke(const char* path, const char* pattern, int32_t value) {
    if (QelFlashMovie* main = questsvc::MainMovie()) main->InvokeArgs(path, pattern, value);
}

void Portrait() {
    if (QelFlashMovie* main = questsvc::MainMovie()) main->InvokeArgs("SetType", "%ls", u"Portrait");
}

bool SoundOutput() { return GetProgramSwitches().soundAvailable; }

}  // namespace

QelQuestEventMgr::QelQuestEventMgr(QelGameZone* owner) : m_pOwner(owner) {
    QelSingletonPointer<QelQuestEventMgr>::Publish(this);
}

QelQuestEventMgr::~QelQuestEventMgr() { QelSingletonPointer<QelQuestEventMgr>::Withdraw(this); }

QelQuestEventMgr* QelQuestEventMgr::GetInstance() { return QelSingletonPointer<QelQuestEventMgr>::Get(); }

// The end request is sent only while an event is in progress.
void QelQuestEventMgr::EndUnlessIdle() {
    if (m_nState != kNoEvent) RequestEventEnd();
}

void QelQuestEventMgr::SetSkipButton(bool on) { Invoke("SetSkipButton", "%b", on ? 1 : 0); }

// Key 0 means no talking NPC, and no search is made.
QelBaseCharacter* QelQuestEventMgr::FindTalkNpc() { return m_nTalkNpcKey ? FindByKey(m_nTalkNpcKey) : nullptr; }

void QelQuestEventMgr::ClearTalkBalloons() {
    if (QelCharTalkBalloon* mine = MyBalloon()) mine->Clear();
    if (QelBaseCharacter* npc = FindTalkNpc(); npc && npc->m_pTalkBalloon) npc->m_pTalkBalloon->Clear();
    if (QelQuestTalkFigure* figure = TalkFigure()) figure->HideBalloon();
}

void QelQuestEventMgr::BeginEvent(uint32_t npcKey, uint8_t eventMode) {
    SetState(kWaiting);
    m_nSpeakerKey = npcKey;
    m_nTalkNpcKey = npcKey;
    m_nBalloonOnly = 0;
    QelBaseCharacter* npc = FindByKey(npcKey);
    // Finding the NPC in the zone turns on balloon-only talk, which makes Prompt advance by
    // itself; AddOption turns it off.
    if (npc) m_nBalloonOnly = 3;
    ClearTalkBalloons();
    // Both balloons are hidden for the event and shown again by CloseQuestTalk.
    if (QelCharTalkBalloon* mine = MyBalloon()) mine->m_bShown = 0;
    if (npc && npc->m_pTalkBalloon) npc->m_pTalkBalloon->m_bShown = 0;
    m_nEventMode = eventMode;
    if (QelGame* game = QelGame::Instance()) game->CloseExitDialogs();
    if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->CloseRvRPasswordDlg();
}

void QelQuestEventMgr::CloseQuestTalk() {
    // Closing twice is harmless: the second call returns here.
    if (m_nState == kNoEvent) return;
    SetState(kNoEvent);
    if (QelGuiChatWindowMgr* chat = questsvc::Chat()) chat->AddChatById(MoString(), kChatBattle);
    ClearTalkBalloons();
    m_nQuestKey = 0;
    if (QelNpcTalkScene* scene = TalkScene()) scene->EndCameraMode();
    if (QelCharTalkBalloon* mine = MyBalloon()) mine->m_bShown = 1;
    if (QelBaseCharacter* npc = FindTalkNpc(); npc && npc->m_pTalkBalloon) npc->m_pTalkBalloon->m_bShown = 1;
    // The NPC key is cleared only after its balloon is shown again, since FindTalkNpc needs the
    // key to find it.
    m_nTalkNpcKey = 0;
    // The talk windows close here once they exist; the portrait type is set before the
    // accept and the complete dialog are looked at.
    Portrait();
    Portrait();
    if (QelQuestTalkFigure* figure = TalkFigure()) {
        figure->HideBalloon();
        figure->BeginFadeOut();
    }
    m_nEventMode = 0;
    // The music comes back only if ChangeMusic replaced it.
    RestoreMusic();
    // The local player's weapons show again here once the player character's parts exist.
}

void QelQuestEventMgr::Prompt(uint32_t eventKey, uint16_t step) {
    SetState(kPrompt);
    m_nEventKey = eventKey;
    m_nStep = step;
    // In balloon-only talk the prompt is answered at once: the state was just set to kPrompt, so
    // CompleteTalkEvent passes its guard and sends the next-step request.
    if (m_nBalloonOnly > 0) {
        CompleteTalkEvent();
    } else if (SoundOutput() && g_pGameSound) {
        g_pGameSound->PlayNewInfoSound();
    }
}

void QelQuestEventMgr::CompleteTalkEvent() {
    // The kPrompt guard makes a second Space or call send nothing until the next Prompt.
    if (m_nState != kPrompt) return;
    SetState(kWaiting);
    // In balloon-only talk the balloons stay up while the steps advance; only the talk figure's
    // balloon is hidden.
    if (m_nBalloonOnly == 0) {
        if (QelCharTalkBalloon* mine = MyBalloon()) mine->Clear();
        if (QelBaseCharacter* npc = FindTalkNpc(); npc && npc->m_pTalkBalloon) npc->m_pTalkBalloon->Clear();
    }
    if (QelQuestTalkFigure* figure = TalkFigure()) figure->HideBalloon();
    // The event key and step are those of the last Prompt.
    if (QelPacketSender* sender = Sender()) sender->SendQuestTalkNext(m_nEventKey, m_nStep);
}

void QelQuestEventMgr::RequestEventEnd() {
    if (QelPacketSender* sender = Sender()) sender->SendQuestEventEnd();
}

void QelQuestEventMgr::BeginOptions(uint8_t clear) {
    SetState(kWaiting);
    if (clear) ClearOptions();
}

void QelQuestEventMgr::ClearOptions() {
    // The option window empties its list and its talk text once it exists.
}

void QelQuestEventMgr::AddOption(uint16_t, uint32_t) {
    // A talk with options waits for the player again.
    m_nBalloonOnly = 0;
    SetState(kWaiting);
}

void QelQuestEventMgr::ShowOptions() { SetState(kOptions); }

void QelQuestEventMgr::SelectOption(uint16_t option) {
    if (m_nState != kOptions) return;
    SetState(kWaiting);
    // Option 0 ends the event instead of being sent as a choice.
    if (option == 0) {
        RequestEventEnd();
        return;
    }
    ClearTalkBalloons();
    if (QelPacketSender* sender = Sender()) sender->SendQuestOption(m_nEventKey, option);
}

void QelQuestEventMgr::BeginQuestList(uint8_t) {
    SetState(kWaiting);
    SetSkipButton(false);
}

void QelQuestEventMgr::AddListQuest(uint8_t, uint32_t) { SetState(kWaiting); }

void QelQuestEventMgr::ShowQuestList() {
    SetState(kQuestList);
    SetSkipButton(false);
}

void QelQuestEventMgr::SelectListQuest(uint32_t questKey, uint16_t kind) {
    // The form NPC is shown before the state check, so it happens even outside the quest list:
    // kinds 5 and 6 show the start target, kind 7 the completion target, both only when that type
    // is 2.
    if (const QuestInfo::Record* record = GetQuestInfo().Find(questKey)) {
        QelGameZoneReactions* zone = questsvc::Zone();
        if (zone && (kind == 5 || kind == 6) && questrec::U32(*record, questrec::kStartType) == 2)
            zone->ShowFormNpc(questrec::U16(*record, questrec::kStartTarget));
        else if (zone && kind == 7 && questrec::U32(*record, questrec::kCompletionType) == 2)
            zone->ShowFormNpc(questrec::U16(*record, questrec::kCompletionTarget));
    }
    if (m_nState != kQuestList) return;
    // Quest key 0 goes back to the options and sends a selection of 0; a nonzero key with a kind
    // outside 5 to 7 leaves the state at kQuestList and sends nothing.
    if (questKey == 0) {
        SetState(kOptions);
        if (QelPacketSender* sender = Sender()) sender->SendQuestListSelect(0);
    } else if (kind >= 5 && kind <= 7) {
        SetState(kWaiting);
        ClearTalkBalloons();
        if (QelPacketSender* sender = Sender()) sender->SendQuestListSelect(questKey);
    }
}

void QelQuestEventMgr::OpenAcceptDialog(uint32_t questKey) {
    // An unknown quest cannot be shown, so a running event is asked to end.
    if (!GetQuestInfo().Find(questKey)) {
        EndUnlessIdle();
        return;
    }
    m_nQuestKey = questKey;
    // Each portrait type is followed by a call on the accept dialog once it exists.
    for (int i = 0; i < 3; ++i) Portrait();
    SystemMessage(kAcceptMessage);
    SetSkipButton(false);
    SetState(kAcceptDialog);
}

void QelQuestEventMgr::OpenCompleteDialog(uint32_t questKey) {
    if (!GetQuestInfo().Find(questKey)) {
        EndUnlessIdle();
        return;
    }
    m_nQuestKey = questKey;
    for (int i = 0; i < 3; ++i) Portrait();
    SetSkipButton(false);
    SetState(kCompleteDialog);
}

void QelQuestEventMgr::Event_CameraMode(uint32_t key, uint8_t mode) {
    // Modes 1 to 3 hide the windows and start the talk scene with that mode; mode 4 needs a
    // talking NPC, a zone and a successful BeginEventNpcTalk, or the event is asked to end.
    switch (mode) {
        case 0:
            if (QelNpcTalkScene* scene = TalkScene()) scene->EndCameraMode();
            m_bCameraMode = 0;
            break;
        case 1:
        case 2:
        case 3:
            m_bCameraMode = 1;
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->HideAllWindows();
            Invoke("IsVisible", "%d", 3);
            Invoke("NpcTalkBGOpen", "%b", 0);
            if (QelNpcTalkScene* scene = TalkScene()) scene->BeginTalk(mode);
            break;
        case 4: {
            m_bCameraMode = 1;
            // A kNoSpeaker key ends a running event, yet the windows are still hidden below.
            if (key == kNoSpeaker && m_nState != kNoEvent) RequestEventEnd();
            if (QelGuiWindowMgr* windows = g_spGuiWindowMgr) windows->HideAllWindows();
            QelNpcTalkScene* scene = TalkScene();
            if (m_nTalkNpcKey != 0 && g_pGameZone && scene && scene->BeginEventNpcTalk()) {
                Invoke("IsVisible", "%d", 3);
                Invoke("NpcTalkBGOpen", "%b", 1);
            } else {
                EndUnlessIdle();
            }
            break;
        }
        default:
            if (QelGuiChatWindowMgr* chat = questsvc::Chat())
                chat->AddChat(FormatString(u"[QelQuestEventMgr::Event_CameraMode] Key:%d, eView:%d", int32_t(key),
                                           int32_t(mode)),
                              kChatNotice);
            EndUnlessIdle();
            break;
    }
    // Any mode is recorded here, an unknown one too.
    m_nLastCameraMode = mode;
}

void QelQuestEventMgr::ChangeMusic(uint16_t soundId) {
    // Sound id 0 leaves the music as it is.
    if (soundId == 0) return;
    // The old music is stopped only when sound output is available; the new one is asked of the
    // game sound manager either way.
    if (SoundOutput())
        if (QelMssMgr* sound = QelMssMgr::GetInstance()) sound->StopBGM();
    if (g_pGameSound) g_pGameSound->PlayBGMBySoundId(soundId);
    m_bMusicChanged = 1;
}

void QelQuestEventMgr::RestoreMusic() {
    if (!m_bMusicChanged) return;
    if (SoundOutput())
        if (QelMssMgr* sound = QelMssMgr::GetInstance()) sound->StopBGM();
    QelGameZoneReactions* zone = questsvc::Zone();
    // The zone's own music replaces the quest music.
    if (g_pGameSound && zone) g_pGameSound->PlayBGMById(zone->GetBgmSoundId());
    m_bMusicChanged = 0;
}

void QelQuestEventMgr::PlaySoundEffect(uint16_t soundId) {
    const QelGameOption* options = QelGameOption::Instance();
    // Sound effects play only when the game options exist and allow them.
    if (options && options->soundEffects) questsvc::PlaySound(soundId);
}

void QelQuestEventMgr::SystemMessage(uint32_t textId) {
    if (QelGuiChatWindowMgr* chat = questsvc::Chat()) chat->AddChat(GetStringTable().GetString(textId, true), kChatQuest);
}

bool QelQuestEventMgr::OnKeyDown(uint32_t key) {
    // Returns true when the key was used here; with no event, or in state 1, keys pass on.
    if (m_nState == kNoEvent || m_nState == 1) return false;
    if (key == kEscape) {
        // A full-screen movie would hold Escape back; none plays before the movie player.
        if (m_nEventMode == kSkipMode) {
            SetSkipButton(true);
            return true;
        }
        // While waiting, Escape passes on; in every other event state it asks the event to end.
        if (m_nState == kWaiting) return false;
        RequestEventEnd();
        return true;
    }
    // Space only answers a prompt.
    if (key == kSpace && m_nState == kPrompt) {
        CompleteTalkEvent();
        return true;
    }
    return false;
}

void QelQuestEventMgr::NotifyBattleMode(bool on) {
    QelGuiChatWindowMgr* chat = questsvc::Chat();
    if (!chat) return;
    // The notice id is sent only when battle mode comes on during an event; otherwise an empty id
    // goes to the battle channel.
    chat->AddChatById(m_nState != kNoEvent && on ? MoString(u"IDS_BATTLE_INFORM_PLAY") : MoString(), kChatBattle);
}
