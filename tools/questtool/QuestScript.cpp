/*
 * Reads questtool script text into ScriptLine records and plays them against a ScriptScene.
 * ParseQuestScript splits the input into lines and passes each non-blank, non-comment line to
 * ParseLine. ParseLine looks the first word up in the Verbs table to learn how many numbers and
 * which tail the line takes. RunQuestScript then feeds the lines in order to a Runner, which sends
 * scene verbs to the zone, clock and quest manager and the rest to the talk-event manager. After
 * each line the Runner compares the talk state and balloon flags with what it last saw, and every
 * effect in the shared Effects list is moved to the output, followed at the end by the quest
 * entries and finished quests.
 */
#include "questtool/QuestScript.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "game/character/QelMyCharacter.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/quest/QelQuestManager.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillScene.h"
#include "toolsupport/ToolArgs.h"

namespace questtool {
namespace {

// How a verb's fields read: `numbers` numbers with their largest values, then for `kName` the
// rest of the line as a name, for `kChoice` one of two words (the first sets `flag`), for
// `kArea` two floats.
enum class Tail { kNone, kName, kChoice, kArea };
// One row of the verb table: the word that starts a line, the limit of each number in order, and
// for kChoice the two accepted words.
struct Verb {
    const char* name;
    std::vector<uint64_t> max;
    Tail tail = Tail::kNone;
    const char* yes = nullptr;
    const char* no = nullptr;
};

// Limits of 8-, 16- and 32-bit fields; Runner's casts narrow the parsed numbers to these widths,
// so a number within its limit keeps its value.
constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k32 = 0xFFFFFFFF;

// Built once, on the first call; ParseLine scans every row and keeps the last one whose name
// matches.
const std::vector<Verb>& Verbs() {
    static const std::vector<Verb> verbs = {
        // The scene.
        {"npc", {k32}, Tail::kName},
        {"figure", {}, Tail::kName},
        {"music", {k32}},
        {"area", {k32, k16}, Tail::kArea},
        {"movable", {}, Tail::kChoice, "yes", "no"},
        {"talkscene", {}, Tail::kChoice, "yes", "no"},
        {"wait", {k32}},
        // The server's messages.
        {"begin", {k32, k8}},
        {"end", {}},
        {"prompt", {k32, k16}},
        {"optstart", {k8}},
        {"option", {k16, k32}},
        {"optend", {}},
        {"startagree", {k32}},
        {"step", {k32, k16}},
        {"completeagree", {k32}},
        {"liststart", {k8}},
        {"listitem", {k8, k32}},
        {"listend", {}},
        {"say", {k32, k32}},
        {"pcsay", {k32}},
        {"camera", {k32, k8}},
        {"bgm", {k16}},
        {"system", {k32}},
        {"collect", {k32, k32}},
        {"new", {k32, k16, k32, k32}},
        {"pray", {k8}},
        {"sfx", {k16}},
        {"cleartext", {}},
        {"npcwait", {}},
        // The player and the zone.
        {"key", {}, Tail::kChoice, "esc", "space"},
        {"next", {}},
        {"close", {}},
        {"select", {k16}},
        {"pick", {k32, k16}},
        {"battle", {}, Tail::kChoice, "on", "off"},
        {"levelup", {0x7FFFFFFF}},
        {"movetonpc", {}},
        {"zonemove", {}},
    };
    return verbs;
}

// Accepts text only when strtof consumes all of it and the result is finite: "1.5" gives 1.5,
// while "1.5x", "inf", "nan" and an empty field fail and leave out untouched.
bool ReadFloat(const std::string& text, float* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

// Splits on whitespace; the caller passes only lines with a non-blank character, so fields[0]
// exists. Returns nullopt for an unknown verb, too few numbers, a number past its limit or a tail
// of the wrong shape.
std::optional<ScriptLine> ParseLine(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    ScriptLine line;
    line.verb = fields[0];
    const Verb* verb = nullptr;
    for (const Verb& v : Verbs())
        if (line.verb == v.name) verb = &v;
    if (!verb) return std::nullopt;
    const size_t count = verb->max.size();
    if (fields.size() < 1 + count) return std::nullopt;
    for (size_t i = 0; i < count; ++i) {
        const std::optional<uint64_t> n = toolargs::ParseNumber(fields[1 + i], verb->max[i]);
        if (!n) return std::nullopt;
        // Every limit in the table fits in 32 bits, so this cast keeps the value.
        line.numbers.push_back(uint32_t(*n));
    }
    const size_t rest = 1 + count;
    switch (verb->tail) {
        case Tail::kNone:
            // Any word after the numbers rejects the line, e.g. "end now".
            return fields.size() == rest ? std::optional(line) : std::nullopt;
        case Tail::kName: {
            if (fields.size() == rest) return std::nullopt;
            // The name is the rest of the line after the numbers, its own blanks kept.
            size_t at = 0;
            // Walks the tokens in order through the raw text to find where the last number ends.
            // For "npc 0x10  Old  Man", "npc" ends at 3 and "0x10" at 8, so the name starts at 'O'
            // and keeps its double blank: "Old  Man".
            for (size_t i = 0; i < rest; ++i) {
                at = text.find(fields[i], at) + fields[i].size();
            }
            const size_t start = text.find_first_not_of(" \t", at);
            // Trailing blanks, tabs and the carriage return of CRLF input are left out of the
            // name.
            const size_t end = text.find_last_not_of(" \t\r");
            line.word = text.substr(start, end + 1 - start);
            return line;
        }
        case Tail::kChoice:
            // Exactly one word must follow, and it must be one of the two; "key esc" sets flag,
            // "key space" clears it.
            if (fields.size() != rest + 1 || (fields[rest] != verb->yes && fields[rest] != verb->no))
                return std::nullopt;
            line.word = fields[rest];
            line.flag = line.word == verb->yes;
            return line;
        case Tail::kArea:
            // Exactly two finite floats must follow the numbers, e.g. "area 7 2 10.5 -3" gives x
            // 10.5 and z -3.
            if (fields.size() != rest + 2 || !ReadFloat(fields[rest], &line.x) || !ReadFloat(fields[rest + 1], &line.z))
                return std::nullopt;
            return line;
    }
    return std::nullopt;
}

// Text that is not valid UTF-8 becomes an empty string.
MoString Wide(const std::string& text) { return plat::Utf8ToUtf16(text).value_or(u""); }

// A character of the zone that the script placed, with its balloon.
struct ScriptNpc {
    // character is declared first, so both members exist when the character is pointed at its own
    // balloon; the balloon is labelled with the decimal key, the same label Watch reports.
    ScriptNpc(Effects* effects, uint32_t key) : character(effects), balloon(effects, std::to_string(key)) {
        character.m_pTalkBalloon = &balloon;
    }
    // Unlinks in the body, before the members are destroyed (balloon first, being declared last).
    ~ScriptNpc() { character.m_pTalkBalloon = nullptr; }
    skilltool::SceneCharacter character;
    QuestBalloon balloon;
};

// Holds one run's state: the NPCs the script placed in the zone, the last talk state and each
// balloon's last shown flag.
class Runner {
public:
    // Starting values are recorded so the first Watch reports only changes made by script lines; a
    // scene without an event manager starts at state 0.
    explicit Runner(ScriptScene& scene) : s_(scene), effects_(*scene.effects) {
        lastState_ = s_.events ? s_.events->GetState() : 0;
        if (s_.myBalloon) shown_["me"] = s_.myBalloon->m_bShown;
    }
    ~Runner() {
        // zone->npcs holds raw pointers into npcs_, so they are removed here, before npcs_ frees
        // the characters.
        for (auto& [key, npc] : npcs_) s_.zone->npcs.erase(key);
    }

    void Run(const ScriptLine& line) {
        // Do runs first so a line's own effects come before the state and balloon lines it caused.
        Do(line);
        Watch();
    }

private:
    // The state and the balloons' shown flags the line changed.
    void Watch() {
        if (s_.events && s_.events->GetState() != lastState_) {
            lastState_ = s_.events->GetState();
            effects_.push_back("state " + std::to_string(lastState_));
        }
        auto shown = [&](const std::string& who, const QelCharTalkBalloon& balloon) {
            // A balloon seen for the first time, such as a new NPC's, is stored without a report;
            // after that a line is written only when its flag flips.
            auto [at, added] = shown_.try_emplace(who, balloon.m_bShown);
            if (!added && at->second != balloon.m_bShown) {
                at->second = balloon.m_bShown;
                effects_.push_back("balloon-shown " + who + " " + std::to_string(int(balloon.m_bShown)));
            }
        };
        if (s_.myBalloon) shown("me", *s_.myBalloon);
        for (const auto& [key, npc] : npcs_) shown(std::to_string(key), npc->balloon);
    }

    void Do(const ScriptLine& line) {
        const std::string& v = line.verb;
        const std::vector<uint32_t>& n = line.numbers;
        QelQuestEventMgr* events = s_.events;
        QelQuestManager& quests = *s_.quests;
        if (v == "npc") {
            // A repeated key keeps the existing character and balloon and only renames it.
            auto& npc = npcs_[n[0]];
            if (!npc) npc = std::make_unique<ScriptNpc>(s_.effects, n[0]);
            npc->character.m_strName = Wide(line.word);
            s_.zone->npcs[n[0]] = &npc->character;
        } else if (v == "figure") {
            s_.zone->figure.name = Wide(line.word);
        } else if (v == "music") {
            s_.zone->bgm = n[0];
        } else if (v == "area") {
            quests.InsertMaskArea({n[0], uint16_t(n[1]), line.x, line.z});
        } else if (v == "movable") {
            s_.zone->movable = line.flag;
        } else if (v == "talkscene") {
            s_.zone->scene.answer = line.flag;
        } else if (v == "wait") {
            s_.clock->Advance(n[0]);
        } else if (v == "step") {
            quests.OnQuestStep(n[0], uint16_t(n[1]));
        } else if (v == "collect") {
            // The script gives QUEST then COUNT; the call receives them in the opposite order.
            quests.OnCollectionSetInfo(n[1], n[0]);
        } else if (v == "new") {
            quests.OnNewQuestInfo(n[0], uint16_t(n[1]), n[2], n[3]);
        } else if (v == "pray") {
            quests.ShowPrayQuestIcon(uint8_t(n[0]));
        } else if (v == "levelup") {
            // The level is set only with a local player, but the quest list is refreshed either
            // way.
            if (s_.me) s_.me->m_nLevel = int32_t(n[0]);
            quests.RefreshAfterLevelChange();
        } else if (v == "movetonpc") {
            quests.MoveToQuestNpc();
        } else if (events) {
            DoEvent(*events, line);
        }
    }

    void DoEvent(QelQuestEventMgr& events, const ScriptLine& line) {
        const std::string& v = line.verb;
        const std::vector<uint32_t>& n = line.numbers;
        if (v == "begin") {
            events.BeginEvent(n[0], uint8_t(n[1]));
        } else if (v == "end" || v == "zonemove") {
            events.CloseQuestTalk();
        } else if (v == "prompt") {
            events.Prompt(n[0], uint16_t(n[1]));
        } else if (v == "optstart") {
            events.BeginOptions(uint8_t(n[0]));
        } else if (v == "option") {
            events.AddOption(uint16_t(n[0]), n[1]);
        } else if (v == "optend") {
            events.ShowOptions();
        } else if (v == "startagree") {
            events.OpenAcceptDialog(n[0]);
        } else if (v == "completeagree") {
            events.OpenCompleteDialog(n[0]);
        } else if (v == "liststart") {
            events.BeginQuestList(uint8_t(n[0]));
        } else if (v == "listitem") {
            events.AddListQuest(uint8_t(n[0]), n[1]);
        } else if (v == "listend") {
            events.ShowQuestList();
        } else if (v == "say") {
            events.ShowNpcText(n[0], n[1]);
        } else if (v == "pcsay") {
            events.ShowPlayerText(n[0]);
        } else if (v == "camera") {
            events.Event_CameraMode(n[0], uint8_t(n[1]));
        } else if (v == "bgm") {
            events.ChangeMusic(uint16_t(n[0]));
        } else if (v == "system") {
            events.SystemMessage(n[0]);
        } else if (v == "sfx") {
            events.PlaySoundEffect(uint16_t(n[0]));
        } else if (v == "cleartext") {
            events.ClearOptions();
        } else if (v == "npcwait") {
            events.SetQuestNpcWait(true);
        } else if (v == "key") {
            // flag is set by the word esc; the effect records whether the manager took the key.
            const bool used = events.OnKeyDown(line.flag ? QelQuestEventMgr::kEscape : QelQuestEventMgr::kSpace);
            effects_.push_back(used ? "key used" : "key unused");
        } else if (v == "next") {
            events.CompleteTalkEvent();
        } else if (v == "close") {
            events.RequestEventEnd();
        } else if (v == "select") {
            events.SelectOption(uint16_t(n[0]));
        } else if (v == "pick") {
            events.SelectListQuest(n[0], uint16_t(n[1]));
        } else if (v == "battle") {
            events.NotifyBattleMode(line.flag);
        }
    }

    ScriptScene& s_;
    Effects& effects_;
    uint32_t lastState_ = 0;
    // Keyed by "me" or an NPC's decimal key.
    std::map<std::string, uint8_t> shown_;
    // Ordered by key, so Watch reports NPC balloons in key order.
    std::map<uint32_t, std::unique_ptr<ScriptNpc>> npcs_;
};

}  // namespace

// Counts every input line, skipped ones too, so badLine matches the line's position in the input;
// parsing stops at the first bad line and badLine is written only then.
std::optional<std::vector<ScriptLine>> ParseQuestScript(const std::string& input, size_t* badLine) {
    std::vector<ScriptLine> lines;
    std::istringstream in(input);
    size_t number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        const size_t first = text.find_first_not_of(" \t\r");
        // A '#' after leading blanks marks a comment line.
        if (first == std::string::npos || text[first] == '#') continue;
        std::optional<ScriptLine> line = ParseLine(text);
        if (!line) {
            *badLine = number;
            return std::nullopt;
        }
        lines.push_back(std::move(*line));
    }
    return lines;
}

void RunQuestScript(const std::vector<ScriptLine>& lines, ScriptScene& scene, std::string& out) {
    Effects& effects = *scene.effects;
    auto flush = [&] {
        for (const std::string& effect : effects) out += effect + "\n";
        effects.clear();
    };
    // Moves out any effects recorded before the first line, so they print ahead of the script's
    // own.
    flush();
    {
        // Scoped so the runner's destructor removes its NPCs from the zone before the summary is
        // written.
        Runner runner(scene);
        for (const ScriptLine& line : lines) {
            runner.Run(line);
            flush();
        }
    }
    // One line per quest entry; "plain=" carries the entry's title.
    for (const auto& [key, entry] : scene.quests->GetEntries())
        out += "entry " + std::to_string(key) + " state=" + std::to_string(entry->m_nState) +
               " count=" + std::to_string(entry->m_nCount) + " reached=" + std::to_string(entry->m_bCountReached) +
               " serial=" + std::to_string(entry->m_nSerial) + " plain=" + Quoted(entry->m_strTitle) + "\n";
    for (const auto& [key, finished] : scene.quests->GetFinishedQuests())
        out += "finished " + std::to_string(key) + " " + Quoted(finished.m_strName) + "\n";
}

}  // namespace questtool
