/*
 * Loads a morph shape tag as two record shapes with paired start and end styles, and draws it at
 * an instance's ratio. PairPaths walks the edges of both shapes in step and writes interpolated
 * paths, splitting wherever either side begins a new path; bounds, hit tests and tessellation each
 * rebuild from its output at their own ratio. Display interpolates the styles and bounds into
 * members of the definition and keys the mesh by tolerance class, scale class, anti-aliasing and
 * the exact ratio. Only when a mesh is built does the callback pair the paths at ratio_ and
 * tessellate them group by group.
 */
#include "movieplayer/shape/GmvMorphShape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvStream.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvGradientImages.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"

namespace {

float Lerp(float a, float b, float t) { return a + t * (b - a); }

uint32_t ReadRgba(GmvStream* s) {
    const uint8_t r = s->ReadU8(), g = s->ReadU8(), b = s->ReadU8(), a = s->ReadU8();
    // Read in R, G, B, A order and packed as ARGB, alpha in the top byte.
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

uint32_t ReadCount(GmvStream* s) {
    uint32_t n = s->ReadU8();
    // 0xFF escapes to a 16-bit count that follows it.
    if (n == 0xFF) n = s->ReadU16();
    return n;
}

// The three arrays of one kind of style at `count`; false, with an error, when the count
// cannot be the tag's (each style takes at least `bytes` bytes) or the memory cannot be had.
template <class Array>
bool ResizeStyles(GmvLoadRun* run, uint32_t count, int64_t bytes, const char* kind, Array* a, Array* b, Array* c) {
    // The size check comes before any allocation: 300 fill styles at two bytes each need 600
    // bytes, so with 100 bytes left in the tag nothing is resized.
    if (int64_t(count) * bytes > run->GetStream()->GetTagBytesLeft() || !a->Resize(count) || !b->Resize(count) ||
        !c->Resize(count)) {
        run->LogError("Error: GmvMorphCharacterDef - %d %s styles do not fit the tag\n", int(count), kind);
        return false;
    }
    return true;
}

// Clamps to [0, 1]; a NaN fails the first test and becomes 0.
float ClampRatio(float r) { return r > 0.0f ? (r < 1.0f ? r : 1.0f) : 0.0f; }

// One shape's walk during pairing: the path being consumed and how many of its edges are
// still to be paired.
struct PairSide {
    GmvShapeRecordDecoder Decoder;
    uint32_t Pending = 0;
    bool Done = false;
    bool Started = false;
    bool NewGroup = false;
    int32_t Fill0 = 0, Fill1 = 0, Line = 0;

    void Init(const GmvRecordShape* shape) {
        Decoder.Init(shape->GetRecord(), false);
        Done = shape->GetRecord() == nullptr;
    }
    // Stands on the next path that has edges.
    void NextPath() {
        NewGroup = false;
        // Every step reads at least one record, so the walk ends at the record's end.
        for (;;) {
            if (Decoder.GetKind() == GmvShapeRecordDecoder::Kind_End) {
                Done = true;
                return;
            }
            // A style change counts only after the first path has started, so the first output
            // path never opens a group.
            if (Started && Decoder.GetKind() == GmvShapeRecordDecoder::Kind_NewStyles) NewGroup = true;
            Decoder.EnterPath();
            if (Decoder.IsEdge()) break;
            if (Decoder.GetKind() == GmvShapeRecordDecoder::Kind_End) {
                Done = true;
                return;
            }
        }
        Started = true;
        Fill0 = Decoder.GetFill0();
        Fill1 = Decoder.GetFill1();
        Line = Decoder.GetLine();
        Pending = Decoder.CountEdges();
        // A path without edges ends this side's walk.
        if (Pending == 0) Done = true;
    }
    bool HasPath() const { return !Done && Pending > 0; }
    // The next edge as a curve (a straight edge's control point at its middle).
    GmvMorphEdge ReadEdge() {
        GmvPathEdge e;
        Decoder.ReadEdge(&e, true);
        --Pending;
        return {e.Cx, e.Cy, e.Ax, e.Ay};
    }
};

}  // namespace

// The loader checks GetShape before use, and the destructor releases whichever of the three shapes
// were made.
GmvMorphCharacterDef::GmvMorphCharacterDef()
    : shape_(new GmvPackedShapeWithStyles()), start_(new GmvRecordShape()), end_(new GmvRecordShape()) {}

GmvMorphCharacterDef::~GmvMorphCharacterDef() {
    if (start_) start_->Release();
    if (end_) end_->Release();
    if (shape_) shape_->Release();
}

bool GmvMorphCharacterDef::ReadMorphFillStyle(GmvLoadRun* run, uint32_t tag, GmvShapeFillStyle* start,
                                              GmvShapeFillStyle* end) {
    GmvStream* s = run->GetStream();
    const uint8_t type = s->ReadU8();
    s->LogParse("morph fill style type = 0x%X\n", unsigned(type));
    // The type is read once and shared by both ends; colours, matrices and stops differ per end.
    start->Type = end->Type = type;
    if (type == GmvShapeFillStyle::Type_Solid) {
        s->LogParse("morph fill style begin color: ");
        start->Color = ReadRgba(s);
        s->LogParse("morph fill style end color: ");
        end->Color = ReadRgba(s);
        // Each end is flagged transparent on its own when its alpha byte is below 0xFF.
        start->Flags = (start->Color >> 24) != 0xFF ? GmvShapeFillStyle::Flag_Transparent : 0;
        end->Flags = (end->Color >> 24) != 0xFF ? GmvShapeFillStyle::Flag_Transparent : 0;
        return true;
    }
    if (type & 0x10) {
        GMatrix2D ms, me;
        s->ReadMatrix(&ms);
        s->ReadMatrix(&me);
        const uint8_t info = s->ReadU8();
        // Tag 84 and focal gradients pack the stop count into the low four bits of the info byte
        // with the linear-RGB bit beside it; otherwise the whole byte is the count.
        const bool packed = tag == 84 || type == GmvShapeFillStyle::Type_Focal;
        const uint16_t count = packed ? uint16_t(info & 0x0F) : info;
        const bool linearRgb = packed && (info & 0x10);
        s->LogParse("morph fsr: numGradients = %d\n", int(count));
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        auto* gs = new (global) GmvGradientDef(type, count, linearRgb);
        auto* ge = new (global) GmvGradientDef(type, count, linearRgb);
        if (!gs || !ge || !gs->IsValid() || !ge->IsValid()) {
            if (gs) gs->Release();
            if (ge) ge->Release();
            // When a gradient cannot be allocated, both ends fall back to solid and false is
            // returned.
            start->SetType(GmvShapeFillStyle::Type_Solid);
            end->SetType(GmvShapeFillStyle::Type_Solid);
            return false;
        }
        // Start and end stops alternate in the stream, one pair per stop.
        for (uint16_t i = 0; i < count; ++i) {
            gs->Stop(i).Ratio = s->ReadU8();
            gs->Stop(i).Color = ReadRgba(s);
            ge->Stop(i).Ratio = s->ReadU8();
            ge->Stop(i).Color = ReadRgba(s);
        }
        if (type == GmvShapeFillStyle::Type_Focal) {
            // Signed 8.8 fixed point: 128 reads as 0.5.
            gs->FocalPoint = float(s->ReadS16()) / 256.0f;
            ge->FocalPoint = float(s->ReadS16()) / 256.0f;
        }
        start->SetGradient(type, gs, ms);
        end->SetGradient(type, ge, me);
        // The local references are dropped once both fills have been given their gradient.
        gs->Release();
        ge->Release();
        return true;
    }
    if (type & 0x40) {
        const uint16_t id = s->ReadU16();
        s->LogParse("morph fsr BitmapChar = %d\n", int(id));
        GMatrix2D ms, me;
        s->ReadMatrix(&ms);
        s->ReadMatrix(&me);
        GmvResource* image = nullptr;
        GmvMovieLoadData* data = run->GetLoadData();
        GmvResourceHandle handle;
        // Only a resource present now is used; a handle that is still a bind index leaves both
        // bitmap fills without an image.
        if (data && data->GetResourceHandle(&handle, id) && !handle.IsIndex()) image = handle.GetResource();
        start->SetBitmap(type, image, ms);
        end->SetBitmap(type, image, me);
        return true;
    }
    // Other types read nothing past the type byte.
    return true;
}

bool GmvMorphCharacterDef::Read(GmvLoadRun* run, uint32_t tag) {
    GmvStream* s = run->GetStream();
    s->ReadRect(&startBounds_);
    s->ReadRect(&endBounds_);
    // Tag 84 adds a second pair of bounds and one byte that is skipped; other tags reuse the shape
    // bounds as second bounds.
    if (tag == 84) {
        GRect<float> edgeStart, edgeEnd;
        s->ReadRect(&edgeStart);
        s->ReadRect(&edgeEnd);
        start_->SetSecondBounds(edgeStart);
        end_->SetSecondBounds(edgeEnd);
        s->ReadU8();
    } else {
        start_->SetSecondBounds(startBounds_);
        end_->SetSecondBounds(endBounds_);
    }
    const uint32_t offset = s->ReadU32();
    // The offset counts from just after itself, so endEdges is where the end shape's records
    // begin.
    const int64_t endEdges = int64_t(s->GetPosition()) + offset;

    const uint32_t fillCount = ReadCount(s);
    if (!ResizeStyles(run, fillCount, 2, "fill", &fills_, &startFills_, &endFills_)) return false;
    for (uint32_t i = 0; i < fillCount; ++i) {
        ReadMorphFillStyle(run, tag, &startFills_[i], &endFills_[i]);
        // The displayed fill keeps the start type; InterpolateStyles fills in the rest at draw
        // time.
        fills_[i].SetType(startFills_[i].Type);
        if (!startFills_[i].IsSolid() || !endFills_[i].IsSolid()) shape_->Flags |= GmvShape::Flag_NonSolidFill;
    }
    const uint32_t lineCount = ReadCount(s);
    if (!ResizeStyles(run, lineCount, 4, "line", &lines_, &startLines_, &endLines_)) return false;
    for (uint32_t i = 0; i < lineCount; ++i) {
        GmvShapeLineStyle& a = startLines_[i];
        GmvShapeLineStyle& b = endLines_[i];
        a.Width = s->ReadU16();
        b.Width = s->ReadU16();
        if (tag == 84) {
            a.Flags = b.Flags = s->ReadU16();
            // Also 8.8 fixed point: 768 gives a miter factor of 3.
            if (a.GetJoin() == GmvShapeLineStyle::Join_Miter)
                a.MiterFactor = b.MiterFactor = float(s->ReadU16()) / 256.0f;
        }
        if (tag == 84 && (a.Flags & GmvShapeLineStyle::Flag_HasFill)) {
            GmvShapeFillStyle fa, fb;
            ReadMorphFillStyle(run, tag, &fa, &fb);
            // A line with a fill takes its colour from a solid fill or the first gradient stop;
            // any other fill leaves the colour as it was.
            auto colourOf = [](const GmvShapeFillStyle& f, uint32_t* c) {
                if (f.IsSolid()) {
                    *c = f.Color;
                } else if (f.GetGradient() && f.GetGradient()->GetCount() > 0) {
                    *c = f.GetGradient()->Stop(0).Color;
                }
            };
            colourOf(fa, &a.Color);
            colourOf(fb, &b.Color);
            a.SetFill(fa);
            b.SetFill(fb);
        } else {
            a.Color = ReadRgba(s);
            b.Color = ReadRgba(s);
        }
    }
    if (s->IsTruncated() || s->HasFailed()) {
        run->LogError("Error: GmvMorphCharacterDef - the styles run past the tag\n");
        return false;
    }
    const int32_t here = s->GetPosition();
    const int32_t tagEnd = s->GetTagEndPosition();
    if (endEdges < here || endEdges > tagEnd) {
        // Both shapes stay empty: say why, as nothing would show otherwise.
        run->LogError("Error: GmvMorphCharacterDef - the end edges offset %u points outside the tag\n", offset);
        return false;
    }
    s->LogParse("GmvMorphCharacterDef, first shape:\n");
    // The start shape may read only up to endEdges; the stream then jumps there and the end shape
    // takes the rest of the tag.
    start_->Read(run, tag, int32_t(endEdges - here), false, nullptr);
    s->SetPosition(int32_t(endEdges));
    s->LogParse("GmvMorphCharacterDef, second shape:\n");
    end_->Read(run, tag, s->GetTagBytesLeft(), false, nullptr);
    GmvArrayStorage<GmvMorphEdge>* none = nullptr;
    // With no edge array this records only the path layout at ratio 0 (styles, groups, start
    // points, edge counts), and its success is Read's result.
    return PairPaths(&paths_, none, 0.0f);
}

bool GmvMorphCharacterDef::PairPaths(GmvArrayStorage<GmvMorphPath>* paths, GmvArrayStorage<GmvMorphEdge>* edges,
                                     float ratio) const {
    // Both outputs are emptied first, so the same arrays serve every call.
    paths->Resize(0);
    if (edges) edges->Resize(0);
    PairSide a, b;
    a.Init(start_);
    b.Init(end_);
    for (;;) {
        // A side moves on only when its current path is used up, so one path can be split over
        // several output paths. Start paths of 5 edges against end paths of 3 and 4 give output
        // paths of 3, then 2, then the end side's remaining 2 paired with the start's next path,
        // or alone if there is none.
        if (!a.Done && a.Pending == 0) a.NextPath();
        if (!b.Done && b.Pending == 0) b.NextPath();
        const bool hasA = a.HasPath(), hasB = b.HasPath();
        if (!hasA && !hasB) break;
        // Uneven totals: the longer side's rest becomes paths of their own.
        const uint32_t n = hasA && hasB ? std::min(a.Pending, b.Pending) : (hasA ? a.Pending : b.Pending);
        GmvMorphPath path;
        // Styles come from the start side whenever it has a path, else from the end side.
        const PairSide& styles = hasA ? a : b;
        path.Fill0 = styles.Fill0;
        path.Fill1 = styles.Fill1;
        path.Line = styles.Line;
        path.NewGroup = styles.NewGroup ? 1 : 0;
        // Both flags are cleared so a group start is written once.
        a.NewGroup = b.NewGroup = false;
        const float ax = hasA ? a.Decoder.GetX() : b.Decoder.GetX(), ay = hasA ? a.Decoder.GetY() : b.Decoder.GetY();
        // A missing side reuses the other's point, so the interpolation returns that point
        // unchanged.
        const float bx = hasB ? b.Decoder.GetX() : ax, by = hasB ? b.Decoder.GetY() : ay;
        path.StartX = Lerp(ax, bx, ratio);
        path.StartY = Lerp(ay, by, ratio);
        path.FirstEdge = edges ? uint32_t(edges->GetSize()) : 0;
        path.EdgeCount = n;
        for (uint32_t k = 0; k < n; ++k) {
            GmvMorphEdge ea{}, eb{};
            // Edges are read even without an edge array, so both decoders keep moving.
            if (hasA) ea = a.ReadEdge();
            if (hasB) eb = b.ReadEdge();
            // A missing side copies the present edge, so such edges stay still whatever the ratio.
            if (!hasA) ea = eb;
            if (!hasB) eb = ea;
            if (edges && !edges->PushBack({Lerp(ea.Cx, eb.Cx, ratio), Lerp(ea.Cy, eb.Cy, ratio),
                                           Lerp(ea.Ax, eb.Ax, ratio), Lerp(ea.Ay, eb.Ay, ratio)}))
                return false;
        }
        if (!paths->PushBack(path)) return false;
    }
    return true;
}

void GmvMorphCharacterDef::InterpolateStyles(float r) {
    for (size_t i = 0; i < fills_.GetSize(); ++i) fills_[i].Lerp(startFills_[i], endFills_[i], r);
    for (size_t i = 0; i < lines_.GetSize(); ++i) {
        const GmvShapeLineStyle& a = startLines_[i];
        const GmvShapeLineStyle& b = endLines_[i];
        GmvShapeLineStyle& c = lines_[i];
        // Flags and miter factor come from the start style alone.
        c.Flags = a.Flags;
        c.MiterFactor = a.MiterFactor;
        // Rounded to the nearest unit: widths 20 and 25 at ratio 0.5 give 22.5 + 0.5, truncated to
        // 23.
        c.Width = uint16_t(int32_t(Lerp(float(a.Width), float(b.Width), r) + 0.5f));
        c.Color = GColor::Blend(GColor::FromARGB(a.Color), GColor::FromARGB(b.Color), r).ToARGB();
        // The fill is interpolated only when both ends have one, and is created on the displayed
        // style as needed.
        if (a.GetFill() && b.GetFill())
            if (GmvShapeFillStyle* f = c.GetOrCreateFill()) f->Lerp(*a.GetFill(), *b.GetFill(), r);
    }
}

void GmvMorphCharacterDef::BoundsOf(const GmvArrayStorage<GmvMorphPath>& paths,
                                    const GmvArrayStorage<GmvMorphEdge>& edges, GRect<float>* out) const {
    *out = GRect<float>{1e10f, 1e10f, -1e10f, -1e10f};
    // The box starts inverted at plus and minus 1e10, so the first point sets every side; with no
    // paths it stays inverted.
    auto include = [out](float x, float y) {
        out->left = std::min(out->left, x);
        out->right = std::max(out->right, x);
        out->top = std::min(out->top, y);
        out->bottom = std::max(out->bottom, y);
    };
    for (size_t p = 0; p < paths.GetSize(); ++p) {
        const GmvMorphPath& path = paths[p];
        float px = path.StartX, py = path.StartY;
        include(px, py);
        for (uint32_t k = 0; k < path.EdgeCount; ++k) {
            const GmvMorphEdge& e = edges[path.FirstEdge + k];
            // Each curve's extremes are included as well as its end points, so the box holds the
            // whole curve.
            Gmv_IncludeCurveExtremes(out, px, py, e.Cx, e.Cy, e.Ax, e.Ay);
            include(e.Ax, e.Ay);
            px = e.Ax;
            py = e.Ay;
        }
    }
}

void GmvMorphCharacterDef::GetBounds(GRect<float>* out, float ratio) const {
    GmvArrayStorage<GmvMorphPath> paths;
    GmvArrayStorage<GmvMorphEdge> edges;
    PairPaths(&paths, &edges, ClampRatio(ratio));
    BoundsOf(paths, edges, out);
}

void GmvMorphCharacterDef::Flatten(GmvFlattenedShape* out, float tolerance, float ratio) const {
    GmvArrayStorage<GmvMorphPath> paths;
    GmvArrayStorage<GmvMorphEdge> edges;
    PairPaths(&paths, &edges, ClampRatio(ratio));
    out->Reset();
    out->SetTolerance(tolerance);
    out->NonZero = (shape_->Flags & GmvShape::Flag_NonZero) ? 1 : 0;
    for (size_t p = 0; p < paths.GetSize(); ++p) {
        const GmvMorphPath& path = paths[p];
        // Record style indices are shifted down by one, so 0 in the records becomes -1, no style,
        // in the flattened shape.
        out->BeginPathAt(path.Fill0 - 1, path.Fill1 - 1, path.Line - 1, path.StartX, path.StartY);
        for (uint32_t k = 0; k < path.EdgeCount; ++k) {
            const GmvMorphEdge& e = edges[path.FirstEdge + k];
            out->CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
        }
    }
}

void GmvMorphCharacterDef::GetInstanceBounds(GRect<float>* out, const GmvCharacter* instance) {
    GetBounds(out, instance ? instance->GetRatio() : 0.0f);
}

bool GmvMorphCharacterDef::PointTest(const GPoint<float>& point, bool exact, GmvCharacter* instance) const {
    // The grid mapping is made at pixel scale 1 and released once the test is done.
    GmvScale9Mapping* mapping = Gmv_CharacterScale9Mapping(instance, 1.0f);
    const bool hit = PointTest(point, exact, instance, mapping);
    if (mapping) mapping->Release();
    return hit;
}

bool GmvMorphCharacterDef::PointTest(const GPoint<float>& point, bool exact, GmvCharacter* instance,
                                     const GmvScale9Mapping* mapping) const {
    // Each test interpolates for its own instance: the scratch of the last display may be
    // another instance's ratio.
    const float ratio = ClampRatio(instance ? instance->GetRatio() : 0.0f);
    GmvArrayStorage<GmvMorphPath> paths;
    GmvArrayStorage<GmvMorphEdge> edges;
    PairPaths(&paths, &edges, ratio);
    GRect<float> r;
    BoundsOf(paths, edges, &r);
    if (mapping) r = mapping->MapRect(r);
    // A point outside the interpolated bounds, mapped through the grid when there is one, misses
    // without any flattening.
    if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) return false;
    if (!exact) return true;
    GmvFlattenedShape flat;
    flat.SetTolerance(kHitTolerance);
    // A group is tested where the grid draws it.
    auto groupHit = [&] {
        // The points are mapped in place, which is why the shape is reset before the next group is
        // built.
        if (mapping) flat.MapPoints([mapping](GPoint<float> q) { return mapping->MapPoint(q); });
        return flat.HitTest(point.x, point.y, false);
    };
    for (size_t p = 0; p < paths.GetSize(); ++p) {
        const GmvMorphPath& path = paths[p];
        // Each group is tested on its own with the even-odd rule, and the first hit ends the
        // search.
        if (path.NewGroup) {
            if (groupHit()) return true;
            flat.Reset();
            flat.SetTolerance(kHitTolerance);
        }
        flat.BeginPathAt(path.Fill0 - 1, path.Fill1 - 1, path.Line - 1, path.StartX, path.StartY);
        for (uint32_t k = 0; k < path.EdgeCount; ++k) {
            const GmvMorphEdge& e = edges[path.FirstEdge + k];
            flat.CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
        }
    }
    return groupHit();
}

