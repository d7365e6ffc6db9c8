/*
 * Turns the skilltool command line into an Options value, then runs one form against a client
 * folder. Run loads the base data and the game data store, builds the scene and publishes it as
 * the game's zone, window manager and item manager. It replays each --do event through the skill
 * data manager, then prints the tooltip, status lines, records and sums, or the effects of one
 * skill use. Clean-up objects are declared in the order the teardown needs, because C++ destroys
 * locals in reverse: the globals are cleared first, then the game data store is destroyed, and the
 * log is released last.
 */
#include "skilltool/SkillTool.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include "cbdtool/CbdWriter.h"
#include "common/gamedata/SfBaseCtrl.h"
#include "common/log/QelLog.h"
#include "game/basedata/QelGameExcelData.h"
#include "game/options/QelClientProperty.h"
#include "game/options/QelGameOption.h"
#include "game/shell/QelGame.h"
#include "game/skill/QelSkill.h"
#include "game/skill/QelSkillDataManager.h"
#include "gbdtool/GbdDump.h"
#include "platform/text/Unicode.h"
#include "platform/time/Clock.h"
#include "skilltool/SkillScene.h"
#include "toolsupport/ToolArgs.h"
#include "toolsupport/ToolFiles.h"

namespace skilltool {

const char* const kSkillToolUsage =
    "usage: skilltool tooltip CLIENT LANGUAGE PROTO LEVEL [OPTIONS]\n"
    "       skilltool status CLIENT LANGUAGE PROTO [OPTIONS]\n"
    "       skilltool data CLIENT LANGUAGE [OPTIONS]\n"
    "       skilltool use CLIENT LANGUAGE PROTO [OPTIONS]\n"
    "       skilltool --help\n"
    "Loads CLIENT\\Data\\saldorine.gbd and the base data of CLIENT\\Data\\cbd.mvd in LANGUAGE (KOR ENG ...\n"
    "or 0 to 9) and prints:\n"
    "  tooltip  the skill tooltip of PROTO at level index LEVEL (0xFFFF: none given)\n"
    "  status   the status lines of the status PROTO\n"
    "  data     per --do event its chat lines, then every skill record, its passive data, the\n"
    "           guild warp skill and each --sum\n"
    "  use      what using the skill PROTO (at the level of its record) does, one effect a line\n"
    "Numbers are decimal or 0x-hexadecimal.\n"
    "Options of every form:\n"
    "  --player PROTO:LEVEL:MP[:HP]  a local player with its own proto, level, MP and hit points\n"
    "  --stats CON,POW,DEX,INT,WIS   its current stats\n"
    "  --weapon KIND                 its right-hand weapon (proto 1) of that kind\n"
    "  --shield                      its left-hand item carries the shield flag\n"
    "  --do EVENT                    a skill-data call, in order: add:KEY:PROTO:LEVEL:BONUS:SET,\n"
    "                                learn:KEY:PROTO:LEVEL:BONUS, relevel:PROTO:LEVEL:BONUS,\n"
    "                                bonus:PROTO:BONUS, delete:PROTO, clear:SET, seen:SET\n"
    "                                (add and learn need --player)\n"
    "  --cool-rate N                 the zone's skill cool-time reduction rate\n"
    "  --key-table PATH              the game data's 4096-byte key table\n"
    "  --log FILE                    the engine log (UTF-16)\n"
    "tooltip: --header, --skip-weapon, --not-combo-ready, --silenced\n"
    "data:    --sum skill|status:PROTO:TYPE:BASE\n"
    "use:     --me X,Y,Z,SIZE[,CLASS], --target KEY,X,Y,Z,SIZE[,CLASS], --moving keyboard|point|approach,\n"
    "         --dead, --aura, --autorun, --marker, --walk-fails, --no-connection\n"
    "exit codes: 0 printed, 1 nothing to print, 2 a file that cannot be read or loaded, 3 bad command\n"
    "line\n";

namespace {

// One --sum request: which accumulator to call (status or skill passive), the proto and value type
// to sum, and the signed base value the total starts from.
struct Sum {
    bool status = false;
    uint32_t proto = 0, type = 0;
    int32_t base = 0;
};

// A --me or --target body. `set` is true only after ParseBody accepted every field, and only a set
// target is registered in the zone.
struct Body {
    bool set = false;
    float x = 0, y = 0, z = 0;
    uint32_t size = 0, charClass = 0, key = 0;
};

// Every parsed field. Anything not given on the command line stays zero, false or empty: a player
// with 3 --player fields has hp 0, and an empty `moving` means standing.
struct Options {
    std::string form, client, language;
    uint32_t proto = 0, level = 0;
    std::string keyTable, log;
    bool player = false;
    uint32_t playerProto = 0, playerLevel = 0, mp = 0, hp = 0;
    int32_t stats[5] = {};
    bool weapon = false, shield = false;
    uint32_t weaponKind = 0;
    std::vector<std::string> events;
    std::vector<Sum> sums;
    uint32_t coolRate = 0;
    bool notCombo = false, silenced = false, header = false, skipWeapon = false;
    Body me, target;
    std::string moving;
    bool dead = false, aura = false, autorun = false, marker = false, walkFails = false, noConnection = false;
};

std::optional<uint64_t> Number(const std::string& text, uint64_t max) { return toolargs::ParseNumber(text, max); }

// Accepts -2147483648 to 2147483647. The negative side parses the digits after '-' with a limit
// one higher, so "-2147483648" passes but "2147483648" does not. Example: "-5" parses "5" and
// yields -5.
std::optional<int64_t> Signed(const std::string& text) {
    if (!text.empty() && text[0] == '-') {
        const std::optional<uint64_t> v = Number(text.substr(1), 0x80000000u);
        if (!v) return std::nullopt;
        return -int64_t(*v);
    }
    const std::optional<uint64_t> v = Number(text, 0x7FFFFFFF);
    if (!v) return std::nullopt;
    return int64_t(*v);
}

// The whole text must be consumed by strtof, so "1.5x" and the empty string are rejected, while
// "1.5" gives 1.5.
std::optional<float> Real(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return v;
}

std::vector<std::string> Split(const std::string& text, char separator) { return toolargs::SplitFields(text, separator); }

bool U32(const std::string& text, uint32_t* out) {
    const std::optional<uint64_t> v = Number(text, 0xFFFFFFFF);
    if (v) *out = uint32_t(*v);
    return v.has_value();
}

// Limits the value to 0xFF but stores it in a 32-bit output, so the same `v` can serve both kinds
// of check in ValidEvent.
bool U8(const std::string& text, uint32_t* out) {
    const std::optional<uint64_t> v = Number(text, 0xFF);
    if (v) *out = uint32_t(*v);
    return v.has_value();
}

// A --do event: its parts, numbers checked.
bool ValidEvent(const std::string& event) {
    // Each event name fixes the field count and the width of each field. For example,
    // add:KEY:PROTO:LEVEL:BONUS:SET has 6 parts: parts 1–2 are 32-bit, 3–4 fit in 8 bits and 5 is
    // 32-bit. The parsed values are thrown away; RunEvent parses them again.
    const std::vector<std::string> p = Split(event, ':');
    if (p.empty()) return false;
    uint32_t v = 0;
    auto all32 = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (!U32(p[i], &v)) return false;
        return true;
    };
    auto all8 = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (!U8(p[i], &v)) return false;
        return true;
    };
    if (p[0] == "add") return p.size() == 6 && all32(1, 3) && all8(3, 5) && all32(5, 6);
    if (p[0] == "learn") return p.size() == 5 && all32(1, 3) && all8(3, 5);
    if (p[0] == "relevel") return p.size() == 4 && all32(1, 2) && all8(2, 4);
    if (p[0] == "bonus") return p.size() == 3 && all32(1, 2) && all8(2, 3);
    if (p[0] == "delete" || p[0] == "clear" || p[0] == "seen") return p.size() == 2 && all32(1, 2);
    return false;
}

