/*
 * Reads shape definitions from a load stream and walks their paths for bounds, flattening,
 * hashing, equality, tessellation into meshes, drawing and hit testing. A path is stored either as
 * a record byte stream (GmvRecordShape) or as packed path data (GmvPackedShape). PathWalk puts one
 * cursor over both stores, so every consumer sees the same per-path fill and line style indices,
 * start point and edges. Display culls against the visible rect, then draws either the precomputed
 * static mesh or a mesh that is keyed and built on demand through Tessellate. Hit testing checks
 * the bounds first, then counts fill crossings by parity, then tests stroke outlines.
 */
#include "movieplayer/shape/GmvShape.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/core/GmvDisplayContext.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvMorphShape.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvShapePrepState.h"
#include "movieplayer/shape/GmvStroker.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"

namespace {

// djb2-style step (h * 33 ^ byte) over the bytes from last to first, with unsigned wraparound; for
// bytes {1, 2} it gives (h*33 ^ 2)*33 ^ 1.
uint32_t HashReverse(uint32_t h, const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = n; i > 0; --i) h = h * 33 ^ b[i - 1];
    return h;
}

// Grows r on each axis independently; a NaN coordinate fails every comparison and leaves r
// unchanged.
void Include(GRect<float>* r, float x, float y) {
    if (x < r->left) r->left = x;
    if (x > r->right) r->right = x;
    if (y < r->top) r->top = y;
    if (y > r->bottom) r->bottom = y;
}

// One walk over either store: styles, start point and raw edges per path.
class PathWalk {
public:
    // The store is picked once by IsPacked, and the static casts rely on that flag matching the
    // real type; only the matching reader member is ever used.
    explicit PathWalk(const GmvShape& shape) : shape_(shape) {
        if (shape.IsPacked()) {
            const auto& packed = static_cast<const GmvPackedShape&>(shape);
            walker_.Init(packed.Info, shape.GetScale());
        } else {
            const auto& rec = static_cast<const GmvRecordShape&>(shape);
            decoder_.Init(rec.GetRecord(), (shape.Flags & GmvShape::Flag_UnitsOf20) != 0);
        }
    }
    // Stands on the next path; false at the end.
    bool NextPath() {
        // On packed data, any edges of the previous path that were not read are skipped first, so
        // callers may stop reading partway through a path.
        if (shape_.IsPacked()) {
            if (started_) walker_.NextRecord(edges_.SkipRest());
            started_ = true;
            newGroup_ = false;
            // A run of markers of any length sets the group flag only once, and IsDone is checked
            // after them, so a trailing marker never yields a path.
            while (walker_.IsMarker()) {
                newGroup_ = true;
                walker_.NextRecord(walker_.GetRecord() + 1);
            }
            if (walker_.IsDone()) return false;
            uint32_t f0, f1, ln;
            walker_.GetStyles(&f0, &f1, &ln);
            // Style indices stay signed and 0 means none: consumers subtract 1 so that an absent
            // style becomes -1.
            styles_[0] = int32_t(f0);
            styles_[1] = int32_t(f1);
            styles_[2] = int32_t(ln);
            edges_.Init(walker_);
            x_ = edges_.GetStartX();
            y_ = edges_.GetStartY();
            edgeCount_ = edges_.GetEdgeCount();
            return true;
        }
        // The decoder must be past the previous path's remaining edges before EnterPath, so they
        // are drained as raw edges.
        if (started_) {
            int32_t d[4];
            while (decoder_.IsEdge()) decoder_.ReadEdgeRaw(d);
        }
        // Evaluated before EnterPath moves the decoder; the first path never counts as a new
        // group, even when it follows a new-styles record.
        newGroup_ = started_ && decoder_.GetKind() == GmvShapeRecordDecoder::Kind_NewStyles;
        started_ = true;
        decoder_.EnterPath();
        if (decoder_.GetKind() == GmvShapeRecordDecoder::Kind_End) return false;
        styles_[0] = decoder_.GetFill0();
        styles_[1] = decoder_.GetFill1();
        styles_[2] = decoder_.GetLine();
        x_ = decoder_.GetX();
        y_ = decoder_.GetY();
        // EqualsPaths relies on this count to know how many raw edges to read.
        edgeCount_ = decoder_.CountEdges();
        return true;
    }
    // Returns the number of 32-bit words written to d (at most 4) and 0 when the path has no edge
    // left; HashPaths uses that 0 to end its loop.
    unsigned ReadEdgeRaw(int32_t d[4]) {
        return shape_.IsPacked() ? edges_.ReadEdgeRaw(d) : decoder_.ReadEdgeRaw(d);
    }
    void ReadEdge(GmvPathEdge* e) {
        if (shape_.IsPacked()) {
            edges_.ReadEdge(e, false);
        } else {
            decoder_.ReadEdge(e, false);
        }
    }
    bool HasEdge() const { return shape_.IsPacked() ? edges_.HasEdge() : decoder_.IsEdge(); }
    // Discards a path's decoded edges so the next NextPath starts cleanly.
    void SkipPathEdges() {
        GmvPathEdge e;
        while (HasEdge()) ReadEdge(&e);
    }

    // The path begins a new style group (after a new-styles record or a group marker).
    bool NewGroup() const { return newGroup_; }

