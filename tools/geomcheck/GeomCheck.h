#pragma once
// geomcheck: box, ray, triangle, culling and light-selection cases, one per line on standard input,
// answered one line each on standard output by the engine's own code.
//
// Each input line is an operation name and numbers separated by spaces. A box is written
// C A0 A1 A2 E: its centre, its three unit axes and its three half extents (15 numbers).
// Output numbers are separated by one space; booleans and the cull result are integers,
// floats have nine significant digits.
//
//   aabb-merge E1 MIN1 MAX1 E2 MIN2 MAX2   QelAABB::Merge of the second box into the first
//                                          (E the empty flag 0 or 1); prints E MIN MAX of
//                                          the first box afterwards
//   aabb-corner MIN MAX K                  corner K (0 to 7) of the box
//   obb-ray BOX O W                        QelOBB::IntersectRay: "1 T" on a hit, "0" else
//   obb-testray BOX O W                    QelOBB::TestRay: 1 or 0
//   obb-intersect BOX BOX                  QelOBB::Intersect: 1 or 0
//   ray-boxes O W N BOX...                 IntersectRayBoxes over a node whose collision
//                                          boxes are the N boxes in that order: "1 T" or "0"
//   cull-aabb P L ASPECT MIN MAX           QelCamera::CullAABB of the box for a free camera
//                                          at P looking at L (default field of view, near
//                                          plane and culling far distance): 0, 1 or 2
//   light-range RANGE RADIUS D             1 when the light collection selects a light of
//                                          that range at offset D from the centre of a box
//                                          of half-diagonal RADIUS, else 0
//   tri-tri P1 Q1 R1 P2 Q2 R2              QelIntersectSquareTriangle of the two triangles:
//                                          "1 0 SOURCE TARGET" when they cross, "1 1" when
//                                          they overlap in one plane, "0" on a miss
//
// A line it cannot read is answered "error" and the program goes on.
//
// Exit codes: 0 every line was read; 1 a line could not be read; 2 a bad command line.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace geomcheck {

constexpr int kExitOk = 0;
constexpr int kExitUnreadLine = 1;
constexpr int kExitUsage = 2;

extern const char kUsage[];

// The answer to one input line; false (and "error") when the line cannot be read.
bool EvaluateLine(const std::string& line, std::string* answer);
// Answers every line of `in` on `out`; kExitOk when every line was read.
int Run(std::istream& in, std::ostream& out);
// The program: `--help` prints the usage; any other argument is a usage error.
int RunGeomCheckTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace geomcheck
