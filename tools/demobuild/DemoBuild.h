#pragma once
// The demo client folder: what the client needs to start, run its start-up and reach the
// intro. "Data\\Prop.ini" (section "GAME": LANGUAGE "ENG", BGLOADING), every archive the
// data-path set-up mounts (small and valid; "CBD.mvd" holds "cltexcel\\cbd.cbd" with the
// texts the shell looks up; "FlashUI.mvd" holds the intro's movies, "Icon.mvd" nothing), a
// small "saldorine.gbd" with a few forbidden words (0x1300), reserved names (0x1800) and zones
// (0x0301), and the demo zone in the game's layout ("Ezo.mvd", its data archive and
// "ZoneEnv.mvd").
//
// demobuild [--login-server HOST:PORT] FOLDER
//                      writes the folder (made when missing); exit 0 written, 1 when it
//                      cannot be written (with the file and the cause), 2 usage.
// demobuild --buttons  lists the language screen's buttons and the lobby's widgets.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cbdtool/CbdWriter.h"
#include "demobuild/ZoneRows.h"
#include "zonetool/ZoneMake.h"

namespace demobuild {

struct DemoOptions {
    // Archives left out (by name, "Texture3.mvd").
    std::set<std::u16string> leaveOut;
    // "OPENSOUND" of "Prop.ini": sound files read loose from the "Sound" folder.
    bool openSound = false;
    // "BGLOADING" of "Prop.ini".
    bool backgroundLoading = true;
    std::string language = "ENG";
    // The intro's movies in "FlashUI.mvd" (without them the archive is empty).
    bool movies = true;
    // The world text: the font sections of "Prop.ini", the name-pad fonts "Data\\korfont.ttx",
    // "Data\\jpnfont.ttx" and "Data\\rusfont.ttx" (scrambled from the fonts Debian ships),
    // the balloon frames in "FxTexture.mvd" ("custom\\"), the name-pad icons in "Icon.mvd"
    // ("icon\\") and the scene "overlay.txt" for enginerun --overlay. The command line writes
    // them; the tests' folders leave them out unless they ask.
    bool worldText = false;
    // NPC rows the game data holds besides the demo's (tests' own NPCs).
    std::vector<NpcRow> extraNpcs;
    // The flags of zone A's row (8: a named target does not make a player hostile; 0x20:
    // players of other sides are friends there); the demo's zone has none.
    uint32_t zoneAFlags = 0;
    // The login server "HOST:PORT" written into "Prop.ini" as "IP" and "PORT" of section
    // "NETWORK" (read in developer mode); empty writes no section.
    std::string loginServer;
};

// The demo's world-text scene (enginerun --overlay), as written into "overlay.txt".
const std::string& DemoOverlayScene();

// The demo's interface movies, compiled with swfc from their sources beside the builder
// (tools/demobuild/movies): the language screen "selectedlanguage" and the logos
// "IntroCompanyLogo" (stages of 1024 x 768), the English font movie "fonts_en", and the
// window manager's interface movies "main" and "noticeDlg". Each is stored in "FlashUI.mvd"
// as "flashui\\NAME.swf".
// The lobby's screens: the backdrop "LobbyBack" and "Login", "ServerList", "CharacterSelect",
// "LobbySelectAlliance" and "CharacterCreate", each with the widgets of DemoLobbyButtons.
constexpr const char* kDemoMovieNames[] = {"selectedlanguage", "IntroCompanyLogo", "fonts_en",
                                           "main",             "noticeDlg",        "msg_dialog",
                                           "InputDlg",         "LobbyBack",        "Login",
                                           "ServerList",       "CharacterSelect",  "LobbySelectAlliance",
                                           "CharacterCreate"};

// Where the language screen puts its buttons, one row a language by its index: stage pixels,
// which are client pixels of a 1024 x 768 window. Buttons of the region (English and Korean)
// show after ChangeLanguageType 2, all ten after 3. Tests, the demo's input files and outside
// checks click from this table.
struct DemoLanguageButton {
    int32_t language;
    const char* name;  // the button's instance name, which "RollOverInform" sends
    const char* label;
    int32_t x, y, width, height;
    bool region;
    int32_t CenterX() const { return x + width / 2; }
    int32_t CenterY() const { return y + height / 2; }
};
const std::vector<DemoLanguageButton>& DemoLanguageButtons();
const DemoLanguageButton& DemoLanguageButtonOf(int32_t language);
// The widgets of the lobby's screens, in stage pixels of 1024 x 768 (client pixels of a
// window of that size), one row a widget: the movie, its instance name, its label, the box,
// and what a click sends: `command` with `argument`, where an argument "=NAME" is what the
// movie reads for NAME (the login fields, the chosen row, the typed password). The command
// "input" marks an input field; an empty command only chooses (a server row, the save
// check) or lets the movie decide (the password box's OK, an alliance that may be closed).
struct DemoLobbyButton {
    const char* movie;
    const char* name;
    const char* label;
    int32_t x, y, width, height;
    const char* command;
    const char* argument;
    int32_t CenterX() const { return x + width / 2; }
    int32_t CenterY() const { return y + height / 2; }
};
const std::vector<DemoLobbyButton>& DemoLobbyButtons();
// The widget of a movie by its name, or null.
const DemoLobbyButton* FindDemoLobbyButton(const std::string& movie, const std::string& name);
// The lobby's panel colour (RGB) behind its lists and bars.
constexpr uint32_t kDemoPanelColor = 0x22354F;

// The language screen's colours (RGB): the backdrop over the whole stage, the buttons, the
// frame around the language shown as chosen, the texts.
constexpr uint32_t kDemoBackdropColor = 0x1B2A41;
constexpr uint32_t kDemoButtonColor = 0xC8892B;
constexpr uint32_t kDemoMarkColor = 0xF2E6C9;
constexpr uint32_t kDemoTextColor = 0xFFFFFF;

// The movie of the name as the builder compiles it (its SWF bytes); false with the reason.
bool BuildDemoMovie(const std::string& name, std::vector<uint8_t>* swf, std::string& error);

// The archives of the data folder, in the order the set-up mounts them (each once).
const std::vector<std::u16string>& DemoArchiveNames();
// The client base data written into "CBD.mvd".
cbdw::CbdData DemoClientBaseData();
// The zones of "saldorine.gbd": zone 1 shows its loading message (flag 0x10) and has loading
// pictures, zone 2 has neither flag nor pictures (its message is translated all the same),
// zone 3 has the flag but no translated message and no base-data record. Zones 1 and 2 are
// the demo's zones A and B, with their data archives; zone A has a tree set too.
constexpr uint16_t kMessageZone = 1;
constexpr uint16_t kQuietZone = 2;
constexpr uint16_t kUntranslatedZone = 3;
// The demo monster: a monster row (sub-table 0x03) on the sample figure, with the option
// file "figure_npc.xml" of Script.mvd.
constexpr uint32_t kDemoMonster = 0x05030002;
// The totem's prototype: a placement row that places the demo's totem NPC.
constexpr uint32_t kTotemProto = 0x660003DC;

// A demo zone's names: its proto, its name (the terrain file is the name + ".ezo" and the
// data archive the name + ".mvd"), terrain, data archive and tree archive. The data folder
// name is one that the tree-set and mask-name rules leave whole.
struct DemoZone {
    uint32_t proto;
    const char16_t* name;
    const char* terrain;
    const char* archive;
    const char* treeArchive;
};
inline constexpr DemoZone kZoneA{0x03000001, u"zone001", "zone001.ezo", "zone001.mvd", "Tree_zone001.mvd"};
inline constexpr DemoZone kZoneB{0x03000002, u"zone101", "zone101.ezo", "zone101.mvd", "Tree_zone101.mvd"};
// The demo character's proto (table 0x0501, key 1).
constexpr uint32_t kDemoCharacterProto = 0x05010001;

// The zone rows, warp points and the demo character's row of "saldorine.gbd".
ZoneGameData DemoZoneGameData();
// A demo zone's ground, in one place for the game zone and the terrain that draw it, without
// placed objects: zone A ("zone001") of 4 x 4 patches of 32 cells of 8 units on the waves
// surface, zone B ("zone101") of 4 x 4 patches of 16 cells of 8 units on flat ground: 512 units
// square, so that the game camera's orbit round a player inside it stays over its ground.
zonew::MakeOptions DemoZoneOptions(const DemoZone& zone = kZoneA);

// Writes the client folder; false with `error` naming the file and the cause.
bool WriteDemoClient(const std::string& folder, std::string& error, const DemoOptions& options = {});

int RunDemoBuild(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace demobuild