// Needs 4 or 5 fields after an optional leading key. Example: "7,1,2,3,40" with a key gives key 7,
// position (1,2,3) and size 40, and charClass keeps its earlier value.
bool ParseBody(const std::string& text, bool withKey, Body* body) {
    const std::vector<std::string> p = Split(text, ',');
    const size_t first = withKey ? 1 : 0;
    if (p.size() != first + 4 && p.size() != first + 5) return false;
    if (withKey && !U32(p[0], &body->key)) return false;
    const std::optional<float> x = Real(p[first]), y = Real(p[first + 1]), z = Real(p[first + 2]);
    if (!x || !y || !z || !U32(p[first + 3], &body->size)) return false;
    if (p.size() == first + 5 && !U32(p[first + 4], &body->charClass)) return false;
    body->x = *x;
    body->y = *y;
    body->z = *z;
    body->set = true;
    return true;
}

// Fills `o` from the command line; false on a bad one.
bool Parse(const std::vector<std::string>& args, Options& o) {
    // The form decides how many positional arguments follow it: tooltip 4, status and use 3, data
    // 2. Options may only come after them.
    if (args.empty()) return false;
    o.form = args[0];
    size_t positional = 0;
    if (o.form == "tooltip")
        positional = 4;
    else if (o.form == "status" || o.form == "use")
        positional = 3;
    else if (o.form == "data")
        positional = 2;
    else
        return false;
    if (args.size() < 1 + positional) return false;
    o.client = args[1];
    o.language = args[2];
    // PROTO exists in three forms only; the data form has no PROTO. LEVEL is limited to 0xFFFF
    // because it is later narrowed to 16 bits for the tooltip.
    if (positional >= 3 && !U32(args[3], &o.proto)) return false;
    if (positional == 4) {
        const std::optional<uint64_t> level = Number(args[4], 0xFFFF);
        if (!level) return false;
        o.level = uint32_t(*level);
    }
    const bool tooltip = o.form == "tooltip", data = o.form == "data", use = o.form == "use";
    // An option that takes a value matches only when a next argument exists, and then skips it
    // with ++i. A trailing "--do" with no value falls through to the final else and fails the
    // parse. Form-specific options are accepted only in their own form. Repeated options overwrite
    // their earlier value, except --do and --sum, which accumulate in order.
    for (size_t i = 1 + positional; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        if (a == "--player" && hasValue) {
            const std::vector<std::string> p = Split(value, ':');
            if ((p.size() != 3 && p.size() != 4) || !U32(p[0], &o.playerProto) || !U32(p[1], &o.playerLevel) ||
                !U32(p[2], &o.mp) || (p.size() == 4 && !U32(p[3], &o.hp)))
                return false;
            o.player = true;
            // Skips over the option's value.
            ++i;
        } else if (a == "--stats" && hasValue) {
            const std::vector<std::string> p = Split(value, ',');
            if (p.size() != 5) return false;
            for (size_t k = 0; k < 5; ++k) {
                const std::optional<int64_t> v = Signed(p[k]);
                if (!v) return false;
                o.stats[k] = int32_t(*v);
            }
            ++i;
        } else if (a == "--weapon" && hasValue) {
            if (!U32(value, &o.weaponKind)) return false;
            o.weapon = true;
            ++i;
        } else if (a == "--shield") {
            o.shield = true;
        } else if (a == "--do" && hasValue) {
            if (!ValidEvent(value)) return false;
            o.events.push_back(value);
            ++i;
        } else if (a == "--cool-rate" && hasValue) {
            if (!U32(value, &o.coolRate)) return false;
            ++i;
        } else if (a == "--key-table" && hasValue) {
            o.keyTable = value;
            ++i;
        } else if (a == "--log" && hasValue) {
            o.log = value;
            ++i;
        } else if (tooltip && a == "--header") {
            o.header = true;
        } else if (tooltip && a == "--skip-weapon") {
            o.skipWeapon = true;
        } else if (tooltip && a == "--not-combo-ready") {
            o.notCombo = true;
        } else if (tooltip && a == "--silenced") {
            o.silenced = true;
        } else if (data && a == "--sum" && hasValue) {
            const std::vector<std::string> p = Split(value, ':');
            Sum sum;
            if (p.size() != 4 || (p[0] != "skill" && p[0] != "status") || !U32(p[1], &sum.proto) ||
                !U32(p[2], &sum.type))
                return false;
            const std::optional<int64_t> base = Signed(p[3]);
            if (!base) return false;
            sum.status = p[0] == "status";
            sum.base = int32_t(*base);
            o.sums.push_back(sum);
            ++i;
        } else if (use && a == "--me" && hasValue) {
            if (!ParseBody(value, false, &o.me)) return false;
            ++i;
        } else if (use && a == "--target" && hasValue) {
            if (!ParseBody(value, true, &o.target)) return false;
            ++i;
        } else if (use && a == "--moving" && hasValue) {
            if (value != "keyboard" && value != "point" && value != "approach") return false;
            o.moving = value;
            ++i;
        } else if (use && a == "--dead") {
            o.dead = true;
        } else if (use && a == "--aura") {
            o.aura = true;
        } else if (use && a == "--autorun") {
            o.autorun = true;
        } else if (use && a == "--marker") {
            o.marker = true;
        } else if (use && a == "--walk-fails") {
            o.walkFails = true;
        } else if (use && a == "--no-connection") {
            o.noConnection = true;
        } else {
            return false;
        }
    }
    // A record is only filed for a local player.
    for (const std::string& event : o.events)
        if (!o.player && (event.rfind("add:", 0) == 0 || event.rfind("learn:", 0) == 0)) return false;
    return true;
}

