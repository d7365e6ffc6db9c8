/*
 * Implements the questtool command line. RunQuestTool answers --help itself, has Parse check the
 * form and its options into an Options record, and passes that record to Run. Run handles tidy and
 * markup from standard input alone. Every other form first checks the language, its numbers and,
 * for script, the whole script, then loads the base data, the gbd file and the text tables and
 * installs the tool's zone, window and sound objects as the game's globals before printing its
 * result. Small guard structs undo the log, the sound switch, the loaded stores and the globals on
 * every return from Run, in reverse order of setup.
 */
#include "questtool/QuestTool.h"

#include <optional>

#include "cbdtool/CbdWriter.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "common/text/QuestInfo.h"
#include "common/text/StringTable.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/quest/QelQuestEventMgr.h"
#include "game/quest/QelQuestManager.h"
#include "game/shell/ProgramSwitches.h"
#include "game/shell/QelGame.h"
#include "game/zone/QelGameZone.h"
#include "gbdtool/GbdDump.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "questtool/QuestScene.h"
#include "questtool/QuestScript.h"
#include "skilltool/SkillScene.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"

namespace questtool {

// Printed for --help and appended after every command-line error.
const char* const kQuestToolUsage =
    "usage: questtool tags CLIENT LANGUAGE [--colour] TEXT\n"
    "       questtool entry CLIENT LANGUAGE KEY STATE [--count N] [--value V]\n"
    "       questtool navi CLIENT LANGUAGE KEY STATE [--capacity N] [--slot S]\n"
    "       questtool talk CLIENT LANGUAGE TEXTID [--me NAME,PROTO,REALM,LEVEL]\n"
    "       questtool tidy < TEXT\n"
    "       questtool markup [--strip] < TEXT\n"
    "       questtool script CLIENT LANGUAGE [--me NAME,PROTO,REALM,LEVEL,KEY] [--effects-off] [--no-sound]\n"
    "                [--no-connection] < SCRIPT\n"
    "       questtool --help\n"
    "Loads CLIENT/Data/saldorine.gbd, the base data of CLIENT/Data/cbd.mvd and the text tables\n"
    "\"StringTable\" and \"QuestInfo\" of CLIENT/Data in LANGUAGE (KOR ENG GER ... or 0 to 9, also the\n"
    "client language index the tags test for 5) and prints:\n"
    "  tags    the text (UTF-8) with its quest tags converted, colours with --colour\n"
    "  entry   the entry the quest KEY gets in STATE: plain, display, description, start,\n"
    "          completion, condition, reward1, reward2, flags and serial lines\n"
    "  navi    one `target PROTO \"NAME\"` line per navigation target of the quest in STATE\n"
    "          (capacity 32 unless given, slot -1 unless given), then `area zone=Z` for an area\n"
    "  talk    the talk text of TEXTID (`text`), its window form (`window`) and its balloon form\n"
    "          (`balloon`); --me sets the local player's words first\n"
    "  tidy    standard input tidied as a talk text\n"
    "  markup  standard input with its talk markup converted (removed with --strip)\n"
    "  script  runs the lines of standard input against the quest manager and the talk events,\n"
    "          the clock standing at 100000 ms, and prints every effect in order; --me makes the\n"
    "          local player (its row and class row give the job; KEY is its key in the zone),\n"
    "          --effects-off clears the effect-sound option, --no-sound the sound output,\n"
    "          --no-connection leaves the packet sender without its connection\n"
    "Script lines (numbers as on the command line; blank lines and # comments skipped):\n"
    "  scene:   npc KEY NAME | figure NAME | music ZONEBGM | area ZONE MASK X Z | movable yes|no\n"
    "           talkscene yes|no | wait MS\n"
    "  server:  begin NPC MODE | end | prompt EVENT STEP | optstart CLEAR | option NUMBER TEXTID\n"
    "           optend | startagree QUEST | step QUEST STATE | completeagree QUEST\n"
    "           liststart FLAG | listitem KIND QUEST | listend | say SPEAKER TEXTID | pcsay TEXTID\n"
    "           camera KEY MODE | bgm ID | system TEXTID | collect QUEST COUNT\n"
    "           new QUEST STATE COUNT VALUE | pray KIND | sfx ID | cleartext | npcwait\n"
    "  player:  key esc|space | next | close | select NUMBER | pick QUEST KIND | battle on|off\n"
    "           levelup LEVEL | movetonpc | zonemove\n"
    "Effect lines: send 62/SUB LENGTH HEX | chat TYPE \"TEXT\" | invoke PATH PATTERN ARG...\n"
    "  sound ID | newinfo | bgm ID | bgm zone ID | balloon WHO \"TEXT\" side=S | balloon-clear WHO\n"
    "  balloon-hide figure | figure fadeout | balloon-shown WHO 0|1 | zone formnpc KEY\n"
    "  zone moveto PROTO X Y Z | zone hint QUEST STATE | zone navi 0 | talkscene begin MODE\n"
    "  talkscene end | talkscene event | key used|unused | state N (after a line that changed the\n"
    "  talk state); WHO is me, figure or a character's key. Then one line per entry in key order,\n"
    "  entry KEY state=S count=C reached=R serial=N plain=\"...\", and one per finished quest,\n"
    "  finished KEY \"NAME\". A script line that cannot be read is a bad command line.\n"
    "Numbers are decimal or 0x-hexadecimal; protos print as 0x and eight hexadecimal digits,\n"
    "texts as UTF-8 in double quotes with \\\\, \\\", \\n, \\r and \\u00XX escapes.\n"
    "Options of the forms with CLIENT:\n"
    "  --player-level L  the local player's level (0 unless given)\n"
    "  --zone Z          the zone's current zone key\n"
    "  --key-table PATH  the game data's 4096-byte key table\n"
    "  --log FILE        the engine log (UTF-16)\n"
    "exit codes: 0 printed, 1 nothing to print (no record, no target), 2 a file that cannot be\n"
    "read or loaded, 3 bad command line\n";

namespace {

// Defaults match the usage text: capacity 32, slot -1, player level 0.
struct Options {
    std::string form, client, language;
    std::vector<std::string> positional;
    bool colour = false, strip = false;
    uint32_t count = 0, value = 0, capacity = 32, playerLevel = 0, zone = 0;
    int32_t slot = -1;
    bool me = false;
    std::string meName;
    uint32_t meProto = 0, meRealm = 0, meLevel = 0, meKey = 0;
    bool effectsOff = false, noSound = false, noConnection = false;
    std::string keyTable, log;
};

// Leaves out unchanged when text is not a number within max.
bool U32(const std::string& text, uint32_t* out, uint64_t max = 0xFFFFFFFF) {
    const std::optional<uint64_t> v = toolargs::ParseNumber(text, max);
    if (v) *out = uint32_t(*v);
    return v.has_value();
}

// Options may sit anywhere among the positional words, and each form accepts only its own options.
// Any other word longer than two characters that starts with "--" fails, while "--" itself and
// "-1" count as positional. The positional counts include CLIENT and LANGUAGE, so entry needs
// CLIENT LANGUAGE KEY STATE.
bool Parse(const std::vector<std::string>& args, Options& o) {
    if (args.empty()) return false;
    o.form = args[0];
    size_t positional = 0;
    if (o.form == "tags")
        positional = 3;
    else if (o.form == "entry" || o.form == "navi")
        positional = 4;
    else if (o.form == "talk")
        positional = 3;
    else if (o.form == "script")
        positional = 2;
    else if (o.form == "tidy" || o.form == "markup")
        positional = 0;
    else
        return false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following word as the option's value and moves i past it; fails when no word
        // follows.
        auto next = [&](std::string* value) {
            if (i + 1 >= args.size()) return false;
            *value = args[++i];
            return true;
        };
        std::string v;
        if (a == "--colour" && o.form == "tags") {
            o.colour = true;
        } else if (a == "--strip" && o.form == "markup") {
            o.strip = true;
        } else if (a == "--count" && o.form == "entry") {
            if (!next(&v) || !U32(v, &o.count)) return false;
        } else if (a == "--value" && o.form == "entry") {
            if (!next(&v) || !U32(v, &o.value)) return false;
        } else if (a == "--capacity" && o.form == "navi") {
            // Capacity must be 1 to 1024, since Run sizes its target buffers by it.
            if (!next(&v) || !U32(v, &o.capacity, 1024) || o.capacity == 0) return false;
        } else if (a == "--slot" && o.form == "navi") {
            if (!next(&v)) return false;
            uint32_t slot = 0;
            // -1 is matched literally; any other value must be a number from 0 to 0x7FFFFFFF.
            if (v == "-1")
                o.slot = -1;
            else if (U32(v, &slot, 0x7FFFFFFF))
                o.slot = int32_t(slot);
            else
                return false;
        } else if (a == "--me" && (o.form == "talk" || o.form == "script")) {
            if (!next(&v)) return false;
            const std::vector<std::string> p = toolargs::SplitFields(v, ',');
            // The script's local player also has its key in the zone.
            const size_t fields = o.form == "script" ? 5 : 4;
            if (p.size() != fields || !U32(p[1], &o.meProto) || !U32(p[2], &o.meRealm, 0xFFFF) ||
                !U32(p[3], &o.meLevel, 0x7FFFFFFF) || (fields == 5 && !U32(p[4], &o.meKey)))
                return false;
            o.me = true;
            o.meName = p[0];
        } else if (a == "--effects-off" && o.form == "script") {
            o.effectsOff = true;
        } else if (a == "--no-sound" && o.form == "script") {
            o.noSound = true;
        } else if (a == "--no-connection" && o.form == "script") {
            o.noConnection = true;
        } else if (a == "--player-level" && positional > 0) {
            if (!next(&v) || !U32(v, &o.playerLevel, 0x7FFFFFFF)) return false;
        } else if (a == "--zone" && positional > 0) {
            if (!next(&v) || !U32(v, &o.zone, 0xFFFF)) return false;
        } else if (a == "--key-table" && positional > 0) {
            if (!next(&o.keyTable)) return false;
        } else if (a == "--log" && positional > 0) {
            if (!next(&o.log)) return false;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            return false;
        } else {
            o.positional.push_back(a);
        }
    }
    // Too many or too few positional words fail.
    if (o.positional.size() != positional) return false;
    if (positional > 0) {
        o.client = o.positional[0];
        o.language = o.positional[1];
    }
    return true;
}

// "game" and "game/" both give "game/Data/NAME"; an empty client gives "Data/NAME".
std::string DataFile(const std::string& client, const std::string& name) {
    std::string path = client;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "Data/" + name;
}

MoString Wide(const std::string& text) { return plat::Utf8ToUtf16(text).value_or(u""); }

int Run(const Options& o, const std::string& input, std::string& out, std::string& err) {
    // These two forms need no data files, so they return before the language is checked.
    if (o.form == "tidy" || o.form == "markup") {
        MoString text = Wide(input);
        if (o.form == "tidy")
            QelQuestEventMgr::TidyTalkText(text);
        else
            ConvertTalkMarkup(text, o.strip);
        out += Quoted(text) + "\n";
        return kExitPrinted;
    }
    const std::optional<int32_t> language = cbdw::LanguageIndex(o.language);
    if (!language) {
        err += "questtool: unknown language \"" + o.language + "\"\n" + kQuestToolUsage;
        return kExitUsage;
    }
    // Numbers are checked before any file is loaded, so a bad one exits with the usage code and
    // nothing loaded.
    uint32_t key = 0, state = 0, textId = 0;
    if (o.form == "entry" || o.form == "navi") {
        if (!U32(o.positional[2], &key) || !U32(o.positional[3], &state, 0xFFFF)) {
            err += kQuestToolUsage;
            return kExitUsage;
        }
    } else if (o.form == "talk" && !U32(o.positional[2], &textId)) {
        err += kQuestToolUsage;
        return kExitUsage;
    }
    std::vector<ScriptLine> script;
    // The whole script is parsed up front; a bad line is reported by its 1-based number before
    // anything runs.
    if (o.form == "script") {
        size_t badLine = 0;
        std::optional<std::vector<ScriptLine>> lines = ParseQuestScript(input, &badLine);
        if (!lines) {
            err += "questtool: script line " + std::to_string(badLine) + " cannot be read\n" + kQuestToolUsage;
            return kExitUsage;
        }
        script = std::move(*lines);
    }
    // The fixed start time is the 100000 ms the usage text promises; wait lines advance it.
    plat::TestClock clock{100000};
    std::optional<QelLogHolder> log;
    if (!o.log.empty()) {
        // Splits the log path at the last slash; "run.log" gives folder "." and name "run.log".
        const size_t slash = o.log.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : o.log.substr(0, slash);
        const std::string name = slash == std::string::npos ? o.log : o.log.substr(slash + 1);
        log.emplace();
        log->Create(Wide(name), Wide(folder + "/"), false, false);
        PublishMainLogHolder(&*log);
    }
    // Declared after log, so it runs before log is destroyed: the holder is unpublished and then
    // deleted, and only when one was created.
    struct LogRelease {
        std::optional<QelLogHolder>& log;
        ~LogRelease() {
            if (!log) return;
            PublishMainLogHolder(nullptr);
            log->Delete();
        }
    } release{log};

    // The base folder uses backslashes and ends with one, e.g. "game/x" becomes "game\x\".
    std::string base = o.client;
    for (char& c : base)
        if (c == '/') c = '\\';
    QelClientProperty properties;
    properties.baseFolder = Wide(base) + u"\\";
    properties.textLanguage = *language;
    QelGameOption options;
    options.language = uint32_t(*language);
    if (o.effectsOff) options.soundEffects = 0;
    // Saves the global sound switch and restores it on every return, since --no-sound changes it.
    struct SoundSwitch {
        bool before = GetProgramSwitches().soundAvailable;
        ~SoundSwitch() { GetProgramSwitches().soundAvailable = before; }
    } soundSwitch;
    if (o.noSound) GetProgramSwitches().soundAvailable = false;

    QelGame game;
    game.CreateExcelData();
    QelGameExcelData& baseData = *game.GetExcelData();
    baseData.InitCBD();
    // When both tables are empty, the base data counts as not loaded.
    if (baseData.GameMessages().empty() && baseData.Zones().empty()) {
        err += "questtool: " + cbdw::WhyNoBaseData(properties.GetDataPath()) + "\n";
        return kExitUnreadable;
    }
    SfBDLoadOptions load;
    // Declared outside the if so the table outlives LoadFile, which reads it through
    // load.keyTable.
    std::vector<uint8_t> keyTable;
    if (!o.keyTable.empty()) {
        std::string error;
        if (!GbdReadKeyTable(Wide(o.keyTable), keyTable, error)) {
            err += "questtool: " + error + "\n";
            return kExitUnreadable;
        }
        load.keyTable = keyTable.data();
    }
    const std::string gbd = DataFile(o.client, "saldorine.gbd");
    if (const std::string why = toolfiles::WhyUnreadable(gbd); why != "cannot be read") {
        err += "questtool: " + gbd + ": " + why + "\n";
        return kExitUnreadable;
    }
    SfBDLoadError fault;
    const std::u16string gbdPath = Wide(gbd);
    if (!SfBaseCtrl::LoadFile(gbdPath.c_str(), load, &fault)) {
        err += "questtool: " + GbdLoadFailure(gbdPath, fault) + "\n";
        return kExitUnreadable;
    }
    // Created only after the gbd has loaded, so the store is destroyed and both text tables reset
    // only for a run that got this far.
    struct StoreRelease {
        ~StoreRelease() {
            SfBaseCtrl::DestroyCurrent();
            GetQuestInfo() = QuestInfo();
            GetStringTable() = StringTable();
        }
    } store;
    for (const char* table : {"StringTable", "QuestInfo"}) {
        const std::string path = DataFile(o.client, table);
        if (const std::string why = toolfiles::WhyUnreadable(path); why != "cannot be read") {
            err += "questtool: " + path + ": " + why + "\n";
            return kExitUnreadable;
        }
    }
    const std::string folder = DataFile(o.client, "");
    // Fresh tables replace any earlier ones before Load is called.
    GetStringTable() = StringTable();
    GetQuestInfo() = QuestInfo();
    if (!GetStringTable().Load(folder.c_str(), *language) || !GetQuestInfo().Load(folder.c_str())) {
        err += "questtool: " + folder + ": the text tables cannot be loaded\n";
        return kExitUnreadable;
    }
    GetStringTable().SetLanguage(*language);

    Effects effects;
    QuestZone zone(&effects);
    QuestWindows windows(&effects);
    QuestSound sound(&effects);
    auto player = std::make_unique<skilltool::ScenePlayer>(&effects);
    player->m_nLevel = int32_t(o.playerLevel);
    QuestBalloon myBalloon(&effects, "me");
    // Points the game's global zone, window manager and sound at this run's objects. It is
    // declared after those objects, so the globals are cleared and the zone proto reset before the
    // objects are destroyed.
    struct Neighbours {
        Neighbours(QelGameZone* zone, QelGuiWindowMgr* windows, QelGameSoundMgr* sound) {
            g_pGameZone = zone;
            g_spGuiWindowMgr = windows;
            g_pGameSound = sound;
        }
        ~Neighbours() {
            g_pGameZone = nullptr;
            g_spGuiWindowMgr = nullptr;
            g_pGameSound = nullptr;
            QelGameZone::s_nCurZoneProto = 0;
        }
    } neighbours(&zone, &windows, &sound);
    // The low 16 bits carry --zone: zone 5 gives 0x03010005.
    QelGameZone::s_nCurZoneProto = 0x03010000u | o.zone;
    // The script has a local player only with --me.
    QelMyCharacter* const mine = game.SetMyCharacter(o.form == "script" && !o.me ? nullptr : std::move(player));
    QelQuestManager& quests = *QelQuestManager::GetInstance();

    if (o.form == "script") {
        skilltool::SceneConnection connection(&effects);
        // Skipped with --no-connection; a failed loopback connection exits with code 2.
        if (!o.noConnection && !connection.Connect()) {
            err += "questtool: the loopback connection of the packet sender cannot be made\n";
            return kExitUnreadable;
        }
        // The event manager may be null; Runner then drops the talk verbs.
        ScriptScene scene{&effects, &zone, &quests, zone.GetQuestEventMgr(), nullptr, nullptr, &clock};
        if (o.me) {
            QelMyCharacter& me = *mine;
            me.m_strName = Wide(o.meName);
            me.m_nProto = o.meProto;
            me.m_nRealm = uint16_t(o.meRealm);
            me.m_nLevel = int32_t(o.meLevel);
            me.m_pTalkBalloon = &myBalloon;
            // The zone lists the player under KEY, and the linked balloon is the one Watch reports
            // as "me".
            zone.players[o.meKey] = &me;
            scene.me = &me;
            scene.myBalloon = &myBalloon;
            if (scene.events) scene.events->SetMyCharacter(&me);
        }
        RunQuestScript(script, scene, out);
        // myBalloon is declared after game and so is destroyed first; unlinking keeps the
        // character from pointing at it.
        if (o.me) mine->m_pTalkBalloon = nullptr;
        return kExitPrinted;
    }

    if (o.form == "tags") {
        MoString text;
        QelQuestManager::ConvertQuestTextTags(text, Wide(o.positional[2]), o.colour);
        out += Quoted(text) + "\n";
        return kExitPrinted;
    }
    if (o.form == "entry") {
        // Adds the entry and reads it back; exit code 1 when no entry results.
        quests.AddQuestEntry(key, uint16_t(state), o.count, o.value);
        const QelQuestEntry* entry = quests.FindQuest(key);
        if (!entry) return kExitNothing;
        out += "plain " + Quoted(entry->m_strTitle) + "\n";
        out += "display " + Quoted(entry->m_strDisplayTitle) + "\n";
        out += "description " + Quoted(entry->m_strDescription) + "\n";
        out += "start " + Quoted(entry->m_strStartTarget) + "\n";
        out += "completion " + Quoted(entry->m_strCompletionTarget) + "\n";
        out += "condition " + Quoted(entry->m_strCondition) + "\n";
        out += "reward1 " + Quoted(entry->m_strReward[0]) + "\n";
        out += "reward2 " + Quoted(entry->m_strReward[1]) + "\n";
        out += "flags kind=" + std::to_string(entry->m_bKind) + " prayer=" + std::to_string(entry->m_bPrayer) +
               " timelimit=" + std::to_string(entry->m_bTimeLimit) + " new=" + std::to_string(entry->m_bNew) + "\n";
        out += "serial " + std::to_string(entry->m_nSerial) + "\n";
        return kExitPrinted;
    }
    if (o.form == "navi") {
        quests.AddQuestEntry(key, uint16_t(state), 0, 0);
        // The buffers hold capacity slots; count goes in as the capacity and comes back as the
        // number of targets filled.
        std::vector<MoString> names(o.capacity);
        std::vector<uint32_t> protos(o.capacity);
        uint32_t count = o.capacity;
        bool area = false;
        uint32_t zoneKey = 0;
        // A quest without a target gives exit code 1.
        if (!quests.GetQuestNaviTarget(key, count, names.data(), protos.data(), area, zoneKey, o.slot))
            return kExitNothing;
        for (uint32_t i = 0; i < count; ++i) out += "target " + Hex32(protos[i]) + " " + Quoted(names[i]) + "\n";
        if (area) out += "area zone=" + std::to_string(zoneKey) + "\n";
        return kExitPrinted;
    }
    // talk
    QelMyCharacter& me = *mine;
    // The --me fields fill the scene player, and the event manager, when there is one, is given
    // that player.
    if (o.me) {
        me.m_strName = Wide(o.meName);
        me.m_nProto = o.meProto;
        me.m_nRealm = uint16_t(o.meRealm);
        me.m_nLevel = int32_t(o.meLevel);
        if (QelQuestEventMgr* events = zone.GetQuestEventMgr()) events->SetMyCharacter(&me);
    }
    MoString text;
    QelQuestEventMgr::GetTalkText(textId, text);
    // The window form is tidied and then has its markup converted; the balloon form keeps the
    // untidied text with its markup stripped.
    MoString window = text;
    QelQuestEventMgr::TidyTalkText(window);
    ConvertTalkMarkup(window, false);
    MoString balloon = text;
    ConvertTalkMarkup(balloon, true);
    out += "text " + Quoted(text) + "\n";
    out += "window " + Quoted(window) + "\n";
    out += "balloon " + Quoted(balloon) + "\n";
    return kExitPrinted;
}

}  // namespace

int RunQuestTool(const std::vector<std::string>& args, const std::string& input, std::string& out, std::string& err) {
    // --help and -h are honoured only as the sole argument.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kQuestToolUsage;
        return kExitPrinted;
    }
    Options options;
    if (!Parse(args, options)) {
        err += kQuestToolUsage;
        return kExitUsage;
    }
    return Run(options, input, out, err);
}

}  // namespace questtool
