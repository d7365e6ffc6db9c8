/*
 * Turns a text movement grid into a flat zone on a terrain manager. The "side N cell S" header is
 * checked first; it sizes a ZoneFile of N x N cells in square patches of at most 64 cells, which
 * is serialized with ZoneBytes and loaded back through QelTZone. The zone is set on the manager
 * before its world grid is made and the four mask kinds are registered. Each character then sets
 * one grid cell, row by row. Any failure after the zone is set resets it, so the manager keeps no
 * zone. PathGridText builds the same text from a side, a cell size and rows.
 */
#include "zonetool/PathGrid.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "common/io/ByteReader.h"
#include "engine/terrain/QelTZone.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "zonetool/ZoneWriter.h"

namespace zonew {

namespace {

bool ReadCount(const std::string& text, uint32_t* out) {
    // Only plain digits pass: no sign, no spaces, no empty text. The nine-digit cap keeps the
    // value below 10^9, so it fits in uint32_t and stoul cannot throw.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
    *out = uint32_t(std::stoul(text));
    return true;
}

bool ReadSize(const std::string& text, float* out) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // strtof must use up the whole text, so "2.5x" fails because `end` stops at 'x'. Empty text is
    // refused separately.
    if (text.empty() || *end != 0) return false;
    *out = v;
    return true;
}

std::string LineError(uint32_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

}  // namespace

std::string LoadPathGrid(const std::string& text, QelTerrainSceneMgr& t) {
    std::istringstream in(text);
    std::string line;
    auto next = [&]() {
        if (!std::getline(in, line)) return false;
        // Dropping a trailing CR lets CRLF files parse; otherwise every row would be one character
        // longer than N and fail the length check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    if (!next()) return "empty grid file";
    std::istringstream head(line);
    std::string side, count, cell, width, extra;
    uint32_t n = 0;
    float size = 0.0f;
    // The fifth read must fail, so trailing tokens such as "side 4 cell 2 x" are refused.
    if (!(head >> side >> count >> cell >> width) || (head >> extra) || side != "side" || cell != "cell" ||
        !ReadCount(count, &n) || !ReadSize(width, &size))
        return LineError(1, "expected \"side N cell S\"");
    // The negated comparisons also refuse a NaN cell size, and the upper bound refuses the
    // infinity strtof returns for huge text.
    if (n == 0 || n > 8192 || !(size > 0.0f) || !(size < 1.0e6f)) return LineError(1, "side or cell size out of range");
    // Patches hold at most 64 cells a side. For example, N = 100 gives 64 and (100 + 63) / 64 = 2
    // patch rows and columns, while N = 10 gives one patch of 10.
    const uint32_t perPatch = std::min<uint32_t>(n, 64);
    ZoneFile z;
    z.cellsX = z.cellsZ = n;
    z.cellsPerPatch = perPatch;
    z.patchRows = z.patchCols = (n + perPatch - 1) / perPatch;
    z.cellSize = size;
    const std::vector<uint8_t> zoneBytes = ZoneBytes(z);
    QelRscHandle<QelTZone> zone(new QelTZone);
    if (!zone->LoadTZone(ByteReader(zoneBytes.data(), zoneBytes.size()))) return "the zone cannot be made";
    zone->SetLoaded(true);
    // The zone is set before CreateWorldGrid is called. From here on, every error goes through
    // `refuse`, which resets it again.
    t.m_spZone = zone;
    auto refuse = [&t](const std::string& why) {
        t.m_spZone.Reset();
        return why;
    };
    if (!t.CreateWorldGrid()) return refuse("the world grid cannot be made");
    t.ResetMaskKinds();
    t.SetMaskKind(kGridWalk, kGridWalk, "walk", 0x11, 0);
    t.SetMaskKind(kGridModeZero, kGridModeZero, "mode0", 0x01, 0);
    t.SetMaskKind(kGridModeFour, kGridModeFour, "mode4", 0x10, 0);
    t.SetMaskKind(kGridWall, kGridWall, "wall", 0x00, 0);
    static const std::string kCells = "._04#";
    // kKinds is indexed by the character's position in kCells. '_' maps to 0 but is skipped below,
    // so its cell is left unset.
    static constexpr uint8_t kKinds[5] = {kGridWalk, 0, kGridModeZero, kGridModeFour, kGridWall};
    for (uint32_t row = 0; row < n; ++row) {
        if (!next()) return refuse(LineError(row + 2, "missing row"));
        if (line.size() != n) return refuse(LineError(row + 2, "a row of " + std::to_string(n) + " cells"));
        for (uint32_t column = 0; column < n; ++column) {
            const size_t k = kCells.find(line[column]);
            if (k == std::string::npos) return refuse(LineError(row + 2, std::string("unknown cell '") + line[column] + "'"));
            // The column is the grid's x and the row its second coordinate, in file order.
            if (line[column] != '_') t.SetWorldGrid(int32_t(column), int32_t(row), kKinds[k]);
        }
    }
    // Trailing lines that are empty or hold only spaces and tabs are allowed. Any other line is an
    // error.
    while (next())
        if (line.find_first_not_of(" \t") != std::string::npos) return refuse("more rows than the side");
    return {};
}

std::string PathGridText(uint32_t side, float cellSize, const std::vector<std::string>& rows) {
    char head[64];
    // %g keeps six significant digits, so 2.5 prints as "2.5" and 1.2345678 as "1.23457".
    std::snprintf(head, sizeof head, "side %u cell %g\n", side, double(cellSize));
    std::string text = head;
    // Rows are copied as given; neither their count nor their length is checked against `side`.
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

}  // namespace zonew