    // Fill 0, fill 1 and line style indices of the current path, followed by its start point;
    // these are valid only after NextPath has returned true.
    int32_t styles_[3] = {0, 0, 0};
    float x_ = 0, y_ = 0;
    uint32_t edgeCount_ = 0;

private:
    // The walk holds a reference, so it must not outlive the shape.
    const GmvShape& shape_;
    GmvPathRecordWalker walker_;
    GmvPackedEdgeReader edges_;
    GmvShapeRecordDecoder decoder_;
    bool started_ = false;
    bool newGroup_ = false;
};

}  // namespace

// ---- GmvShape ----

void Gmv_IncludeCurveExtremes(GRect<float>* r, float x0, float y0, float cx, float cy, float x1, float y1) {
    // For each axis the quadratic's derivative is zero at t = (c - p0) / (2c - p0 - p1); only an
    // interior t adds a point, because the caller includes the end points. For y: p0=0, c=10, p1=0
    // gives den 20, t 0.5 and an extreme y of 5. A zero den means no turn, and t = -1 rejects it.
    const float p0[2] = {x0, y0}, c[2] = {cx, cy}, p1[2] = {x1, y1};
    for (int axis = 0; axis < 2; ++axis) {
        const float den = 2 * c[axis] - p0[axis] - p1[axis];
        const float t = den == 0 ? -1.0f : (c[axis] - p0[axis]) / den;
        if (t > 0 && t < 1) {
            const float u = 1 - t;
            Include(r, u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
        }
    }
}

// Detaching here removes the shape from the cache manager before the object goes away.
GmvShape::~GmvShape() { DetachMeshes(); }

// Cached meshes are dropped through the manager, then the static mesh is destroyed; nulling the
// pointer stops DrawWithMesh from using it and lets PrecomputeMesh build again.
void GmvShape::DetachMeshes() {
    if (CacheManager) CacheManager->DetachShape(this);
    GmvShapeMesh::Destroy(staticMesh_);
    staticMesh_ = nullptr;
}

void GmvShape::PrecomputeMesh(float scale, const GmvRenderSettingsState* settings, float strokeExtent) {
    // Builds only once; !(scale > 0) also rejects NaN, and isfinite rejects infinity.
    if (staticMesh_ || !(scale > 0) || !std::isfinite(scale)) return;
    GmvShapeRenderContext context;
    context.Settings = settings;
    // The mesh records whether it has edge AA (!aa is passed on), and DrawWithMesh reuses it only
    // when that matches the current request.
    const bool aa = Gmv_WantsEdgeAA(context, Flags, false);
    const float curveTolerance = settings ? settings->CurveTolerance : GmvRenderSettingsState::kDefaultCurveTolerance;
    // With scale 2 and curve tolerance 1, pixelSize is 10 and tolerance is 7.5.
    const float pixelSize = 20.0f / scale;
    const float tolerance = pixelSize * 0.75f * curveTolerance;
    staticMesh_ = GmvShapeMesh::Create(this, pixelSize, tolerance, !aa, 0);
    if (staticMesh_) Tessellate(staticMesh_, tolerance, &context, strokeExtent);
}

// The bounds take in start points, edge end points and curve extremes, but not control points, so
// curves do not swell them; a shape with no paths leaves the initial rect as it is.
void GmvShape::ComputeBounds(GRect<float>* out) const {
    *out = GRect<float>{kEmptyMin, kEmptyMin, -kEmptyMin, -kEmptyMin};
    PathWalk walk(*this);
    while (walk.NextPath()) {
        // px/py hold the previous anchor, which each curve needs as its start.
        float px = walk.x_, py = walk.y_;
        Include(out, px, py);
        GmvPathEdge e;
        while (walk.HasEdge()) {
            walk.ReadEdge(&e);
            if (e.Curve) Gmv_IncludeCurveExtremes(out, px, py, e.Cx, e.Cy, e.Ax, e.Ay);
            Include(out, e.Ax, e.Ay);
            px = e.Ax;
            py = e.Ay;
        }
    }
}

// out is not reset, so the paths are appended to whatever it already holds.
void GmvShape::Flatten(GmvFlattenedShape* out, float tolerance) const {
    out->SetTolerance(tolerance);
    out->NonZero = (Flags & Flag_NonZero) ? 1 : 0;
    PathWalk walk(*this);
    while (walk.NextPath()) {
        // Subtracting 1 turns the 1-based style indices into 0-based ones, and 0 (none) into -1.
        out->BeginPathAt(walk.styles_[0] - 1, walk.styles_[1] - 1, walk.styles_[2] - 1, walk.x_, walk.y_);
        GmvPathEdge e;
        while (walk.HasEdge()) {
            walk.ReadEdge(&e);
            if (e.Curve) {
                out->CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
            } else {
                out->LineTo(e.Ax, e.Ay);
            }
        }
    }
}

// Mixes the two counts most significant byte first, then for each path the style indices as
// little-endian bytes, the start point's in-memory float bytes and every raw edge word. Data that
// EqualsPaths finds equal therefore hashes the same.
uint32_t GmvShape::HashPaths() const {
    uint32_t h = 5381;
    uint32_t counts[2];
    GetCounts(&counts[0], &counts[1]);
    for (uint32_t c : counts)
        for (int shift = 24; shift >= 0; shift -= 8) h = h * 33 ^ ((c >> shift) & 0xFF);
    PathWalk walk(*this);
    while (walk.NextPath()) {
        uint8_t styles[12];
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) styles[i * 4 + k] = uint8_t(uint32_t(walk.styles_[i]) >> (8 * k));
        h = HashReverse(h, styles, sizeof styles);
        const float point[2] = {walk.x_, walk.y_};
        h = HashReverse(h, point, sizeof point);
        int32_t d[4];
        // Stops when ReadEdgeRaw returns 0 words; 4 words fill the 16-byte buffer.
        while (const unsigned words = walk.ReadEdgeRaw(d)) {
            uint8_t bytes[16];
            for (unsigned i = 0; i < words; ++i)
                for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = uint8_t(uint32_t(d[i]) >> (8 * k));
            h = HashReverse(h, bytes, words * 4);
        }
    }
    return h;
}

