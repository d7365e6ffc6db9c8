#pragma once
// The zone's grid as the coordinate services read it: cell size, cells per patch side, vertex
// rows less one and the patch grid. The terrain manager answers its position questions from
// it; a caller asking thousands of them in a row (the grass refill) takes it once and asks it
// inline. Rows count from the zone's far edge (z = cell size x (vertex rows - 1)); truncation
// is toward zero everywhere, so a small negative x is still column 0.
#include <cmath>
#include <cstdint>

class QelTerrainSceneMgr;

struct QelZoneGrid {
    float cellSize = 0.0f;
    uint32_t cellsPerPatch = 0;
    uint32_t vertexRowsLessOne = 0;
    uint32_t patchRows = 0;
    uint32_t patchCols = 0;

    // The integer part toward zero, as 64 bits; false for a value that has none (NaN,
    // infinite or far beyond any grid).
    static bool Trunc(float v, int64_t* out) {
        if (!(std::fabs(v) < 9.0e18f)) return false;
        *out = int64_t(v);
        return true;
    }

    float Depth() const { return cellSize * float(vertexRowsLessOne); }
    float PatchSize() const { return cellSize * float(cellsPerPatch); }

    // The patch under (x, z).
    bool PatchIndex(float x, float z, uint32_t* row, uint32_t* column) const {
        const float depth = Depth();
        const float zp = depth - z;
        if (zp < 0.0f || !(zp < depth)) return false;
        const float size = PatchSize();
        int64_t col = 0, r = 0;
        if (!Trunc(x / size, &col) || !Trunc(zp / size, &r)) return false;
        if (uint64_t(col) >= patchCols || uint64_t(r) >= patchRows) return false;
        *row = uint32_t(r);
        *column = uint32_t(col);
        return true;
    }

    // The patch and the cell inside it under (x, z), with the fractions.
    bool Cell(float x, float z, uint32_t* patchRow, uint32_t* patchColumn, uint32_t* row, uint32_t* column, float* fx,
              float* fz) const {
        if (!PatchIndex(x, z, patchRow, patchColumn)) return false;
        const float s = cellSize;
        const float zp = Depth() - z;
        int64_t cx = 0, cz = 0;
        if (!Trunc(x / s, &cx) || !Trunc(zp / s, &cz)) return false;
        const float rx = x - float(cx) * s;
        const float rz = zp - float(cz) * s;
        if (rx < 0.0f || rx > s || rz < 0.0f || rz > s) return false;
        const int64_t c = cellsPerPatch;
        const int64_t localColumn = cx - int64_t(*patchColumn) * c;
        const int64_t localRow = cz - int64_t(*patchRow) * c;
        if (localColumn < 0 || localRow < 0 || localColumn >= c || localRow >= c) return false;
        *fx = rx / s;
        *fz = rz / s;
        *column = uint32_t(localColumn);
        *row = uint32_t(localRow);
        return true;
    }

    // value - k x size for the k that leaves it in [0, size): the remainder std::fmod gives,
    // bit for bit, without its loop. Exact in double: k below 2^24 and a float size make k x
    // size exact, and the remainder of two floats is itself a float. NaN where no such k is
    // found at once (the caller then asks std::fmod).
    static double Remainder(float value, float size) {
        const float quotient = value / size;
        if (!(size > 0.0f) || !(quotient >= 0.0f && quotient < 16777216.0f)) return NAN;
        double rest = double(value) - std::floor(double(quotient)) * double(size);
        if (rest < 0.0) rest += double(size);
        else if (rest >= double(size)) rest -= double(size);
        return rest >= 0.0 && rest < double(size) ? rest : NAN;
    }

    // (x, z) inside its patch, z from the patch's far edge: reduced by the patch size while
    // above it, a value equal to the size staying.
    void LocalPos(float x, float z, float* localX, float* localZ) const {
        const float size = PatchSize();
        auto reduce = [size](float value) {
            if (!(value > size)) return value;
            const double quick = Remainder(value, size);
            const float rest = quick == quick ? float(quick) : std::fmod(value, size);
            return rest == 0.0f ? size : rest;
        };
        *localX = reduce(x);
        *localZ = reduce(Depth() - z);
    }

    // The world point at the centre of grid cell (row, column).
    void CellCenter(int32_t row, int32_t column, float* x, float* z) const {
        const float s = cellSize;
        *x = s * (float(column) + 0.5f);
        *z = s * float(vertexRowsLessOne) - s * (float(row) + 0.5f);
    }
};

// The grid of the manager's zone; false without a zone.
bool QelZoneGridOf(const QelTerrainSceneMgr& terrain, QelZoneGrid* grid);
