#pragma once
// Every vector outline of the player is a GmvShape: stored SWF records (shape characters,
// glyphs of embedded fonts) or packed paths (drawings, glyphs of system fonts, image
// rectangles), with or without fill and line style arrays of their own. The shape knows its
// bounds (curve extremes included), hashes and compares itself so that caches can share
// equal shapes, and walks its paths for the flattening and tessellation stages.
#include <cstdint>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/shape/GmvPathStore.h"
#include "movieplayer/shape/GmvShapeRecords.h"
#include "movieplayer/shape/GmvShapeStyles.h"

class GmvCharacter;
class GmvDisplayContext;
class GmvFlattenedShape;
class GmvLoadRun;
class GmvRenderSettingsState;
class GmvScale9Mapping;
class GmvShapeMesh;
class GmvShapeMeshCache;
struct GmvShapeCacheRecord;
struct GmvShapeDisplayFrame;
struct GmvShapeRenderContext;
struct GmvTagDesc;

using GmvFillStyleArray = GmvArrayStorage<GmvShapeFillStyle>;
using GmvLineStyleArray = GmvArrayStorage<GmvShapeLineStyle>;

class GmvShape : public GRefCountImpl {
public:
    enum : uint8_t {
        Flag_NonSolidFill = 0x01,
        Flag_UnitsOf20 = 0x02,
        Flag_ImageRect = 0x04,
        Flag_NonZero = 0x08,
        Flag_BoundsValid = 0x10,
        Flag_HasStyles = 0x40,
        Flag_Scale9 = 0x80,
    };
    static constexpr float kEmptyMin = 1e10f;
    static constexpr float kDefaultStrokeExtent = 100.0f;

    ~GmvShape() override;

    virtual void GetBounds(GRect<float>* out) const { *out = Bounds; }
    virtual void SetSecondBounds(const GRect<float>&) {}
    virtual void ComputeBounds(GRect<float>* out) const;
    // Feeds every path to `out` at the given flattening tolerance (style indices 0-based,
    // -1 none); the shape's fill rule goes with it.
    virtual void Flatten(GmvFlattenedShape* out, float tolerance) const;
    virtual uint32_t GetHash() const = 0;
    virtual bool Equals(const GmvShape& other) const = 0;
    virtual const GmvShapeFillStyle* GetFillStyles(uint32_t* count) const {
        *count = 0;
        return nullptr;
    }
    virtual const GmvShapeLineStyle* GetLineStyles(uint32_t* count) const {
        *count = 0;
        return nullptr;
    }
    // Both arrays and their counts (null and 0 for a kind without styles).
    void GetStyleArrays(const GmvShapeFillStyle** fills, const GmvShapeLineStyle** lines, uint32_t* fillCount,
                        uint32_t* lineCount) const {
        *fills = GetFillStyles(fillCount);
        *lines = GetLineStyles(lineCount);
    }
    void GetStyles(const GmvShapeFillStyle** fills, uint32_t* fillCount, const GmvShapeLineStyle** lines,
                   uint32_t* lineCount) const {
        GetStyleArrays(fills, lines, fillCount, lineCount);
    }
    virtual void SetStrokeExtent(float) {}
    virtual float GetStrokeExtent() const { return kDefaultStrokeExtent; }
    virtual bool IsPacked() const = 0;
    // The stored record, or the path list info of a packed shape.
    virtual const void* GetPathData() const = 0;
    // Stored records: layer and path count of the trailer; packed: marker and record count.
    virtual void GetCounts(uint32_t* first, uint32_t* second) const = 0;
    virtual GmvPathIterator* CreatePathIterator() const = 0;

    // The hash and equality of a decoded walk (both stores).
    uint32_t HashPaths() const;
    bool EqualsPaths(const GmvShape& other) const;

    float GetScale() const { return (Flags & Flag_UnitsOf20) ? 0.05f : 1.0f; }

