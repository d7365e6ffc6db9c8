/*
 * Implements the scene's effect lines. Each override turns one call into one text line in the
 * shared Effects vector, using skilltool's Hex32, Float and Quoted forms, and returns an empty
 * result where one is needed.
 */
#include "questtool/QuestScene.h"

#include <cstdarg>

namespace questtool {

// Returns null for a missing key, where operator[] would have inserted it.
QelBaseCharacter* QuestZone::Find(const std::map<uint32_t, QelBaseCharacter*>& map, uint32_t key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
}

// Players are searched first, so a key in both maps gives the player.
QelBaseCharacter* QuestZone::FindCharacter(uint32_t key) {
    if (QelBaseCharacter* player = FindPlayer(key)) return player;
    return FindNonPlayer(key);
}

void QuestZone::SetMoveTarget(uint32_t npcProto, const Vector3& ground) {
    effects_->push_back("zone moveto " + Hex32(npcProto) + " " + Float(ground.x) + " " + Float(ground.y) + " " +
                        Float(ground.z));
}

void QuestZone::SetQuestNavigation(uint32_t value) { effects_->push_back("zone navi " + std::to_string(value)); }

void QuestZone::OnQuestStateHint(uint32_t questKey, uint16_t state) {
    effects_->push_back("zone hint " + std::to_string(questKey) + " " + std::to_string(state));
}

std::string QuestMovie::Invoke(const char* path) {
    effects_->push_back(std::string("invoke ") + path);
    return {};
}

// Appends the arguments after the pattern, in order. %d is a number. %b is read as int, since a
// bool vararg is promoted, and written as true or false. %ls is a quoted UTF-16 text, and a null
// pointer gives an empty one.
std::string QuestMovie::InvokeArgs(const char* path, const char* pattern, ...) {
    std::string line = std::string("invoke ") + path + " " + pattern;
    va_list args;
    va_start(args, pattern);
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') continue;
        // A trailing % leaves p on the terminator, which falls into the last branch, so the loop
        // never reads past the string.
        ++p;
        if (*p == 'd') {
            line += " " + std::to_string(va_arg(args, int));
        } else if (*p == 'b') {
            line += va_arg(args, int) ? " true" : " false";
        } else if (*p == 'l' && p[1] == 's') {
            ++p;
            const char16_t* text = va_arg(args, const char16_t*);
            line += " " + Quoted(text ? std::u16string(text) : std::u16string());
        } else {
            // No call of the quests uses another conversion: its argument cannot be read.
            line += " ?";
            break;
        }
        if (!*p) break;
    }
    va_end(args);
    effects_->push_back(line);
    return {};
}

void QuestBalloon::Init(const MoString& text, uint32_t, uint32_t, int16_t, int16_t, uint32_t, int32_t, bool side) {
    effects_->push_back("balloon " + who_ + " " + Quoted(text) + " side=" + std::to_string(int(side)));
}

void QuestFigure::ShowBalloon(const MoString& text, bool side) {
    effects_->push_back("balloon figure " + Quoted(text) + " side=" + std::to_string(int(side)));
}

void QuestChat::AddChat(const MoString& text, int32_t chatType) {
    effects_->push_back("chat " + std::to_string(chatType) + " " + Quoted(text));
}

}  // namespace questtool
