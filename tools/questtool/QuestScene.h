/*
 * Subclasses the game's zone, talk balloon, quest figure, NPC talk scene, flash movie, chat
 * manager, window manager and sound manager. Overrides the quest code observes append one line to
 * an Effects vector held by pointer; the rest do nothing or return fixed values. QuestZone holds
 * the figure and the talk scene and makes itself its own reactions object. QuestWindows holds the
 * chat manager and the movie and points the base's pointers at them. Callers steer outcomes
 * through public fields: the character maps, movable, bgm, answer, withFigure and withScene.
 */
#pragma once
// The scene questtool and the quest tests run the quest code in: the zone (its characters by
// key and the later parts' services the quests reach), the chat window and the main movie
// through the window manager, and the game sounds, each writing what it is asked to do as an
// effect line.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/world/QelFlashMovie.h"
#include "game/character/QelCharTalkBalloon.h"
#include "game/gui/QelGuiChatWindowMgr.h"
#include "game/gui/QelGuiWindowMgr.h"
#include "game/sound/QelGameSoundMgr.h"
#include "game/zone/QelGameZone.h"
#include "skilltool/SkillScene.h"

namespace questtool {

using Effects = std::vector<std::string>;

// The output forms of skilltool's scene: quoted texts, protos, floats.
using skilltool::Float;
using skilltool::Hex32;
using skilltool::Quoted;

// A character's balloon: `balloon WHO "TEXT" side=S` when shown, `balloon-clear WHO`.
class QuestBalloon : public QelCharTalkBalloon {
public:
    // Keeps the Effects pointer without owning it, so the vector must outlive the balloon; who
    // names the character in each line.
    QuestBalloon(Effects* effects, std::string who) : effects_(effects), who_(std::move(who)) {}
    void Init(const MoString& text, uint32_t colour, uint32_t startTime, int16_t offsetX, int16_t offsetY,
              uint32_t displayMs, int32_t style, bool side) override;
    void Clear() override { effects_->push_back("balloon-clear " + who_); }

private:
    Effects* effects_;
    std::string who_;
};

class QuestFigure : public QelQuestTalkFigure {
public:
    explicit QuestFigure(Effects* effects) : effects_(effects) {}
    void ShowBalloon(const MoString& text, bool side) override;
    void HideBalloon() override { effects_->push_back("balloon-hide figure"); }
    void BeginFadeOut() override { effects_->push_back("figure fadeout"); }
    // Returns the public name field, which is empty until a caller sets it.
    MoString GetName() override { return name; }
    MoString name;

private:
    Effects* effects_;
};

class QuestTalkScene : public QelNpcTalkScene {
public:
    explicit QuestTalkScene(Effects* effects) : effects_(effects) {}
    void BeginTalk(int32_t mode) override { effects_->push_back("talkscene begin " + std::to_string(mode)); }
    void EndCameraMode() override { effects_->push_back("talkscene end"); }
    bool BeginEventNpcTalk() override {
        effects_->push_back("talkscene event");
        // answer decides what the quest code sees, and the line is written either way.
        return answer;
    }
    bool answer = true;

private:
    Effects* effects_;
};

class QuestZone : public QelGameZone, public QelGameZoneReactions {
public:
    // Setting m_pReactions to this routes the zone's reactions to the overrides below. The figure
    // and scene write to the same Effects.
    explicit QuestZone(Effects* effects) : figure(effects), scene(effects), effects_(effects) { m_pReactions = this; }
    QelBaseCharacter* FindPlayer(uint32_t key) override { return Find(players, key); }
    QelBaseCharacter* FindNonPlayer(uint32_t key) override { return Find(npcs, key); }
    QelBaseCharacter* FindSummonPet(uint32_t) override { return nullptr; }
    QelBaseCharacter* FindCharacter(uint32_t key) override;
    // The map position (x, y) on flat ground at height 0.
    Vector3 GetGroundPos(float x, float y) override { return {x, 0.0f, y}; }
    MoString ReplaceTimeAttackZone(const MoString& name, bool) override { return name; }
    void ClearSkillListDisplay() override {}
    bool DoTargetAction(uint32_t, bool) override { return false; }
    void PlaceGroundMarker() override {}
    // movable answers every CanMoveTo the same way, whatever the point.
    bool CanMoveTo(float, float) override { return movable; }
    void SetMoveTarget(uint32_t npcProto, const Vector3& ground) override;
    void SetQuestNavigation(uint32_t value) override;
    void OnQuestStateHint(uint32_t questKey, uint16_t state) override;
    void ShowFormNpc(uint16_t placementKey) override {
        effects_->push_back("zone formnpc " + std::to_string(placementKey));
    }
    uint32_t GetBgmSoundId() override { return bgm; }
    // Clearing withFigure or withScene makes these return null, for quest paths that must cope
    // with no figure or scene.
    QelQuestTalkFigure* GetQuestTalkFigure() override { return withFigure ? &figure : nullptr; }
    QelNpcTalkScene* GetNpcTalkScene() override { return withScene ? &scene : nullptr; }