    // Draws the shape for `character` (its matrix, colour transform and blend mode applied
    // first) through the mesh cache of the context.
    void Display(GmvShapeRenderContext* context, GmvCharacter* character);
    void DrawWithMesh(GmvShapeDisplayFrame& frame, bool noAntiAlias, GmvCharacter* character);
    // Builds the mesh's style groups from the paths at the tolerance.
    // With a scale-9 mapping the paths, bounds and fill bounds are mapped through it.
    void Tessellate(GmvShapeMesh* mesh, float tolerance, GmvShapeRenderContext* context, float strokeExtent,
                    GmvScale9Mapping* mapping = nullptr) const;
    // The point (shape coordinates) against the bounds, and with `outline` against the
    // filled areas and strokes; the character's hit cache answers repeated points when no
    // scale-9 mapping applies.
    bool DefPointTest(const GPoint<float>& point, bool outline, GmvCharacter* character,
                      const GmvScale9Mapping* mapping = nullptr) const;
    bool HitTestPaths(float x, float y, const GmvScale9Mapping* mapping = nullptr) const;
    // One style group of flattened paths into the mesh. Inside a scale-9 grid the paths are
    // mapped through it first, and an axis-aligned clipped bitmap filling the group alone
    // becomes the grid's nine textured quads instead.
    static void AddLayerToMesh(GmvShapeMesh* mesh, GmvFlattenedShape& flat, const GmvShapeFillStyle* fills,
                               uint32_t fillCount, GmvShapeRenderContext* context, GmvScale9Mapping* mapping);
    // The fill index of a group that is one path with one clipped bitmap fill side and no
    // line, else -1.
    static int32_t FindScale9ImageFill(const GmvFlattenedShape& flat, const GmvShapeFillStyle* fills,
                                       uint32_t fillCount);
    // After the last group: the grid's matrices for the gradient and bitmap fills it saw.
    static void FinishScale9Fills(GmvShapeMesh* mesh, GmvScale9Mapping* mapping);
    // Tells the mesh cache that the shape's meshes are no longer its own, and drops the
    // static mesh.
    void DetachMeshes();
    // A mesh built once at `scale` for shapes drawn at one size: drawn instead of a cached
    // one while its edge anti-aliasing matches the display's. Nothing when one exists.
    void PrecomputeMeshRecords(float scale, const GmvRenderSettingsState* settings, float strokeExtent = 100) {
        PrecomputeMesh(scale, settings, strokeExtent);
    }
    void PrecomputeMeshPacked(float scale, const GmvRenderSettingsState* settings, float strokeExtent = 100) {
        PrecomputeMesh(scale, settings, strokeExtent);
    }
    const GmvShapeMesh* GetStaticMesh() const { return staticMesh_; }

    GRect<float> Bounds{kEmptyMin, kEmptyMin, -kEmptyMin, -kEmptyMin};
    uint8_t Flags = 0;
    GmvShapeCacheRecord* CacheRecord = nullptr;
    GmvShapeMeshCache* CacheManager = nullptr;

private:
    void PrecomputeMesh(float scale, const GmvRenderSettingsState* settings, float strokeExtent);
    GmvShapeMesh* staticMesh_ = nullptr;
};

// Widens the rectangle by the points of a quadratic edge where it turns in x or in y (its
// ends are the caller's).
void Gmv_IncludeCurveExtremes(GRect<float>* r, float x0, float y0, float cx, float cy, float x1, float y1);
// Whether a quadratic edge crosses the ray from (px, py) toward -x.
bool GmvCurveCrossing(const float curve[6], float px, float py);
// The halves of a quadratic at t (de Casteljau).
void GmvSplitQuadratic(const float curve[6], float t, float first[6], float second[6]);

// Outline as stored SWF records.
class GmvRecordShape : public GmvShape {
public:
    GmvRecordShape() = default;
    ~GmvRecordShape() override;

    // Reads a glyph or morph outline (no style arrays) into `blocks`, or into the shape's
    // own block list when null.
    bool Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength, bool withStyles, GmvLinkedBlockList* blocks);

    uint32_t GetHash() const override;
    bool Equals(const GmvShape& other) const override;
    bool IsPacked() const override { return false; }
    const void* GetPathData() const override { return record_; }
    void GetCounts(uint32_t* first, uint32_t* second) const override;
    GmvPathIterator* CreatePathIterator() const override;

    const uint8_t* GetRecord() const { return record_; }
    void SetRecord(const uint8_t* record) { record_ = record; }
    uint32_t GetRecordLength() const { return GmvShapeRecordData::GetLength(GetRecordOrEmpty()); }
    const uint8_t* GetRecordOrEmpty() const { return record_ ? record_ : GmvShapeRecordData::kEmptyRecord; }
    GmvLinkedBlockList* OwnBlocks();

private:
    const uint8_t* record_ = nullptr;
    // Shapes read without a list of the caller's keep their record here, so the record
    // lives exactly as long as the shape.
    GmvLinkedBlockList* ownBlocks_ = nullptr;
};

class GmvRecordShapeWithStyles : public GmvRecordShape {
public:
    GmvRecordShapeWithStyles() { Flags |= Flag_HasStyles | Flag_Scale9; }
    ~GmvRecordShapeWithStyles() override;

    // A DefineShape body: bounds, styles and records.
    bool Read(GmvLoadRun* run, uint32_t tag, int32_t bodyLength);

    void GetBounds(GRect<float>* out) const override { *out = SecondBounds; }
    void SetSecondBounds(const GRect<float>& r) override { SecondBounds = r; }
    const GmvShapeFillStyle* GetFillStyles(uint32_t* count) const override {
        *count = uint32_t(fills_.GetSize());
        return fills_.IsEmpty() ? nullptr : fills_.GetData();
    }
    const GmvShapeLineStyle* GetLineStyles(uint32_t* count) const override {
        *count = uint32_t(lines_.GetSize());
        return lines_.IsEmpty() ? nullptr : lines_.GetData();
    }
    void SetStrokeExtent(float e) override { strokeExtent_ = e; }
    float GetStrokeExtent() const override { return strokeExtent_; }

