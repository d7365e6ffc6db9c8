/*
 * Turns script drawing calls into a packed shape that owns its own style arrays. Coordinates are
 * checked and clamped to integer twips before they reach the path packer, and every style change
 * or query first finishes the open path. Finishing closes a filled path, may write a group marker
 * ahead of it, packs the edges into the shape's blocks, drops the shape's meshes and restarts the
 * packer at the pen with the same styles. Style indices in the packer are one-based positions in
 * the shape's arrays, with 0 meaning none.
 */
#include "movieplayer/shape/GmvShapeMeshProvider.h"

#include <cmath>

#include "movieplayer/shape/GmvShapeMesh.h"

namespace {

// Returns false as soon as one value is NaN or infinite, and callers then ignore the whole call.
bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

int32_t Twips(float v) {
    const float c = std::fmax(-GmvShapeMeshProvider::kMaxCoordinate, std::fmin(v, GmvShapeMeshProvider::kMaxCoordinate));
    return int32_t(std::lround(c));
}

// Bit 0 is pixel hinting, bits 1–2 are the scale mode unshifted, bits 4–5 are joins, and caps go
// into both bits 6–7 and bits 8–9. For example, hinting with mode 2, caps 1 and joins 2 gives
// 0x1|0x2|0x20|0x40|0x100 = 0x163.
uint16_t LineFlags(bool pixelHinting, uint32_t scaleMode, uint32_t caps, uint32_t joins) {
    return uint16_t((pixelHinting ? 1u : 0u) | (scaleMode & 0x6u) | ((caps & 3u) << 6) | ((caps & 3u) << 8) |
                    ((joins & 3u) << 4));
}

// Zero, negative and non-finite widths become 0, widths from 65535 up saturate, and the rest are
// truncated, so 2.9 becomes 2.
int32_t WidthOf(float width) {
    if (!std::isfinite(width) || width <= 0) return 0;
    return width >= 65535.0f ? 65535 : int32_t(width);
}

}  // namespace

GmvShapeMeshProvider::GmvShapeMeshProvider() : shape_(new GmvPackedShapeWithStyles()) { packer_.Reset(); }

GmvShapeMeshProvider::~GmvShapeMeshProvider() {
    if (shape_) shape_->Release();
}

void GmvShapeMeshProvider::MoveTo(float x, float y) {
    if (!Finite({x, y})) return;
    FinishPath(false);
    packer_.MoveTo(Twips(x), Twips(y));
}

void GmvShapeMeshProvider::LineTo(float x, float y) {
    if (!Finite({x, y})) return;
    packer_.LineToAbs(Twips(x), Twips(y));
    // Once an edge uses the current line style, the next GetLineStyle pushes a copy of it instead
    // of editing a style that edges already reference.
    lineStylePending_ = 0;
}

void GmvShapeMeshProvider::CurveTo(float cx, float cy, float ax, float ay) {
    if (!Finite({cx, cy, ax, ay})) return;
    packer_.CurveToAbs(Twips(cx), Twips(cy), Twips(ax), Twips(ay));
    lineStylePending_ = 0;
}

void GmvShapeMeshProvider::Clear() {
    packer_.Reset();
    // The old shape is released only when a new one was obtained; otherwise it keeps its styles
    // and paths.
    if (GmvPackedShapeWithStyles* fresh = new GmvPackedShapeWithStyles()) {
        if (shape_) shape_->Release();
        shape_ = fresh;
    }
    newGroupPending_ = 0;
    lineStylePending_ = 0;
}

void GmvShapeMeshProvider::SetLineStyle(float width, uint32_t color, bool pixelHinting, uint32_t scaleMode,
                                        uint32_t caps, uint32_t joins, float miterLimit) {
    if (!std::isfinite(width) || !std::isfinite(miterLimit) || !shape_) return;
    // The open path is finished first so that edges drawn before this call keep the previous line
    // style.
    FinishPath(false);
    line_ = GmvShapeLineStyle();
    line_.Width = uint16_t(WidthOf(width));
    line_.Color = color;
    line_.Flags = LineFlags(pixelHinting, scaleMode, caps, joins);
    line_.MiterFactor = miterLimit;
    if (!shape_->Lines.PushBack(line_)) return;
    // One-based: after the first push the size is 1, so Line is 1. If the push fails, the packer
    // keeps its old index.
    packer_.Line = int32_t(shape_->Lines.GetSize());
    lineStylePending_ = 1;
}