bool GmvShape::EqualsPaths(const GmvShape& other) const {
    uint32_t a[2], b[2];
    GetCounts(&a[0], &a[1]);
    other.GetCounts(&b[0], &b[1]);
    // Differing counts reject the pair cheaply before any path is walked.
    if (a[0] != b[0] || a[1] != b[1]) return false;
    PathWalk x(*this), y(other);
    for (;;) {
        // Both walks advance in step; paths must match in styles, start point and edge count
        // before their edges are compared.
        const bool hx = x.NextPath();
        const bool hy = y.NextPath();
        if (!hx) return true;
        if (!hy) return false;
        // Start points are compared as floats, so 0 and -0 count as equal and a NaN never matches.
        if (std::memcmp(x.styles_, y.styles_, sizeof x.styles_) != 0 || x.x_ != y.x_ || x.y_ != y.y_ ||
            x.edgeCount_ != y.edgeCount_)
            return false;
        int32_t dx[4], dy[4];
        for (uint32_t i = 0; i < x.edgeCount_; ++i) {
            const unsigned wx = x.ReadEdgeRaw(dx), wy = y.ReadEdgeRaw(dy);
            // The word counts must agree before the words are compared, so an edge encoded in a
            // different form does not match.
            if (wx != wy || std::memcmp(dx, dy, wx * sizeof(int32_t)) != 0) return false;
        }
    }
}

// ---- GmvRecordShape ----

GmvRecordShape::~GmvRecordShape() { delete ownBlocks_; }

// Allocated lazily with nothrow, so this returns null if allocation fails; callers must check.
GmvLinkedBlockList* GmvRecordShape::OwnBlocks() {
    if (!ownBlocks_) ownBlocks_ = new (std::nothrow) GmvLinkedBlockList(0);
    return ownBlocks_;
}

bool GmvRecordShape::Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength, bool withStyles,
                          GmvLinkedBlockList* blocks) {
    // Null style arrays: this class stores no fill or line styles.
    return Gmv_ReadShapeRecords(this, run, tag, bodyLength, withStyles, nullptr, nullptr, blocks);
}

uint32_t GmvRecordShape::GetHash() const {
    const uint8_t* r = GetRecordOrEmpty();
    // Hashes the whole record's bytes with seed 0, unlike the 5381 seed of HashPaths.
    return HashReverse(0, r, GmvShapeRecordData::GetLength(r));
}

bool GmvRecordShape::Equals(const GmvShape& other) const {
    // Against a packed shape, only a path-by-path walk can compare; two record shapes compare
    // their bytes directly.
    if (other.IsPacked()) return EqualsPaths(other);
    const auto& o = static_cast<const GmvRecordShape&>(other);
    const uint32_t n = GetRecordLength();
    // Lengths are compared first, so memcmp reads n bytes from each record.
    return n == o.GetRecordLength() && std::memcmp(GetRecordOrEmpty(), o.GetRecordOrEmpty(), n) == 0;
}

void GmvRecordShape::GetCounts(uint32_t* first, uint32_t* second) const {
    GmvShapeRecordData::GetCounts(GetRecordOrEmpty(), first, second);
}

GmvPathIterator* GmvRecordShape::CreatePathIterator() const {
    // Returns a new heap object that the caller owns.
    return new GmvRecordPathIterator(record_, (Flags & Flag_UnitsOf20) != 0);
}

// ---- GmvRecordShapeWithStyles ----

GmvRecordShapeWithStyles::~GmvRecordShapeWithStyles() {
    // Line styles go first, last to first, then the fills.
    while (!lines_.IsEmpty()) lines_.Resize(lines_.GetSize() - 1);
    while (!fills_.IsEmpty()) fills_.Resize(fills_.GetSize() - 1);
}

bool GmvRecordShapeWithStyles::Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength) {
    // Fills and line styles are read into this object's own arrays.
    return Gmv_ReadShapeRecords(this, run, tag, bodyLength, true, &fills_, &lines_, nullptr);
}

// ---- GmvPackedShape ----

GmvPathIterator* GmvPackedShape::CreatePathIterator() const { return new GmvPackedPathIterator(Info, GetScale()); }

