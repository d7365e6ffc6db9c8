/*
 * Builds and draws the cached triangle meshes of shapes. A GmvShapeMesh collects one draw entry
 * per style group: fill meshes of 16-bit indices into one shared vertex array, stroke meshes that
 * keep int16 polylines and turn them into triangles at display time, and scale-9 image records.
 * Coordinates are multiplied by CoordScale to fit the 16-bit range, and Draw undoes this with
 * CoordScaleInv. Gmv_DrawKeyedMesh looks a mesh up in the context's cache by key, or builds one
 * through a callback, draws it and hands it to the cache. Each build takes a tessellation
 * workspace through TakeWorkspace and releases it when done.
 */
#include "movieplayer/shape/GmvShapeMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/shape/GmvAAStroker.h"
#include "movieplayer/shape/GmvFillMeshBuilder.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"
#include "movieplayer/shape/GmvShapeStyles.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"

namespace {

// Index format passed to SetIndexArray with the fill and stroke index arrays, which hold uint16_t
// values.
constexpr int kIndex16 = 1;

// The heap that holds `owner`, or the global heap for an owner outside every heap.
GMemoryHeap* HeapOf(const void* owner) {
    GMemoryHeap* heap = GMemoryHeap::GetOwnerHeap(owner);
    return heap ? heap : GMemoryHeap::GetGlobalHeap();
}

template <class T, class... Args>
T* NewInHeapOf(const void* owner, Args&&... args) {
    GMemoryHeap* heap = HeapOf(owner);
    // Null when there is no heap or the allocation fails. The object is constructed in place, so
    // it must be freed with DeleteBlock and never with delete.
    void* p = heap ? heap->Alloc(sizeof(T)) : nullptr;
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void DeleteBlock(T* p) {
    // A null pointer is ignored. Otherwise the destructor runs and the block goes back to its
    // heap.
    if (!p) return;
    p->~T();
    GMemoryHeap::FreeBlock(p);
}

// The workspace of the context's cache, or one of the caller's making that it releases.
GmvTessellationWorkspace* TakeWorkspace(GmvShapeRenderContext* context) {
    // The shared workspace gets an extra reference, so the caller's single Release balances both
    // branches. A fresh workspace is created in the global heap.
    if (context && context->CacheState && context->CacheState->GetWorkspace()) {
        GmvTessellationWorkspace* ws = context->CacheState->GetWorkspace();
        ws->AddRef();
        return ws;
    }
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    return global ? new (global) GmvTessellationWorkspace(global) : nullptr;
}

const GMatrix2D* MatrixOf(const GmvArrayStorage<GMatrix2D>* matrices, int32_t style) {
    // Returns null for a missing array or for a style outside it, including -1 for no style.
    return matrices && style >= 0 && size_t(style) < matrices->GetSize() ? &(*matrices)[size_t(style)] : nullptr;
}

}  // namespace

// ---- Shared display steps ----------------------------------------------------------------

void Gmv_InitDisplayFrame(GmvShapeDisplayFrame* frame, GmvShapeRenderContext* context, const GmvCharacter* character) {
    frame->Context = context;
    frame->Matrix = context->Matrix;
    frame->ColorTransform = context->ColorTransform;
    // Without a character, the frame keeps the context's matrix and colour transform, and its
    // BlendMode is left untouched.
    if (character) {
        frame->Matrix.Prepend(character->GetMatrix());
        frame->ColorTransform.Concatenate(character->GetColorTransform());
        frame->BlendMode = character->GetActiveBlendMode();
    }
}

bool Gmv_WantsEdgeAA(const GmvShapeRenderContext& context, uint8_t shapeFlags, bool noAntiAlias) {
    using S = GmvRenderSettingsState;
    const S* settings = context.Settings;
    // Edge anti-aliasing needs the setting and the renderer capability. A shape with non-solid
    // fills also needs the complex capability. Any per-draw opt-out or a mask pass turns it off.
    return settings && (settings->Flags & S::Flag_EdgeAA) && settings->HasCap(S::Cap_EdgeAA) &&
           (settings->HasCap(S::Cap_EdgeAAComplex) || !(shapeFlags & GmvShape::Flag_NonSolidFill)) && !noAntiAlias &&
           !context.MaskMode;
}

namespace {
// Reads the IEEE single-precision exponent field. For example, 1.0f gives 127 and 0.5f gives 126.
uint32_t ExponentOf(float f) { return (std::bit_cast<uint32_t>(f) >> 23) & 0xFF; }
}  // namespace

uint32_t Gmv_ScaleClass(float scale, bool antiAliased) {
    // Example: for scale 1.0 without AA, (127-64)>>1 = 31. With AA, s = 0.841 and s*s ≈ 0.707,
    // whose exponent is 126, giving 62. So the AA class changes with every power of two of s².
    const float s = scale * 0.841f;
    return antiAliased ? ExponentOf(s * s) - 64 : (ExponentOf(scale) - 64) >> 1;
}

// Example: tolerances 0.5 and 1.0 (exponents 126 and 127) both give class 31, while 2.0 gives 32.
// Each class spans two exponents.
uint32_t Gmv_ToleranceClass(float curveTolerance) { return (ExponentOf(curveTolerance) - 64) >> 1; }

int32_t Gmv_StrokerJoin(uint8_t lineJoin) {
    // Index 0 maps to round, 1 to bevel and 2 to miter. The spare value 3 also maps to round, and
    // the mask keeps the index inside the table.
    static const int32_t kJoins[4] = {GmvStroker::Join_Round, GmvStroker::Join_Bevel, GmvStroker::Join_Miter,
                                      GmvStroker::Join_Round};
    return kJoins[lineJoin & 3];
}

int32_t Gmv_StrokerCap(uint8_t lineCap) {
    // Index 0 maps to round, 1 to butt and 2 to square. The spare value 3 also maps to round.
    static const int32_t kCaps[4] = {GmvStroker::Cap_Round, GmvStroker::Cap_Butt, GmvStroker::Cap_Square,
                                     GmvStroker::Cap_Round};
    return kCaps[lineCap & 3];
}

void Gmv_DrawKeyedMesh(GmvShape* cacheShape, GmvShapeDisplayFrame& frame, const GmvMeshRequest& r,
                       GmvMeshBuildFn build, void* self) {
    GmvShapeRenderContext* context = frame.Context;
    // Without a cache manager, no lookup happens: the mesh is built, drawn once and destroyed on
    // every call.
    GmvShapeMeshCache* cache = context->CacheState ? context->CacheState->GetManager() : nullptr;
    if (cache) {
        if (GmvShapeMesh* mesh = cache->Find(cacheShape, r.KeyOwner, r.KeyType, r.Key, r.KeyLength)) {
            // Marked so that an eviction the drawing causes leaves it alone.
            mesh->InUse = 1;
            // KeyType 1 is passed on as the keyed flag. With it, strokes ignore the frame's scale
            // and build with an identity linear matrix.
            mesh->Draw(frame, r.KeyType == 1);
            mesh->InUse = 0;
            return;
        }
    }
    // The mesh is allocated in the cache's heap when there is a cache, so the cache can own it
    // after Add.
    GMemoryHeap* heap = cache ? cache->GetHeap() : GMemoryHeap::GetGlobalHeap();
    void* block = heap ? heap->Alloc(sizeof(GmvShapeMesh)) : nullptr;
    if (!block) return;
    auto* mesh = new (block) GmvShapeMesh(r.PixelSize, r.Tolerance, r.NoEdgeAA, r.AlphaEdges);
    mesh->TexturedAA = r.TexturedAA ? 1 : 0;
    // The callback fills the mesh's groups before the key is stored and before the first draw.
    build(self, mesh, context);
    mesh->SetKey(r.KeyType, r.Key, r.KeyLength, r.KeyOwner);
    mesh->Draw(frame, r.KeyType == 1);
    // The mesh has already been drawn at this point. When the cache is missing or refuses it, the
    // mesh is destroyed here.
    if (!cache || !cache->Add(cacheShape, mesh)) DeleteBlock(mesh);
}

// ---- Fill meshes -------------------------------------------------------------------------

void GmvFillMesh::Reset() {
    // Clears the renderer cache slot pointer, the indices and the mode, and sets all three style
    // slots back to -1.
    CacheSlot = nullptr;
    VertexColored = 0;
    Indices.Clear();
    StyleCount = 0;
    Mode = 0;
    Styles[0] = Styles[1] = Styles[2] = -1;
}

bool GmvFillMesh::AppendTriangle(uint32_t a, uint32_t b, uint32_t c) {
    // Indices are truncated to 16 bits. The && chain stops at the first push that fails and
    // returns false.
    return Indices.PushBack(uint16_t(a)) && Indices.PushBack(uint16_t(b)) && Indices.PushBack(uint16_t(c));
}

bool GmvFillMesh::AppendTriangles(int32_t style, const GmvTessellator& tess) {
    // Only the first batch into an empty mesh sets the style, as one style with the other two
    // slots -1. Later batches append under that same style.
    if (Indices.IsEmpty()) SetStyles(1, style, -1, -1);
    for (uint32_t i = 0; i < tess.GetTriangleCount(); ++i) {
        const GmvTessellator::Triangle& t = tess.GetTriangle(i);
        // Tessellator indices are masked to 16 bits to match the uint16_t index array.
        if (!AppendTriangle(t.A & 0xFFFF, t.B & 0xFFFF, t.C & 0xFFFF)) return false;
    }
    return true;
}

void GmvFillMesh::Draw(const GmvShapeDisplayFrame& frame, uint32_t firstVertex, uint32_t vertexCount, float scale,
                       const GmvArrayStorage<GMatrix2D>* matrices) const {
    // An empty mesh returns before touching any renderer state.
    if (Indices.IsEmpty()) return;
    GRenderBackend* renderer = frame.Context->Renderer;
    // The lookup accepts a null style array, -1, and out-of-range indices, all of which yield
    // null.
    auto styleOf = [&frame](int32_t i) -> const GmvShapeFillStyle* {
        return frame.Fills && i >= 0 && uint32_t(i) < frame.FillCount ? &frame.Fills[i] : nullptr;
    };
    if (VertexColored) {
        // Up to three fill textures blended by the vertices' factors; a slot without a
        // texture is left empty.
        GmvTextureFill textures[3];
        const GmvTextureFill* slots[3] = {};
        for (int k = 0; k < 3; ++k) {
            const GmvShapeFillStyle* style = styleOf(Styles[k]);
            if (style && style->GetTexture(&textures[k], frame.Context, scale, MatrixOf(matrices, Styles[k])))
                slots[k] = &textures[k];
        }
        // Mode is passed through unchanged. A null slot tells the renderer there is no texture for
        // that factor.
        renderer->SetFillVertexBlend(Mode, slots[0], slots[1], slots[2]);
    } else if (const GmvShapeFillStyle* style = styleOf(Styles[0])) {
        style->Apply(frame.Context, scale, MatrixOf(matrices, Styles[0]));
    } else {
        // With no usable style, the fill colour is set with every channel full.
        renderer->SetFillColor(0xFFFFFFFFu);
    }
    // CacheSlot lets the renderer keep its copy of the index array between draws; Reset nulls it.
    renderer->SetIndexArray(Indices.GetData(), int(Indices.GetSize()), kIndex16, const_cast<void**>(&CacheSlot));
    // The indices are relative to firstVertex, which is where this group starts in the mesh's
    // shared vertex array.
    renderer->DrawTriangles(int(firstVertex), 0, int(vertexCount), 0, int(Indices.GetSize() / 3));
}

// ---- Shape mesh --------------------------------------------------------------------------

GmvShapeMesh::GmvShapeMesh(float pixelSize, float tolerance, bool noEdgeAA, int32_t alphaEdges)
    : PixelSize(pixelSize), Tolerance(tolerance), NoEdgeAA(noEdgeAA ? 1 : 0), AlphaEdges(alphaEdges) {}

GmvShapeMesh* GmvShapeMesh::Create(const void* owner, float pixelSize, float tolerance, bool noEdgeAA,
                                   int32_t alphaEdges) {
    // The mesh lives in the heap that holds `owner`, or in the global heap if there is none.
    return NewInHeapOf<GmvShapeMesh>(owner, pixelSize, tolerance, noEdgeAA, alphaEdges);
}

void GmvShapeMesh::Destroy(GmvShapeMesh* mesh) { DeleteBlock(mesh); }

GmvShapeMesh::~GmvShapeMesh() {
    // The renderer-side copy of the vertices is released through the renderer that last received
    // them in Draw.
    if (lastRenderer_ && vertexSlot_) lastRenderer_->DropCachedData(vertexSlot_, 0);
    // Stroke and fill meshes are destroyed last-first, then the out-of-line key block is freed.
    for (size_t i = strokes_.GetSize(); i > 0; --i) DeleteBlock(strokes_[i - 1]);
    for (size_t i = fills_.GetSize(); i > 0; --i) DeleteBlock(fills_[i - 1]);
    if (keyBlock_) GMemoryHeap::FreeBlock(keyBlock_);
}

bool GmvShapeMesh::SetKey(uint8_t type, const uint8_t* bytes, uint8_t length, const void* owner) {
    // The type and owner are stored even when the allocation below fails.
    keyType_ = type;
    keyOwner_ = owner;
    // Keys up to kInlineKey bytes stay inline. Longer keys reuse the existing block when the
    // length is the same, and get a new block otherwise.
    if (length > kInlineKey) {
        if (!keyBlock_ || keyLength_ != length) {
            GMemoryHeap* heap = HeapOf(this);
            uint8_t* block = heap ? static_cast<uint8_t*>(heap->Alloc(length)) : nullptr;
            // On failure keyLength_ becomes 0, so KeyEquals can then only match a zero-length key
            // of the same type.
            if (!block) {
                keyLength_ = 0;
                return false;
            }
            if (keyBlock_) GMemoryHeap::FreeBlock(keyBlock_);
            keyBlock_ = block;
        }
        std::memcpy(keyBlock_, bytes, length);
    } else {
        if (keyBlock_) GMemoryHeap::FreeBlock(keyBlock_);
        keyBlock_ = nullptr;
        if (length) std::memcpy(keyInline_, bytes, length);
    }
    keyLength_ = length;
    return true;
}

bool GmvShapeMesh::KeyEquals(uint8_t type, const uint8_t* bytes, uint8_t length) const {
    if (type != keyType_ || length != keyLength_) return false;
    const uint8_t* own = length > kInlineKey ? keyBlock_ : keyInline_;
    // Zero-length keys compare equal without reading any bytes.
    return length == 0 || (own && std::memcmp(own, bytes, length) == 0);
}

void GmvShapeMesh::SetCoordScale(const GRect<float>& bounds, float strokeWidth) {
    // m is the largest coordinate magnitude among the four bound edges.
    const float m = std::max(std::max(std::fabs(bounds.left), std::fabs(bounds.top)),
                             std::max(std::fabs(bounds.right), std::fabs(bounds.bottom)));
    // NaN fails the >= test, so it also lands here, along with bounds within 0.01 of the origin.
    // Both cases keep a unit scale.
    if (!(m >= 0.01f) || !std::isfinite(m)) {
        CoordScale = CoordScaleInv = 1.0f;
        return;
    }
    // Example: with m = 1000 and strokeWidth = 20, the margin is max(110, 2000) = 2000, so
    // CoordScale = 32766/3000 ≈ 10.92. This keeps bounds plus margin within int16.
    CoordScale = 32766.0f / (m + std::max(2.0f * strokeWidth + 70.0f, 2000.0f));
    CoordScaleInv = 1.0f / CoordScale;
}

GmvFillMesh* GmvShapeMesh::NewFillMesh() {
    GmvFillMesh* mesh = NewInHeapOf<GmvFillMesh>(this);
    if (!mesh) return nullptr;
    // A mesh the list cannot hold is destroyed straight away, and the caller receives null.
    if (!fills_.PushBack(mesh)) {
        DeleteBlock(mesh);
        return nullptr;
    }
    return mesh;
}

void GmvShapeMesh::DropGroup(GmvShapeRenderContext* context, uint32_t vertices) {
    // Part of the shape vanishes: say so once for the mesh.
    if (droppedGroups_++ == 0 && context && context->Log)
        context->Log->LogError("Error: a shape group of %u vertices passes the 16-bit range and is not drawn\n",
                               vertices);
}

bool GmvShapeMesh::BuildGroupAA(GmvTessellationWorkspace* ws, const GmvShapeFillStyle* fills, uint32_t fillCount,
                                GmvShapeRenderContext* context, const GmvRenderSettingsState* settings) {
    using S = GmvRenderSettingsState;
    // Besides the settings, the mesh's own NoEdgeAA opt-out disables the AA path.
    if (!settings || !(settings->Flags & S::Flag_EdgeAA) || !settings->HasCap(S::Cap_EdgeAA) || NoEdgeAA) return false;
    // Caps2 bit 0x10 is the same bit whose absence the stroke code treats as the renderer being
    // unable to blend vertex factors.
    if (TexturedAA && settings->HasCap(S::Cap_NoTexturedAA) && !(settings->Caps2 & 0x10)) return false;
    GmvTessellator& tess = ws->Tessellator;
    bool complex = false;
    for (uint32_t i = 0; i < tess.GetPieceCount(); ++i) {
        // Piece styles are 1-based. Piece style 0 becomes -1, which never counts as complex.
        const int32_t style = tess.GetPieceStyle(i) - 1;
        if (style >= 0 && uint32_t(style) < fillCount && fills && !fills[style].IsSolid()) complex = true;
    }
    if (complex && !settings->HasCap(S::Cap_EdgeAAComplex)) return false;
    GmvFillMeshBuilder& builder = ws->Builder;
    ws->Scratch.Clear();
    builder.Build(tess, fills, fillCount, PixelSize * -0.5f, 1, 0);
    const uint32_t first = vertices_.GetCount();
    // When there is not enough 16-bit room, AAOverflow is set and false is returned. BuildGroup
    // then stores the group as plain triangles instead.
    if (first + builder.GetVertexCount() > kMaxVertices - 1) {
        AAOverflow = 1;
        return false;
    }
    // All groups share one vertex array with one format. If a plain group has already set format
    // 1, this AA path refuses every later group.
    uint32_t format = vertices_.GetFormat().Type;
    if (format == 0) {
        // Without the factor bit the format is 3. With it, textured or non-solid groups choose
        // format 4, which also sets TexturedAA for the rest of the mesh.
        if (!(settings->Caps2 & 0x10)) {
            format = 3;
        } else if (TexturedAA || complex) {
            TexturedAA = 1;
            format = 4;
        } else {
            format = 3;
        }
    }
    if (format != 3 && format != 4) return false;
    if (!ws->Scratch.SetFormat(format)) return false;
    const size_t meshesBefore = fills_.GetSize();
    // The batches are split only for format 4. In format 3, even a complex group is emitted as one
    // vertex-coloured mesh.
    if (builder.IsComplex() && format != 3) {
        // Gradient and bitmap fills: fill meshes of one or two fill textures each.
        builder.BuildBatches(&ws->Scratch, [](void* self) { return static_cast<GmvShapeMesh*>(self)->NewFillMesh(); },
                             this, CoordScale);
    } else {
        GmvFillMesh* fm = NewFillMesh();
        if (!fm) return false;
        fm->VertexColored = 1;
        fm->SetStyles(0, -1, -1, -1);
        builder.EmitVertices(&ws->Scratch, fm, CoordScale);
    }
    // Each added fill mesh contributes its index count divided by 3 to the context's triangle
    // total.
    for (size_t i = meshesBefore; i < fills_.GetSize(); ++i)
        if (context) context->Triangles += fills_[i]->GetIndexCount() / 3;
    const uint32_t added = ws->Scratch.GetCount();
    // Too many vertices, fewer emitted than built, or no mesh made: the meshes this call added are
    // removed and BuildGroup falls back to plain triangles.
    if (first + added >= kMaxVertices || added < builder.GetVertexCount() || fills_.GetSize() == meshesBefore) {
        while (fills_.GetSize() > meshesBefore) {
            DeleteBlock(fills_[fills_.GetSize() - 1]);
            fills_.Resize(fills_.GetSize() - 1);
        }
        return false;
    }
    // The format is fixed by the first group that succeeds. Later groups append Scratch in that
    // same format.
    if (vertices_.GetFormat().Type == 0) vertices_.SetFormat(format);
    vertices_.Append(ws->Scratch);
    HasEdgeAA = 1;
    return true;
}

void GmvShapeMesh::BuildGroup(GmvFlattenedShape& shape, const GmvShapeFillStyle* fills, uint32_t fillCount,
                              GmvShapeRenderContext* context, const GmvRenderSettingsState* settings) {
    // Each group takes its own workspace reference, released on every exit below.
    GmvTessellationWorkspace* ws = TakeWorkspace(context);
    if (!ws) return;
    GmvTessellator& tess = ws->Tessellator;
    tess.Reset();
    // Shapes flagged NonZero are tessellated with the nonzero rule; all others use even-odd.
    tess.EvenOdd = shape.NonZero ? 0 : 1;
    tess.Rotate = 1;
    tess.Tessellate(shape, 1);
    ++ws->UseCount;
    const uint32_t fillsBefore = uint32_t(fills_.GetSize());
    const uint32_t strokesBefore = uint32_t(strokes_.GetSize());
    const uint32_t first = vertices_.GetCount();
    const uint32_t count = tess.GetVertexCount();
    // A group that cannot fit whole into the 16-bit vertex range is dropped, fills and strokes
    // alike, rather than split.
    if (count >= kMaxVertices || first + count > kMaxVertices) {
        DropGroup(context, first + count);
        ws->Release();
        return;
    }
    // Empty tessellations skip AA. When BuildGroupAA succeeds, it has already appended its own
    // vertices.
    const bool aa = count && BuildGroupAA(ws, fills, fillCount, context, settings);
    if (vertices_.GetFormat().Type == 0) vertices_.SetFormat(1);
    bool grown = true;
    if (aa) {
        // Done above.
    } else if (count) {
        vertices_.Resize(first + count);
        // Resize can fall short when memory runs out, and grown records whether it did.
        grown = vertices_.GetCount() == first + count;
    }
    if (grown && !aa) {
        const GVertexAccessor* acc = vertices_.GetFormat().Accessor;
        for (uint32_t i = 0; i < count; ++i) {
            const GPoint<float> p = tess.GetVertex(i);
            // Plain vertices carry the position scaled by CoordScale and an all-channels-full
            // colour. The fill style supplies the colour at draw time.
            acc->SetVertex(vertices_.At(first + i), p.x * CoordScale, p.y * CoordScale, 0xFFFFFFFFu);
        }
        GmvFillMesh* current = nullptr;
        for (uint32_t piece = 0; piece < tess.GetPieceCount(); ++piece) {
            const int32_t style = tess.GetPieceStyle(piece) - 1;
            // Consecutive pieces of one style share a fill mesh. Example: piece styles 1, 1, 2, 1
            // give three meshes.
            if (!current || current->Styles[0] != style) current = NewFillMesh();
            // If a mesh cannot be made, triangulation stops for the rest of this group.
            if (!current) break;
            tess.TriangulatePiece(piece);
            current->AppendTriangles(style, tess);
            if (context) context->Triangles += tess.GetTriangleCount();
        }
    } else if (!aa) {
        // Restores the array length so that a failed Resize leaves no half-written range behind.
        vertices_.Resize(first);
        DropGroup(context, first + count);
    }

    // Strokes: one record a line style, gathering every later path of that style.
    const uint32_t paths = shape.GetPathCount();
    // taken[j] marks paths already gathered into an earlier stroke of the same style.
    GmvArrayStorage<uint8_t> taken;
    if (paths && taken.Resize(paths)) {
        for (uint32_t i = 0; i < paths; ++i) {
            const GmvFlatPath& p = shape.GetPath(i);
            // Paths with no line, or with fewer than two points, start no stroke.
            if (taken[i] || p.LineStyle < 0 || p.Count < 2) continue;
            GmvStrokeMesh* stroke = NewInHeapOf<GmvStrokeMesh>(this);
            if (!stroke) break;
            if (!strokes_.PushBack(stroke)) {
                DeleteBlock(stroke);
                break;
            }
            stroke->NoEdgeAA = NoEdgeAA;
            stroke->AddPath(shape, i, CoordScale);
            // Later paths of the same style join this stroke. Short paths among them are marked as
            // taken but add no points.
            for (uint32_t j = i + 1; j < paths; ++j) {
                const GmvFlatPath& q = shape.GetPath(j);
                if (taken[j] || q.LineStyle != p.LineStyle) continue;
                taken[j] = 1;
                if (q.Count >= 2) stroke->AddPath(shape, j, CoordScale);
            }
        }
    }
    // The entry records how many meshes this group added, in build order, plus its vertex range. A
    // Scale9Fill of -1 marks an ordinary entry.
    GmvMeshDrawEntry entry{int32_t(fills_.GetSize() - fillsBefore), int32_t(strokes_.GetSize() - strokesBefore),
                           int32_t(first), int32_t(vertices_.GetCount() - first), -1};
    // A group with neither fills nor strokes leaves no entry behind.
    if (entry.FillMeshes || entry.Strokes) entries_.PushBack(entry);
    ws->Release();
}

void GmvShapeMesh::Draw(const GmvShapeDisplayFrame& frame, bool keyed) {
    GmvShapeRenderContext* context = frame.Context;
    GRenderBackend* renderer = context ? context->Renderer : nullptr;
    if (!renderer) return;
    GMatrix2D m = frame.Matrix;
    // Vertices were stored multiplied by CoordScale, so this prepended scale maps them back to
    // shape units. Example: 10922 × (1/10.922) = 1000.
    m.Prepend(GMatrix2D(CoordScaleInv, 0, 0, 0, CoordScaleInv, 0));
    renderer->SetColorTransform(frame.ColorTransform);
    // A blend mode above 2, or an alpha multiplier below 0.997, counts as translucent. This feeds
    // the stroke's choice between direct and outline building.
    const bool translucent = frame.BlendMode > 2 || frame.ColorTransform.M[3][0] < 0.997f;
    // Example: a PixelScale of 20 gives an offset of 0.25 in each axis.
    const float strokeOffset = 5.0f / (context->PixelScale != 0 ? context->PixelScale : 1.0f);
    uint32_t fillIndex = 0, strokeIndex = 0;
    bool sendVertices = true;
    for (size_t e = 0; e < entries_.GetSize(); ++e) {
        const GmvMeshDrawEntry& entry = entries_[e];
        // Scale-9 image entries own no fills or strokes, so the fill and stroke counters are left
        // as they are.
        if (entry.Scale9Fill >= 0) {
            DrawScale9Fill(frame, scale9Fills_[size_t(entry.Scale9Fill)], m);
            continue;
        }
        if (entry.FillMeshes) {
            // The shared vertex array and the shape matrix are sent only before the first fill
            // group that follows a stroke.
            if (sendVertices) {
                vertices_.SendToRenderer(renderer, &vertexSlot_);
                lastRenderer_ = renderer;
                renderer->SetShapeMatrix(m);
                sendVertices = false;
            }
            // fillIndex and strokeIndex advance through fills_ and strokes_ in entry order,
            // matching the order BuildGroup appended them.
            for (int32_t f = 0; f < entry.FillMeshes; ++f)
                fills_[fillIndex + uint32_t(f)]->Draw(frame, uint32_t(entry.FirstVertex), uint32_t(entry.VertexCount),
                                                      CoordScaleInv,
                                                      scale9Matrices_.IsEmpty() ? nullptr : &scale9Matrices_);
        }
        fillIndex += uint32_t(entry.FillMeshes);
        if (entry.Strokes) {
            GMatrix2D sm = m;
            // The offset shifts only the translation column of the stroke matrix.
            sm.M[0][2] += strokeOffset;
            sm.M[1][2] += strokeOffset;
            for (int32_t s = 0; s < entry.Strokes; ++s) {
                renderer->SetShapeMatrix(sm);
                strokes_[strokeIndex + uint32_t(s)]->Display(frame, frame.Matrix, CoordScale, Tolerance,
                                                             TexturedAA != 0, translucent, keyed);
            }
            // Stroke displays bind their own vertex arrays, so the shared array must be sent again
            // before the next fill group.
            sendVertices = true;
        }
        strokeIndex += uint32_t(entry.Strokes);
    }
    // Unbinds both arrays so the renderer holds no pointers into this mesh after drawing.
    renderer->SetVertexArray(nullptr, 0, 0, nullptr);
    renderer->SetIndexArray(nullptr, 0, 0, nullptr);
}

bool GmvShapeMesh::AddScale9Fill(const GmvScale9ImageFill& record) {
    // The entry holds no vertices. Its FirstVertex only records where the vertex array stood at
    // the time.
    const GmvMeshDrawEntry entry{0, 0, int32_t(vertices_.GetCount()), 0, int32_t(scale9Fills_.GetSize())};
    if (!scale9Fills_.PushBack(record)) return false;
    if (!entries_.PushBack(entry)) {
        // The record is removed again so that scale9Fills_ and the entries stay paired.
        scale9Fills_.Resize(scale9Fills_.GetSize() - 1);
        return false;
    }
    HasEdgeAA = NoEdgeAA ? 0 : 1;
    return true;
}

bool GmvShapeMesh::SetScale9Matrices(const GmvScale9Mapping& mapping) {
    // FillMesh::Draw looks these matrices up by fill style index through MatrixOf. False leaves
    // the previous matrices only if Resize fails.
    const uint32_t n = mapping.GetFillEntryCount();
    if (!scale9Matrices_.Resize(n)) return false;
    for (uint32_t i = 0; i < n; ++i) scale9Matrices_[i] = mapping.GetFillEntry(i).Matrix;
    return true;
}

void GmvShapeMesh::DrawScale9Fill(const GmvShapeDisplayFrame& frame, GmvScale9ImageFill& record,
                                  const GMatrix2D& matrix) {
    GmvShapeRenderContext* context = frame.Context;
    const int32_t i = record.FillIndex;
    // Nothing is drawn without the context's scale-9 object and a valid fill index, or when the
    // fill yields no image.
    if (!context->Scale9 || !frame.Fills || i < 0 || uint32_t(i) >= frame.FillCount) return;
    GmvFillImage image;
    if (!frame.Fills[i].GetFillImage(&image, context)) return;
    context->Scale9->DrawImageCells(context->Renderer, &record, image.Texture, image.Rect, image.TextureWidth,
                                    image.TextureHeight, matrix);
}

// ---- Stroke meshes -----------------------------------------------------------------------

GmvStrokeMesh::~GmvStrokeMesh() { DeleteBlock(Built); }

void GmvStrokeMesh::ClampToInt16(GPoint<float>* p) {
    // Points are stored as int16, so out-of-range values are clamped. Example: 40000 becomes
    // 32767.
    auto clamp = [](float v) { return v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v); };
    p->x = clamp(p->x);
    p->y = clamp(p->y);
}

