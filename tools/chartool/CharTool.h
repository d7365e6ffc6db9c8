#pragma once
// chartool: what the characters' script readers make of their files, and the sample files
// of the demo.
//
//   chartool effectlist [--archive ARCHIVE.mvd] FILE
//       runs the effect list reader on FILE (a loose file, or with --archive the path FILE
//       inside that archive, "vdisk root\sync\character.syn") and prints each report the
//       reader made, "report LINE "MESSAGE"", then per tribe in number order
//       "tribe NUMBER animations=N" followed by "animation "FILE" hits=H1,H2,..." per
//       animation in file-name order ("hits=" when it has none).
//   chartool options [--archive ARCHIVE.mvd] FILE
//       reads FILE as a character definition and prints "option scale=S fxscale=F
//       moveanispeed=M colour=R,G,B knockback=D,K", one "always "FILE"" per always effect
//       in order, then the texture tree in document order: "mesh "NAME"", "node "NAME"",
//       "entity "NAME"" and "submesh ID "TEXTURE"" lines.
//   chartool enchant [--archive ARCHIVE.mvd] [--level N] FILE
//       reads FILE as an enchant file and prints "level L records=N" per level in
//       ascending order, each followed by its "record effect="..." bone="..." pos=X,Y,Z
//       scale=X,Y,Z rot=X,Y,Z,W" lines; with --level, last the line "chosen" with the level
//       whose records that enchant level shows, or "chosen none".
//   chartool sample DIR
//       writes "character.syn", "pc_demo.xml", "pc_parts.xml" and "sword_enchant.xml".
//   chartool npc --client-folder DIR PROTO@X,Y,Z...
//       loads DIR/Data/saldorine.gbd and mounts the folder's archives; for each argument in
//       order makes the NPC of PROTO (decimal, or hexadecimal with "0x") with the NPC
//       factory, names it, places it at X,Y,Z, gives it its placeholder and loads it through
//       its stages, then prints "npc key=K proto=0x... class=NAME kind=K model="..."
//       dead-mesh="..." dead-bone="..." effect-body=0|1 namepad-height=H radius=R scale=S",
//       or "npc proto=0x... refused" when the factory makes nothing.
//
// Floats print as "%.9g", names as UTF-8 in double quotes with the double quote and the
// backslash escaped.
//
// Exit codes: 0 done; 1 a file that cannot be read or does not load (one line on standard
// error naming the file and the cause); 2 a bad command line (the usage on standard error).
#include <optional>
#include <string>
#include <vector>

#include "common/string/MoString.h"

class QelCharacterOption;
class QelEffectList;

namespace chartool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunCharTool(const std::vector<std::string>& args, std::string& out, std::string& err);
// The subcommand "npc" (CharToolNpc.cpp), and the usage line every subcommand ends with.
int NpcCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int Usage(std::string& err, const std::string& why);

// The listings of the subcommands, from what the readers hold.
std::string ListEffectList(const QelEffectList& list);
std::string ListOptions(const QelCharacterOption& option);

// The readers on a file's bytes, as the subcommands run them on a loose file: the listing,
// or none when the bytes do not load.
std::string EffectListFromBytes(const MoString& name, const std::vector<uint8_t>& bytes);
std::optional<std::string> OptionsFromBytes(const std::vector<uint8_t>& bytes);
std::optional<std::string> EnchantFromBytes(const std::vector<uint8_t>& bytes, std::optional<int32_t> level);

}  // namespace chartool