bool GmvPackedShapeWithStyles::SetBitmapRect(GmvResource* image, float pixelWidth, float pixelHeight,
                                             bool smoothing) {
    // A bitmap of 10 by 5 pixels gives w 200 and h 100, a rectangle from (0,0) to (200,100).
    const float w = pixelWidth * 20.0f, h = pixelHeight * 20.0f;
    // An existing single fill is reused; if resizing fails, the call returns before any flag or
    // bound changes.
    if (Fills.GetSize() != 1 && !Fills.Resize(1)) return false;
    Fills[0].SetBitmap(smoothing ? GmvShapeFillStyle::Type_ClippedBitmap : GmvShapeFillStyle::Type_ClippedBitmapHard,
                       image, GMatrix2D());
    Flags |= Flag_NonSolidFill;
    Bounds = {0, 0, w, h};
    SecondBounds = Bounds;
    Flags |= Flag_BoundsValid;
    strokeExtent_ = 0;
    // The block size is set only while the list is empty.
    if (rectBlocks_.IsEmpty()) rectBlocks_.SetBlockSize(32);
    Flags |= Flag_ImageRect;
    GmvPathPacker packer;
    packer.Fill0 = 0;
    // Fill1 1 becomes index 0 (the only fill) after the 1-based shift, and fill0 0 becomes none.
    packer.Fill1 = 1;
    packer.Line = 0;
    packer.MoveTo(0, 0);
    // Truncation drops fractional units from the edges, while Bounds keep the float size.
    const int32_t iw = int32_t(w), ih = int32_t(h);
    packer.LineToRel(iw, 0);
    packer.LineToRel(0, ih);
    packer.LineToRel(-iw, 0);
    // Four relative lines return to the origin, which closes the rectangle.
    packer.LineToRel(0, -ih);
    // The result is the packer's; flags and bounds are already set even when packing fails.
    return packer.PackPath(&rectBlocks_, &Info);
}

// ---- Display and hit testing ----

namespace {

}  // namespace

// Culls, gathers the styles, then hands the drawing to DrawWithMesh.
void GmvShape::Display(GmvShapeRenderContext* context, GmvCharacter* character) {
    if (!context) return;
    GmvShapeDisplayFrame frame;
    Gmv_InitDisplayFrame(&frame, context, character);
    const uint32_t flags = context->Settings ? context->Settings->Flags : 0;
    // Culling needs valid bounds; a shape whose bounds are unknown is always drawn.
    if (Flags & Flag_BoundsValid) {
        GRect<float> local, world;
        GetBounds(&local);
        frame.Matrix.EncloseTransform(&world, local);
        const GRect<float>& v = context->VisibleRect;
        // Boxes that only touch count as visible; the NoCulling setting draws even boxes that are
        // fully outside.
        const bool outside = world.right < v.left || v.right < world.left || world.bottom < v.top ||
                             v.bottom < world.top;
        if (outside && !(flags & GmvRenderSettingsState::Flag_NoCulling)) return;
    }
    // Without styles, the frame keeps the fill and line values set by Gmv_InitDisplayFrame.
    if (Flags & Flag_HasStyles) GetStyles(&frame.Fills, &frame.FillCount, &frame.Lines, &frame.LineCount);
    DrawWithMesh(frame, character && character->GetNoEdgeAntiAlias(), character);
}

void GmvShape::DrawWithMesh(GmvShapeDisplayFrame& frame, bool noAntiAlias, GmvCharacter* character) {
    GmvShapeRenderContext* context = frame.Context;
    const GmvRenderSettingsState* settings = context->Settings;
    const uint32_t flags = settings ? settings->Flags : 0;
    const float curveTolerance = settings ? settings->CurveTolerance : GmvRenderSettingsState::kDefaultCurveTolerance;
    const bool aa = Gmv_WantsEdgeAA(*context, Flags, noAntiAlias);
    const float s = frame.Matrix.GetMaxScale();
    // Skips degenerate transforms; a NaN scale also fails >= and is skipped.
    if (!(std::fabs(s) >= 1e-6f)) return;
    const bool alphaAdd = std::fabs(frame.ColorTransform.M[3][1]) >= 1.0f;
    // Nothing is drawn when |M[3][0]| < 0.001 and |M[3][1]| < 1, except in mask mode.
    if (std::fabs(frame.ColorTransform.M[3][0]) < 0.001f && !alphaAdd && !context->MaskMode) return;
    // The static mesh serves only outside an active scale9 grid and when its AA setting matches.
    if (staticMesh_ && !((Flags & Flag_Scale9) && context->Scale9) && (staticMesh_->HasEdgeAA != 0) == aa) {
        staticMesh_->Draw(frame, false);
        return;
    }
    const float scale = s * context->PixelScale;
    const uint32_t alphaEdges = (flags & GmvRenderSettingsState::Flag_AlphaEdges) ? 1 : 0;
    // key[0] packs alphaEdges*4 + alphaAdd*2 + aa, so alphaEdges 1, alphaAdd 0 and aa 1 give 5;
    // the other two bytes are the scale and tolerance classes, so that nearby scales share a mesh.
    const uint8_t key[3] = {uint8_t(((alphaEdges * 2 + (alphaAdd ? 1 : 0)) * 2) + (aa ? 1 : 0)),
                            uint8_t(Gmv_ScaleClass(scale, aa)), uint8_t(Gmv_ToleranceClass(curveTolerance))};
    const float pixelSize = 20.0f / scale;
    const float tolerance = pixelSize * 0.75f * curveTolerance;
    // Captures nothing: the shape arrives through the self pointer, and the mesh's own Tolerance
    // is used. Shapes without styles use the default stroke extent.
    auto build = [](void* self, GmvShapeMesh* mesh, GmvShapeRenderContext* ctx) {
        auto* shape = static_cast<GmvShape*>(self);
        GmvScale9Mapping* mapping = (shape->Flags & Flag_Scale9) ? ctx->Scale9 : nullptr;
        shape->Tessellate(mesh, mesh->Tolerance, ctx,
                          (shape->Flags & Flag_HasStyles) ? shape->GetStrokeExtent() : kDefaultStrokeExtent, mapping);
    };
    if ((Flags & Flag_Scale9) && context->Scale9) {
        // Inside a grid the mesh depends on the mapping: the long key, owned by the character.
        uint8_t longKey[GmvScale9Mapping::kKeyLength];
        context->Scale9->WriteKey(longKey, key[0]);
        const GmvMeshRequest request{1, longKey, GmvScale9Mapping::kKeyLength, character, pixelSize, tolerance, !aa,
                                     int32_t(alphaEdges), alphaAdd};
        Gmv_DrawKeyedMesh(this, frame, request, build, this);
        return;
    }
    // The short 3-byte key has no owner character, unlike the grid case.
    const GmvMeshRequest request{0, key, 3, nullptr, pixelSize, tolerance, !aa, int32_t(alphaEdges), alphaAdd};
    Gmv_DrawKeyedMesh(this, frame, request, build, this);
}

