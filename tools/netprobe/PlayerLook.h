#pragma once
// A player's look handed to its parts as the equipment code will hand them from the
// character's equipment: chartool show gives the look of its command line, netprobe gives
// the local player the look of the client folder's file.
#include <optional>
#include <string>

#include "chartool/CharWriter.h"

class QelPlayerCharacter;

namespace netprobe {

// Each part mesh to the part of its slot (node 0, the player's node; in the background when
// `background`), each weapon's item proto to its hand's part and its mesh to the hand. A
// player whose model is complete takes it; a slot without a part is passed over.
void GivePlayerLook(QelPlayerCharacter& player, const charw::PlayerLook& look, bool background);

// The look the client folder's file (charw::kPlayerLookFile) gives; none without the file,
// and none with `why` set for one that cannot be read or is no look.
std::optional<charw::PlayerLook> ReadFolderLook(const std::string& folder, std::string* why);

}  // namespace netprobe