void GmvStrokeMesh::AddPath(const GmvFlattenedShape& shape, uint32_t pathIndex, float coordScale) {
    const GmvFlatPath& path = shape.GetPath(pathIndex);
    // The first path sets LineStyle. BuildGroup only adds paths of that same style afterwards.
    if (Points.IsEmpty()) LineStyle = path.LineStyle;
    for (int32_t i = 0; i < path.Count; ++i) {
        GPoint<float> p = shape.GetPathPoint(path, i);
        p.x *= coordScale;
        p.y *= coordScale;
        ClampToInt16(&p);
        Points.PushBack(int16_t(p.x));
        Points.PushBack(int16_t(p.y));
    }
    // Lengths count int16 values, two per point, so a path of 5 points stores 10.
    StripLengths.PushBack(uint32_t(path.Count) * 2);
}

void GmvStrokeMesh::DrawStrips(GRenderBackend* renderer, const GmvShapeLineStyle& style) {
    style.Apply(renderer);
    renderer->SetVertexArray(Points.GetData(), int(Points.GetSize() / 2), 1, &PointsSlot);
    uint32_t first = 0;
    for (size_t i = 0; i < StripLengths.GetSize(); ++i) {
        // Strips of fewer than two points draw nothing, but first still moves past them.
        const uint32_t n = StripLengths[i] / 2;
        if (n >= 2) renderer->DrawLines(int(first), int(n - 1));
        first += n;
    }
}