    GRect<float> SecondBounds{0, 0, 0, 0};

private:
    GmvFillStyleArray fills_;
    GmvLineStyleArray lines_;
    float strokeExtent_ = kDefaultStrokeExtent;
};

// Outline as packed paths.
class GmvPackedShape : public GmvShape {
public:
    explicit GmvPackedShape(uint32_t blockSize) : blocks_(blockSize) {}

    uint32_t GetHash() const override { return HashPaths(); }
    bool Equals(const GmvShape& other) const override { return EqualsPaths(other); }
    bool IsPacked() const override { return true; }
    const void* GetPathData() const override { return &Info; }
    void GetCounts(uint32_t* first, uint32_t* second) const override {
        *first = Info.MarkerCount;
        *second = Info.RecordCount;
    }
    GmvPathIterator* CreatePathIterator() const override;

    GmvLinkedBlockList* GetBlocks() { return &blocks_; }
    GmvPathListInfo Info;

protected:
    GmvLinkedBlockList blocks_;
};

class GmvPackedShapeWithStyles : public GmvPackedShape {
public:
    static constexpr uint32_t kBlockSize = 8184;

    GmvPackedShapeWithStyles() : GmvPackedShape(kBlockSize), rectBlocks_(kBlockSize) {
        Flags |= Flag_HasStyles | Flag_Scale9;
    }

    // One rectangle the size of the image (pixels x 20) with a clipped bitmap fill. False,
    // with the shape left empty, when the path cannot be stored.
    bool SetBitmapRect(GmvResource* image, float pixelWidth, float pixelHeight, bool smoothing);

    void GetBounds(GRect<float>* out) const override { *out = SecondBounds; }
    void SetSecondBounds(const GRect<float>& r) override { SecondBounds = r; }
    const GmvShapeFillStyle* GetFillStyles(uint32_t* count) const override {
        *count = uint32_t(Fills.GetSize());
        return Fills.IsEmpty() ? nullptr : Fills.GetData();
    }
    const GmvShapeLineStyle* GetLineStyles(uint32_t* count) const override {
        *count = uint32_t(Lines.GetSize());
        return Lines.IsEmpty() ? nullptr : Lines.GetData();
    }
    void SetStrokeExtent(float e) override { strokeExtent_ = e; }
    float GetStrokeExtent() const override { return strokeExtent_; }
    GmvLinkedBlockList* GetRectBlocks() { return &rectBlocks_; }

    GRect<float> SecondBounds{0, 0, 0, 0};
    GmvFillStyleArray Fills;
    GmvLineStyleArray Lines;

private:
    GmvLinkedBlockList rectBlocks_;
    float strokeExtent_ = kDefaultStrokeExtent;
};

// Reads a shape body: the reader behind both Read operations. `fills` and `lines` are null
// for shapes without styles.
bool Gmv_ReadShapeRecords(GmvRecordShape* shape, GmvLoadRun* run, uint32_t tag, int32_t bodyLength, bool withStyles,
                          GmvFillStyleArray* fills, GmvLineStyleArray* lines, GmvLinkedBlockList* blocks);
// Each returns the stream position after the count field, or -1 when the count cannot be
// right (more styles than bytes left).
int32_t Gmv_ReadFillStyles(GmvLoadRun* run, GmvFillStyleArray* fills, uint32_t tag);
int32_t Gmv_ReadLineStyles(GmvLineStyleArray* lines, GmvLoadRun* run, uint32_t tag);

// The character definition that embeds a shape.
class GmvShapeDefinition : public GmvCharDefinition {
public:
    // Takes over the caller's reference.
    explicit GmvShapeDefinition(GmvShape* shape) : shape_(shape) {}
    ~GmvShapeDefinition() override;

    uint32_t GetResourceTypeCode() const override { return Type_Shape; }
    void GetCharacterBounds(GRect<float>* out) override;
    void GetCharacterRectBounds(GRect<float>* out) override { GetCharacterBounds(out); }
    GmvShape* GetShape() const { return shape_; }
    // Shapes are drawn by a plain character of the definition.
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;
    bool HitTestCharacter(const GPoint<float>& localPoint, bool exactShape, GmvCharacter* character) override;
    void DisplayCharacter(GmvDisplayContext* context, GmvCharacter* character) override;

private:
    GmvShape* shape_;
};

// The shape pipeline's view of a drawing pass: its renderer and states, the visible stage,
// the parent's world transforms and whether a mask is being drawn. False when the pass has
// no renderer.
bool Gmv_InitShapeRenderContext(GmvShapeRenderContext* out, const GmvDisplayContext& context);
// The scale-9 mapping of a character inside a clip with a grid, or null; the caller
// releases it.
GmvScale9Mapping* Gmv_CharacterScale9Mapping(GmvCharacter* character, float pixelScale);

// DefineShape 1 to 4 (tags 2, 22, 32, 83).
void Gmv_ShapeLoader(GmvLoadRun* run, const GmvTagDesc& tag);
void Gmv_InstallShapeLoaders(class GmvTagTable* table);