// The fields were already checked by ValidEvent, so the ignored U32 result cannot be false here.
// `n` holds the fields after the event name: n[0] is the first number.
void RunEvent(const std::string& event) {
    QelSkillDataManager& skills = *QelSkillDataManager::GetInstance();
    const std::vector<std::string> p = Split(event, ':');
    std::vector<uint32_t> n;
    for (size_t i = 1; i < p.size(); ++i) {
        uint32_t v = 0;
        U32(p[i], &v);
        n.push_back(v);
    }
    if (p[0] == "add") skills.OnAddSkill(n[0], n[1], uint8_t(n[2]), uint8_t(n[3]), n[4]);
    if (p[0] == "learn") skills.OnLearnSkill(n[0], n[1], uint8_t(n[2]), uint8_t(n[3]));
    // relevel uses the three-argument OnLearnSkill, with no key.
    if (p[0] == "relevel") skills.OnLearnSkill(n[0], uint8_t(n[1]), uint8_t(n[2]));
    if (p[0] == "bonus") skills.SetBonusLevel(n[0], uint8_t(n[1]));
    if (p[0] == "delete") skills.OnDeleteSkill(n[0]);
    if (p[0] == "clear") skills.Clear(n[0]);
    if (p[0] == "seen") skills.ClearNewSkillFlags(n[0]);
}