void GmvMorphCharacterDef::Tessellate(GmvShapeMesh* mesh, float tolerance, GmvShapeRenderContext* context,
                                      GmvScale9Mapping* mapping) {
    // With a cache state the workspace's flattened shape is used so its pages are reused;
    // otherwise a local one.
    GmvTessellationWorkspace* ws = context && context->CacheState ? context->CacheState->GetWorkspace() : nullptr;
    GmvFlattenedShape local;
    GmvFlattenedShape& flat = ws ? ws->Shapes : local;
    flat.Reset();
    flat.SetTolerance(tolerance);
    flat.NonZero = (shape_->Flags & GmvShape::Flag_NonZero) ? 1 : 0;
    // These are the bounds Display set for the current ratio, mapped through the grid when there
    // is one.
    if (shape_->Flags & GmvShape::Flag_BoundsValid)
        mesh->SetCoordScale(mapping ? mapping->MapRect(shape_->Bounds) : shape_->Bounds, shape_->GetStrokeExtent());
    const GmvShapeFillStyle* fills = fills_.IsEmpty() ? nullptr : fills_.GetData();
    // Emits the collected paths as one layer and empties the shape for the next group; NonZero is
    // left as it was by Reset.
    auto group = [&] {
        GmvShape::AddLayerToMesh(mesh, flat, fills, uint32_t(fills_.GetSize()), context, mapping);
        flat.Reset();
        flat.SetTolerance(tolerance);
    };
    for (size_t p = 0; p < paths_.GetSize(); ++p) {
        const GmvMorphPath& path = paths_[p];
        // A group boundary flushes only when paths have been collected.
        if (path.NewGroup && flat.GetPathCount()) group();
        flat.BeginPathAt(path.Fill0 - 1, path.Fill1 - 1, path.Line - 1, path.StartX, path.StartY);
        for (uint32_t k = 0; k < path.EdgeCount; ++k) {
            const GmvMorphEdge& e = edges_[path.FirstEdge + k];
            flat.CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
        }
    }
    // The last group is flushed unconditionally, with or without paths in it.
    group();
    GmvShape::FinishScale9Fills(mesh, mapping);
}