void GmvStrokeMesh::BuildDirect(GmvTessellationWorkspace* ws, const GmvShapeLineStyle& style,
                                const GMatrix2D& inverse, bool screenSpace, float tolerance, float width, float fringe,
                                bool aa, bool texturedAA) {
    // The AA stroker works directly on ws->Shapes, which Build filled with this stroke's strips.
    GmvAAStroker& stroker = ws->AAStroker;
    stroker.JoinKind = Gmv_StrokerJoin(style.GetJoin());
    // The miter limit is set only for miter joins. Other joins leave the stroker's value as it
    // was.
    if (style.GetJoin() == GmvShapeLineStyle::Join_Miter) stroker.MiterLimit = style.MiterFactor;
    stroker.StartCap = Gmv_StrokerCap(style.GetStartCap());
    stroker.EndCap = Gmv_StrokerCap(style.GetEndCap());
    stroker.Tolerance = tolerance;
    // Example: width 40 and fringe 10 with AA give a solid core of 30, that is 15 on each side,
    // plus a 10-wide fringe on each side.
    const float solid = aa ? std::max(width - fringe, 0.0f) : width;
    stroker.LeftWidth = stroker.RightWidth = solid * 0.5f;
    stroker.LeftFringe = stroker.RightFringe = aa ? fringe : 0.0f;
    stroker.LeftStyle = stroker.RightStyle = 0;
    stroker.StrokePaths(ws->Shapes, 0);
    Vertices.Clear();
    const GmvShapeFillStyle* fill = style.GetFill();
    const bool complex = fill && !fill->IsSolid();
    const bool factors = aa && (texturedAA || complex);
    // Format 1 is plain, format 3 fades the fringe through colour alpha, and format 4 carries
    // factors.
    Vertices.SetFormat(!aa ? 1 : factors ? 4 : 3);
    Built->Reset();
    const uint32_t count = stroker.GetVertexCount();
    // With no vertices, or too many, Built stays empty and Vertices stays cleared, so Display
    // draws nothing.
    if (!count || count >= GmvShapeMesh::kMaxVertices) return;
    // The vertex colour is the line's, red and blue exchanged for the renderer; the fringe
    // fades through its alpha, or through the factor when the format carries one.
    const uint32_t c = style.Color;
    // Example: 0x11223344 becomes 0x11443322.
    const uint32_t color = (c & 0xFF00FF00u) | ((c >> 16) & 0xFF) | ((c & 0xFF) << 16);
    for (uint32_t i = 0; i < count; ++i) {
        const GmvAAStroker::Vertex& v = stroker.GetVertex(i);
        GPoint<float> p{v.X, v.Y};
        // Screen-space vertices are mapped back through the inverse linear part into mesh
        // coordinates.
        if (screenSpace) inverse.TransformVector(&p, GPoint<float>{v.X, v.Y});
        ClampToInt16(&p);
        const GVertexAccessor* acc = nullptr;
        void* slot = Vertices.AddVertex(&acc);
        // If the vertex array cannot grow, the function returns before any triangle is added.
        if (!slot) return;
        const bool fringeVertex = v.Style == GmvAAStroker::kFringeStyle;
        if (factors) {
            acc->SetVertex(slot, p.x, p.y, color);
            // In both cases, a fringe vertex's factor differs from a core vertex's only by a zero
            // top byte.
            acc->SetFactors(slot, complex ? (fringeVertex ? 0x00FFFFFFu : 0xFFFFFFFFu)
                                          : (fringeVertex ? 0u : 0xFF000000u));
        } else {
            acc->SetVertex(slot, p.x, p.y, fringeVertex ? (color & 0x00FFFFFFu) : color);
        }
    }
    for (uint32_t t = 0; t < stroker.GetTriangleCount(); ++t) {
        const GmvAAStroker::Triangle& tri = stroker.GetTriangle(t);
        Built->AppendTriangle(uint32_t(tri.A), uint32_t(tri.B), uint32_t(tri.C));
    }
    Built->SetStyles(1, 0, -1, -1);
    // Mode 1 is used only for an anti-aliased non-solid line. Display binds the line's texture
    // only in that mode.
    Built->SetMode(aa && complex ? 1 : 0);
    Built->VertexColored = aa ? 1 : 0;
    Textured = factors ? 1 : 0;
    BuiltWithAA = aa ? 1 : 0;
}

