#pragma once
// The demo client folder: what the client needs to start, run its start-up and reach the
// intro. "Data\\Prop.ini" (section "GAME": LANGUAGE "ENG", BGLOADING), every archive the
// data-path set-up mounts (small and valid; "CBD.mvd" holds "cltexcel\\cbd.cbd" with the
// texts the shell looks up; "FlashUI.mvd" and "Icon.mvd" hold no movies), a small
// "saldorine.gbd" with a few forbidden words (0x1300), reserved names (0x1800) and zones
// (0x0301), and the demo zone in the game's layout ("Ezo.mvd", its data archive and
// "ZoneEnv.mvd").
//
// demobuild FOLDER     writes the folder (made when missing); exit 0 written, 1 when it
//                      cannot be written (with the file and the cause), 2 usage.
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
};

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
// surface, zone B ("zone101") of 2 x 2 patches of 16 cells of 8 units on the plane.
zonew::MakeOptions DemoZoneOptions(const DemoZone& zone = kZoneA);

// Writes the client folder; false with `error` naming the file and the cause.
bool WriteDemoClient(const std::string& folder, std::string& error, const DemoOptions& options = {});

int RunDemoBuild(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace demobuild