void GmvMorphCharacterDef::DisplayCharacter(GmvDisplayContext* context, GmvCharacter* character) {
    GmvShapeRenderContext shapeContext;
    if (!context || !Gmv_InitShapeRenderContext(&shapeContext, *context)) return;
    // The grid mapping is made at the display's pixel scale and released after drawing.
    shapeContext.Scale9 = Gmv_CharacterScale9Mapping(character, context->pixelScale);
    shapeContext.Binding = character ? character->QueryBindingMovie() : nullptr;
    Display(&shapeContext, character);
    if (shapeContext.Scale9) shapeContext.Scale9->Release();
}

void GmvMorphCharacterDef::Display(GmvShapeRenderContext* context, GmvCharacter* instance) {
    if (!context || !shape_) return;
    const float r = ClampRatio(instance ? instance->GetRatio() : 0.0f);
    // Styles and bounds are written into members of the definition, where the mesh build reads
    // them.
    InterpolateStyles(r);
    const GRect<float> bounds{Lerp(startBounds_.left, endBounds_.left, r), Lerp(startBounds_.top, endBounds_.top, r),
                              Lerp(startBounds_.right, endBounds_.right, r),
                              Lerp(startBounds_.bottom, endBounds_.bottom, r)};
    shape_->Bounds = bounds;
    shape_->SetSecondBounds(bounds);
    // Flagged valid so that Tessellate sets the mesh's coordinate scale from these bounds.
    shape_->Flags |= GmvShape::Flag_BoundsValid;

    GmvShapeDisplayFrame frame;
    Gmv_InitDisplayFrame(&frame, context, instance);
    frame.Fills = fills_.IsEmpty() ? nullptr : fills_.GetData();
    frame.FillCount = uint32_t(fills_.GetSize());
    frame.Lines = lines_.IsEmpty() ? nullptr : lines_.GetData();
    frame.LineCount = uint32_t(lines_.GetSize());

    const GmvRenderSettingsState* settings = context->Settings;
    const float curveTolerance = settings ? settings->CurveTolerance : GmvRenderSettingsState::kDefaultCurveTolerance;
    const bool aa = Gmv_WantsEdgeAA(*context, shape_->Flags, instance && instance->GetNoEdgeAntiAlias());
    const float s = frame.Matrix.GetMaxScale() * context->PixelScale;
    // Written as a negated test so a NaN scale, which fails every comparison, also returns.
    if (!(std::fabs(s) >= 1e-6f)) return;
    // For tolerance class 3, scale class 5 and anti-aliasing: (0x305 * 2) | 1 = 0x60B, stored low
    // byte first as 0x0B, 0x06 and followed by the ratio's four bytes, so each ratio gets its own
    // mesh.
    const uint32_t word =
        ((((Gmv_ToleranceClass(curveTolerance) << 8) | Gmv_ScaleClass(s, aa)) * 2) | (aa ? 1u : 0u)) & 0xFFFF;
    uint8_t key[6] = {uint8_t(word), uint8_t(word >> 8)};
    std::memcpy(key + 2, &r, 4);
    // At scale 2, p is 10 and the request gets 10 and 7.5.
    const float p = 20.0f / s;
    const bool alphaAdd = std::fabs(frame.ColorTransform.M[3][1]) >= 1.0f;
    GmvMeshRequest request{2, key, 6, instance, p, 0.75f * p, !aa, 1, alphaAdd};
    GmvScale9Mapping* mapping = (shape_->Flags & GmvShape::Flag_Scale9) ? context->Scale9 : nullptr;
    uint8_t longKey[GmvScale9Mapping::kKeyLength];
    if (mapping) {
        // Inside a grid: the grid's key for this ratio. Its second word, left 0.0 by the
        // grid, carries the ratio so that each ratio keeps its own mesh.
        mapping->WriteKey(longKey, key[0] | (uint32_t(key[1]) << 8));
        std::memcpy(longKey + 4, &r, 4);
        request.KeyType = 1;
        request.Key = longKey;
        request.KeyLength = GmvScale9Mapping::kKeyLength;
    }
    // The callback receives only this definition, so the ratio reaches it through ratio_.
    ratio_ = r;
    // Called only when a mesh has to be built; when pairing fails the mesh is left without
    // tessellation.
    Gmv_DrawKeyedMesh(shape_, frame, request, [](void* self, GmvShapeMesh* mesh, GmvShapeRenderContext* ctx) {
        auto* def = static_cast<GmvMorphCharacterDef*>(self);
        GmvScale9Mapping* grid = (def->shape_->Flags & GmvShape::Flag_Scale9) ? ctx->Scale9 : nullptr;
        // The paths are interpolated only for a mesh that is built.
        if (def->PairPaths(&def->paths_, &def->edges_, def->ratio_)) def->Tessellate(mesh, mesh->Tolerance, ctx, grid);
    }, this);
}

void Gmv_MorphShapeLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // Two bytes must be left for the id before anything is allocated.
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* def = new (data->GetMovieHeap()) GmvMorphCharacterDef();
    // If the definition or its shape could not be had, it is released and the tag is skipped with
    // an error.
    if (!def || !def->GetShape()) {
        if (def) def->Release();
        run->LogError("Error: GmvLoader - no memory for morph shape %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    def->Read(run, tag.TagType);
    // Inside a sprite the definition is not entered as a resource; either way the loader's own
    // reference is dropped at the end.
    if (!run->IsLoadingSprite()) {
        def->SetResourceId(id);
        data->AddResource(id, def);
    }
    def->Release();
}
