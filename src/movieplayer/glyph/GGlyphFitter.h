#pragma once
// Fits a small glyph's outline to the pixel grid: vertically, the tops and bottoms of strokes
// and the font's two reference heights move onto grid lines, and every other height is
// interpolated between the moved ones, so stems keep even weights at small sizes. Asked for,
// the sides of stems go onto the grid across as well, the same way without reference widths.
#include <cstdint>
#include <vector>

#include "movieplayer/glyph/GmvHintOutline.h"

class GGlyphFitter {
public:
    void SetResolution(int32_t unitsPerEm) { resolution_ = unitsPerEm; }
    int32_t GetResolution() const { return resolution_; }

    void ClearFitter();
    void BeginContour(int16_t x, int16_t y);
    // A point repeating the previous one adds nothing.
    void AddContourPoint(int16_t x, int16_t y);
    // Vertical fitting in `verticalCount` steps an em, horizontal fitting in
    // `horizontalCount` (0: none).
    void FitGlyph(int32_t verticalCount, int32_t horizontalCount, int32_t refHeight1, int32_t refHeight2);

    int32_t FittedY(int32_t y) const;
    int32_t FittedX(int32_t x) const;

    const GmvHintOutline& GetOutline() const { return outline_; }
    const std::vector<uint8_t>& GetExtremes() const { return extremes_; }
    struct Snap {
        int32_t from, to;
    };
    const std::vector<Snap>& GetSnaps() const { return snaps_; }
    const std::vector<uint8_t>& GetExtremesX() const { return extremesX_; }
    const std::vector<Snap>& GetSnapsX() const { return snapsX_; }
    int32_t GetHorizontalStep() const { return stepX_; }
    int32_t GetVerticalStep() const { return stepY_; }
    int32_t GetGridOffset() const { return grid_; }

private:
    void MarkExtremes(bool horizontal, std::vector<uint8_t>* extremes) const;
    static void BuildMap(const std::vector<uint8_t>& extremes, int32_t minV, int32_t maxV, int32_t step, int32_t grid,
                         int32_t zoneLimit, int32_t refLow, int32_t refHigh, std::vector<Snap>* snaps,
                         std::vector<int16_t>* map);

    int32_t resolution_ = 1024;
    GmvHintOutline outline_;
    std::vector<uint8_t> extremes_;
    std::vector<Snap> snaps_;
    std::vector<int16_t> mapY_;
    int32_t mapMinY_ = 0;
    std::vector<uint8_t> extremesX_;
    std::vector<Snap> snapsX_;
    std::vector<int16_t> mapX_;
    int32_t mapMinX_ = 0;
    int32_t stepX_ = 1, stepY_ = 1, grid_ = 0;
};
