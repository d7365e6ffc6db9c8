#pragma once
// The game-data step of the game's start-up: loads "saldorine.gbd" from the data folder,
// hands the forbidden words of table 0x1300 to the process-wide word filter, keeps the
// reserved character names of table 0x1800, and builds the lookup tables the game rules
// need. The game object owns one and asks it whether a proposed name may be
// taken.
//
// A failed load shows the "Cadmor" message box and returns null; the caller then ends the
// process with kQelGbdFailedExitCode.
#include <map>

#include "common/gamedata/SfBaseCtrl.h"
#include "common/string/MoString.h"
#include "game/shell/QelExitCode.h"

// A start-up failure ends the process with a non-zero status.
constexpr int kQelGbdFailedExitCode = kQelExitFailure;

class QelGbdStartup {
public:
    // The store loaded from dataPath + "saldorine.gbd" (the caller deletes it at clean-up),
    // or null after the message box. The options choose another key table or registry.
    SfBaseCtrl* InitGBD(const MoString& dataPath, const SfBDLoadOptions& options = {});

    // False when a reserved name begins with the whole of `name` (compared as given, with
    // case; the reserved names are kept normalised).
    bool IsNameAllowed(MoString name) const;

    // Full-width forms U+FF01..U+FF5E become U+0021..U+007E, then letters are upper-cased
    // as the C runtime's default locale does.
    static MoString NormaliseName(const MoString& text);

    const std::map<MoString, MoString>& ReservedNames() const { return reservedNames_; }

private:
    std::map<MoString, MoString> reservedNames_;
};