void GmvShapeMeshProvider::ClearLineStyle() {
    FinishPath(false);
    packer_.Line = 0;
    lineStylePending_ = 0;
}

void GmvShapeMeshProvider::ClearFill() {
    FinishPath(false);
    packer_.Fill0 = packer_.Fill1 = 0;
}

bool GmvShapeMeshProvider::IsSameLineStyle(float width, uint32_t color, bool pixelHinting, uint32_t scaleMode,
                                           uint32_t caps, uint32_t joins, float miterLimit) const {
    if (!packer_.Line || !shape_ || shape_->Lines.IsEmpty()) return false;
    const GmvShapeLineStyle& last = shape_->Lines[shape_->Lines.GetSize() - 1];
    if (last.GetFill()) return false;
    // The mask is 0xF7, so the second copy of the caps in bits 8–9 does not take part in the
    // comparison.
    const uint16_t mask = 0x01 | 0x06 | 0xC0 | 0x30;
    return last.Width == WidthOf(width) && last.Color == color &&
           (last.Flags & mask) == (LineFlags(pixelHinting, scaleMode, caps, joins) & mask) &&
           last.MiterFactor == miterLimit;
}

bool GmvShapeMeshProvider::HasNoLineStyle() const { return !shape_ || shape_->Lines.IsEmpty() || packer_.Line == 0; }

void GmvShapeMeshProvider::SetNonZeroFill(bool on) {
    if (!shape_) return;
    // A change of winding rule changes how fills tessellate, so cached meshes are dropped even
    // though no path changes.
    shape_->Flags = on ? uint8_t(shape_->Flags | GmvShape::Flag_NonZero) : uint8_t(shape_->Flags & ~GmvShape::Flag_NonZero);
    shape_->DetachMeshes();
}

GmvShapeFillStyle* GmvShapeMeshProvider::BeginFill() {
    if (!shape_) return nullptr;
    FinishPath(false);
    fill_ = GmvShapeFillStyle();
    fill_.Color = 0;
    if (!shape_->Fills.PushBack(fill_)) return nullptr;
    // The new fill becomes Fill0 at its one-based position, and Fill1 is cleared.
    packer_.Fill0 = int32_t(shape_->Fills.GetSize());
    packer_.Fill1 = 0;
    return &shape_->Fills[shape_->Fills.GetSize() - 1];
}

void GmvShapeMeshProvider::SetFillStyle(uint32_t color) {
    if (GmvShapeFillStyle* f = BeginFill()) f->Color = color;
}

void GmvShapeMeshProvider::SetComplexFill(uint8_t kind, GmvGradientDef* gradient, const GMatrix2D& matrix) {
    // Gradient fills also require a non-null gradient, while the bitmap overload checks only the
    // matrix.
    if (!matrix.IsValid() || !gradient) return;
    if (GmvShapeFillStyle* f = BeginFill()) {
        f->SetGradient(kind, gradient, matrix);
        shape_->Flags |= GmvShape::Flag_NonSolidFill;
    }
}

void GmvShapeMeshProvider::SetComplexFill(uint8_t kind, GmvResource* image, const GMatrix2D& matrix) {
    if (!matrix.IsValid()) return;
    if (GmvShapeFillStyle* f = BeginFill()) {
        f->SetBitmap(kind, image, matrix);
        shape_->Flags |= GmvShape::Flag_NonSolidFill;
    }
}