void GmvShape::Tessellate(GmvShapeMesh* mesh, float tolerance, GmvShapeRenderContext* context, float strokeExtent,
                          GmvScale9Mapping* mapping) const {
    // A cache workspace lends its flattened shape so storage is reused; otherwise a local one is
    // used.
    GmvTessellationWorkspace* ws =
        context && context->CacheState ? context->CacheState->GetWorkspace() : nullptr;
    GmvFlattenedShape local;
    GmvFlattenedShape& flat = ws ? ws->Shapes : local;
    flat.Reset();
    flat.SetTolerance(tolerance);
    flat.NonZero = (Flags & Flag_NonZero) ? 1 : 0;
    if (Flags & Flag_BoundsValid) {
        GRect<float> b;
        GetBounds(&b);
        // The coordinate scale comes from the bounds, mapped through the grid when there is one.
        mesh->SetCoordScale(mapping ? mapping->MapRect(b) : b, strokeExtent);
    }
    const GmvShapeFillStyle* fills = nullptr;
    uint32_t fillCount = 0;
    if (Flags & Flag_HasStyles) fills = GetFillStyles(&fillCount);
    // Non-finite paths are dropped before building; the tolerance is set again after Reset, as at
    // the start.
    auto addLayer = [&] {
        flat.DropNonFinitePaths(context ? context->Log : nullptr);
        AddLayerToMesh(mesh, flat, fills, fillCount, context, mapping);
        flat.Reset();
        flat.SetTolerance(tolerance);
    };
    PathWalk walk(*this);
    while (walk.NextPath()) {
        // Paths collect until a new style group starts; each group becomes its own layer, so later
        // groups are built after earlier ones. The count check avoids an empty layer at the first
        // group.
        if (walk.NewGroup() && flat.GetPathCount()) addLayer();
        flat.BeginPathAt(walk.styles_[0] - 1, walk.styles_[1] - 1, walk.styles_[2] - 1, walk.x_, walk.y_);
        GmvPathEdge e;
        while (walk.HasEdge()) {
            walk.ReadEdge(&e);
            if (e.Curve) {
                flat.CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
            } else {
                flat.LineTo(e.Ax, e.Ay);
            }
        }
    }
    // The last group is emitted here, even when it is empty.
    addLayer();
    // Runs after all layers, because the matrices need every fill entry collected by
    // SetFillBounds.
    FinishScale9Fills(mesh, mapping);
}

int32_t GmvShape::FindScale9ImageFill(const GmvFlattenedShape& flat, const GmvShapeFillStyle* fills,
                                      uint32_t fillCount) {
    // Qualifies only a layer of exactly one path.
    if (!fills || flat.GetPathCount() != 1) return -1;
    const GmvFlatPath& p = flat.GetPath(0);
    // The path must be filled on exactly one side and have no line.
    if ((p.LeftStyle >= 0) == (p.RightStyle >= 0) || p.LineStyle >= 0) return -1;
    const int32_t i = p.LeftStyle >= 0 ? p.LeftStyle : p.RightStyle;
    // i is non-negative here, so the unsigned cast is only an upper-bound check.
    if (uint32_t(i) >= fillCount) return -1;
    const uint8_t type = fills[i].Type;
    return type == GmvShapeFillStyle::Type_ClippedBitmap || type == GmvShapeFillStyle::Type_ClippedBitmapHard ? i : -1;
}

