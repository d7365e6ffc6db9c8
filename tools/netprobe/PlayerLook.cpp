/*
 * Reads a player look from a client folder's file and applies it to a QelPlayerCharacter.
 * ReadFolderLook loads the file's text and hands it to charw::ParsePlayerLook. GivePlayerLook then
 * attaches each part mesh and each hand's weapon through the player's parts.
 */
#include "netprobe/PlayerLook.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/character/QelPlayerCharacter.h"
#include "platform/text/Unicode.h"

namespace netprobe {

namespace {

// Text that is not valid UTF-8 becomes an empty name rather than an error.
MoString Wide(const std::string& utf8) { return plat::Utf8ToUtf16(utf8).value_or(std::u16string()); }

}  // namespace

void GivePlayerLook(QelPlayerCharacter& player, const charw::PlayerLook& look, bool background) {
    for (const auto& [slot, mesh] : look.parts)
        if (QelPlayerPart* part = player.GetPart(slot)) {
            // Each part is bound to the player's node before its mesh is attached.
            part->SetNode(0, player.GetCharNode());
            part->AttachMeshBasicNode(Wide(mesh), &player, background, 0, 0, 1);
        }
    // A weapon is given only when the hand has a part and the look names a weapon for it; the left
    // hand is handled the same way below.
    if (QelPlayerPartWeapon* right = player.GetWeaponPart(QelPlayerPart::kSlotWeapon); right && look.weapon) {
        right->SetProto(look.weapon->proto);
        right->AttachWeapon(Wide(look.weapon->mesh), look.weapon->kind);
    }
    if (QelPlayerPartWeapon* left = player.GetWeaponPart(QelPlayerPart::kSlotSecondWeapon); left && look.leftWeapon) {
        left->SetProto(look.leftWeapon->proto);
        left->AttachLeftHandWeapon(Wide(look.leftWeapon->mesh), look.leftWeapon->kind);
    }
}

std::optional<charw::PlayerLook> ReadFolderLook(const std::string& folder, std::string* why) {
    const std::filesystem::path path = std::filesystem::path(folder) / charw::kPlayerLookFile;
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, is no look and leaves `why`
    // untouched.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Reading to the end sets eof along with failbit, so only a failure short of the end counts as
    // unreadable.
    if (!in && !in.eof()) {
        *why = path.string() + ": cannot be read";
        return std::nullopt;
    }
    charw::PlayerLook look;
    std::string cause;
    if (!charw::ParsePlayerLook(text, &look, &cause)) {
        *why = path.string() + ": " + cause;
        return std::nullopt;
    }
    return look;
}

}  // namespace netprobe