bool GmvStrokeMesh::BuildOutlineAA(GmvTessellationWorkspace* ws, const GmvShapeLineStyle& style,
                                   const GMatrix2D& inverse, bool screenSpace, float fringe, bool texturedAA) {
    // The outline filled once, so that overlapping parts of a translucent line are not
    // blended twice, with the builder's fringe around the whole outline.
    const GmvShapeFillStyle* fill = style.GetFill();
    const bool complex = fill && !fill->IsSolid();
    // For a solid line, a solid fill in the line's colour stands in for the line's own style.
    GmvShapeFillStyle solid;
    solid.Color = style.Color;
    GmvFillMeshBuilder& builder = ws->Builder;
    builder.Build(ws->Tessellator, complex ? fill : &solid, 1, fringe, 0, complex ? 0x00FFFFFFu : 0u);
    // An outline that would not fit the 16-bit range gets no AA. Build then falls back to plain
    // triangles.
    if (builder.GetVertexCount() >= GmvShapeMesh::kMaxVertices) return false;
    Vertices.SetFormat(texturedAA || complex ? 4 : 3);
    builder.EmitVertices(&Vertices, Built, 1.0f);
    // A short emit is rolled back so that Build's plain path starts from empty arrays.
    if (Vertices.GetCount() != builder.GetVertexCount()) {
        Vertices.Clear();
        Built->Reset();
        return false;
    }
    // Screen-space vertices are mapped back through the inverse linear part after the builder has
    // added the fringe in screen units.
    if (screenSpace) {
        const GVertexAccessor* acc = Vertices.GetFormat().Accessor;
        for (uint32_t i = 0; i < Vertices.GetCount(); ++i) {
            GPoint<float> p;
            acc->GetXY(Vertices.At(i), &p.x, &p.y);
            inverse.TransformVector(&p, GPoint<float>{p.x, p.y});
            ClampToInt16(&p);
            acc->SetXY(Vertices.At(i), p.x, p.y);
        }
    }
    Built->SetStyles(1, 0, -1, -1);
    Built->SetMode(complex ? 1 : 0);
    Built->VertexColored = 1;
    BuiltWithAA = 1;
    Textured = texturedAA || complex ? 1 : 0;
    return true;
}