void GmvShape::AddLayerToMesh(GmvShapeMesh* mesh, GmvFlattenedShape& flat, const GmvShapeFillStyle* fills,
                              uint32_t fillCount, GmvShapeRenderContext* context, GmvScale9Mapping* mapping) {
    // The image-cell path is taken only for grids that merely translate.
    if (mapping && mapping->IsTranslationOnly()) {
        const int32_t image = FindScale9ImageFill(flat, fills, fillCount);
        if (image >= 0) {
            // The texture's direction alone decides: its size and place in the texture only
            // scale and move it.
            GMatrix2D t;
            fills[image].GetBitmapTextureMatrix(&t, nullptr, 1.0f, 0, 0, 1, 1);
            const float ux = t.M[0][0], uy = t.M[1][0];
            if (std::fabs(ux) < 1e-6f || std::fabs(uy) < 1e-6f) {
                // An axis-aligned image: nine quads cut by the grid instead of triangles.
                GmvScale9ImageFill record;
                float x1, y1, x2, y2;
                flat.GetBounds(&x1, &y1, &x2, &y2);
                // The cells come from the unmapped layer bounds; returning here skips point
                // mapping and triangulation.
                mapping->BuildImageCells(&record, {x1, y1, x2, y2}, mesh->CoordScale, image);
                mesh->AddScale9Fill(record);
                return;
            }
        }
    }
    if (mapping) {
        // Gradient and bitmap fills keep their bounds before the points move.
        mapping->SetFillBounds(flat, fills, fillCount);
        // Runs after SetFillBounds, as its comment requires.
        flat.MapPoints([mapping](GPoint<float> p) { return mapping->MapPoint(p); });
    }
    // The snap length is a quarter of the mesh tolerance, for example 1.875 when the tolerance is
    // 7.5.
    flat.SnapShortSegments(mesh->Tolerance * 0.25f);
    mesh->BuildGroup(flat, fills, fillCount, context, context ? context->Settings : nullptr);
}

void GmvShape::FinishScale9Fills(GmvShapeMesh* mesh, GmvScale9Mapping* mapping) {
    // Nothing to finish without a grid or without fill entries.
    if (!mapping || mapping->GetFillEntryCount() == 0) return;
    mapping->ComputeFillMatrices();
    mesh->SetScale9Matrices(*mapping);
}

bool GmvShape::DefPointTest(const GPoint<float>& point, bool outline, GmvCharacter* character,
                            const GmvScale9Mapping* mapping) const {
    GRect<float> r;
    if (Flags & Flag_BoundsValid) {
        // Stored bounds when they are valid, otherwise a full path walk.
        GetBounds(&r);
    } else {
        ComputeBounds(&r);
    }
    if (mapping) r = mapping->MapRect(r);
    // The box test is inclusive on every side.
    if (point.x < r.left || point.x > r.right || point.y < r.top || point.y > r.bottom) return false;
    // Without outline testing, the box alone decides.
    if (!outline) return true;
    // Grid hits bypass the character's cache, whose entries are keyed only by the point.
    if (mapping) return HitTestPaths(point.x, point.y, mapping);
    // A cached answer for this point is returned from the character's HitHit state flag.
    if (character && character->IsHitCached(point.x, point.y))
        return character->HasStateFlag(GmvCharacter::State_HitHit);
    const bool hit = HitTestPaths(point.x, point.y);
    // The result is stored for the next test at the same point.
    if (character) character->CacheHit(point.x, point.y, hit);
    return hit;
}

namespace {

// Counts a crossing when py lies in the half-open range [y0, y1), so a vertex shared by two edges
// counts once and horizontal edges never count. The cross product is positive when the point is
// right of the edge: (0,0)-(0,10) with the point (5,5) gives 10*5 = 50.
bool StraightCrossing(float x0, float y0, float x1, float y1, float px, float py) {
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return y0 <= py && py < y1 && (y1 - y0) * (px - x1) - (x1 - x0) * (py - y1) > 0;
}

// A quadratic monotone in y, its ends ordered by y.
bool MonotoneCrossing(const float c[6], float px, float py) {
    // Relies on y0 <= y1 and on y being monotone between them, as OrderByY and the split in
    // GmvCurveCrossing provide.
    const float x0 = c[0], y0 = c[1], cx = c[2], cy = c[3], x1 = c[4], y1 = c[5];
    if (!(y0 <= py && py < y1)) return false;
    auto side = [&](float ax, float ay, float bx, float by) {
        // Ordered by y as the straight edge is.
        if (ay > by) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        return (by - ay) * (px - bx) - (bx - ax) * (py - by);
    };
    // The curve lies inside the triangle of its control polygon, so a point on one side of all
    // three edges is decided without solving.
    const float s1 = side(x0, y0, cx, cy), s2 = side(cx, cy, x1, y1), s3 = side(x0, y0, x1, y1);
    if (s1 > 0 && s2 > 0 && s3 > 0) return true;
    if (s1 < 0 && s2 < 0 && s3 < 0) return false;
    // Otherwise y(t) = y0 + 2t(cy - y0) + a t^2 = py is solved; when a is 0 it is linear, so y0=0,
    // cy=5, y1=10 and py=5 give t 0.5.
    const float a = y0 - 2 * cy + y1;
    float t;
    if (a == 0) {
        t = y1 == y0 ? -1.0f : (py - y0) / (y1 - y0);
    } else {
        const float d = (cy - y0) * (cy - y0) - a * (y0 - py);
        // A negative d from rounding is clamped to 0.
        t = (y0 - cy + (d > 0 ? std::sqrt(d) : 0.0f)) / a;
    }
    const float u = 1 - t;
    // A crossing is counted when the point is right of the curve's x at that t.
    return px > u * u * x0 + 2 * u * t * cx + t * t * x1;
}

// Swaps only the end points; the control point stays.
void OrderByY(float c[6]) {
    if (c[1] > c[5]) {
        std::swap(c[0], c[4]);
        std::swap(c[1], c[5]);
    }
}

}  // namespace

