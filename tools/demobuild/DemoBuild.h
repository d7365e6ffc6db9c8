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
// zone 3 has the flag but no translated message and no base-data record.
constexpr uint16_t kMessageZone = 1;
constexpr uint16_t kQuietZone = 2;
constexpr uint16_t kUntranslatedZone = 3;

// The demo zone, in one place for the game zone and the terrain that draw it: "zone001"
// (its terrain file "zone001.ezo", its data archive "zone001.mvd") of 4 x 4 patches of 32
// cells of 8 units on the waves surface, without placed objects.
zonew::MakeOptions DemoZoneOptions();

// Writes the client folder; false with `error` naming the file and the cause.
bool WriteDemoClient(const std::string& folder, std::string& error, const DemoOptions& options = {});

int RunDemoBuild(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace demobuild
