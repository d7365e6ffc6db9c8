#pragma once
// rqtool: where the shader render queue puts the pieces of a scene.
//
//   rqtool route FILE   runs the scene description in FILE through a shader render queue on
//                       the recording backend (entities, sub-meshes and containers of
//                       RqDoubles.h) and prints where AddEntity put each piece.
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
//   sub KEY=VALUE ...     adds a sub-mesh to the last entity (types 2, 19 and 21). Keys, 0 by
//                         default: link (link group), glow (material glow flag), matalpha
//                         (material alpha flag), bump (has a bump texture), fx (its scene
//                         node's GPU-effect answer), container, mixa, mixb, mapblend.
//
// Output, one line per sub-mesh of types 2, 19 and 21 in input order, numbered from 1
// (entity.sub-mesh): "E.S none" when the piece got no record or no group, else
// "E.S GROUP shader ID pass P" with the record's shader id and pass as AddEntity left them,
// GROUP being Solid, Bump, FxGpu or Membrane followed by the link group (and, for Solid and
// FxGpu, the container), or Transparent, or Glow: "Solid 2 1", "Bump 0", "Glow". An entity of type 8, 15 or any other type but 16 prints one
// line "E world-text", "E particles" or "E others" (or "E none" when it went nowhere). Type 16
// needs the shader manager's tables and is refused.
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

}  // namespace rqtool
