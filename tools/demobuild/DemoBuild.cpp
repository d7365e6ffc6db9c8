/*
 * Builds the demo client folder and the tables that describe its screens. WriteDemoClient writes,
 * in order, Data\Prop.ini, the player look file and one archive per name in DemoArchiveNames. Each
 * archive is made of entries that the fixture libraries build in memory, packed by
 * mvd::BuildArchive. It then writes the sound script, the zones and the tree set, the world-text
 * fonts and overlay, the two text tables and finally the game data file; the first failure stops
 * it with a message in error. The language and lobby button tables feed both the movie preludes
 * compiled by BuildDemoMovie and the --buttons listing of RunDemoBuild, so the printed coordinates
 * are the ones the movies use.
 */
#include "demobuild/DemoBuild.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <cmath>
#include <iterator>
#include <random>

#include "common/gamedata/SfBDClass.h"
#include "engine/gui/QelUIFontMgr.h"
#include "imagefixtures/ImageFixtures.h"
#include "platform/text/FaceAlias.h"
#include "common/gamedata/SfBDFormat.h"
#include "common/gamedata/records/SfBDItemFields.h"
#include "demobuild/ZoneRows.h"
#include "gbdtool/GbdWriter.h"
#include "modeltool/MeshWriter.h"
#include "modeltool/ModelWriter.h"
#include "chartool/CharWriter.h"
#include "movietool/MovieFixtures.h"
#include "mvdtool/MvdWriter.h"
#include "psbtool/PsbDemo.h"
#include "cfxtool/CfxDemo.h"
#include "sndtool/SoundFixtures.h"
#include "platform/text/CodePage.h"
#include "platform/text/Unicode.h"
#include "itemtool/ItemFixtures.h"
#include "questtool/QuestFixtures.h"
#include "skilltool/SkillFixtures.h"
#include "swf/SwfcDriver.h"
#include "toolsupport/ToolFiles.h"
#include "vegtool/DemoTrees.h"
#include "vegtool/ShaderMake.h"