// De Casteljau split at t: (0,0),(10,10),(20,0) at 0.5 gives the halves (0,0),(5,5),(10,5) and
// (10,5),(15,5),(20,0).
void GmvSplitQuadratic(const float c[6], float t, float first[6], float second[6]) {
    const float ax = c[0] + (c[2] - c[0]) * t, ay = c[1] + (c[3] - c[1]) * t;
    const float bx = c[2] + (c[4] - c[2]) * t, by = c[3] + (c[5] - c[3]) * t;
    const float mx = ax + (bx - ax) * t, my = ay + (by - ay) * t;
    const float f[6] = {c[0], c[1], ax, ay, mx, my};
    const float g[6] = {mx, my, bx, by, c[4], c[5]};
    std::memcpy(first, f, sizeof f);
    std::memcpy(second, g, sizeof g);
}

bool GmvCurveCrossing(const float curve[6], float px, float py) {
    float c[6];
    std::memcpy(c, curve, sizeof c);
    OrderByY(c);
    // A control y between the end ys means y is monotone and no split is needed.
    if (c[1] <= c[3] && c[3] <= c[5]) return MonotoneCrossing(c, px, py);
    const float den = 2 * c[3] - c[1] - c[5];
    // Otherwise t is the y extreme, which cuts the curve into two monotone halves.
    const float t = den == 0 ? -1.0f : (c[3] - c[1]) / den;
    float a[6], b[6];
    GmvSplitQuadratic(c, t, a, b);
    OrderByY(a);
    OrderByY(b);
    // XOR: a ray that crosses both halves enters and leaves, which is no net crossing.
    return MonotoneCrossing(a, px, py) != MonotoneCrossing(b, px, py);
}

bool GmvShape::HitTestPaths(float px, float py, const GmvScale9Mapping* mapping) const {
    auto map = [mapping](float x, float y) {
        return mapping ? mapping->MapPoint({x, y}) : GPoint<float>{x, y};
    };
    const GmvShapeLineStyle* lines = nullptr;
    uint32_t lineCount = 0;
    if (Flags & Flag_HasStyles) lines = GetLineStyles(&lineCount);
    const bool strokes = (Flags & Flag_HasStyles) && lineCount > 0;
    GmvFlattenedShape input;
    // Stroke input is flattened at a tolerance of 20.
    input.SetTolerance(20.0f);
    bool haveInput = false;
    bool inside = false;
    PathWalk walk(*this);
    while (walk.NextPath()) {
        // At a group boundary, a point already inside the previous group is a hit; otherwise the
        // parity starts again.
        if (walk.NewGroup()) {
            if (inside) break;
            inside = false;
        }
        // Only paths filled on exactly one side take part in the parity; paths with neither a
        // one-sided fill nor a line are skipped.
        const bool oneSide = (walk.styles_[0] != 0) != (walk.styles_[1] != 0);
        const int32_t line = walk.styles_[2];
        const bool stroked = strokes && line > 0;
        if (!oneSide && line <= 0) {
            walk.SkipPathEdges();
            continue;
        }
        const GPoint<float> start = map(walk.x_, walk.y_);
        float x = start.x, y = start.y;
        if (stroked) {
            haveInput = true;
            // Stroked paths are recorded carrying only their line style, for stroking later.
            input.BeginPathAt(-1, -1, line - 1, x, y);
        }
        GmvPathEdge e;
        while (walk.HasEdge()) {
            walk.ReadEdge(&e);
            const GPoint<float> c = map(e.Cx, e.Cy), a = map(e.Ax, e.Ay);
            e.Cx = c.x;
            e.Cy = c.y;
            e.Ax = a.x;
            e.Ay = a.y;
            if (oneSide) {
                if (e.Curve) {
                    const float c[6] = {x, y, e.Cx, e.Cy, e.Ax, e.Ay};
                    // Each crossing flips the even-odd parity.
                    if (GmvCurveCrossing(c, px, py)) inside = !inside;
                } else if (StraightCrossing(x, y, e.Ax, e.Ay, px, py)) {
                    inside = !inside;
                }
            }
            if (stroked) {
                if (e.Curve) {
                    input.CurveTo(e.Cx, e.Cy, e.Ax, e.Ay);
                } else {
                    input.LineTo(e.Ax, e.Ay);
                }
            }
            x = e.Ax;
            y = e.Ay;
        }
    }
    // A fill hit, or no strokes at all, decides without stroking.
    if (inside || !haveInput) return inside;
    bool hit = false;
    GmvFlattenedShape outline;
    outline.SetTolerance(20.0f);
    GmvStroker stroker;
    for (uint32_t i = 0; i < input.GetPathCount() && !hit; ++i) {
        const GmvFlatPath& p = input.GetPath(i);
        if (p.LineStyle < 0 || uint32_t(p.LineStyle) >= lineCount || p.Count < 1) continue;
        const GmvShapeLineStyle& style = lines[p.LineStyle];
        // The width is raised to at least 20 and halved, so a width of 0 gives a half width of 10.
        stroker.SetWidth(std::max(float(style.Width), 20.0f) * 0.5f);
        stroker.Join = Gmv_StrokerJoin(style.GetJoin());
        // Joins other than miter use a limit of 4.
        stroker.MiterLimit = style.GetJoin() == GmvShapeLineStyle::Join_Miter ? style.MiterFactor : 4.0f;
        stroker.StartCap = Gmv_StrokerCap(style.GetStartCap());
        stroker.EndCap = Gmv_StrokerCap(style.GetEndCap());
        outline.Reset();
        stroker.Clear();
        for (int32_t k = 0; k < p.Count; ++k) {
            const GPoint<float>& q = input.GetPathPoint(p, k);
            stroker.AddPoint(q.x, q.y);
        }
        stroker.Finish(true);
        stroker.Stroke(&outline, false);
        // Stroking stops at the first outline that contains the point.
        hit = outline.HitTest(px, py, true);
    }
    return hit;
}

