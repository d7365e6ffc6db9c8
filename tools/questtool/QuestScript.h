#pragma once
// questtool's script form: lines of a scene, server messages and player actions, read whole
// first (a line that cannot be read stops the run before anything happens) and then run in
// order against the quest manager and the talk-event manager, with every effect printed as
// it is recorded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "questtool/QuestScene.h"

class QelMyCharacter;
class QelQuestEventMgr;
class QelQuestManager;
class QelCharTalkBalloon;

namespace plat {
class TestClock;
}

namespace questtool {

struct ScriptLine {
    std::string verb;
    std::vector<uint32_t> numbers;
    float x = 0.0f, z = 0.0f;
    // A name (`npc`, `figure`) or a yes/no, on/off, esc/space word.
    std::string word;
    bool flag = false;
};

// The lines of the script, or the number (1-based) of the first line that cannot be read in
// `badLine`. Blank lines and lines starting with '#' are skipped.
std::optional<std::vector<ScriptLine>> ParseQuestScript(const std::string& input, size_t* badLine);

// What a script runs against: the installed scene and managers.
struct ScriptScene {
    Effects* effects = nullptr;
    QuestZone* zone = nullptr;
    QelQuestManager* quests = nullptr;
    QelQuestEventMgr* events = nullptr;
    // The local player with its balloon, or null without one.
    QelMyCharacter* me = nullptr;
    QelCharTalkBalloon* myBalloon = nullptr;
    plat::TestClock* clock = nullptr;
};

// Runs the lines and appends the effect lines, then the entries and finished quests, to `out`.
void RunQuestScript(const std::vector<ScriptLine>& lines, ScriptScene& scene, std::string& out);

}  // namespace questtool