GmvShapeLineStyle* GmvShapeMeshProvider::GetLineStyle() {
    if (!shape_) return nullptr;
    // When pending, the style set last has no edges yet and is returned for editing in place.
    if (!lineStylePending_) {
        if (!shape_->Lines.PushBack(line_)) return nullptr;
        packer_.Line = int32_t(shape_->Lines.GetSize());
    }
    return shape_->Lines.IsEmpty() ? nullptr : &shape_->Lines[shape_->Lines.GetSize() - 1];
}

void GmvShapeMeshProvider::RestartAtPen() {
    // The styles and pen are saved before Reset and restored after it, so the next edge continues
    // from where the last one ended, with the same styles.
    const int32_t f0 = packer_.Fill0, f1 = packer_.Fill1, ln = packer_.Line;
    const int32_t x = packer_.GetCurrentX(), y = packer_.GetCurrentY();
    packer_.Reset();
    packer_.Fill0 = f0;
    packer_.Fill1 = f1;
    packer_.Line = ln;
    packer_.MoveTo(x, y);
}

void GmvShapeMeshProvider::Commit() {
    if (!shape_ || packer_.GetEdgeCount() == 0) return;
    packer_.PackPath(shape_->GetBlocks(), &shape_->Info);
}

bool GmvShapeMeshProvider::FinishPath(bool newGroup) {
    if (!shape_ || packer_.GetEdgeCount() == 0) return false;
    // Only paths with a fill are closed; line-only paths stay open.
    if (packer_.Fill0) packer_.ClosePath();
    // Set by an earlier FinishPath(true): an edgeless packer flagged as a group marker is packed
    // before this path.
    if (newGroupPending_) {
        GmvPathPacker marker;
        marker.GroupMarker = 1;
        marker.PackPath(shape_->GetBlocks(), &shape_->Info);
    }
    Commit();
    shape_->DetachMeshes();
    // Clearing the bounds flag makes Display recompute the bounds.
    shape_->Flags &= uint8_t(~GmvShape::Flag_BoundsValid);
    RestartAtPen();
    newGroupPending_ = newGroup ? 1 : 0;
    return true;
}

GmvPackedShapeWithStyles* GmvShapeMeshProvider::GetShape() {
    // Unlike FinishPath, this does not close a filled path, write a group marker or clear the
    // bounds flag.
    if (packer_.GetEdgeCount()) {
        Commit();
        RestartAtPen();
        if (shape_) shape_->DetachMeshes();
    }
    return shape_;
}

void GmvShapeMeshProvider::ComputeBounds(GRect<float>* out) {
    // The true argument makes the next committed path start a new group.
    FinishPath(true);
    if (shape_) {
        shape_->ComputeBounds(out);
    } else {
        *out = GRect<float>{};
    }
}

bool GmvShapeMeshProvider::HitTest(const GPoint<float>& point, uint32_t flags, GmvCharacter* character) {
    FinishPath(true);
    return shape_ && shape_->DefPointTest(point, (flags & 1) != 0, character);
}

void GmvShapeMeshProvider::Display(GmvShapeRenderContext* context, const GMatrix2D& matrix,
                                   const GmvColorTransform& cxform, int blend, bool noAntiAlias) {
    FinishPath(false);
    if (!shape_ || !context || (shape_->Fills.IsEmpty() && shape_->Lines.IsEmpty())) return;
    if (!(shape_->Flags & GmvShape::Flag_BoundsValid)) {
        GRect<float> b;
        shape_->ComputeBounds(&b);
        // Inverted bounds are not stored and the flag stays clear, so the bounds are computed
        // again on the next display.
        if (b.left <= b.right && b.top <= b.bottom) {
            shape_->Bounds = b;
            shape_->SetSecondBounds(b);
            shape_->Flags |= GmvShape::Flag_BoundsValid;
        }
    }
    GmvShapeDisplayFrame frame;
    frame.Context = context;
    frame.Matrix = matrix;
    frame.ColorTransform = cxform;
    frame.BlendMode = blend;
    shape_->GetStyles(&frame.Fills, &frame.FillCount, &frame.Lines, &frame.LineCount);
    shape_->DrawWithMesh(frame, noAntiAlias, nullptr);
}
