#include "movieplayer/shape/GmvShape.h"

#include <cstring>

#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/shape/GmvFlattenedShape.h"

namespace {

uint32_t HashReverse(uint32_t h, const void* bytes, size_t n) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = n; i > 0; --i) h = h * 33 ^ b[i - 1];
    return h;
}

void Include(GRect<float>* r, float x, float y) {
    if (x < r->left) r->left = x;
    if (x > r->right) r->right = x;
    if (y < r->top) r->top = y;
    if (y > r->bottom) r->bottom = y;
}

// One walk over either store: styles, start point and raw edges per path.
class PathWalk {
public:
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
        if (shape_.IsPacked()) {
            if (started_) walker_.NextRecord(edges_.SkipRest());
            started_ = true;
            if (walker_.IsMarker()) walker_.NextRecord(walker_.GetRecord() + 1);
            if (walker_.IsDone()) return false;
            uint32_t f0, f1, ln;
            walker_.GetStyles(&f0, &f1, &ln);
            styles_[0] = int32_t(f0);
            styles_[1] = int32_t(f1);
            styles_[2] = int32_t(ln);
            edges_.Init(walker_);
            x_ = edges_.GetStartX();
            y_ = edges_.GetStartY();
            edgeCount_ = edges_.GetEdgeCount();
            return true;
        }
        if (started_) {
            int32_t d[4];
            while (decoder_.IsEdge()) decoder_.ReadEdgeRaw(d);
        }
        started_ = true;
        decoder_.EnterPath();
        if (decoder_.GetKind() == GmvShapeRecordDecoder::Kind_End) return false;
        styles_[0] = decoder_.GetFill0();
        styles_[1] = decoder_.GetFill1();
        styles_[2] = decoder_.GetLine();
        x_ = decoder_.GetX();
        y_ = decoder_.GetY();
        edgeCount_ = decoder_.CountEdges();
        return true;
    }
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

    int32_t styles_[3] = {0, 0, 0};
    float x_ = 0, y_ = 0;
    uint32_t edgeCount_ = 0;

private:
    const GmvShape& shape_;
    GmvPathRecordWalker walker_;
    GmvPackedEdgeReader edges_;
    GmvShapeRecordDecoder decoder_;
    bool started_ = false;
};

}  // namespace

// ---- GmvShape ----

GmvShape::~GmvShape() = default;

void GmvShape::ComputeBounds(GRect<float>* out) const {
    *out = GRect<float>{kEmptyMin, kEmptyMin, -kEmptyMin, -kEmptyMin};
    PathWalk walk(*this);
    while (walk.NextPath()) {
        float px = walk.x_, py = walk.y_;
        Include(out, px, py);
        GmvPathEdge e;
        while (walk.HasEdge()) {
            walk.ReadEdge(&e);
            if (e.Curve) {
                const float p0[2] = {px, py}, c[2] = {e.Cx, e.Cy}, p1[2] = {e.Ax, e.Ay};
                for (int axis = 0; axis < 2; ++axis) {
                    const float den = 2 * c[axis] - p0[axis] - p1[axis];
                    const float t = den == 0 ? -1.0f : (c[axis] - p0[axis]) / den;
                    if (t > 0 && t < 1) {
                        const float u = 1 - t;
                        Include(out, u * u * px + 2 * u * t * e.Cx + t * t * e.Ax,
                                u * u * py + 2 * u * t * e.Cy + t * t * e.Ay);
                    }
                }
            }
            Include(out, e.Ax, e.Ay);
            px = e.Ax;
            py = e.Ay;
        }
    }
}

void GmvShape::Flatten(GmvFlattenedShape* out, float tolerance) const {
    out->SetTolerance(tolerance);
    out->NonZero = (Flags & Flag_NonZero) ? 1 : 0;
    PathWalk walk(*this);
    while (walk.NextPath()) {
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
    if (a[0] != b[0] || a[1] != b[1]) return false;
    PathWalk x(*this), y(other);
    for (;;) {
        const bool hx = x.NextPath();
        const bool hy = y.NextPath();
        if (!hx) return true;
        if (!hy) return false;
        if (std::memcmp(x.styles_, y.styles_, sizeof x.styles_) != 0 || x.x_ != y.x_ || x.y_ != y.y_ ||
            x.edgeCount_ != y.edgeCount_)
            return false;
        int32_t dx[4], dy[4];
        for (uint32_t i = 0; i < x.edgeCount_; ++i) {
            const unsigned wx = x.ReadEdgeRaw(dx), wy = y.ReadEdgeRaw(dy);
            if (wx != wy || std::memcmp(dx, dy, wx * sizeof(int32_t)) != 0) return false;
        }
    }
}

// ---- GmvRecordShape ----

GmvRecordShape::~GmvRecordShape() { delete ownBlocks_; }

GmvLinkedBlockList* GmvRecordShape::OwnBlocks() {
    if (!ownBlocks_) ownBlocks_ = new (std::nothrow) GmvLinkedBlockList(0);
    return ownBlocks_;
}

bool GmvRecordShape::Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength, bool withStyles,
                          GmvLinkedBlockList* blocks) {
    return Gmv_ReadShapeRecords(this, run, tag, bodyLength, withStyles, nullptr, nullptr, blocks);
}

