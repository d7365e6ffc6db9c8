#pragma once
// Writers of the characters' script files for tests, the demo and outside checks: the
// effect list script (UTF-16LE with its byte-order mark), character definitions, part
// options and enchant files (XML), laid out as the client's readers read them; and the
// demo's sample files.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace charw {

// A script text as the effect list reads it: the mark FF FE, then UTF-16LE.
std::vector<uint8_t> Utf16Script(const std::u16string& text);

// ---- The effect list script ----
struct EffectAnimation {
    std::u16string file;
    std::vector<int32_t> hits;
};
struct EffectTribe {
    // The block's command word: "tribe", or another that the reader reports and still opens.
    std::u16string command = u"tribe";
    int32_t index = 0;
    std::vector<EffectAnimation> animations;
};
// Blocks with tab indents and CR LF line ends; `comment` (without "//") comes first when
// not empty.
std::u16string EffectListText(const std::vector<EffectTribe>& tribes, const std::u16string& comment);

// ---- Character definitions ----
struct OptionSubMesh {
    int32_t id = 0;
    std::u16string texture;
};
struct OptionEntity {
    std::u16string name;
    std::vector<OptionSubMesh> subMeshes;
};
struct OptionNode {
    std::u16string name;
    std::vector<OptionEntity> entities;
};
struct OptionMesh {
    std::u16string name;
    std::vector<OptionNode> nodes;
};
struct CharacterDefinition {
    std::vector<OptionMesh> meshes;  // no "Texture" element when empty
    float scale = 1.0f, fxScale = 1.0f, moveAniSpeed = 1.0f;
    std::array<float, 3> colour{1.0f, 1.0f, 1.0f};
    // One "AlwaysEffect" element per group, one "EffectFile" per name.
    std::vector<std::vector<std::u16string>> alwaysEffects;
    float knockBackDeadAni = 0.3f, knockBackSpeed = 1.0f;
};
// Every element of the definition (the part options: colour and always effects only).
std::string CharacterDefinitionXml(const CharacterDefinition& definition);
std::string PartOptionsXml(const std::array<float, 3>& colour, const std::vector<std::u16string>& alwaysEffects);

// ---- Enchant files ----
struct EnchantRecord {
    int32_t level = 0;
    std::u16string bone, effect;
    std::array<float, 3> position{0, 0, 0}, scale{1, 1, 1};
    std::array<float, 4> rotation{0, 0, 0, 1};
};
std::string EnchantXml(const std::vector<EnchantRecord>& records);

// ---- A player's look ----
// What the tools hand a player's parts in place of the equipment code: part meshes by slot
// and the weapons of both hands (mesh, weapon kind, the item's proto or 0). As text, one line
// each: "part SLOT MESH", "weapon MESH KIND PROTO", "left-weapon MESH KIND PROTO"; "#" lines
// and empty lines are skipped.
struct LookWeapon {
    std::string mesh;
    uint32_t kind = 1;
    uint32_t proto = 0;
};
struct PlayerLook {
    std::vector<std::pair<int32_t, std::string>> parts;
    std::optional<LookWeapon> weapon, leftWeapon;
};
std::string PlayerLookText(const PlayerLook& look);
// False with the line and the cause for a text that is not such a look.
bool ParsePlayerLook(const std::string& text, PlayerLook* look, std::string* why);
// The demo character's look, which demobuild writes into the client folder as
// kPlayerLookFile: the six body parts of the demo player and its sword (kind 1, the demo
// sword's item proto).
PlayerLook DemoPlayerLook();
inline constexpr char kPlayerLookFile[] = "player_look.txt";

// ---- The samples ----
// "character.syn" (two tribes with hit frames, a comment line, one block opened by
// "TRIBE"), "pc_demo.xml" (every element of a character definition), "pc_parts.xml" (part
// options) and "sword_enchant.xml" (levels 0, 3 and 5; two records on level 3, one naming
// a bone the enchant skeleton lacks) and "figure_npc.xml" (the demo monster's definition:
// scale 1.5, a reddish mesh colour, one always effect).
std::vector<EffectTribe> SampleTribes();
CharacterDefinition SampleDefinition();
CharacterDefinition SampleMonsterDefinition();
std::vector<EnchantRecord> SampleEnchant();
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleFiles();
// Where the demo folder's "Script.mvd" holds each sample file.
std::u16string SampleArchivePath(const std::string& file);

}  // namespace charw