void GmvStrokeMesh::Build(const GmvShapeDisplayFrame& frame, const GmvShapeLineStyle& style,
                          const GMatrix2D& linear, bool screenSpace, float coordScale, float tolerance, float width,
                          float screenScale, bool direct, bool aa, bool texturedAA) {
    GmvShapeRenderContext* context = frame.Context;
    // A missing or non-positive PixelScale counts as 1.
    const float pixelScale = context && context->PixelScale > 0 ? context->PixelScale : 1.0f;
    GmvTessellationWorkspace* ws = TakeWorkspace(context);
    if (!ws) return;
    // Built is made once and reused by every later rebuild.
    if (!Built) Built = NewInHeapOf<GmvFillMesh>(this);
    if (!Built) {
        ws->Release();
        return;
    }
    // The strips, mapped into screen space when the width is a screen width.
    GmvFlattenedShape& in = ws->Shapes;
    in.Reset();
    in.SetTolerance(coordScale * tolerance);
    uint32_t at = 0;
    // Each strip starts a new path with no fill and no line style. The strip lengths are halved to
    // get point counts.
    for (size_t s = 0; s < StripLengths.GetSize(); ++s) {
        const uint32_t n = StripLengths[s] / 2;
        for (uint32_t i = 0; i < n; ++i) {
            GPoint<float> p{float(Points[at + 2 * i]), float(Points[at + 2 * i + 1])};
            if (screenSpace) linear.TransformVector(&p, GPoint<float>{p.x, p.y});
            if (i == 0)
                in.BeginPathAt(-1, -1, 0, p.x, p.y);
            else
                in.LineTo(p.x, p.y);
        }
        at += n * 2;
    }
    GmvStroker& stroker = ws->Stroker;
    stroker.Clear();
    stroker.Join = Gmv_StrokerJoin(style.GetJoin());
    if (style.GetJoin() == GmvShapeLineStyle::Join_Miter) stroker.MiterLimit = style.MiterFactor;
    stroker.StartCap = Gmv_StrokerCap(style.GetStartCap());
    stroker.EndCap = Gmv_StrokerCap(style.GetEndCap());
    GMatrix2D inverse;
    // The inverse maps stroker output built in screen space back into mesh coordinates.
    inverse.SetInverse(linear);
    if (direct) {
        // Example: with coordScale 1, PixelScale 1, not in screen space and screenScale 2, the
        // fringe is 20/1/2 = 10.
        BuildDirect(ws, style, inverse, screenSpace, coordScale * tolerance, coordScale * width,
                    coordScale * 20.0f / pixelScale / (screenSpace || screenScale <= 0 ? 1.0f : screenScale), aa,
                    texturedAA);
        if (context) context->Triangles += Built->GetIndexCount() / 3;
        HasBuild = true;
        ws->Release();
        return;
    }
    // With anti-aliasing the outline is narrower by the fringe that the builder adds back.
    const float fringe =
        coordScale * -10.0f / pixelScale / (screenSpace || screenScale <= 0 ? 1.0f : screenScale);
    // Here the fringe is negative. Example: width 40 with fringe -10 gives a stroke width of
    // max(-20 + 40, 1) = 20, so the half-width is 10.
    const float strokeWidth = aa ? std::max(2 * fringe + coordScale * width, 1.0f) : coordScale * width;
    stroker.SetWidth(strokeWidth * 0.5f);
    GmvFlattenedShape& out = ws->Outlines;
    out.Reset();
    out.SetTolerance(coordScale * tolerance);
    // Nonzero filling lets overlapping parts of the outline fill only once.
    out.NonZero = 1;
    stroker.StrokeShape(in, 0, &out, false);
    GmvTessellator& tess = ws->Tessellator;
    tess.Reset();
    tess.EvenOdd = 0;
    tess.Rotate = 1;
    tess.Tessellate(out, 1);
    Vertices.Clear();
    Built->Reset();
    const uint32_t count = tess.GetVertexCount();
    // The AA outline is tried first. On any failure, the plain triangles below are used instead.
    if (count && aa && BuildOutlineAA(ws, style, inverse, screenSpace, fringe, texturedAA)) {
        if (context) context->Triangles += Built->GetIndexCount() / 3;
        HasBuild = true;
        ws->Release();
        return;
    }
    Vertices.Clear();
    Vertices.SetFormat(1);
    Built->Reset();
    // Plain fallback: format 1 vertices with positions only. The colour comes from SetFillColor or
    // the fill style in Display.
    if (count && count < GmvShapeMesh::kMaxVertices) {
        Vertices.Resize(count);
        if (Vertices.GetCount() == count) {
            const GVertexAccessor* acc = Vertices.GetFormat().Accessor;
            for (uint32_t i = 0; i < count; ++i) {
                GPoint<float> p = tess.GetVertex(i);
                if (screenSpace) inverse.TransformVector(&p, GPoint<float>{p.x, p.y});
                ClampToInt16(&p);
                acc->SetXY(Vertices.At(i), p.x, p.y);
            }
            for (uint32_t piece = 0; piece < tess.GetPieceCount(); ++piece) {
                tess.TriangulatePiece(piece);
                Built->AppendTriangles(0, tess);
            }
            Built->SetStyles(1, 0, -1, -1);
        }
    }
    // This runs on every path, so an empty build also sets HasBuild and is not retried until the
    // reuse test fails.
    if (context) context->Triangles += Built->GetIndexCount() / 3;
    BuiltWithAA = 0;
    Textured = 0;
    Built->VertexColored = 0;
    HasBuild = true;
    ws->Release();
}