// ---- Definition and loader ----

GmvShapeDefinition::~GmvShapeDefinition() {
    // Drops the definition's reference to the shape.
    if (shape_) shape_->Release();
}

bool GmvShapeDefinition::HitTestCharacter(const GPoint<float>& localPoint, bool exactShape, GmvCharacter* character) {
    if (!shape_) return false;
    // Points are in twips: the grid needs no pixel rounding to answer them.
    GmvScale9Mapping* mapping = Gmv_CharacterScale9Mapping(character, 1.0f);
    const bool hit = shape_->DefPointTest(localPoint, exactShape, character, mapping);
    // The mapping built for this test is released after it.
    if (mapping) mapping->Release();
    return hit;
}

void GmvShapeDefinition::DisplayCharacter(GmvDisplayContext* context, GmvCharacter* character) {
    GmvShapeRenderContext shapeContext;
    if (!shape_ || !context || !Gmv_InitShapeRenderContext(&shapeContext, *context)) return;
    // The grid mapping is built per draw at the context's pixel scale and released after Display.
    shapeContext.Scale9 = Gmv_CharacterScale9Mapping(character, context->pixelScale);
    shapeContext.Binding = character ? character->QueryBindingMovie() : nullptr;
    shape_->Display(&shapeContext, character);
    if (shapeContext.Scale9) shapeContext.Scale9->Release();
}

bool Gmv_InitShapeRenderContext(GmvShapeRenderContext* out, const GmvDisplayContext& context) {
    if (!context.renderer) return false;
    out->Renderer = context.renderer;
    // Hosts may bind a renderer without the pipeline's settings: shapes then draw with the
    // defaults.
    out->Settings = dynamic_cast<const GmvRenderSettingsState*>(context.rendering);
    out->PixelScale = context.pixelScale;
    out->CacheState = context.meshes;
    out->VisibleRect = context.visibleRect;
    out->Matrix = context.parentMatrix;
    out->ColorTransform = context.parentColorTransform;
    // Any mask submit depth above 0 puts shapes in mask mode, which DrawWithMesh uses to draw even
    // shapes it would otherwise skip for their color transform.
    out->MaskMode = context.maskSubmitDepth > 0;
    out->Log = context.log;
    return true;
}

GmvScale9Mapping* Gmv_CharacterScale9Mapping(GmvCharacter* character, float pixelScale) {
    // Null unless the character has the Scale9 state; callers release a non-null result.
    if (!character || !character->HasStateFlag(GmvCharacter::State_Scale9)) return nullptr;
    return character->BuildScale9Mapping(pixelScale);
}

void GmvShapeDefinition::GetCharacterBounds(GRect<float>* out) {
    if (shape_) {
        // Without a shape, the bounds are a default-constructed rect.
        shape_->GetBounds(out);
    } else {
        *out = GRect<float>();
    }
}

void Gmv_ShapeLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    // The tag must hold at least the 2-byte id.
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* shape = new (data->GetMovieHeap()) GmvRecordShapeWithStyles();
    // Both objects live on the movie heap; if the definition cannot be made, the shape is released
    // and the tag skipped.
    auto* definition = shape ? new (data->GetMovieHeap()) GmvShapeDefinition(shape) : nullptr;
    if (!definition) {
        if (shape) shape->Release();
        run->LogError("Error: GmvLoader - no memory for shape %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    // The record reads every byte left in the tag.
    shape->Read(run, tag.TagType, run->GetStream()->GetTagBytesLeft());
    // A load that carries the load-time mesh state prepares the shape's mesh now, for a
    // renderer that can do everything (there is none to ask on a loading thread).
    GmvLoadStateSet* states = run->GetLoadStates();
    GmvBindStateSet* bind = states ? states->GetBindStates() : nullptr;
    // A mesh is prepared only when the bind states hold a shape prep state.
    if (auto* prep = bind ? dynamic_cast<GmvShapePrepState*>(bind->GetState(GmvBindStateSet::Slot_DataKey26)) : nullptr) {
        GmvRenderSettingsState settings(prep->EdgeAntiAliasing ? GmvRenderSettingsState::Flag_EdgeAA : 0u, 0xFFFFFFFFu,
                                        0xFFFFFFFFu);
        shape->PrecomputeMeshRecords(prep->Scale, &settings);
    }
    // A shape inside a sprite's body is read but not registered.
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    // The loader's own reference is dropped whether or not the definition was registered.
    definition->Release();
}

void Gmv_InstallShapeLoaders(GmvTagTable* table) {
    // Four tag types share the shape loader; two others use the morph loader.
    for (uint32_t type : {2u, 22u, 32u, 83u}) table->SetTagLoader(type, Gmv_ShapeLoader);
    for (uint32_t type : {46u, 84u}) table->SetTagLoader(type, Gmv_MorphShapeLoader);
}