    // The maps hold pointers the zone does not own. A key found in neither makes FindCharacter
    // return null.
    std::map<uint32_t, QelBaseCharacter*> players, npcs;
    bool movable = true;
    uint32_t bgm = 0;
    QuestFigure figure;
    QuestTalkScene scene;
    bool withFigure = true, withScene = true;

private:
    static QelBaseCharacter* Find(const std::map<uint32_t, QelBaseCharacter*>& map, uint32_t key);
    Effects* effects_;
};

// Writes each call as `invoke PATH PATTERN ARG…` (texts quoted, %b as true or false).
class QuestMovie : public QelFlashMovie {
public:
    // Starts in kLoaded, so the movie counts as loaded from construction; DropMainMovie on
    // QuestWindows detaches it instead.
    explicit QuestMovie(Effects* effects) : effects_(effects) { SetState(kLoaded); }
    std::string Invoke(const char* path) override;
    std::string InvokeArgs(const char* path, const char* pattern, ...) override;

private:
    Effects* effects_;
};

class QuestChat : public QelGuiChatWindowMgr {
public:
    explicit QuestChat(Effects* effects) : effects_(effects) {}
    void AddChat(const MoString& text, int32_t chatType) override;
    // Only the text-and-type overload above writes a line. This overload and the input call do
    // nothing, and FilterText passes text through unchanged.
    void AddChat(uint32_t, const MoString&, const MoString&, uint8_t, uint8_t, int32_t, uint8_t) override {}
    void OpenWorldChatInput() override {}
    MoString FilterText(const MoString& text) override { return text; }
    MoString MakeItemLinkString(QelItem*) override { return MoString(); }

private:
    Effects* effects_;
};

class QuestWindows : public QelGuiWindowMgr {
public:
    // The base pointers are set to these members, so the chat and movie live exactly as long as
    // the window manager.
    explicit QuestWindows(Effects* effects) : chat_(effects), movie_(effects) {
        m_pChatWindowMgr = &chat_;
        m_pMainMovie = &movie_;
    }
    // Members are destroyed before the base destructor runs, so clearing m_pMainMovie keeps the
    // base from holding movie_'s address after it is gone.
    ~QuestWindows() override { m_pMainMovie = nullptr; }
    QelGuiMsgDlg* ShowMsgDlg(const MoString&, int32_t) override { return nullptr; }
    QelGuiMsgDlg* GetMsgDlg(const MoString&) override { return nullptr; }
    void CloseMsgDlg(QelGuiMsgDlg*) override {}
    void CloseAllMsgDlg() override {}
    void CloseAllWindows() override {}
    // Without its main movie, as before the interface has loaded.
    void DropMainMovie() { m_pMainMovie = nullptr; }

private:
    QuestChat chat_;
    QuestMovie movie_;
};

class QuestSound : public QelGameSoundMgr {
public:
    explicit QuestSound(Effects* effects) : effects_(effects) {}
    void PlayHelperOpenSound() override {}
    bool OnMovieCommand(const char*, const char*) override { return false; }
    void PlaySoundW(uint16_t soundId) override { effects_->push_back("sound " + std::to_string(soundId)); }
    // PlayBGMById writes "bgm zone ID" and PlayBGMBySoundId writes "bgm ID", so the lines tell the
    // two calls apart; the file-based calls write nothing.
    void PlayBGMById(uint32_t soundId) override { effects_->push_back("bgm zone " + std::to_string(soundId)); }
    void PlayBGMBySoundId(uint32_t soundId) override { effects_->push_back("bgm " + std::to_string(soundId)); }
    void PlayNewInfoSound() override { effects_->push_back("newinfo"); }
    void PlayBGM(const char16_t*) override {}
    void PlayClickSound() override {}
    void Play2DSoundFile(const char16_t*) override {}

private:
    Effects* effects_;
};

}  // namespace questtool