std::string U8Text(const MoString& text) { return plat::Utf16ToUtf8Lossy(text); }

// Walks every set in order and, per set, the active, passive, halidom and spare lists. Each record
// gives one line, and a record that is a QelPassiveSkillData also gives its kind, targets and
// elements.
void PrintRecords(std::string& out) {
    QelSkillDataManager& skills = *QelSkillDataManager::GetInstance();
    for (uint32_t set = 0; set < QelSkillDataManager::kSetCount; ++set) {
        const std::pair<const char*, const QelSkillDataManager::List*> lists[] = {{"active", &skills.ActiveList(set)},
                                                                                  {"passive", &skills.PassiveList(set)},
                                                                                  {"halidom", &skills.HalidomList(set)},
                                                                                  {"spare", &skills.SpareList(set)}};
        for (const auto& [name, list] : lists) {
            for (const auto& r : *list) {
                out += "record " + std::to_string(set) + " " + name + " " + Hex32(r->proto) + " key=" + Hex32(r->key) +
                       " level=" + std::to_string(r->level) + " bonus=" + std::to_string(r->bonusLevel) +
                       " max=" + std::to_string(r->maxLevel) + " effective=" + std::to_string(r->effectiveLevel) +
                       " active=" + std::to_string(r->isActive) + " halidom=" + std::to_string(r->isHalidom) +
                       " new=" + std::to_string(r->isNew) + " slot=" + std::to_string(r->slotFlag) +
                       " aura=" + std::to_string(r->auraActive) + " name=" + Quoted(r->name) + "\n";
                const auto* passive = dynamic_cast<const QelPassiveSkillData*>(r.get());
                if (!passive) continue;
                static const char* kKinds[] = {"PASSIVE_SKILL", "PASSIVE_STATUS", "PASSIVE_PC"};
                // A passive kind past the three known names prints as "?" instead of indexing out
                // of the table.
                out += std::string("passive kind=") + (passive->passiveKind < 3 ? kKinds[passive->passiveKind] : "?") +
                       "\n";
                for (const uint32_t target : passive->targets) out += "target " + Hex32(target) + "\n";
                for (const auto& e : passive->elements)
                    out += "element type=" + std::to_string(e.type) + " value=" + std::to_string(e.value) +
                           " rate=" + std::to_string(e.isRate) + " enabled=" + std::to_string(e.enabled) +
                           " shown=" + std::to_string(e.shownValue) + "\n";
            }
        }
    }
    // Printed only when non-zero.
    if (skills.guildWarpSkill) out += "guildwarp " + Hex32(skills.guildWarpSkill) + "\n";
}

