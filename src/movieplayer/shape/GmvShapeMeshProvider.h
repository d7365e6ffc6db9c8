#pragma once
// The drawing shape of a clip: what the drawing methods of scripts (moveTo, lineTo, curveTo,
// fills and line styles) and the text code's backgrounds build. Edges collect in a path
// builder until a style change or a display finishes the path into a packed shape with
// styles of its own; the shape draws through the mesh cache like any other, and every
// change of geometry drops its cached meshes. Coordinates are twips.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/shape/GmvPathStore.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeStyles.h"

class GmvCharacter;
struct GmvShapeRenderContext;

class GmvShapeMeshProvider : public GRefCountNTSImpl {
public:
    // Larger magnitudes are clamped so that the packed paths keep integer coordinates.
    static constexpr float kMaxCoordinate = float(1 << 28);

    GmvShapeMeshProvider();
    ~GmvShapeMeshProvider() override;

    // Calls with a non-finite number do nothing. A move commits the edges drawn so far.
    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float cx, float cy, float ax, float ay);
    void Clear();

    void SetLineStyle(float width, uint32_t color, bool pixelHinting, uint32_t scaleMode, uint32_t caps,
                      uint32_t joins, float miterLimit);
    void ClearLineStyle();
    void ClearFill();
    bool IsSameLineStyle(float width, uint32_t color, bool pixelHinting, uint32_t scaleMode, uint32_t caps,
                         uint32_t joins, float miterLimit) const;
    bool HasNoLineStyle() const;
    void SetNonZeroFill(bool on);
    // A new solid fill of colour 0 made current; the caller may turn it into another fill.
    GmvShapeFillStyle* BeginFill();
    void SetFillStyle(uint32_t color);
    // Gradient (types 0x10, 0x12, 0x13) or bitmap (0x40 to 0x43) fills; a non-finite matrix
    // leaves the fill unchanged.
    void SetComplexFill(uint8_t kind, GmvGradientDef* gradient, const GMatrix2D& matrix);
    void SetComplexFill(uint8_t kind, GmvResource* image, const GMatrix2D& matrix);
    GmvShapeLineStyle* GetLineStyle();

    // Commits the path being drawn; false when it has no edges.
    bool FinishPath(bool newGroup);
    GmvPackedShapeWithStyles* GetShape();
    void ComputeBounds(GRect<float>* out);
    bool HitTest(const GPoint<float>& point, uint32_t flags, GmvCharacter* character);
    void Display(GmvShapeRenderContext* context, const GMatrix2D& matrix, const GmvColorTransform& cxform, int blend,
                 bool noAntiAlias);

private:
    void Commit();
    // Empties the builder, keeping its styles, at the pen's position.
    void RestartAtPen();

    GmvPackedShapeWithStyles* shape_;
    GmvPathPacker packer_;
    GmvShapeFillStyle fill_;
    GmvShapeLineStyle line_;
    uint8_t newGroupPending_ = 0;
    uint8_t lineStylePending_ = 0;
};
