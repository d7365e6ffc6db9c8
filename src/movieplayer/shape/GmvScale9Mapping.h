#pragma once
// How a character inside a clip with a scale-9 grid is drawn: the clip's content is cut
// into nine cells by the grid, corners keep their size, edges stretch one way and the
// centre both. The mapping takes points of the character's coordinates through the cell
// they fall in and back, so shapes can map their points, bounds, fill bounds and bitmap
// fills before building a mesh.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/render/GRenderBackend.h"

class GmvFlattenedShape;
class GmvShapeFillStyle;

// A bitmap fill inside a grid, drawn as up to nine textured quads.
struct GmvScale9ImageFill {
    int32_t FillIndex = -1;
    GRenderTexture* Texture = nullptr;  // the texture the coordinates were converted for
    float InvScale = 1.0f;
    GmvTexturedQuad Pieces[9] = {};
    uint32_t PieceCount = 0;
};

class GmvScale9Mapping : public GRefCountImpl {
public:
    struct FillEntry {
        float X1 = 1e30f, Y1 = 1e30f, X2 = -1e30f, Y2 = -1e30f;
        GMatrix2D Matrix;
    };
    static constexpr uint32_t kKeyWords = 19;
    static constexpr uint8_t kKeyLength = 84;

    // `grid` holds x, y, width and height; `bounds` the clip's bounds in its coordinates.
    GmvScale9Mapping(const GRect<float>& grid, const GMatrix2D& clipMatrix, const GMatrix2D& characterMatrix,
                     float scale, const GRect<float>& bounds);

    void ComputeCells();
    GPoint<float> MapPoint(GPoint<float> p) const;
    GRect<float> MapRect(const GRect<float>& r) const;

    // New entries have empty bounds and the identity; false when the array cannot grow.
    bool ResizeFillEntries(uint32_t n);
    // Widens the entry of every gradient or bitmap fill (flag bits 0x50 of its type) by the
    // paths that use it.
    void SetFillBounds(const GmvFlattenedShape& paths, const GmvShapeFillStyle* fills, uint32_t count);
    void ComputeFillMatrices();
    uint32_t GetFillEntryCount() const { return uint32_t(fillEntries_.GetSize()); }
    const FillEntry& GetFillEntry(uint32_t i) const { return fillEntries_[i]; }

    void BuildImageCells(GmvScale9ImageFill* out, const GRect<float>& image, float scale, int32_t fillIndex) const;
    // `imageRect` is the image's place inside the texture, in texels.
    void DrawImageCells(GRenderBackend* renderer, GmvScale9ImageFill* fill, GRenderTexture* texture,
                        const GRect<int32_t>& imageRect, float textureWidth, float textureHeight,
                        const GMatrix2D& matrix) const;

    // The 84-byte mesh key of type 1: the key's first word, 0.0, then the grid and matrix
    // state that the mapped result depends on.
    void WriteKey(uint8_t out[kKeyLength], uint32_t firstWord) const;

    bool IsTranslationOnly() const { return translationOnly_; }
    const GMatrix2D& GetClipMatrix() const { return a_; }
    const GMatrix2D& GetCharacterMatrix() const { return b_; }
    const GMatrix2D& GetCell(int i) const { return cells_[i]; }
    const GRect<float>& GetBounds() const { return bounds_; }
    float GetScale() const { return scale_; }
    // The cell (0 to 8, row by row) of a point of the clip's coordinates; points on a grid
    // line belong to the centre row or column.
    int CellOf(const GPoint<float>& p) const;

private:
    // The clip-space rectangle of cell i.
    GRect<float> CellRect(int i) const;

    GRect<float> grid_;  // x, y, width, height
    GMatrix2D a_;
    GMatrix2D b_;
    float scale_;
    GRect<float> bounds_;
    bool translationOnly_ = false;
    float x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
    GMatrix2D c_;
    GMatrix2D cells_[9];
    GmvArrayStorage<FillEntry> fillEntries_;
};