// The native path of a file in the client folder's data folder.
std::string DataFile(const std::string& client, const std::string& name) {
    // Adds a '/' unless the client path already ends with one; an empty client gives "Data/NAME".
    std::string path = client;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "Data/" + name;
}

int Run(const Options& o, std::string& out, std::string& err) {
    // The language is checked before anything is loaded. An unknown one is a usage error (exit 3),
    // and the usage text is printed after the message.
    const std::optional<int32_t> language = cbdw::LanguageIndex(o.language);
    if (!language) {
        err += "skilltool: unknown language \"" + o.language + "\"\n" + kSkillToolUsage;
        return kExitUsage;
    }
    plat::TestClock clock{100000};
    std::optional<QelLogHolder> log;
    if (!o.log.empty()) {
        // Splits the log path at its last '/'. For example, "out/x.log" gives folder "out/" and
        // name "x.log", and a bare "x.log" is written in ".".
        const size_t slash = o.log.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : o.log.substr(0, slash);
        const std::string name = slash == std::string::npos ? o.log : o.log.substr(slash + 1);
        log.emplace();
        log->Create(plat::Utf8ToUtf16(name).value_or(u"skilltool.log"), plat::Utf8ToUtf16(folder + "/").value_or(u""),
                    false, false);
        PublishMainLogHolder(&*log);
    }
    // Declared right after `log`, so it runs after every later local, including the game and the
    // scene, has been destroyed. The holder is unpublished before it is deleted.
    struct LogRelease {
        std::optional<QelLogHolder>& log;
        ~LogRelease() {
            if (!log) return;
            PublishMainLogHolder(nullptr);
            log->Delete();
        }
    } release{log};

    // The engine's base folder uses backslashes and a trailing one. For example, "C:/game" becomes
    // "C:\game\".
    std::string base = o.client;
    for (char& c : base)
        if (c == '/') c = '\\';
    QelClientProperty properties;
    properties.baseFolder = plat::Utf8ToUtf16(base).value_or(u"") + u"\\";
    properties.textLanguage = *language;
    QelGameOption options;
    options.language = uint32_t(*language);

    QelGame game;
    game.CreateExcelData();
    QelGameExcelData& baseData = *game.GetExcelData();
    baseData.InitCBD();
    // Base data with neither game messages nor zones counts as not loaded.
    if (baseData.GameMessages().empty() && baseData.Zones().empty()) {
        err += "skilltool: " + cbdw::WhyNoBaseData(properties.GetDataPath()) + "\n";
        return kExitUnreadable;
    }

    SfBDLoadOptions load;
    // Declared outside the if so that its buffer, which load.keyTable points into, is still alive
    // during LoadFile.
    std::vector<uint8_t> keyTable;
    if (!o.keyTable.empty()) {
        std::string error;
        if (!GbdReadKeyTable(plat::Utf8ToUtf16(o.keyTable).value_or(u""), keyTable, error)) {
            err += "skilltool: " + error + "\n";
            return kExitUnreadable;
        }
        load.keyTable = keyTable.data();
    }
    const std::string gbd = DataFile(o.client, "saldorine.gbd");
    if (const std::string why = toolfiles::WhyUnreadable(gbd); why != "cannot be read") {
        err += "skilltool: " + gbd + ": " + why + "\n";
        return kExitUnreadable;
    }
    SfBDLoadError fault;
    const std::u16string gbdPath = plat::Utf8ToUtf16(gbd).value_or(u"");
    if (!SfBaseCtrl::LoadFile(gbdPath.c_str(), load, &fault)) {
        err += "skilltool: " + GbdLoadFailure(gbdPath, fault) + "\n";
        return kExitUnreadable;
    }
    // Destroys the loaded store on every return past this point.
    struct StoreRelease {
        ~StoreRelease() { SfBaseCtrl::DestroyCurrent(); }
    } store;

    Effects effects;
    SceneZone zone(&effects);
    zone.m_SkillCoolReduceRate = o.coolRate;
    SceneWindows windows(&effects);
    QelItemManager items;
    // The item manager gets an entry for PROTO only when one of these tooltip flags is given. Both
    // fields start at the enabled value 1 and drop to 0 only for the flag given.
    if (o.notCombo || o.silenced) {
        items.InsertItem(QelItemFactory::Create(o.proto, 1), o.proto);
        // The enable flag carries the combo condition, condition 2 the silence.
        if (QelItemTypeIcon* group = items.FindTypeGroup(o.proto)) {
            group->m_bEnabled = o.notCombo ? 0 : 1;
            group->m_abCondition[2] = o.silenced ? 0 : 1;
        }
    }
    // The game owns the local player once it is given one.
    auto player = std::make_unique<ScenePlayer>(&effects);
    ScenePlayer& me = *player;
    me.SetDead(o.dead);
    me.aura = o.aura;
    // Maps the --moving word to a movement layer state; no --moving gives standing.
    me.SetMoving(o.moving == "keyboard" ? Moving::kKeyboard
                 : o.moving == "point"  ? Moving::kPoint
                 : o.moving == "approach" ? Moving::kApproach
                                          : Moving::kStanding);
    me.m_nBaseClass = uint16_t(o.me.charClass);
    // Both the model node and m_Position get the same point.
    me.SetNodePosition({o.me.x, o.me.y, o.me.z});
    me.m_Position = {o.me.x, o.me.y, o.me.z};
    me.m_nProto = o.playerProto;
    me.m_nLevel = int32_t(o.playerLevel);
    me.m_nMP = o.mp;
    me.m_nHP = o.hp;
    me.m_nSize = o.me.size;
    // The --stats values are copied by index, in the order CON, POW, DEX, INT, WIS.
    for (size_t k = 0; k < QelMyCharacter::kStatCount; ++k) me.m_CurStat[k] = o.stats[k];
    if (o.weapon) {
        // The weapon proto is always 1, as the usage text says; only the kind comes from the
        // command line.
        me.weaponProto = 1;
        me.weaponKind = o.weaponKind;
    }
    me.shield = o.shield;
    SceneCharacter target(&effects);
    target.m_nBaseClass = uint16_t(o.target.charClass);
    target.SetNodePosition({o.target.x, o.target.y, o.target.z});
    target.m_Position = {o.target.x, o.target.y, o.target.z};
    target.m_nSize = o.target.size;
    // Without --target, the target exists but no zone lookup finds it and the zone's target key is
    // left alone.
    if (o.target.set) {
        zone.npcs[o.target.key] = &target;
        zone.m_nTargetKey = int32_t(o.target.key);
    }
    SceneConnection connection(&effects);
    // Only the use form connects, and --no-connection skips it. Other forms leave the sender
    // without a client object.
    if (o.form == "use" && !o.noConnection && !connection.Connect()) {
        err += "skilltool: no loopback connection\n";
        return kExitUnreadable;
    }

    // Declared after the zone, windows, items and connection, so its destructor clears the globals
    // before any of them is destroyed.
    struct Neighbours {
        Neighbours(QelGameZone* zone, QelGuiWindowMgr* windows, QelItemManager* items) {
            g_pGameZone = zone;
            g_spGuiWindowMgr = windows;
            g_pItemMgr = items;
        }
        ~Neighbours() {
            g_pGameZone = nullptr;
            g_spGuiWindowMgr = nullptr;
            g_pItemMgr = nullptr;
        }
    } neighbours(&zone, &windows, &items);
    // The local player is handed to the game only with --player, which is why Parse refuses add
    // and learn events without it.
    if (o.player) game.SetMyCharacter(std::move(player));

    // `effects` is cleared before each event, so the lines printed under a "do" line are that
    // event's own. Forms other than data still run the events but print nothing for them.
    for (const std::string& event : o.events) {
        effects.clear();
        RunEvent(event);
        if (o.form != "data") continue;
        out += "do " + event + "\n";
        for (const std::string& line : effects) out += line + "\n";
    }
    // Keeps event output out of the use form's effect lines.
    effects.clear();

    if (o.form == "tooltip" || o.form == "status") {
        MoString text;
        if (o.form == "tooltip") {
            // --skip-weapon is passed as 1, and the level was limited to 16 bits by Parse.
            QelSkill::GetSkillTooltip(o.proto, uint16_t(o.level), text, o.skipWeapon ? 1 : 0, o.header);
        } else {
            QelSkill::AppendStatusTooltip(SfBaseCtrl::FindRowByProto(o.proto), text);
        }
        // An empty tooltip or status text means exit 1 with nothing printed.
        if (text.empty()) return kExitNothing;
        out += U8Text(text) + "\n";
        return kExitPrinted;
    }
    if (o.form == "data") {
        PrintRecords(out);
        QelSkillDataManager& skills = *QelSkillDataManager::GetInstance();
        for (const Sum& s : o.sums) {
            // Each sum starts from zero and is filled by the accumulator from the base value.
            int32_t total = 0;
            if (s.status)
                skills.AccumulateStatusPassiveValue(s.proto, s.type, s.base, total);
            else
                skills.AccumulatePassiveValue(s.proto, s.type, s.base, total);
            out += std::string("sum ") + (s.status ? "status " : "skill ") + Hex32(s.proto) + " " +
                   std::to_string(s.type) + " " + std::to_string(s.base) + " " + std::to_string(total) + "\n";
        }
        return kExitPrinted;
    }
    // use
    if (!SfBaseCtrl::FindRowByProto(o.proto)) return kExitNothing;
    QelSkill skill;
    skill.SetProto(o.proto);
    // The level comes from the record at index 0 for PROTO, or 0 when there is none.
    const QelSkillData* record = QelSkillDataManager::GetInstance()->GetSkillData(o.proto, 0);
    skill.SetLevel(record ? record->level : 0);
    zone.m_bAutoRun = o.autorun ? 1 : 0;
    zone.marker = o.marker;
    zone.walkFails = o.walkFails;
    skill.OnUse();
    // Reported only when --autorun was set and skill use switched the zone's autorun off.
    if (o.autorun && !zone.m_bAutoRun) out += "autorun off\n";
    // Printed only when the skill use set a request time.
    if (zone.m_LastSkillRequestTime) out += "lastrequest " + std::to_string(zone.m_LastSkillRequestTime) + "\n";
    for (const std::string& line : effects) out += line + "\n";
    if (zone.m_bGroundMode)
        out += "ground proto=" + Hex32(zone.m_PendingGroundSkill) + " radius=" + Float(zone.m_fGroundTargetRadius) +
               " flag31=" + std::to_string(zone.m_GroundFlag31) + " flag21=" + std::to_string(zone.m_GroundFlag21) +
               "\n";
    if (zone.markerPlaced) out += "marker\n";
    return kExitPrinted;
}

}  // namespace

// Help is recognised only as the sole argument; inside a longer command line, --help fails the
// parse.
int RunSkillTool(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kSkillToolUsage;
        return kExitPrinted;
    }
    Options options;
    if (!Parse(args, options)) {
        err += kSkillToolUsage;
        return kExitUsage;
    }
    return Run(options, out, err);
}

}  // namespace skilltool
