#pragma once
// rqtool: where the shader render queue puts the pieces of a scene, and how its cells draw them.
//
//   rqtool route FILE   runs the scene description in FILE through a shader render queue on
//                       the recording backend (entities, sub-meshes and containers of
//                       RqDoubles.h) and prints where AddEntity put each piece.
//   rqtool draw [--no-shader] FILE
//                       runs the same scene through the queue and its render cells (the Solid,
//                       Bump and FxGpu groups' own) on the recording backend with the project
//                       effects, and draws one frame; --no-shader uses the fixed-function queue
//                       and its cells (the skinning mode 0 of a machine without shaders, where
//                       the game's mesh factory makes types 1 and 17 of what would be 2 and 16).
//
// The file has one declaration a line; blank lines and lines starting with "#" are skipped.
// Keys are KEY=VALUE with integer values.
//   set KEY=VALUE ...     for the entities that follow: model (shader model 2 or 3, default
//                         3), alphasort (the queue's alpha-sort switch, default 1), mixmap
//                         (the render device's mix-map option, default 0), enabled
//                         (rendering enabled, default 1).
//   entity type=T ...     starts an entity. Keys, 0 by default: transparent, alpha (default
//                         255), skinned (it has bone links), reserved, level (its detail
//                         level), want (its wanted detail), mask (the level mask its scene
//                         node gives; for type 21 only 0, 2 or 3, the masks of a node's
//                         merged entities).
//                         For what the cells read: name=TEXT (the entity's name, "RqMesh" by
//                         default; the effect cells draw in name order), hidden=1 (the
//                         entity is queued but the shader cells skip it),
//                         material=R,G,B,A (an effect material of that colour and alpha).
//   sub KEY=VALUE ...     adds a sub-mesh to the last entity (types 2, 19 and 21; for draw
//                         also 1, 16 and 17). Keys, 0 by default: link (link group), glow
//                         (material glow flag), matalpha (material alpha flag), bump (has a bump
//                         texture), fx (its scene node's GPU-effect answer), container, mixa,
//                         mixb, mapblend; for what the cells sort by: texture=N (the diffuse
//                         texture's number, 0 none; numbers follow the textures' order in
//                         memory), face=N (a face set shared by the sub-mesh lines of that
//                         number; 0 one of its own), pass=P (the record's pass in place of the
//                         queue's), overlay=a|b.
//   set shadow=0|2|3      the camera's shadow mode for the frame (the last one set; 2 by default,
//                         0 a reduced pass).
//
// Output, one line per sub-mesh of types 2, 19 and 21 in input order, numbered from 1
// (entity.sub-mesh): "E.S none" when the piece got no record or no group, else
// "E.S GROUP shader ID pass P" with the record's shader id and pass as AddEntity left them,
// GROUP being Solid, Bump, FxGpu or Membrane followed by the link group (and, for Solid and
// FxGpu, the container), or Transparent, or Glow: "Solid 2 1", "Bump 0", "Glow". An entity of type 8, 15 or any other type but 16 prints one
// line "E world-text", "E particles" or "E others" (or "E none" when it went nowhere). Type 16
// needs the shader manager's tables and is refused.
//
// draw prints, in call order, "pass group=NAME cell=C pass=P" at every effect pass switch of a
// cell and "draw group=NAME cell=C entity=E sub=S texture=T vertices=V primitives=P" per draw
// call, entities and sub-meshes numbered as for route. NAME is the group's (Solid, Bump or
// FxGpu followed by its link group: "Solid2") or, with --no-shader, the fixed cell's
// (FixedSolid, FixedAlpha, FixedFx, FixedExtra); C the group's cell (0 rigid, 1 skinned; for
// FixedFx 1 the hooked list). Entity N stands at z = 10 x (N - 1) before the camera at
// z = -100; every face set has one triangle and every entity three vertices. Type 16 is
// refused by route only.
//
// Exit codes: 0 done; 1 the file cannot be read, or a line is malformed (one line on the
// error stream naming the file and the line number, "rqtool: FILE: line N: why"); 2 a bad
// command line.
#include <string>
#include <vector>

namespace rqtool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int RunRqTool(const std::vector<std::string>& args, std::string& out, std::string& err);

// The routes of a scene description's text; false with the reason ("line N: why") when a line
// is malformed (nothing is printed then).
bool RouteScene(const std::string& text, std::string* out, std::string* error);

// The pass switches and draws of one frame of the scene (shaders off: the fixed-function
// queue); false with the reason when a line is malformed.
bool DrawScene(const std::string& text, bool shaders, std::string* out, std::string* error);

}  // namespace rqtool