namespace demobuild {
namespace {

namespace fs = std::filesystem;

// The exit codes match RunDemoBuild: 0 after writing or listing, 1 when WriteDemoClient fails, 2
// for a bad command line.
constexpr const char* kUsage = "usage: demobuild [--login-server HOST:PORT] FOLDER\n"
                               "       demobuild --buttons\n"
                               "Writes a client folder the client starts in: Data\\Prop.ini, the data\n"
                               "archives (FlashUI.mvd with the intro's and the lobby's movies), saldorine.gbd,\n"
                               "the text tables StringTable and QuestInfo and the demo zones zone001 and zone101.\n"
                               "--login-server writes HOST and PORT into Prop.ini as IP and PORT of section\n"
                               "NETWORK (the client reads them in developer mode).\n"
                               "--buttons lists where the language screen puts its buttons and the lobby's\n"
                               "screens their widgets, one a line: LANGUAGE NAME LABEL X Y WIDTH HEIGHT for the\n"
                               "language screen, MOVIE NAME LABEL X Y WIDTH HEIGHT for the lobby (client pixels\n"
                               "of a 1024 x 768 window; spaces in LABEL as _).\n"
                               "exit codes: 0 written, 1 a file not written, 2 bad command line\n";

// Fills only slots 2 and 9 of the ten texts, the indexes of the two English buttons in
// DemoLanguageButtons; the other slots stay empty.
cbdw::Texts10 English(const std::u16string& text) {
    cbdw::Texts10 texts;
    texts[2] = text;
    texts[9] = text;
    return texts;
}

// Truncates any existing file. The stream is checked after close, so an error while flushing also
// counts as a failure.
bool WriteBytes(const fs::path& path, const void* bytes, size_t size, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(bytes), std::streamsize(size));
    out.close();
    if (!out) {
        // A stream failure may leave errno unset, and EIO then supplies the message.
        error = "cannot write " + path.string() + ": " + std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

std::string Utf8(const std::u16string& text) { return plat::Utf16ToUtf8Lossy(text); }

// The zone's tree set: the demo trees and their textures, and the grass texture, at the
// archive's root, where the tree renderer's folder + name finds them.
bool WriteTreeArchive(const fs::path& path, std::string& error) {
    std::vector<mvd::PackEntry> entries;
    for (vegtool::DemoFile& f : vegtool::DemoForestFiles()) {
        mvd::PackEntry entry;
        // Each char of the name becomes one char16_t, which keeps ASCII names as they are; the
        // bytes are moved out of the fixture's list.
        entry.path = std::u16string(f.name.begin(), f.name.end());
        entry.bytes = std::move(f.bytes);
        entries.push_back(std::move(entry));
    }
    std::vector<uint8_t> image;
    // A build failure is reported with the archive's file name in front.
    if (!mvd::BuildArchive(entries, image, error)) {
        error = path.filename().string() + ": " + error;
        return false;
    }
    return WriteBytes(path, image.data(), image.size(), error);
}

// Starts from the packed row of key and lays the CP949 bytes of text over it from offset, never
// writing the row's last byte. For a 40-byte row and offset 2, at most 37 bytes go into positions
// 2 to 38. Text that CP949 cannot hold converts to nothing and leaves the row as packed.
std::vector<uint8_t> Cp949Row(const SfBDClass& cls, uint16_t key, uint32_t offset, const std::u16string& text) {
    std::vector<uint8_t> row = GbdPackedRow(cls, key);
    const std::string narrow = plat::WideToMultiByte(plat::kCp949, text).value_or(std::string());
    for (size_t i = 0; i < narrow.size() && offset + i + 1 < row.size(); ++i) row[offset + i] = uint8_t(narrow[i]);
    return row;
}

// Gathers the skill, quest and item fixtures into one set and gives the sword its enchant model
// name. It then makes the type-table sections, then adds the links, the zone rows and the NPCs
// (the demo's own, then options.extraNpcs).
GbdFile DemoGameData(const DemoOptions& options) {
    GbdFile file;
    file.textLine = "Lorvane demo game data\n";
    // The demo's skills and quests.
    skillfix::GameData skills = skillfix::DemoSkillData();
    skills.Merge(questfix::DemoQuestData());
    // One item of every branch of the item factory, a motion and an item set.
    skills.Merge(itemfix::DemoItemData());
    // The sword's enchant model: a weapon part loads its ".mbf" skeleton and ".xml" records.
    std::vector<uint8_t>& sword = skills.Row(uint16_t(itemfix::demo::kSword >> 16), uint16_t(itemfix::demo::kSword));
    const std::string enchant = "sword_enchant.mmf";
    // The sword's row is found by its proto split into the high 16 bits (the table) and the low 16
    // bits (the key). The name is copied only when the row holds the whole enchant-model field.
    // Only the name's bytes are written, so the rest of the field keeps what the row held.
    if (sword.size() >= sfitem::kEnchantModel + sfitem::kEnchantModelSize)
        std::copy(enchant.begin(), enchant.end(), sword.begin() + sfitem::kEnchantModel);
    const std::span<const SfBDTypeEntry> types = SfBDTypeTable();
    // Every table of the type table gets a section, in table order, even an empty one. It holds
    // the fixture rows of its table id except the demo player's row. A row's full proto is the
    // table id in the high half and the key in the low half, so table 0x0501 with key 1 is
    // 0x05010001.
    for (const SfBDTypeEntry& e : types) {
        GbdSection section;
        section.tableId = uint16_t(e.tableId);
        // These two tables get two text rows each, keys 1 and 2, with the text at offset 2 of the
        // row.
        if (e.tableId == 0x1300) {
            section.rows.push_back({Cp949Row(*e.cls, 1, 2, u"BADWORD"), {}});
            section.rows.push_back({Cp949Row(*e.cls, 2, 2, u"\uBC14\uBCF4"), {}});
        } else if (e.tableId == 0x1800) {
            section.rows.push_back({Cp949Row(*e.cls, 1, 2, u"GM"), {}});
            section.rows.push_back({Cp949Row(*e.cls, 2, 2, u"ADMIN"), {}});
        }
        // The demo's skills, statuses, learn rows, quest rows and items; the demo character's own row
        // (the skill code's local player) comes with the zone's characters.
        if (const auto rows = skills.Rows().find(section.tableId); rows != skills.Rows().end())
            for (const auto& [key, row] : rows->second)
                if ((uint32_t(section.tableId) << 16 | key) != skillfix::demo::kPlayer) section.rows.push_back({row, {}});
        file.sections.push_back(std::move(section));
    }
    file.links = skills.Links();
    ZoneGameData zones = DemoZoneGameData();
    zones.npcs.insert(zones.npcs.end(), options.extraNpcs.begin(), options.extraNpcs.end());
    // Only the message zone's flags are replaced, and always by options.zoneAFlags.
    for (ZoneRow& zone : zones.zones)
        if (zone.key == kMessageZone) zone.flags = options.zoneAFlags;
    AddZoneGameData(file, zones);
    return file;
}

// The sound manager's demo: the chime panned left, then placed to the listener's right, then
// the hum as music, then everything stopped.
constexpr char kSoundScript[] =
    "# mssrun script: the demo sounds through the sound manager\n"
    "start\n"
    "listener 0,0,0 0,0,1\n"
    "valid 1\n"
    "setlistener\n"
    "play2d demo_chime.wav pan=0.1\n"
    "advance 600\n"
    "levels\n"
    "play3d demo_chime.wav pos=200,0,0\n"
    "advance 600\n"
    "levels\n"
    "bgm demo_hum.mp3\n"
    "advance 600\n"
    "levels\n"
    "stopall\n"
    "advance 300\n"
    "levels\n"
    "dump\n";

// "Sound.mvd": a short two-tone chime (16-bit mono WAVE) and a low looping hum (MP3).
bool AddDemoSounds(std::vector<mvd::PackEntry>& entries, std::string& error) {
    // The chime is two tones one after the other: 880 Hz for 0.15 s, then 1320 Hz for 0.25 s, both
    // at 22050 Hz.
    sndfix::ToneSpec high;
    high.tones = {880.0};
    high.seconds = 0.15;
    high.rate = 22050;
    std::vector<int16_t> chime = sndfix::ToneFrames(high);
    // The spec is reused for the second tone, so its rate is still the one WaveImage is given
    // below.
    high.tones = {1320.0};
    high.seconds = 0.25;
    const std::vector<int16_t> second = sndfix::ToneFrames(high);
    chime.insert(chime.end(), second.begin(), second.end());
    mvd::PackEntry wave;
    wave.path = u"ui\\demo_chime.wav";
    wave.bytes = sndfix::WaveImage(chime, 1, high.rate);
    entries.push_back(std::move(wave));
    sndfix::ToneSpec hum;
    hum.tones = {110.0};
    hum.seconds = 2.0;
    hum.rate = 22050;
    mvd::PackEntry mp3;
    mp3.path = u"background\\demo_hum.mp3";
    std::string why;
    // An empty result means the encoding failed; why then says what went wrong, and the archive is
    // not written.
    mp3.bytes = sndfix::ToneMp3(hum, true, why);
    if (mp3.bytes.empty()) {
        error = "Sound.mvd: demo_hum.mp3: " + why;
        return false;
    }
    entries.push_back(std::move(mp3));
    return true;
}

// "Movie.mvd": three seconds of the test pattern at 640 x 360 with a 440 Hz tone.
bool AddDemoMovie(std::vector<mvd::PackEntry>& entries, std::string& error) {
    moviefix::MovieSpec spec;
    spec.width = 640;
    spec.height = 360;
    spec.fps = 25;
    spec.seconds = 3.0;
    spec.tone = 440.0;
    // Encoded once per process: tests write many demo folders.
    static std::string why;
    // The encoding runs once, on the first call, and its result and why stay for the rest of the
    // process. If it fails, every later call fails with the same message without trying again.
    static const std::vector<uint8_t> encoded = moviefix::MakeMovie(spec, why);
    if (encoded.empty()) {
        error = "Movie.mvd: advent.avi: " + why;
        return false;
    }
    mvd::PackEntry movie;
    movie.path = u"movie\\advent.avi";
    // Each call copies the cached bytes into its own entry.
    movie.bytes = encoded;
    entries.push_back(std::move(movie));
    return true;
}

// The sources of the demo movies, by name.
struct MovieSource {
    const char* name;
    const char* text;
};
// The name and ActionScript text of each demo movie come from the included table.
constexpr MovieSource kMovieSources[] = {
#include "demobuild/DemoMovieSources.inc"
};

// The language screen's table and colours as the script reads them, put before its source.
std::string LanguagePrelude() {
    // Builds ActionScript variable lines: the four colours, then buttons as an array of [language,
    // name, label, x, y, width, height, region]. For language 2 the entry is [2, "btn_eng",
    // "English", 212, 304, 280, 60, true].
    std::string text = "var backdropColor = " + std::to_string(kDemoBackdropColor) +
                       ";\nvar buttonColor = " + std::to_string(kDemoButtonColor) +
                       ";\nvar markColor = " + std::to_string(kDemoMarkColor) +
                       ";\nvar textColor = " + std::to_string(kDemoTextColor) + ";\nvar buttons = [";
    for (const DemoLanguageButton& b : DemoLanguageButtons()) {
        // A comma goes before every button except language 0, which DemoLanguageButtons puts
        // first.
        if (b.language) text += ", ";
        text += "[" + std::to_string(b.language) + ", \"" + b.name + "\", \"" + b.label + "\", " + std::to_string(b.x) +
                ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " + std::to_string(b.height) + ", " +
                (b.region ? "true" : "false") + "]";
    }
    return text + "];\n";
}

// A lobby movie's widgets and colours as its script reads them, then the widgets' shared
// script, put before its own source.
std::string LobbyPrelude(const std::string& movie) {
    // Only the buttons of this movie enter the array, each as [name, label, x, y, width, height,
    // command, argument]; a movie with none gets an empty array.
    const auto quoted = [](const char* text) { return std::string("\"") + text + "\""; };
    std::string text = "var panelColor = " + std::to_string(kDemoPanelColor) +
                       ";\nvar buttonColor = " + std::to_string(kDemoButtonColor) +
                       ";\nvar textColor = " + std::to_string(kDemoTextColor) + ";\nvar buttons = [";
    bool first = true;
    for (const DemoLobbyButton& b : DemoLobbyButtons()) {
        if (movie != b.movie) continue;
        if (!first) text += ", ";
        first = false;
        text += "[" + quoted(b.name) + ", " + quoted(b.label) + ", " + std::to_string(b.x) + ", " + std::to_string(b.y) +
                ", " + std::to_string(b.width) + ", " + std::to_string(b.height) + ", " + quoted(b.command) + ", " +
                quoted(b.argument) + "]";
    }
    text += "];\n";
    // The shared widget script is appended after the variables it reads. A source table without
    // lobby_widgets adds nothing.
    for (const MovieSource& m : kMovieSources)
        if (std::string(m.name) == "lobby_widgets") text += m.text;
    return text;
}

// A movie counts as a lobby movie when any lobby button names it. LobbyBack has no buttons and is
// named here so it still gets the lobby prelude.
bool IsLobbyMovie(const std::string& name) {
    for (const DemoLobbyButton& b : DemoLobbyButtons())
        if (name == b.movie) return true;
    return name == "LobbyBack";
}

// Every printable ASCII character but the line separator: what the font movie's font holds.
std::string FontCharacters() {
    // The range 0x20 to 0x7E holds 95 characters; leaving out | gives 94.
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c)
        if (c != '|') text += c;
    return text;
}

// A folder of its own under the system's temporary folder, gone with the object.
class ScratchFolder {
public:
    // The folder's name ends in a 64-bit random token made from two draws. Errors from the
    // temporary folder and from creating the folder are ignored here; they show up later, when
    // writing into the folder fails.
    ScratchFolder() {
        std::error_code ec;
        std::random_device random;
        const uint64_t token = (uint64_t(random()) << 32) ^ random();
        path_ = fs::temp_directory_path(ec) / ("demobuild-" + std::to_string(token));
        fs::create_directories(path_, ec);
    }
    // Removes the folder and everything in it, ignoring errors.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// Makes three zones, two with terrain and data folders and one with neither. It adds zone A's
// warps, the demo character with its face, hair and default parts, the NPC kinds, the totem and
// the placed demo monster.
ZoneGameData DemoZoneGameData() {
    ZoneGameData data;
    // The zones: a name key, and the flags byte at 54 (0x10: the loading message shows).
    ZoneRow a;
    a.key = kMessageZone;
    a.nameKey = u"\uC232";
    a.loadingFlags = 0x10;
    a.terrainName = kZoneA.terrain;
    a.dataFolder = kZoneA.archive;
    // The marks are the mask kinds of the ground's cells (1 and 2) and of its bridges (3),
    // all walkable (flag bits 0 and 4): a village that shows on the zone map (flag
    // 0x10000000), a forest that does not and whose cells carry the cell attribute (0x200),
    // and the bridges.
    a.marks = {{1, 1, u"\uB9C8\uC744", {}, 0x10000011, 11},
               {2, 2, u"\uC232", {}, 0x211, 12},
               {3, 3, u"\uB2E4\uB9AC", {}, 0x11, 13}};
    ZoneRow b;
    b.key = kQuietZone;
    b.nameKey = u"\uD638\uC218";
    b.terrainName = kZoneB.terrain;
    b.dataFolder = kZoneB.archive;
    b.marks = {{4, 1, u"\uD638\uC218", {}, 0x10000011, 21}, {5, 2, u"\uAC15", {}, 0x11, 22}, {6, 3, u"\uB2E4\uB9AC", {}, 0x11, 23}};
    // The untranslated zone gets only a key, a name key and the loading flag; no terrain, data
    // folder or marks are set.
    ZoneRow untranslated;
    untranslated.key = kUntranslatedZone;
    untranslated.nameKey = u"\uC5B8\uB355";
    untranslated.loadingFlags = 0x10;
    data.zones = {a, b, untranslated};
    // Three warp points of zone A.
    data.warps = {{1, 120, 0, 300, kMessageZone}, {2, 900, 0, 900, kMessageZone}, {3, 50, 0, 60, kMessageZone}};
    // The demo character (proto 0x05010001): sight 3 of its ranges.
    CharRow hero;
    hero.key = 1;
    hero.name = u"Hero";
    hero.actionTime = 1000;
    hero.sight = 3;
    hero.typeValue = 1;
    hero.sightKey = 1;
    // Ten ranges, rising by 100 from 300 to 1200.
    hero.ranges = {300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
    // The demo player's body: a woman on the demo player's skeleton.
    hero.gender = 1;
    hero.classKey = 1;
    hero.skeleton = "pc_demo.mbf";
    data.characters = {hero};
    // The demo player's face (face index 1), hair (hair index 1) and default parts (protos
    // 0x71000001 to 0x71000004: body, legs, hands and feet), which its model wears where no
    // equipment is.
    data.faces = {{1, "pc_demo_face.mmf", ""}};
    data.hairs = {{1, "pc_demo_hair.mmf", "pc_demo_hair.mmf"}};
    data.defaultParts = {{1, "pc_demo_body.mmf", ""},
                         {2, "pc_demo_legs.mmf", ""},
                         {3, "pc_demo_hands.mmf", ""},
                         {4, "pc_demo_feet.mmf", ""}};
    // The crowd's NPC kinds (tools/zonetool/scripts/crowd.replay): two monsters and a talk NPC,
    // each the whole sample figure on its skeleton (the demo player's body mesh alone is only
    // its torso), half as big again by the figure's option file.
    data.npcs = {{0x0503, 101, u"Goblin", 5, "figure.mbf", "figure.mmf", "figure_npc.xml"},
                 {0x0503, 102, u"Wolf", 8, "figure.mbf", "figure.mmf", "figure_npc.xml"},
                 {0x0502, 103, u"Guard", 30, "figure.mbf", "figure.mmf", "figure_npc.xml"}};
    // The totem's character: the totem's fixed prototype (0x660003DC) is a placement of no
    // zone that places it.
    NpcRow totem{0x0502, 104, u"Totem", 1, "pc_demo.mbf", "pc_demo_body.mmf"};
    // Only the proto's low 16 bits are kept: 0x660003DC gives 0x03DC.
    totem.placementKey = uint16_t(kTotemProto & 0xFFFF);
    data.npcs.push_back(totem);
    // The demo monster (proto 0x05030002): the sample figure with its skeleton, made half as
    // big again by its option file, walking 120 units a second, placed in zone A.
    NpcRow monster;
    // The key is the low half of the proto, so 0x05030002 gives 2.
    monster.key = kDemoMonster & 0xFFFF;
    monster.name = u"Figure";
    monster.actionTime = 1500;
    monster.model = "figure.mmf";
    monster.option = "figure_npc.xml";
    monster.bone = "figure.mbf";
    monster.height = 12;
    monster.moveClass = 3;
    monster.movementKey = 2;
    monster.distance = 120;
    monster.time = 1000;
    monster.placementKey = 4;
    monster.x = 140;
    monster.z = 300;
    monster.zone = kMessageZone;
    data.npcs.push_back(monster);
    return data;
}

const std::vector<DemoLanguageButton>& DemoLanguageButtons() {
    // Two columns of five, in the order of the language indexes.
    static const std::vector<DemoLanguageButton> buttons = [] {
        static constexpr const char* kNames[] = {"btn_kor", "btn_jpn", "btn_eng", "btn_chn", "btn_twn",
                                                 "btn_ger", "btn_tur", "btn_fra", "btn_rus", "btn_usa"};
        static constexpr const char* kLabels[] = {"Korean", "Japanese", "English", "Chinese", "Taiwanese",
                                                  "German", "Turkish", "French",  "Russian", "English (US)"};
        std::vector<DemoLanguageButton> rows;
        for (int32_t i = 0; i < 10; ++i)
            rows.push_back({i, kNames[i], kLabels[i], 212 + (i % 2) * 320, 220 + (i / 2) * 84, 280, 60, i == 0 || i == 2});
        return rows;
    }();
    return buttons;
}

const std::vector<DemoLobbyButton>& DemoLobbyButtons() {
    // The table is built once. Its rows hold const char* names, so every generated name below
    // comes from a static array that outlives the table.
    static const std::vector<DemoLobbyButton> buttons = [] {
        std::vector<DemoLobbyButton> rows = {
            // The login screen: the fields and buttons in the middle, the rest along the foot.
            {"Login", "field_account", "Account", 362, 322, 300, 30, "input", ""},
            {"Login", "field_password", "Password", 362, 372, 300, 30, "input", ""},
            {"Login", "btn_login_ok", "OK", 362, 430, 140, 40, "msg_Lobby_Login_Okbutton", "=login"},
            {"Login", "btn_login_cancel", "Cancel", 522, 430, 140, 40, "msg_Lobby_Login_Cancelbutton", ""},
            {"Login", "btn_save_id", "Save account", 362, 486, 300, 32, "", ""},
            {"Login", "btn_remove_id", "Forget the first saved", 362, 524, 300, 32, "RemoveSaveID", "0"},
            {"Login", "btn_pcauth", "PC authentication", 362, 600, 300, 36, "msg_Lobby_Lo0gin_PCAuthbutton", ""},
            {"Login", "btn_new_member", "Register", 40, 650, 200, 40, "NewMemberOpen", ""},
            {"Login", "btn_settings", "Settings", 262, 650, 200, 40, "SettingPageOpen", ""},
            {"Login", "btn_settings_ok", "Settings OK", 484, 650, 200, 40, "SettingPage@OnOk", ""},
            {"Login", "btn_exit", "Exit", 784, 650, 200, 40, "msg_Lobby_OpenExitDlg", ""},
            // The server list on the right panel (the lobby's scene shows the character on the
            // left of the middle).
            {"ServerList", "btn_server_ok", "Connect", 676, 500, 156, 44, "msg_Lobby_SelectServer_OkButton", "=server"},
            {"ServerList", "btn_exit", "Exit", 840, 500, 156, 44, "msg_Lobby_OpenExitDlg", ""},
            // The character list: the rows and under them the buttons on the right panel, the
            // password box in the middle while it is open.
            {"CharacterSelect", "btn_game_start", "Start", 676, 420, 156, 40, "msg_GameStart_ButtonDown", ""},
            {"CharacterSelect", "btn_create", "Create", 840, 420, 156, 40, "msg_Lobby_CharacterCreateButtonDown",
             "=selected"},
            {"CharacterSelect", "btn_delete", "Delete", 676, 468, 156, 40, "msg_Lobby_CharacterDelete", "=name"},
            {"CharacterSelect", "btn_delete_cancel", "Cancel deletion", 840, 468, 156, 40,
             "msg_Lobby_CharacterDeleteCancel", ""},
            {"CharacterSelect", "btn_unreg_pet", "Release pet", 676, 516, 156, 40, "msg_Lobby_CharacterUnregPet",
             "=selected"},
            {"CharacterSelect", "btn_password_setting", "Character password", 840, 516, 156, 40,
             "msg_Lobby_CharacterPasswordSetting", ""},
            {"CharacterSelect", "btn_lock", "Lock", 676, 564, 156, 40, "msg_Lobby_CharacterSelectedLockBtnDown", ""},
            {"CharacterSelect", "btn_exit", "Exit", 840, 640, 156, 40, "msg_Lobby_OpenExitDlg", ""},
            {"CharacterSelect", "pw_field", "Password", 362, 300, 300, 30, "input", ""},
            {"CharacterSelect", "pw_field_new", "New password", 362, 340, 300, 30, "input", ""},
            {"CharacterSelect", "pw_field_repeat", "Repeat", 362, 380, 300, 30, "input", ""},
            {"CharacterSelect", "pw_ok", "OK", 362, 420, 94, 36, "", ""},
            {"CharacterSelect", "pw_change", "Change", 465, 420, 94, 36, "msg_Lobby_CharacterCreate_ChangeCharPassword",
             "=change"},
            {"CharacterSelect", "pw_clear", "Clear", 568, 420, 94, 36, "msg_Lobby_CharPassword_Clear", "=password"},
            {"CharacterSelect", "pw_close", "Close", 362, 462, 300, 32, "msg_Lobby_CharPassword_Close", ""},
            // The alliance and class choice on the right panel.
            {"LobbySelectAlliance", "btn_alliance_1", "First alliance", 676, 150, 320, 48, "", ""},
            {"LobbySelectAlliance", "btn_alliance_2", "Second alliance", 676, 210, 320, 48, "", ""},
            {"LobbySelectAlliance", "btn_alliance_cancel", "Back", 676, 500, 156, 44, "msg_Lobby_SelectAllianceCancel",
             ""},
            {"LobbySelectAlliance", "btn_classes_ok", "OK", 676, 560, 156, 44, "msg_Lobby_SelectClassOk", ""},
            {"LobbySelectAlliance", "btn_classes_cancel", "Back", 840, 560, 156, 44, "msg_Lobby_SelectClassCancel", ""},
            // The creation controls on the right panel, the name at their top.
            {"CharacterCreate", "field_name", "Name", 736, 100, 256, 30, "input", ""},
            {"CharacterCreate", "btn_create_ok", "Create", 736, 140, 124, 36, "msg_Lobby_CreateCharacter_OkButton",
             "=name"},
            {"CharacterCreate", "btn_create_back", "Back", 868, 140, 124, 36, "msg_Lobby_CreateCharacter_BackButton",
             ""},
            {"CharacterCreate", "btn_sex_male", "Male", 736, 184, 124, 32, "msg_Lobby_CreateCharacter_Sex", "0"},
            {"CharacterCreate", "btn_sex_female", "Female", 868, 184, 124, 32, "msg_Lobby_CreateCharacter_Sex", "1"},
            {"CharacterCreate", "btn_camera_in", "Near", 736, 224, 124, 32, "msg_Lobby_CreateCharacter_Change_Camera",
             "0"},
            {"CharacterCreate", "btn_camera_out", "Far", 868, 224, 124, 32, "msg_Lobby_CreateCharacter_Change_Camera",
             "1"},
            {"CharacterCreate", "btn_skin", "Skin colour", 736, 464, 124, 32, "msg_Lobby_CreateCharacter_Skin_Color",
             "4294954172"},
            {"CharacterCreate", "btn_hair_color", "Hair colour", 868, 464, 124, 32,
             "msg_Lobby_CreateCharacter_HairColor", "4282532418"},
            {"CharacterCreate", "btn_stature", "Stature 7", 736, 504, 124, 32, "msg_Lobby_CreateCharacter_Stature",
             "7"},
            {"CharacterCreate", "btn_form", "Form 3", 868, 504, 124, 32, "msg_Lobby_CreateCharacter_Form", "3"},
            {"CharacterCreate", "btn_view_left", "Turn left", 736, 544, 124, 32,
             "msg_Lobby_CreateCharacter_ViewLeftButton", ""},
            {"CharacterCreate", "btn_view_right", "Turn right", 868, 544, 124, 32,
             "msg_Lobby_CreateCharacter_ViewRightButton", ""},
            {"CharacterCreate", "btn_zoom_in", "Zoom in", 736, 584, 124, 32, "msg_Lobby_CreateCharacter_ViewZoom",
             "ZoomIn"},
            {"CharacterCreate", "btn_zoom_out", "Zoom out", 868, 584, 124, 32, "msg_Lobby_CreateCharacter_ViewZoom",
             "ZoomOut"},
            {"CharacterCreate", "btn_random", "Random", 736, 624, 124, 32, "msg_Lobby_CreateCharacter_Random",
             "1@1@4294954172@4282532418@5@0@5"},
            {"CharacterCreate", "btn_cursor_hide", "Hide cursor", 868, 624, 60, 32,
             "msg_Lobby_CreateCharacter_Showcursor", "0"},
            {"CharacterCreate", "btn_cursor_show", "Show cursor", 932, 624, 60, 32,
             "msg_Lobby_CreateCharacter_Showcursor", "1"},
        };
        // The server rows and the character rows, chosen by a click.
        static const std::array<std::string, 6> kServerRows = {"server_row_0", "server_row_1", "server_row_2",
                                                               "server_row_3", "server_row_4", "server_row_5"};
        for (size_t i = 0; i < kServerRows.size(); ++i)
            rows.push_back({"ServerList", kServerRows[i].c_str(), "Server", 676, 150 + int32_t(i) * 56, 320, 48, "", ""});
        static const std::array<std::string, 4> kCharacterRows = {"char_row_0", "char_row_1", "char_row_2",
                                                                  "char_row_3"};
        for (size_t i = 0; i < kCharacterRows.size(); ++i)
            rows.push_back({"CharacterSelect", kCharacterRows[i].c_str(), "Character", 676, 136 + int32_t(i) * 70, 320,
                            64, "msg_Lobby_SelectCharacter_SelectButton", "=slot"});
        // The eight classes, each sending its index.
        static const std::array<std::string, 8> kClassRows = {"btn_class_0", "btn_class_1", "btn_class_2",
                                                              "btn_class_3", "btn_class_4", "btn_class_5",
                                                              "btn_class_6", "btn_class_7"};
        static const std::array<std::string, 8> kClassIndexes = {"0", "1", "2", "3", "4", "5", "6", "7"};
        for (size_t i = 0; i < kClassRows.size(); ++i)
            rows.push_back({"LobbySelectAlliance", kClassRows[i].c_str(), "Class", 676, 150 + int32_t(i) * 50, 320, 42,
                            "msg_Lobby_SelectedClass", kClassIndexes[i].c_str()});
        // The steppers: "<" and ">" for each choice.
        struct Stepper {
            const char* left;
            const char* right;
            const char* command;
        };
        static constexpr Stepper kSteppers[] = {
            {"btn_face_left", "btn_face_right", "msg_Lobby_CreateCharacter_Face_Cnt"},
            {"btn_tattoo_left", "btn_tattoo_right", "msg_Lobby_CreateCharacter_Tattoo_Cnt"},
            {"btn_hair_left", "btn_hair_right", "msg_Lobby_CreateCharacter_Hair_Cnt"},
            {"btn_glove_left", "btn_glove_right", "msg_Lobby_CreateCharacter_Change_Glove"},
            {"btn_boot_left", "btn_boot_right", "msg_Lobby_CreateCharacter_Change_Boot"},
        };
        for (size_t i = 0; i < std::size(kSteppers); ++i) {
            // Stepper pairs are 40 pixels apart from y 264, the last at 424, with < at x 736 and >
            // at x 868. Both buttons of a pair send the same command, with Left or Right.
            const int32_t y = 264 + int32_t(i) * 40;
            rows.push_back({"CharacterCreate", kSteppers[i].left, "<", 736, y, 124, 32, kSteppers[i].command, "Left"});
            rows.push_back({"CharacterCreate", kSteppers[i].right, ">", 868, y, 124, 32, kSteppers[i].command, "Right"});
        }
        return rows;
    }();
    return buttons;
}

// Needs both the movie and the name, since names such as btn_exit repeat across movies; returns
// null when no row matches.
const DemoLobbyButton* FindDemoLobbyButton(const std::string& movie, const std::string& name) {
    for (const DemoLobbyButton& b : DemoLobbyButtons())
        if (movie == b.movie && name == b.name) return &b;
    return nullptr;
}

// An index outside the table falls back to the first button; a negative index turns into a huge
// size_t and falls back as well.
const DemoLanguageButton& DemoLanguageButtonOf(int32_t language) {
    const std::vector<DemoLanguageButton>& buttons = DemoLanguageButtons();
    return buttons[size_t(language) < buttons.size() ? size_t(language) : 0];
}

// Compiles the named movie's source, preceded by its prelude, into a scratch folder with the SWF
// compiler and returns the file's bytes. The bytes are kept in a per-process cache. The lock
// guards only the cache, so two threads may compile the same movie at once; the later store then
// writes the same bytes. Failures are never cached.
bool BuildDemoMovie(const std::string& name, std::vector<uint8_t>* swf, std::string& error) {
    // The same sources always compile to the same bytes: a process compiles each movie once.
    static std::mutex cacheLock;
    static std::map<std::string, std::vector<uint8_t>> compiled;
    {
        std::lock_guard guard(cacheLock);
        if (const auto at = compiled.find(name); at != compiled.end()) {
            *swf = at->second;
            return true;
        }
    }
    const MovieSource* source = nullptr;
    // When two sources share a name, the later one is used.
    for (const MovieSource& m : kMovieSources)
        if (name == m.name) source = &m;
    if (!source) {
        error = "no demo movie " + name;
        return false;
    }
    // Each compile gets a fresh folder, which is removed with all its files when this function
    // returns.
    ScratchFolder scratch;
    const fs::path script = scratch.Path() / (name + ".as");
    const fs::path out = scratch.Path() / (name + ".swf");
    // selectedlanguage gets the language table, lobby movies get their buttons, and any other
    // movie gets no prelude.
    const std::string prelude = name == "selectedlanguage" ? LanguagePrelude()
                                : IsLobbyMovie(name)       ? LobbyPrelude(name)
                                                           : std::string();
    const std::string text = prelude + source->text;
    if (!WriteBytes(script, text.data(), text.size(), error)) return false;
    // The 1024 × 768 stage is the window size in which the --buttons coordinates are given.
    std::vector<std::string> args = {"--size", "1024x768", "-o", out.string()};
    // The font movie is also given the text of every character its font holds, placed at 0,0.
    if (name == "fonts_en") args.insert(args.end(), {"--text", "0,0=" + FontCharacters()});
    args.push_back(script.string());
    std::string messages;
    // Any result but SwfcWritten is a failure, and the compiler's messages become the error.
    if (swf::RunSwfc(args, messages) != swf::SwfcWritten) {
        error = name + ".as: " + messages;
        return false;
    }
    std::string bytes;
    if (!toolfiles::ReadWholeFile(out, &bytes)) {
        error = "cannot read " + out.string() + ": " + toolfiles::WhyUnreadable(out.string());
        return false;
    }
    swf->assign(bytes.begin(), bytes.end());
    std::lock_guard guard(cacheLock);
    // Only a successful compile reaches the cache.
    compiled[name] = *swf;
    return true;
}

// WriteDemoClient writes the archives in this order, and DemoOptions::leaveOut can skip any of
// them by name.
const std::vector<std::u16string>& DemoArchiveNames() {
    static const std::vector<std::u16string> names = {
        u"Model.mvd",       u"Animation.mvd",   u"Fx.mvd",          u"Sound.mvd",       u"ShaderObject.mvd",
        u"FxTexture.mvd",   u"Texture1.mvd",    u"Texture2.mvd",    u"Texture3.mvd",    u"Texture4.mvd",
        u"Texture5.mvd",    u"Event.mvd",       u"CBD.mvd",         u"Script.mvd",      u"NpcTexture1.mvd",
        u"NpcTexture2.mvd", u"NpcTexture3.mvd", u"FrkParticle.mvd", u"FrkTexture.mvd",  u"FlashUI.mvd",
        u"Icon.mvd",        u"Movie.mvd",       u"MaskTexture.mvd", u"NpcData.mvd",
    };
    return names;
}

// The lobby's texts: its notices, the server's results and the character screen's words.
constexpr std::pair<const char16_t*, const char16_t*> kLobbyTexts[] = {
    {u"IDS_LOBBY_INPUT_IDPW", u"Type your account and password."},
    {u"IDS_LOBBY_LOGIN_INPROGRESS", u"Logging in..."},
    {u"IDS_LOBBY_ERR_FAILED_CONNECT", u"The login server cannot be reached."},
    {u"IDS_LOBBY_GETTING_SERVER_LIST", u"Receiving the server list..."},
    {u"IDS_LOBBY_GETTING_CHAR_LIST", u"Receiving the character list..."},
    {u"IDS_LOBBY_CONNECT_ZONESERVER", u"Connecting to the server..."},
    {u"IDS_LOBBY_CONNECT_ZONE", u"Entering the world..."},
    {u"IDS_LOBBY_CONNECT_WAIT", u"Waiting in the queue"},
    {u"IDS_LOBBY_CONNECT_SERVER", u"%u players are waiting before you."},
    {u"IDS_GUI_SECOND", u"%d seconds"},
    {u"IDS_GUI_LIST_MINUTE", u"%d minutes"},
    {u"IDS_TIME_HOUR", u"%d hours"},
    {u"IDS_DELETE_STANDBY", u"Deleted in"},
    {u"IDS_CHAR_DEL_TIME_UNDER_FIVE", u"less than 5 minutes"},
    {u"IDS_CHARACTER_DELETE_NOTICE", u"Type the character's name to delete it."},
    {u"IDS_CHARACTER_DELETE_WARNING", u"The character will be deleted."},
    {u"IDS_LOBBY_DEL_CHARACTER_NAME_DIFFER", u"The name does not match."},
    {u"IDS_CHAR_DELETE_CANCEL", u"Cancel the deletion?"},
    {u"IDS_CHAR_ALREADY_DELETE", u"The character is already being deleted."},
    {u"IDS_ALREADY_DEL_CHAR", u"The character was deleted."},
    {u"IDS_CHARACTER_ALREADY_PASSWORD", u"The character already has a password."},
    {u"IDS_LOBBY_CHAR_SET_PASSWORD_SUCCESS", u"The character password is set."},
    {u"IDS_LOBBY_CHAR_SET_PASSWORD_FAILED", u"The character password could not be set."},
    {u"IDS_LOBBY_CHAR_CHANGE_PASSWORD_SUCCESS", u"The character password is changed."},
    {u"IDS_LOBBY_CHAR_CHANGE_PASSWORD_FAILED", u"The character password could not be changed."},
    {u"IDS_LOBBY_CHAR_DELETE_PASSWORD_SUCCESS", u"The character password is cleared."},
    {u"IDS_LOBBY_CHAR_DELETE_PASSWORD_FAILED", u"The character password could not be cleared."},
    {u"IDS_LOBBY_CHAR_PASSWORD_DIFFERENT", u"The passwords differ."},
    {u"IDS_LOBBY_CHAR_PASSWORD_INPUTSIZE_ERROR", u"A character password has 4 to 8 characters."},
    {u"IDS_LOBBY_CREATE_CHARACTER", u"Creating the character..."},
    {u"IDS_LOBBY_WRONG_NAME_KOREA", u"That name cannot be used."},
    {u"IDS_PENALTY_USER", u"This character has a penalty."},
    {u"IDS_PENALTY_BANNED_UNTIL", u"Blocked until"},
    {u"IDS_USER_CHARACTER_IS_BLOCKED", u"This character is blocked."},
    {u"IDS_CHARPET_STOP", u"Release the pet?"},
    {u"IDS_NETWORK_ERROR", u"The network failed."},
    {u"IDS_GUI_CLOSE_FIRST", u"Close the open window first."},
    {u"IDS_ACCOUNT_MISMATCH_IDPASS", u"The account or the password is wrong."},
    {u"IDS_ACCOUNT_BLOCKED", u"The account is blocked."},
    {u"IDS_ACCOUNT_NOT_CLOSEBETA_MEMBER", u"%s is not a member of the closed test."},
    {u"IDS_ACCOUNT_DISCONNECT_PREVCONNECTION", u"The earlier connection was closed."},
    {u"IDS_ACCOUNT_RETRY_LATER", u"Try again later."},
    {u"IDS_LOBBY_ERR_USING_ACCOUNT", u"The account is in use."},
    {u"IDS_LOBBY_ERR_NOT_OPEN_SERVER", u"The server is not open."},
    {u"IDS_LOBBY_ERR_FULL_WORLD", u"The server is full."},
    {u"IDS_LOBBY_ERR_EXIST_CHAR_NAME", u"That name is taken."},
    {u"IDS_NOT_CREATE_ALLANCE", u"The alliance takes no new characters."},
};

// Starts from the CBD fixture and adds English game messages, the lobby's Flash texts, every
// kLobbyTexts entry, the skill and quest texts, and a sound list for the quiet zone.
cbdw::CbdData DemoClientBaseData() {
    cbdw::CbdData data = cbdw::DemoCbdData();
    data.gameMessages.push_back({u"IDS_LOADING_IMAGE_MESSAGE_1", English(u"The forest is quiet today.")});
    data.gameMessages.push_back({u"IDS_LOADING_IMAGE_MESSAGE_2", English(u"The lake shines.")});
    data.gameMessages.push_back(
        {u"IDS_ERROR_EXIT_BY_DETECT_SAME_ACCOUNT_LOGIN", English(u"The account logged in elsewhere.")});
    data.gameMessages.push_back({u"IDS_LOGIN_WAITTIME_LONG", English(u"The login took too long.")});
    data.gameMessages.push_back({u"IDS_YD_SECOND_PWD_BLOCK", English(u"The character password is blocked.")});
    data.gameMessages.push_back({u"IDS_LOBBY_ERR_UNKNOWN", English(u"An unknown error occurred.")});
    data.gameMessages.push_back({u"IDS_CLOSED_CHAR_LIST_ERROR", English(u"The character list was closed.")});
    data.gameMessages.push_back({u"IDS_GAME_DISCONNECT_3", English(u"The server is being maintained.")});
    data.gameMessages.push_back({u"IDS_SAVING_GAME_SCREENSHOT", English(u"Screenshot saved: %s")});
    // The lobby's question when the window is closed on one of its screens, and its labels.
    data.flashTexts.push_back({u"quitconfirm", English(u"Do you want to quit the game?")});
    data.flashTexts.push_back({u"username", English(u"Account")});
    data.flashTexts.push_back({u"password", English(u"Password")});
    // Each lobby key gets the same text in both English slots.
    for (const auto& [key, text] : kLobbyTexts) data.gameMessages.push_back({key, English(text)});
    skillfix::AddDemoSkillTexts(data);
    questfix::AddDemoQuestTexts(data);
    cbdw::Zone quiet;
    quiet.key = kQuietZone;
    quiet.lists = {{3, 1, {u"zone_002.ogg"}}};
    data.zones.push_back(quiet);
    return data;
}

// Both zones use 4 × 4 blocks with cells of 8 units. Zone A has 32 cells per block and wave
// terrain, zone B 16 cells and flat ground. Zone A is recognised by its proto, so any other zone
// takes zone B's settings, and only zone A gets the lake, the trees and the grass.
zonew::MakeOptions DemoZoneOptions(const DemoZone& zone) {
    zonew::MakeOptions o;
    o.name = zone.name;
    const bool a = zone.proto == kZoneA.proto;
    o.rows = o.cols = 4;
    o.cells = a ? 32 : 16;
    o.cellSize = 8.0f;
    o.terrain = a ? zonew::Terrain::kWaves : zonew::Terrain::kFlat;
    o.objects = 0;
    // A lake in a dip of zone A's waves.
    if (a) o.water = {{355.0f, 320.0f, 431.0f, 386.0f, 16.0f}};
    if (a) {
        // Groups of the demo trees near the corner the demo looks from and across the zone,
        // and grass blades in every grass cell of the mask.
        struct Group {
            float x, z, spread;
            int count;
        };
        // Six groups of 7, 5, 6, 9, 7 and 6 trees, 40 in all; n counts across the groups.
        const Group groups[] = {{170.0f, 230.0f, 50.0f, 7}, {270.0f, 120.0f, 40.0f, 5}, {470.0f, 560.0f, 60.0f, 6},
                                {720.0f, 760.0f, 90.0f, 9}, {880.0f, 560.0f, 70.0f, 7}, {560.0f, 900.0f, 80.0f, 6}};
        const auto& kinds = vegtool::DemoTreeKinds();
        uint32_t n = 0;
        for (const Group& g : groups)
            for (int i = 0; i < g.count; ++i, ++n) {
                // Each tree turns by the same 2.3999632 radians from the one before, while r grows
                // with the square root of (i + 0.5) / count, which spreads a group evenly over its
                // disc. In the first group, tree 0 stands 13.4 units from the centre and tree 6
                // 48.2 units.
                const float angle = float(n) * 2.3999632f, r = g.spread * std::sqrt((float(i) + 0.5f) / float(g.count));
                zonew::MakeOptions::Tree t;
                // Tree kinds cycle with n, so a kind list shorter than the tree count repeats.
                const vegtool::DemoTreeKind& kind = kinds[n % kinds.size()];
                // Every fifth tree (n % 5 == 4) gets type 0, and all the others type 1.
                t.type = n % 5 == 4 ? 0 : 1;
                t.file = std::u16string(kind.name.begin(), kind.name.end()) + u".srt";
                t.x = g.x + r * std::cos(angle);
                t.z = g.z + r * std::sin(angle);
                // Scales step through 0.8, 0.9, 1.0, 1.1 and 1.2 with n % 5, so every type-0 tree
                // has scale 1.2.
                t.scale = 0.8f + 0.1f * float(n % 5);
                t.yaw = angle;
                o.trees.push_back(t);
            }
        o.grassTexture = u"grass.png";
        o.grassBlades = 400;
        // Tufts 1.5 to 2.5 units wide and 2 to 3 tall: knee to hip high on the 8-unit figure,
        // against trees of about 40.
        o.grassParams[0] = 1.5f;
        o.grassParams[1] = 2.5f;
        o.grassParams[2] = 2.0f;
        o.grassParams[3] = 3.0f;
    }
    return o;
}

// ---- World text -----------------------------------------------------------------------

namespace {

// The font sections: English faces in Latin, Korean ones by their Korean name's alias.
std::string FontSections() {
    // Each section sets the four font kinds to one face at size 12 and weight 400, then maps the
    // five font aliases to that face. Lines end in CR LF like the rest of Prop.ini.
    auto section = [](const std::string& name, const std::string& face) {
        std::string s = "[" + name + "]\r\n";
        for (const char* key : {"DEFAULTFONT", "NAMEPADFONT", "TOOLTIPFONT", "CHATFONT"})
            s += std::string(key) + "=" + face + "\r\n" + key + "SIZE=12\r\n" + key + "BOLD=400\r\n";
        s += "FONTMAP=$TitleFont=" + face + ", $NormalFont=" + face + ", $SmallFont=" + face + ", $ChatFont=" + face +
             ", $ToolTipFont=" + face + "\r\n";
        return s;
    };
    return section("FONTEN", "Tahoma") + section("FONTKR", "Gulim");
}

struct DemoFont {
    const char* file;
    const char* family;
};
// Each font file written under Data, and the installed family its bytes are read from.
constexpr DemoFont kDemoFonts[] = {
    {"korfont.ttx", "NanumGothic"}, {"jpnfont.ttx", "IPAGothic"}, {"rusfont.ttx", "DejaVu Sans"}};

// The gradient only supplies an image of the right size; every byte is then zeroed, leaving
// transparent black.
plat::d3d::RgbaImage Blank(uint32_t size) {
    plat::d3d::RgbaImage image = fixtures::Gradient(size, size);
    std::fill(image.pixels.begin(), image.pixels.end(), 0);
    return image;
}
// rgba is packed as 0xRRGGBBAA and stored red first, so 0x3A342CFF becomes the bytes 3A 34 2C FF.
void Put(plat::d3d::RgbaImage& image, uint32_t x, uint32_t y, uint32_t rgba) {
    uint8_t* p = image.Row(y) + size_t(x) * 4;
    p[0] = uint8_t(rgba >> 24);
    p[1] = uint8_t(rgba >> 16);
    p[2] = uint8_t(rgba >> 8);
    p[3] = uint8_t(rgba);
}

// A frame piece: a light fill, with a darker rim on the outer edges the piece has (left,
// top, right, bottom); the tails are triangles pointing toward the character.
plat::d3d::RgbaImage FramePiece(const std::u16string& name) {
    // Pieces are 16 × 16. LeftTail starts with Left and RightTail with Right, so each tail knows
    // its side from the same tests as the edges.
    constexpr uint32_t kSize = 16, kFill = 0xF4F1E6F0u, kRim = 0x3A342CFFu;
    plat::d3d::RgbaImage image = Blank(kSize);
    const bool left = name.starts_with(u"Left"), right = name.starts_with(u"Right");
    const bool top = name.find(u"Top") != std::u16string::npos, bottom = name.find(u"Bottom") != std::u16string::npos;
    const bool tail = name.find(u"Tail") != std::u16string::npos;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            if (tail) {
                // The tail's point is on the outer side, its base against the bubble.
                const uint32_t fromBase = left ? kSize - 1 - x : x;
                // For a right tail, column x sets the x rows above it; for a left tail it sets 15
                // - x rows, so the point narrows outward. The top row and the diagonal edge are
                // rim: column 4 of RightTail sets rows 0 to 3, and rows 0 and 3 are rim.
                if (y >= fromBase) continue;
                Put(image, x, y, (y + 1 == fromBase || y == 0) ? kRim : kFill);
                continue;
            }
            // Edge pieces get a 3-pixel rim on each side their name names: LeftTop has rims on its
            // left and top, and Center has none.
            const bool rim = (left && x < 3) || (right && x >= kSize - 3) || (top && y < 3) ||
                             (bottom && y >= kSize - 3);
            Put(image, x, y, rim ? kRim : kFill);
        }
    return image;
}

// The piece as an A8R8G8B8 DDS of one level.
std::vector<uint8_t> FrameDds(const std::u16string& name) {
    const plat::d3d::RgbaImage image = FramePiece(name);
    std::vector<uint8_t> payload;
    // The image's R, G, B, A bytes are stored as B, G, R, A, the byte order of an A8R8G8B8 texel
    // in memory.
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        payload.push_back(image.pixels[i + 2]);
        payload.push_back(image.pixels[i + 1]);
        payload.push_back(image.pixels[i]);
        payload.push_back(image.pixels[i + 3]);
    }
    return fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, image.width, image.height, 1, payload);
}

// The nine pieces of a bubble's frame (corners, edges and centre), plus the two tails.
constexpr const char16_t* kFramePieces[] = {
    u"LeftTop.dds",    u"Top.dds",    u"RightTop.dds",    u"Left.dds",     u"Center.dds",    u"Right.dds",
    u"LeftBottom.dds", u"Bottom.dds", u"RightBottom.dds", u"LeftTail.dds", u"RightTail.dds",
};

// The icons: the enemy mark (a red ring), a star and a shield.
std::vector<uint8_t> IconPng(const std::string& name) {
    // Each icon is 32 × 32, centred on 15.5, 15.5. The enemy mark is a ring from radius 10 to 15
    // with a diagonal bar inside. The star's edge lies at 11 + 3.5 cos(5a), between 7.5 and 14.5,
    // which gives five points. Any other name draws the shield: its half-width of 11 narrows by
    // 0.6 per pixel below the centre (5 at dy 10), with a white middle stripe.
    constexpr int kSize = 32;
    plat::d3d::RgbaImage image = Blank(kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            uint32_t c = 0;
            if (name == "icon_enemy.png") {
                if (r < 15.0f && r > 10.0f) c = 0xD02020FFu;
                if (r <= 10.0f && std::abs(dx - dy) < 2.5f) c = 0xD02020FFu;
            } else if (name == "star.png") {
                const float a = std::atan2(dy, dx);
                const float reach = 8.0f + 7.0f * std::cos(5.0f * a) * 0.5f + 3.5f;
                if (r < reach) c = 0xF5C518FFu;
            } else {
                const bool inside = std::abs(dx) < 11.0f - std::max(0.0f, dy) * 0.6f && dy > -12.0f && dy < 14.0f;
                if (inside) c = std::abs(dx) < 2.0f ? 0xE8E8F0FFu : 0x3060B0FFu;
            }
            // Pixels outside the shape keep the blank's transparent black.
            if (c) Put(image, uint32_t(x), uint32_t(y), c);
        }
    return fixtures::MakePng(image);
}

}  // namespace

// Lines are tab-separated: a kind, a position, a text, then key=value options. The backslash and n
// in the balloon's text reach the file as those two characters.
const std::string& DemoOverlayScene() {
    static const std::string scene =
        "# The demo's world text: enginerun --overlay (KIND<TAB>X,Y,Z<TAB>TEXT<TAB>KEY=VALUE...), placed\n"
        "# before the free camera at (0, 10, -30) looking at the origin, within its far plane.\n"
        "pad\t-45,-28,130\t\xEB\xA3\xA8\xEB\xB0\x98\xEC\x9D\x98 \xEA\xB8\xB0\xEC\x82\xAC\tguild=\xEC\x83\x88\xEB\xB2\xBD\xEB\xB3\x84"
        "\ttitle=Dawn Warden\ttitlecolour=FFFFD080\thp=0.75\tcolour=FFFFFF00\n"
        "pad\t45,-28,130\tLorvane\ticons=star.png,shield.png,,\thp=1\tcolour=FF80FF80\n"
        "pad\t-40,-72,125\tMerchant\tmarket=Potions and arrows, cheap today\n"
        "pad\t40,-72,125\tRaider\tenemy=1\thp=0.4\tcolour=FFFF6060\n"
        "balloon\t0,8,140\t\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94!\\nWelcome to Saldorine.\tcolour=FFFFFFFF\n"
        "battle\t0,-52,130\t1234\tcolour=FFFF4020\temphasised=1\tframe=50\n";
    return scene;
}

namespace {

// Smooth value noise of period `period` texels (tiles seamlessly), 0 to 1.
float TileNoise(uint32_t x, uint32_t y, uint32_t period, uint32_t seed) {
    // Hashes each corner of the 8-texel lattice, taking corners modulo period so that corner
    // period equals corner 0. With period 8 the pattern therefore repeats every 64 texels.
    auto lattice = [&](uint32_t i, uint32_t j) {
        uint32_t h = (i % period) * 374761393u + (j % period) * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return float((h ^ (h >> 16)) & 0xffff) / 65535.0f;
    };
    const float cell = 8.0f;
    const float fx = float(x) / cell, fy = float(y) / cell;
    const uint32_t i = uint32_t(fx), j = uint32_t(fy);
    const float tx = fx - float(i), ty = fy - float(j);
    // The four corners are blended with the smoothstep weight t × t × (3 − 2t). For x 12 the cell
    // is 1, t is 0.5 and the weight is 0.5.
    const float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
    const float top = lattice(i, j) + (lattice(i + 1, j) - lattice(i, j)) * sx;
    const float bottom = lattice(i, j + 1) + (lattice(i + 1, j + 1) - lattice(i, j + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Two octaves of the noise over a 64 x 64 texture (a period of 8 cells, then of 16).
float CloudNoise(uint32_t x, uint32_t y, uint32_t seed) {
    // The second octave samples at doubled coordinates with period 16, which also repeats every 64
    // texels. The weights 0.65 and 0.35 sum to 1, which keeps the result within 0 to 1.
    return TileNoise(x, y, 8, seed) * 0.65f + TileNoise(x * 2, y * 2, 16, seed + 7) * 0.35f;
}

// One mip level, 64 × 64, A8R8G8B8; the level argument passed to the callback is ignored.
std::vector<uint8_t> Dds64(const std::function<void(uint32_t, uint32_t, uint8_t*)>& texel) {
    using plat::d3d::FMT_A8R8G8B8;
    return fixtures::MakeDds(FMT_A8R8G8B8, 64, 64, 1,
                             fixtures::MakeLevels(FMT_A8R8G8B8, 64, 64, 1, [&](uint32_t, uint32_t x, uint32_t y,
                                                                                uint8_t* rgba) { texel(x, y, rgba); }));
}

// Runs the same texel callback to fill a plain 64 × 64 RGBA image for the BMP and TGA writers.
plat::d3d::RgbaImage Image64(const std::function<void(uint32_t, uint32_t, uint8_t*)>& texel) {
    plat::d3d::RgbaImage image;
    image.Resize(64, 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) texel(x, y, image.Row(y) + x * 4);
    return image;
}

// The sky dome's textures for the mesh-texture manager: the dome's blue gradient (deep at the
// zenith, the top row, pale at the horizon) and the two cloud layers (white noise whose alpha
// is the noise above a threshold).
std::vector<std::pair<std::string, std::vector<uint8_t>>> SkyTextureFiles() {
    // Cloud texels are grey from 215 to 255 with the noise. Alpha is 0 up to the cover value and
    // rises to 255 at noise 1: with cover 0.45, noise 0.725 gives alpha 127.
    auto clouds = [](uint32_t seed, float cover) {
        return Dds64([=](uint32_t x, uint32_t y, uint8_t* p) {
            const float n = CloudNoise(x, y, seed);
            p[0] = p[1] = p[2] = uint8_t(215 + 40 * n);
            p[3] = uint8_t(std::clamp((n - cover) / (1.0f - cover), 0.0f, 1.0f) * 255.0f);
        });
    };
    return {
        {"fieldsky_03.dds", Dds64([](uint32_t, uint32_t y, uint8_t* p) {
             // Row 0 is 40, 90, 200 and row 63 is 190, 220, 250.
             const float t = float(y) / 63.0f;
             p[0] = uint8_t(40 + 150 * t);
             p[1] = uint8_t(90 + 130 * t);
             p[2] = uint8_t(200 + 50 * t);
             p[3] = 255;
         })},
        {"skydome_layer02.dds", clouds(3, 0.45f)},
        {"skydome_layer03.dds", clouds(11, 0.55f)},
    };
}

// The shader manager's textures of the sky and the water: the clouds' alpha, the simple
// water's tiles, the lake's normal-map noise and the Fx water materials' tile and bump.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> WaterTextureFiles() {
    auto bump = [](uint32_t seed) {
        // Takes central differences of the noise and wraps at the edges ((x + 63) % 64 is x − 1),
        // so the bump tiles like the noise.
        return [seed](uint32_t x, uint32_t y, uint8_t* p) {
            // The noise's slope as the normal's x and z.
            const float dx = CloudNoise((x + 1) % 64, y, seed) - CloudNoise((x + 63) % 64, y, seed);
            const float dy = CloudNoise(x, (y + 1) % 64, seed) - CloudNoise(x, (y + 63) % 64, seed);
            // A slope of 0 maps to 128; the factor 400 and the clamp keep steeper slopes within a
            // byte.
            p[0] = uint8_t(std::clamp(128.0f + dx * 400.0f, 0.0f, 255.0f));
            p[1] = uint8_t(std::clamp(128.0f + dy * 400.0f, 0.0f, 255.0f));
            p[2] = 255;
            p[3] = 255;
        };
    };
    // The same tile image serves both water tile files.
    auto tiles = [](uint32_t x, uint32_t y, uint8_t* p) {
        const float n = CloudNoise(x, y, 5);
        p[0] = uint8_t(30 + 40 * n);
        p[1] = uint8_t(80 + 60 * n);
        p[2] = uint8_t(120 + 80 * n);
        p[3] = 255;
    };
    return {
        {u"cloudalpha.dds", Dds64([](uint32_t x, uint32_t y, uint8_t* p) {
             p[0] = p[1] = p[2] = 255;
             // Alpha is 1.6 n − 0.2 clamped to 0 to 1, so noise below 0.125 is fully clear and
             // noise above 0.75 fully opaque.
             p[3] = uint8_t(std::clamp(CloudNoise(x, y, 19) * 1.6f - 0.2f, 0.0f, 1.0f) * 255.0f);
         })},
        {u"WaterTiles.bmp", fixtures::MakeBmp24(Image64(tiles))},
        {u"WaveBump2.dds", Dds64(bump(23))},
        {u"WaterTile.bmp", fixtures::MakeBmp24(Image64(tiles))},
        {u"oceanBump.tga", fixtures::MakeTga32(Image64(bump(29)))},
    };
}

// Copies each demo font from its installed file and passes the bytes through the UI font manager's
// ScrambleFontBytes before writing them under Data. A missing family stops the build. The overlay
// scene then goes to overlay.txt at the folder's root.
bool WriteWorldText(const fs::path& root, std::string& error) {
    const fs::path data = root / "Data";
    for (const DemoFont& f : kDemoFonts) {
        const std::string source = plat::NativeFontFileOfFamily(f.family);
        std::ifstream in(source, std::ios::binary);
        if (source.empty() || !in) {
            error = std::string("the font ") + f.family + " is not installed";
            return false;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        QelUIFontMgr::ScrambleFontBytes(bytes);
        if (!WriteBytes(data / f.file, bytes.data(), bytes.size(), error)) return false;
    }
    const std::string& scene = DemoOverlayScene();
    return WriteBytes(root / "overlay.txt", scene.data(), scene.size(), error);
}

}  // namespace

// Reports failure only through error; files written before a failure stay in the folder.
bool WriteDemoClient(const std::string& folder, std::string& error, const DemoOptions& options) {
    const fs::path root(folder);
    const fs::path data = root / "Data";
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) {
        error = "cannot make " + data.string() + ": " + ec.message();
        return false;
    }
    // The GAME section of Prop.ini takes the language and two TRUE/FALSE switches, followed by the
    // font sections when world text is on.
    std::string prop = "[GAME]\r\nLANGUAGE=" + options.language +
                             "\r\nBGLOADING=" + (options.backgroundLoading ? "TRUE" : "FALSE") +
                             "\r\nOPENSOUND=" + (options.openSound ? "TRUE" : "FALSE") + "\r\n" +
                             (options.worldText ? FontSections() : std::string());
    if (!options.loginServer.empty()) {
        const size_t colon = options.loginServer.rfind(':');
        prop += "[NETWORK]\r\nIP=" + options.loginServer.substr(0, colon) +
                "\r\nPORT=" + options.loginServer.substr(colon + 1) + "\r\n";
    }
    if (!WriteBytes(data / "Prop.ini", prop.data(), prop.size(), error)) return false;
    // The demo character's parts and sword, which netprobe gives the local player in place of
    // the equipment the game start would put on it.
    const std::string look = charw::PlayerLookText(charw::DemoPlayerLook());
    // The look file goes in the folder's root, next to Data rather than inside it.
    if (!WriteBytes(root / charw::kPlayerLookFile, look.data(), look.size(), error)) return false;

    for (const std::u16string& name : DemoArchiveNames()) {
        // A left-out archive is not written at all.
        if (options.leaveOut.count(name)) continue;
        std::vector<mvd::PackEntry> entries;
        // Four archives get their own content here. Every other one starts with a readme note, and
        // several of those get more entries below.
        if (name == u"CBD.mvd") {
            mvd::PackEntry cbd;
            cbd.path = u"cltexcel\\cbd.cbd";
            cbd.bytes = cbdw::WriteCbdImage(DemoClientBaseData());
            entries.push_back(std::move(cbd));
        } else if (name == u"Sound.mvd") {
            if (!AddDemoSounds(entries, error)) return false;
        } else if (name == u"Movie.mvd") {
            if (!AddDemoMovie(entries, error)) return false;
        } else if (name == u"FlashUI.mvd") {
            for (const char* movie : kDemoMovieNames) {
                // With movies off the loop ends at once and FlashUI.mvd is built with no entries;
                // Icon.mvd does the same when world text is off.
                if (!options.movies) break;
                mvd::PackEntry entry;
                entry.path = u"flashui\\" + plat::Utf8ToUtf16(movie).value_or(u"") + u".swf";
                if (!BuildDemoMovie(movie, &entry.bytes, error)) return false;
                entries.push_back(std::move(entry));
            }
        } else if (name == u"Icon.mvd") {
            for (const char* icon : {"icon_enemy.png", "star.png", "shield.png"}) {
                if (!options.worldText) break;
                mvd::PackEntry entry;
                entry.path = u"icon\\" + plat::Utf8ToUtf16(icon).value_or(u"");
                entry.bytes = IconPng(icon);
                entries.push_back(std::move(entry));
            }
        } else {
            // The movies and icons come with the demo movies; the other archives hold a note.
            mvd::PackEntry note;
            note.path = u"readme.txt";
            const std::string text = "Lorvane demo archive " + Utf8(name) + "\n";
            note.bytes.assign(text.begin(), text.end());
            entries.push_back(std::move(note));
        }
        if (name == u"FxTexture.mvd" && options.worldText) {
            for (const char16_t* piece : kFramePieces) {
                mvd::PackEntry entry;
                entry.path = std::u16string(u"custom\\") + piece;
                entry.bytes = FrameDds(piece);
                entries.push_back(std::move(entry));
            }
        }
        if (name == u"ShaderObject.mvd") {
            // The tree renderer's shaders of both models.
            for (int model : {2, 3}) {
                std::vector<vegtool::ShaderFile> files;
                // Shaders for models 2 and 3 all go under TreeShader\, and a failure for either
                // model stops the build.
                if (!vegtool::MakeVegetationShaders(model, &files, &error)) return false;
                for (vegtool::ShaderFile& f : files) {
                    mvd::PackEntry entry;
                    entry.path = u"TreeShader\\" + std::u16string(f.name.begin(), f.name.end());
                    entry.bytes = std::move(f.bytes);
                    entries.push_back(std::move(entry));
                }
            }
            // The weapon traces' texture: white fading to transparent along the strip (u).
            plat::d3d::RgbaImage trace;
            trace.Resize(32, 4);
            for (uint32_t y = 0; y < trace.height; ++y)
                for (uint32_t x = 0; x < trace.width; ++x) {
                    uint8_t* p = trace.Row(y) + x * 4;
                    p[0] = p[1] = p[2] = 255;
                    // Alpha falls linearly along x: 255 at x 0, 124 at x 16 and 0 at x 31.
                    p[3] = uint8_t(255 - x * 255 / (trace.width - 1));
                }
            for (auto& [file, bytes] : WaterTextureFiles()) {
                mvd::PackEntry water;
                water.path = u"shadertexture\\" + file;
                water.bytes = std::move(bytes);
                entries.push_back(std::move(water));
            }
            mvd::PackEntry entry;
            entry.path = u"shadertexture\\SwordTrace.tga";
            entry.bytes = fixtures::MakeTga32(trace);
            entries.push_back(std::move(entry));
            // The blob shadows of the scene managers and of the world's blob-shadow node.
            for (const auto& [file, alpha] : {std::pair{u"shadow01.tga", 200}, std::pair{u"shadow02.tga", 160}}) {
                mvd::PackEntry shadow;
                shadow.path = std::u16string(u"shadertexture\\") + file;
                // Two soft 64-pixel blobs with peak alphas of 200 and 160.
                shadow.bytes = fixtures::MakeTga32(fixtures::SoftBlob(64, uint8_t(alpha)));
                entries.push_back(std::move(shadow));
            }
        }
        if (name == u"FxTexture.mvd") {
            // The mesh cells' environment texture when a scene gives none.
            mvd::PackEntry entry;
            entry.path = u"fxtexture\\default_cube.dds";
            // A 4 × 4 texel image takes 64 bytes; setting every byte to 0x80 makes each texel mid
            // grey at half alpha.
            entry.bytes = fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, 4, 4, 1, std::vector<uint8_t>(64, 0x80));
            entries.push_back(std::move(entry));
        }
        if (name == u"FrkParticle.mvd") {
            // The particle-library effects and the leaves' model, in folders the Frk manager
            // searches.
            for (auto& [file, bytes] : psb::DemoParticleFiles()) {
                mvd::PackEntry entry;
                // Files ending in .x are models and go under model\misc\; all other files go under
                // particle\misc\.
                const bool model = file.size() > 2 && file.compare(file.size() - 2, 2, u".x") == 0;
                entry.path = (model ? u"model\\misc\\" : u"particle\\misc\\") + file;
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
        }
        if (name == u"FrkTexture.mvd") {
            for (auto& [file, bytes] : psb::DemoParticleTextures()) {
                mvd::PackEntry entry;
                entry.path = u"frktex\\misc\\" + file;
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
        }
        if (name == u"Fx.mvd") {
            // The demo effects and their definition files, in a folder the effect manager searches.
            for (auto& [file, bytes] : cfx::DemoEffectFiles()) {
                mvd::PackEntry entry;
                entry.path = u"custom\\" + file;
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
            // The effects the sword's enchant records name: the glow on the blade from
            // level 0, the sparks near its tip at level 5.
            cfx::Effect glow = cfx::DemoGlow(), sparks = cfx::DemoSparks();
            // The demo effects are renamed so that their file names match the effect names in the
            // sword's enchant records.
            glow.name = u"enchant_glow";
            sparks.name = u"enchant_flame";
            for (const cfx::Effect* effect : {&glow, &sparks}) {
                mvd::PackEntry entry;
                entry.path = u"custom\\" + effect->name + u".cfx";
                entry.bytes = cfx::Write(*effect).bytes;
                entries.push_back(std::move(entry));
            }
        }
        if (name == u"FxTexture.mvd") {
            // The particles' texture: a soft round white spot, which the particles' colours
            // tint (the texture stage modulates).
            mvd::PackEntry entry;
            entry.path = u"custom\\demo_spark.dds";
            plat::d3d::RgbaImage spot = fixtures::SoftBlob(16, 255);
            // RGB is set to white, so only the blob's alpha shapes the spot.
            for (size_t i = 0; i < spot.pixels.size(); i += 4) spot.pixels[i] = spot.pixels[i + 1] = spot.pixels[i + 2] = 255;
            entry.bytes = fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, spot.width, spot.height, 1, spot.pixels);
            entries.push_back(std::move(entry));
            // The beam's texture: bright along its middle, fading to both edges across v, with
            // a brighter band every quarter along u that shows the scroll.
            mvd::PackEntry beam;
            beam.path = u"custom\\demo_beam.dds";
            plat::d3d::RgbaImage strip;
            strip.Resize(32, 16);
            for (uint32_t y = 0; y < strip.height; ++y)
                for (uint32_t x = 0; x < strip.width; ++x) {
                    // across is 1 at the strip's middle and 0 at its edges: row 0 gives 0.0625 and
                    // row 7 gives 0.9375. Columns with x % 8 < 2 (0, 1, 8, 9, and so on) are the
                    // bright bands, one every quarter of the 32 columns.
                    const float across = 1.0f - std::fabs((float(y) + 0.5f) / float(strip.height) * 2.0f - 1.0f);
                    const float band = x % 8 < 2 ? 1.0f : 0.75f;
                    uint8_t* p = strip.Row(y) + x * 4;
                    // Stored blue, green, red, alpha: a cyan-white core.
                    p[0] = 255;
                    p[1] = uint8_t(230.0f * band + 0.5f);
                    p[2] = uint8_t(160.0f * band * across + 0.5f);
                    p[3] = uint8_t(255.0f * across + 0.5f);
                }
            beam.bytes = fixtures::MakeDds(plat::d3d::FMT_A8R8G8B8, strip.width, strip.height, 1, strip.pixels);
            entries.push_back(std::move(beam));
        }
        if (name == u"Script.mvd") {
            // The characters' scripts: the effect list, the demo player's definition, the
            // part options and the sword's enchant file, where the client reads each.
            for (auto& [file, bytes] : charw::SampleFiles()) {
                mvd::PackEntry entry;
                // SampleArchivePath gives each sample file's place inside Script.mvd.
                entry.path = charw::SampleArchivePath(file);
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
        }
        if (name == u"Animation.mvd") {
            // The sample figure, in the folders the skeleton and animation managers search.
            for (auto& [file, bytes] : modelw::SampleFiles()) {
                mvd::PackEntry model;
                // Skeleton files (.mbf) go under skeleton\, the rest under bango\.
                const std::u16string folder = file.ends_with(".mbf") ? u"skeleton\\" : u"bango\\";
                model.path = folder + std::u16string(file.begin(), file.end());
                model.bytes = std::move(bytes);
                entries.push_back(std::move(model));
            }
        }
        // The sample meshes and their textures, in the folders the mesh and mesh-texture
        // managers search.
        const auto addAll = [&](std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
            for (auto& [file, bytes] : files) {
                mvd::PackEntry entry;
                // addAll takes its list by value so that temporaries can be passed in; every file
                // goes under bango\.
                entry.path = u"bango\\" + std::u16string(file.begin(), file.end());
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
        };
        // The demo player's meshes, or their textures.
        const auto demoPlayer = [](bool meshes) {
            std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
            for (auto& file : modelw::SampleDemoPlayerFiles())
                if (file.first.ends_with(".mmf") == meshes) files.push_back(std::move(file));
            return files;
        };
        if (name == u"Model.mvd") {
            addAll(modelw::SampleMeshFiles());
            addAll(demoPlayer(true));
            // The demo glow's cube, in the folder the mesh manager searches for effect meshes.
            for (auto& [file, bytes] : modelw::SampleMeshFiles()) {
                if (file != "cube.mmf") continue;
                mvd::PackEntry entry;
                entry.path = u"fx\\cube.mmf";
                entry.bytes = std::move(bytes);
                entries.push_back(std::move(entry));
            }
            // The sky dome: radius 1000, 7000 at the zone's sky scale, within the sky's far 10000.
            addAll({{"skydome_01.mmf", modelw::WriteMesh(modelw::SkyDomeMesh(1000.0f))}});
        }
        if (name == u"Texture2.mvd") {
            addAll(modelw::SampleTextureFiles());
            addAll(demoPlayer(false));
            // Texture2.mvd carries the sample textures, the demo player's textures and the sky
            // textures.
            addAll(SkyTextureFiles());
        }
        std::vector<uint8_t> image;
        // Each archive's entries are packed into one image, with the archive's name put before any
        // error.
        if (!mvd::BuildArchive(entries, image, error)) {
            error = Utf8(name) + ": " + error;
            return false;
        }
        if (!WriteBytes(data / Utf8(name), image.data(), image.size(), error)) return false;
    }
    // The Sound folder is made only when OPENSOUND is on, and a failure to make it is ignored.
    if (options.openSound) fs::create_directories(root / "Sound", ec);
    // sizeof counts the closing NUL, which is left out of the file.
    if (!WriteBytes(root / "sound.mss", kSoundScript, sizeof kSoundScript - 1, error)) return false;
    // The zones' ground and data archives, and zone A's tree set.
    if (!zonew::WriteZoneFolder({DemoZoneOptions(kZoneA), DemoZoneOptions(kZoneB)}, data.string(), error)) return false;
    // Both zones are written into Data in one call. The tree set can be left out by its archive
    // name, like the data archives.
    if (!options.leaveOut.count(u"Tree_zone001.mvd") && !WriteTreeArchive(data / kZoneA.treeArchive, error))
        return false;

    if (options.worldText && !WriteWorldText(root, error)) return false;

    // The text tables the client loads when the intro's language is chosen.
    const std::vector<uint8_t> strings = questfix::DemoStringTable();
    const std::vector<uint8_t> quests = questfix::DemoQuestInfo();
    if (!WriteBytes(data / "StringTable", strings.data(), strings.size(), error) ||
        !WriteBytes(data / "QuestInfo", quests.data(), quests.size(), error))
        return false;
    // The game data file is built last, from the fixtures, the options' extra NPCs and the zone
    // flags.
    const std::vector<uint8_t> gbd = WriteGbdImage(DemoGameData(options));
    return WriteBytes(data / "saldorine.gbd", gbd.data(), gbd.size(), error);
}

// Handles three command lines: --help, --buttons, or an optional --login-server HOST:PORT followed
// by the folder. Output and errors are appended to out and err.
int RunDemoBuild(const std::vector<std::string>& args, std::string& out, std::string& err) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out += kUsage;
        return 0;
    }
    if (args.size() == 1 && args[0] == "--buttons") {
        const auto line = [&out](const std::string& first, const char* name, std::string label, int32_t x, int32_t y,
                                 int32_t width, int32_t height) {
            for (char& c : label)
                if (c == ' ') c = '_';
            out += first + " " + name + " " + label + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                   std::to_string(width) + " " + std::to_string(height) + "\n";
        };
        // Language buttons print with their index first, for example 2 btn_eng English 212 304 280
        // 60. Lobby widgets print with their movie first, for example Login btn_save_id
        // Save_account 362 486 300 32.
        for (const DemoLanguageButton& b : DemoLanguageButtons())
            line(std::to_string(b.language), b.name, b.label, b.x, b.y, b.width, b.height);
        for (const DemoLobbyButton& b : DemoLobbyButtons()) line(b.movie, b.name, b.label, b.x, b.y, b.width, b.height);
        return 0;
    }
    DemoOptions options;
    // World text is always on when the folder is built from the command line.
    options.worldText = true;
    std::vector<std::string> rest = args;
    // --login-server is recognised only as the first of exactly three arguments.
    if (rest.size() == 3 && rest[0] == "--login-server") {
        const std::string& server = rest[1];
        const size_t colon = server.rfind(':');
        uint32_t port = 0;
        // The port must be 1 to 5 digits after the last colon, with a value from 1 to 65535:
        // host:7000 passes, while host: and host:70000 fail. Allowing at most five digits keeps
        // stoul from overflowing.
        const bool portOk = colon != std::string::npos && colon + 1 < server.size() && colon + 6 >= server.size() &&
                            std::all_of(server.begin() + std::ptrdiff_t(colon) + 1, server.end(),
                                        [](char c) { return c >= '0' && c <= '9'; }) &&
                            (port = uint32_t(std::stoul(server.substr(colon + 1)))) > 0 && port <= 65535;
        // An empty host (the colon first) is refused. So are spaces, tabs, line breaks, brackets
        // and =, which would break the INI lines the host is written into.
        if (colon == 0 || !portOk || server.find_first_of(" \t\r\n[]=") != std::string::npos) {
            err += "demobuild: --login-server takes HOST:PORT with a port of 1 to 65535, not " + server + "\n";
            return 2;
        }
        options.loginServer = server;
        rest.erase(rest.begin(), rest.begin() + 2);
    }
    // Exactly one folder must remain, and a name starting with - is treated as an unknown option.
    if (rest.size() != 1 || rest[0].empty() || rest[0][0] == '-') {
        err += kUsage;
        return 2;
    }
    std::string error;
    if (!WriteDemoClient(rest[0], error, options)) {
        err += "demobuild: " + error + "\n";
        return 1;
    }
    out += "demobuild: wrote the client folder " + rest[0] + "\n";
    return 0;
}

}  // namespace demobuild