uint32_t GmvRecordShape::GetHash() const {
    const uint8_t* r = GetRecordOrEmpty();
    return HashReverse(0, r, GmvShapeRecordData::GetLength(r));
}

bool GmvRecordShape::Equals(const GmvShape& other) const {
    if (other.IsPacked()) return EqualsPaths(other);
    const auto& o = static_cast<const GmvRecordShape&>(other);
    const uint32_t n = GetRecordLength();
    return n == o.GetRecordLength() && std::memcmp(GetRecordOrEmpty(), o.GetRecordOrEmpty(), n) == 0;
}

void GmvRecordShape::GetCounts(uint32_t* first, uint32_t* second) const {
    GmvShapeRecordData::GetCounts(GetRecordOrEmpty(), first, second);
}

GmvPathIterator* GmvRecordShape::CreatePathIterator() const {
    return new GmvRecordPathIterator(record_, (Flags & Flag_UnitsOf20) != 0);
}

// ---- GmvRecordShapeWithStyles ----

GmvRecordShapeWithStyles::~GmvRecordShapeWithStyles() {
    // Line styles go first, last to first, then the fills.
    while (!lines_.IsEmpty()) lines_.Resize(lines_.GetSize() - 1);
    while (!fills_.IsEmpty()) fills_.Resize(fills_.GetSize() - 1);
}

bool GmvRecordShapeWithStyles::Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength) {
    return Gmv_ReadShapeRecords(this, run, tag, bodyLength, true, &fills_, &lines_, nullptr);
}

// ---- GmvPackedShape ----

GmvPathIterator* GmvPackedShape::CreatePathIterator() const { return new GmvPackedPathIterator(Info, GetScale()); }

bool GmvPackedShapeWithStyles::SetBitmapRect(GmvResource* image, float pixelWidth, float pixelHeight,
                                             bool smoothing) {
    const float w = pixelWidth * 20.0f, h = pixelHeight * 20.0f;
    if (Fills.GetSize() != 1 && !Fills.Resize(1)) return false;
    Fills[0].SetBitmap(smoothing ? GmvShapeFillStyle::Type_ClippedBitmap : GmvShapeFillStyle::Type_ClippedBitmapHard,
                       image, GMatrix2D());
    Flags |= Flag_NonSolidFill;
    Bounds = {0, 0, w, h};
    SecondBounds = Bounds;
    Flags |= Flag_BoundsValid;
    strokeExtent_ = 0;
    if (rectBlocks_.IsEmpty()) rectBlocks_.SetBlockSize(32);
    Flags |= Flag_ImageRect;
    GmvPathPacker packer;
    packer.Fill0 = 0;
    packer.Fill1 = 1;
    packer.Line = 0;
    packer.MoveTo(0, 0);
    const int32_t iw = int32_t(w), ih = int32_t(h);
    packer.LineToRel(iw, 0);
    packer.LineToRel(0, ih);
    packer.LineToRel(-iw, 0);
    packer.LineToRel(0, -ih);
    return packer.PackPath(&rectBlocks_, &Info);
}

// ---- Definition and loader ----

GmvShapeDefinition::~GmvShapeDefinition() {
    if (shape_) shape_->Release();
}

void GmvShapeDefinition::GetCharacterBounds(GRect<float>* out) {
    if (shape_) {
        shape_->GetBounds(out);
    } else {
        *out = GRect<float>();
    }
}

void Gmv_ShapeLoader(GmvLoadRun* run, const GmvTagDesc& tag) {
    if (!run->CheckTagBytes(tag, 2)) return;
    const uint16_t id = run->ReadU16();
    GmvMovieLoadData* data = run->GetLoadData();
    auto* shape = new (data->GetMovieHeap()) GmvRecordShapeWithStyles();
    auto* definition = shape ? new (data->GetMovieHeap()) GmvShapeDefinition(shape) : nullptr;
    if (!definition) {
        if (shape) shape->Release();
        run->LogError("Error: GmvLoader - no memory for shape %d, tag %d at offset %d skipped\n", int(id),
                      int(tag.TagType), tag.TagOffset);
        return;
    }
    shape->Read(run, tag.TagType, run->GetStream()->GetTagBytesLeft());
    // A shape inside a sprite's body is read but not registered.
    if (!run->IsLoadingSprite()) {
        definition->SetResourceId(id);
        data->AddResource(id, definition);
    }
    definition->Release();
}

void Gmv_InstallShapeLoaders(GmvTagTable* table) {
    for (uint32_t type : {2u, 22u, 32u, 83u}) table->SetTagLoader(type, Gmv_ShapeLoader);
}