void GmvStrokeMesh::Display(const GmvShapeDisplayFrame& frame, const GMatrix2D& matrix, float coordScale,
                            float tolerance, bool texturedAA, bool translucent, bool keyed) {
    GmvShapeRenderContext* context = frame.Context;
    // A stroke whose line style is missing or out of range draws nothing.
    if (!context || !context->Renderer || !frame.Lines || LineStyle < 0 || uint32_t(LineStyle) >= frame.LineCount)
        return;
    GRenderBackend* renderer = context->Renderer;
    const GmvShapeLineStyle& style = frame.Lines[LineStyle];
    const GmvRenderSettingsState* settings = context->Settings;
    const uint32_t strokeMode = settings ? (settings->Flags & GmvRenderSettingsState::StrokeMode_Mask) : 0;
    // Stroke mode 2, or a zero width, draws the raw strips as lines and skips triangle building.
    if (strokeMode == 2 || style.Width == 0) {
        DrawStrips(renderer, style);
        return;
    }
    // Keyed meshes ignore the matrix scale, matching the identity linear matrix used when building
    // them.
    const float sx = keyed ? 1.0f : float(matrix.GetXScale());
    const float sy = keyed ? 1.0f : float(matrix.GetYScale());
    // Bits 1 and 2 of the style flags select the scale mode, from 0 to 3.
    const uint32_t scaleMode = (style.Flags >> 1) & 3u;
    // s is the root mean square of the two scales. Example: sx = sy = 2 gives sqrt(8) × 0.7071 =
    // 2.
    float s = std::sqrt(sx * sx + sy * sy) * 0.70710677f;
    float f = s;
    bool screenSpace = true;
    // In mode 0, a nonzero stroke mode on an unkeyed mesh builds in shape space with an unscaled
    // width.
    if (scaleMode == 0) {
        if (strokeMode != 0 && !keyed) {
            screenSpace = false;
            f = 1.0f;
        }
    } else if (scaleMode == 1 || scaleMode == 2) {
        const float r = float(matrix.GetRotation());
        const float k = scaleMode == 1 ? std::max(std::cos(r + 0.7853982f), 0.0f)
                                       : std::max(std::cos(r - 0.7853982f), 0.0f);
        const float a = scaleMode == 1 ? std::cos(r) * sx : std::sin(r) * sx;
        const float b = scaleMode == 1 ? std::sin(r) * sy : std::cos(r) * sy;
        // Modes 1 and 2 weight the scale by how the rotation lines up with one axis. A rotation
        // that turns away clamps k to 0.
        s = f = k * 1.4142135f * std::sqrt(a * a + b * b);
    } else {
        // In mode 3 the width is not multiplied by any scale, although s still sets the screen
        // width.
        f = 1.0f;
    }
    float w = float(style.Width);
    const float pixelScale = context->PixelScale > 0 ? context->PixelScale : 1.0f;
    const float screenWidth = pixelScale * s * w;
    const GmvShapeFillStyle* fill = style.GetFill();
    const bool complex = fill && !fill->IsSolid();
    // A non-solid fill is opaque unless flagged transparent. A solid line is opaque only with
    // alpha 255.
    const bool opaque = complex ? (fill->Flags & GmvShapeFillStyle::Flag_Transparent) == 0 : (style.Color >> 24) == 255;
    const float threshold = settings ? settings->StrokeThreshold : GmvRenderSettingsState::kDefaultStrokeThreshold;
    // Opaque lines on an opaque draw, and lines no wider than threshold × 20 on screen, are
    // stroked directly with no outline fill.
    const bool direct = (opaque && !translucent) || screenWidth <= threshold * 20.0f;
    // Example: with PixelScale 1, s = 0.5 and width 20, the screen width is 10. The width becomes
    // 40, giving 20 on screen.
    if (!screenSpace && screenWidth < 20.0f && s > 0) w = 20.0f / (pixelScale * s);
    w *= f;
    using S = GmvRenderSettingsState;
    bool aa = settings && (settings->Flags & S::Flag_EdgeAA) && settings->HasCap(S::Cap_EdgeAA) && !NoEdgeAA &&
              !(complex && !settings->HasCap(S::Cap_EdgeAAComplex));
    if (aa && texturedAA && !(settings->Caps2 & 0x10)) {
        // Factors are asked for but the renderer cannot blend them: a renderer that cannot
        // anti-alias without them gets none, any other drops the factors.
        if (settings->HasCap(S::Cap_NoTexturedAA))
            aa = false;
        else
            texturedAA = false;
    }
    // The scale tolerance grows with coordScale, so rounding in a matrix does not force a rebuild.
    const float near = coordScale * 7.8125e-6f;
    // The build is reused when the mode, AA and texture needs match, the width is within 2, and in
    // screen space the scales match up to a sign flip of x.
    const bool reuse = HasBuild && ScreenSpace == uint8_t(screenSpace) && (Direct == 0 || Direct == uint8_t(direct)) &&
                       BuiltWithAA == uint8_t(aa) && !(texturedAA && !Textured) && Width - 2 < w && w < Width + 2 &&
                       (!screenSpace || (std::fabs(sy - ScaleY) <= near &&
                                         (std::fabs(sx - ScaleX) <= near || std::fabs(sx + ScaleX) <= near)));
    // Before rebuilding, the renderer's copy of the old vertices is dropped.
    if (!reuse) {
        if (VerticesSlot) renderer->DropCachedData(VerticesSlot, 0);
        VerticesSlot = nullptr;
        GMatrix2D linear(matrix.M[0][0], matrix.M[0][1], 0, matrix.M[1][0], matrix.M[1][1], 0);
        // Keyed meshes build with an identity linear matrix, so their strokes stay in mesh
        // coordinates.
        if (keyed) linear.SetIdentity();
        Build(frame, style, linear, screenSpace, coordScale, tolerance, w, s, direct, aa, texturedAA);
        Width = w;
        ScaleX = sx;
        ScaleY = sy;
        Direct = uint8_t(direct);
        ScreenSpace = uint8_t(screenSpace);
    }
    // An empty build, or a failed workspace or Built allocation, draws nothing.
    if (!Built || Vertices.GetCount() == 0) return;
    Vertices.SendToRenderer(renderer, &VerticesSlot);
    // Textures are scaled back by the inverse coord scale, matching vertices stored at coordScale.
    const float textureScale = coordScale != 0 ? 1.0f / coordScale : 1.0f;
    if (Built->VertexColored) {
        // A gradient or bitmap line blends its texture through the vertices' factors.
        GmvTextureFill texture;
        // The texture is bound only for a non-solid fill in mode 1. Otherwise the vertex colours
        // alone carry the line.
        const bool textured = complex && Built->Mode == 1 && fill->GetTexture(&texture, context, textureScale, nullptr);
        renderer->SetFillVertexBlend(Built->Mode, textured ? &texture : nullptr, nullptr, nullptr);
    } else if (complex) {
        fill->Apply(context, textureScale, nullptr);
    } else {
        renderer->SetFillColor(style.Color);
    }
    renderer->SetIndexArray(Built->Indices.GetData(), int(Built->Indices.GetSize()), kIndex16, &Built->CacheSlot);
    renderer->DrawTriangles(0, 0, int(Vertices.GetCount()), 0, int(Built->Indices.GetSize() / 3));
}
