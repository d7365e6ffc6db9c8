#pragma once
// Movement grids written as text, for the path finder's tests, its benchmark and
// `zonetool path`: "side N cell S" on the first line, then N rows of N characters from the far
// edge of the zone ('.' walkable in modes 0 and 4, '0' only in mode 0, '4' only in mode 4, '#'
// in neither, '_' a cell without layer). The grid becomes the world grid of a flat zone of
// N x N cells of size S, with the mask kinds the characters stand for.
#include <cstdint>
#include <string>
#include <vector>

class QelTerrainSceneMgr;

namespace zonew {

// The mask kinds the grid characters set.
constexpr uint8_t kGridWalk = 1;
constexpr uint8_t kGridModeZero = 2;
constexpr uint8_t kGridModeFour = 3;
constexpr uint8_t kGridWall = 4;

// Sets the zone, the world grid and the mask-kind rows of `terrain` (a manager without a world
// grid yet: the grid is made once per zone) from the text; an empty string, or what is wrong
// with the text (the terrain then keeps no zone).
std::string LoadPathGrid(const std::string& text, QelTerrainSceneMgr& terrain);

// The text of a grid of `side` x `side` cells of `cellSize` units from its rows.
std::string PathGridText(uint32_t side, float cellSize, const std::vector<std::string>& rows);

}  // namespace zonew
