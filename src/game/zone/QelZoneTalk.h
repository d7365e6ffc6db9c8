#pragma once
// The zone's parts that a quest talk event drives, as far as the quests reach them: the quest
// talk figure (the character the local player talks to, with its balloon) and the NPC talk
// scene (the talk cameras). The zone's later parts give them; the zone answers null for each
// until then.
#include <cstdint>

#include "common/string/MoString.h"

class QelQuestTalkFigure {
public:
    virtual ~QelQuestTalkFigure() = default;
    // A balloon over the figure's character, on the side the flag chooses.
    virtual void ShowBalloon(const MoString& text, bool side) = 0;
    // Hides and clears the balloon.
    virtual void HideBalloon() = 0;
    // The talk ended: a figure without a character is reset, one with a character fades out.
    virtual void BeginFadeOut() = 0;
    // The name of the character it holds; empty without one.
    virtual MoString GetName() = 0;
};

class QelNpcTalkScene {
public:
    virtual ~QelNpcTalkScene() = default;
    // Starts the scene without a target in camera mode 1 to 3.
    virtual void BeginTalk(int32_t cameraMode) = 0;
    // While a talk event with a camera mode runs: a 300 ms fade into the scene's closing mode.
    virtual void EndCameraMode() = 0;
    // Starts the scene (mode 4) with the talk event's NPC; false without the local player, the
    // NPC, or when both stand on one point.
    virtual bool BeginEventNpcTalk() = 0;
};
