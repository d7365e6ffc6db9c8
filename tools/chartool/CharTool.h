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
//       writes "character.syn", "pc_demo.xml", "pc_parts.xml", "sword_enchant.xml" and
//       "figure_npc.xml".
//   chartool show --client-folder DIR --proto PROTO [--key N] [--job N] [--face N]
//                 [--customize H,W] [--colours C1,C2] [--part SLOT=MESH]...
//                 [--weapon MESH[:KIND[:PROTO]]] [--left-weapon MESH[:KIND[:PROTO]]]
//                 [--enchant LEVEL]
//                 [--at X,Y,Z] [--sync] [--local] [--npc PROTO@X,Y,Z]... [--frames N]
//                 [--size WxH] [--png FILE]
//       starts the game on the client folder headless as netprobe --client-folder does,
//       attaches the character loader (none with --sync), makes a player of the proto, key
//       (default 1), job, face and customization (default 5,5, colours white) on a node
//       "Player_KEY" in the world, and loads it; once it is complete hands each part mesh to
//       the part of its slot (node 0, in the background with the loader) and the weapons to
//       the hands (the hand's part given the weapon's item PROTO, whose enchant model
//       --enchant loads), with --enchant sets their enchant level, and runs the game's frames until
//       the part loads are done and --frames more (default 10), the game camera looking at
//       the player (and the NPCs) from in front at three times their height. With --local the
//       player is the local player (mode 0, loaded through its own stages). Each --npc makes
//       the NPC of PROTO with the NPC factory (key KEY+1, KEY+2, ... in order), named
//       "npc_KEY", on its node at X,Y,Z in the world with its placeholder, loaded through its
//       stages with the same loader; the option files come from the folder's Script.mvd. Prints "stage queued",
//       "stage built", "stage complete frame=N" and "stage parts frame=N" as they pass, then
//       "player key=K proto=0x... kind=0 toe=0|1 foot-offset=F namepad-height=H radius=R"
//       (with --local and " camera-height=C"),
//       "hand NAME bone=BONE" or "hand NAME none" per hand node, "part SLOT mesh0="..."
//       entities0=N mesh1="..." entities1=M" per slot holding a mesh, "customize height=I
//       width=J foot=F change=C ratio=R colour1=0x... colour2=0x...", "enchant SLOT level=L
//       effects=N" per weapon with --enchant, per NPC the line of "chartool npc" ("npc
//       proto=0x... refused" when the factory makes nothing, "npc key=K proto=0x... not built"
//       when it did not complete: exit 1), "png FILE" when written, and "result ok" or
//       "result error TEXT". Without OpenGL it says so on standard error and draws nothing.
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
// Exit codes: 0 done; 1 a file that cannot be read or does not load, or a player that did not
// complete (one line on standard error naming the file or the step and the cause); 2 a bad
// command line (the usage on standard error); 3 a client folder that the start-up cannot use,
// or --png without OpenGL.
#include <optional>
#include <string>
#include <vector>

#include "common/string/MoString.h"

class QelCharacterOption;
class QelEffectList;
class QelNonPlayerCharacter;

namespace chartool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnusable = 3;

int RunCharTool(const std::vector<std::string>& args, std::string& out, std::string& err);
// The usage on `err` after the reason; kExitUsage.
int Usage(std::string& err, const std::string& why);
int ShowCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int NpcCommand(const std::vector<std::string>& args, std::string& out, std::string& err);

// An NPC argument, PROTO@X,Y,Z (the proto in decimal or with "0x"), and the line printed for a
// loaded NPC.
struct NpcRequest {
    uint32_t proto = 0;
    float x = 0, y = 0, z = 0;
};
std::optional<NpcRequest> ParseNpc(const std::string& text);
std::string NpcLine(QelNonPlayerCharacter& npc);

// The listings of the subcommands, from what the readers hold.
std::string ListEffectList(const QelEffectList& list);
std::string ListOptions(const QelCharacterOption& option);

// The readers on a file's bytes, as the subcommands run them on a loose file: the listing,
// or none when the bytes do not load.
std::string EffectListFromBytes(const MoString& name, const std::vector<uint8_t>& bytes);
std::optional<std::string> OptionsFromBytes(const std::vector<uint8_t>& bytes);
std::optional<std::string> EnchantFromBytes(const std::vector<uint8_t>& bytes, std::optional<int32_t> level);

}  // namespace chartool
