#pragma once
// What a shape draws at one scale class: one vertex array shared by all groups, the index
// lists of its fills, the strips of its strokes, and the draw list that keeps the order of
// fills and strokes group by group. Vertices are stored multiplied by CoordScale so that
// they fit 16 bits; drawing multiplies them back.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/shape/GmvScale9Mapping.h"
#include "movieplayer/shape/GmvVertexArray.h"

class GRenderBackend;
class GmvCharacter;
class GmvFlattenedShape;
class GmvLogSink;
class GmvMovieBinding;
class GmvRenderSettingsState;
class GmvShapeCacheState;
class GmvShapeFillStyle;
class GmvShapeLineStyle;
class GmvTessellationWorkspace;
class GmvTessellator;

// The frame's side of drawing a shape: renderer, settings, pixel scale, the mesh cache with
// its workspace, the visible rectangle (twips) and the accumulated transform. The movie
// core fills one from its display context.
struct GmvShapeRenderContext {
    GRenderBackend* Renderer = nullptr;
    const GmvRenderSettingsState* Settings = nullptr;
    float PixelScale = 1.0f;
    GmvShapeCacheState* CacheState = nullptr;
    GRect<float> VisibleRect{-1e30f, -1e30f, 1e30f, 1e30f};
    GMatrix2D Matrix;
    GmvColorTransform ColorTransform;
    bool MaskMode = false;
    bool DrawInvisible = false;
    GmvLogSink* Log = nullptr;
    // The scale-9 mapping of the character being drawn, when it lies inside a clip with a
    // grid (the movie core makes it for the character).
    GmvScale9Mapping* Scale9 = nullptr;
    // The binding whose table resolves the fills' images that are binding entries (the
    // character's movie).
    GmvMovieBinding* Binding = nullptr;
    uint32_t Triangles = 0;  // statistics
};

// One shape drawn: the context, the styles to draw with, the world matrix and transform.
struct GmvShapeDisplayFrame {
    GmvShapeRenderContext* Context = nullptr;
    const GmvShapeFillStyle* Fills = nullptr;
    uint32_t FillCount = 0;
    const GmvShapeLineStyle* Lines = nullptr;
    uint32_t LineCount = 0;
    GMatrix2D Matrix;
    GmvColorTransform ColorTransform;
    int BlendMode = 0;
};

// The world frame of a character drawn in a context: its matrix and colour transform
// applied first, its effective blend mode.
void Gmv_InitDisplayFrame(GmvShapeDisplayFrame* frame, GmvShapeRenderContext* context, const GmvCharacter* character);
// Whether a shape with these flags is drawn with anti-aliased edges in the context.
bool Gmv_WantsEdgeAA(const GmvShapeRenderContext& context, uint8_t shapeFlags, bool noAntiAlias);
// The scale class of a key: a new class every factor of about the square root of 2 with
// anti-aliasing, every factor of 4 without.
uint32_t Gmv_ScaleClass(float scale, bool antiAliased);
// The class of the curve tolerance factor.
uint32_t Gmv_ToleranceClass(float curveTolerance);
// A line style's join and cap codes as the strokers number them.
int32_t Gmv_StrokerJoin(uint8_t lineJoin);
int32_t Gmv_StrokerCap(uint8_t lineCap);

class GmvFillMesh {
public:
    GmvFillMesh() = default;
    GmvFillMesh(const GmvFillMesh&) = delete;
    GmvFillMesh& operator=(const GmvFillMesh&) = delete;
    ~GmvFillMesh() { Reset(); }

    void SetStyles(int32_t count, int32_t s0, int32_t s1, int32_t s2) {
        StyleCount = count;
        Styles[0] = s0;
        Styles[1] = s1;
        Styles[2] = s2;
    }
    void SetMode(int32_t mode) { Mode = mode; }
    void Reset();
    bool AppendTriangle(uint32_t a, uint32_t b, uint32_t c);
    // Every triangle of the tessellator's list; on an empty mesh the style becomes its one.
    bool AppendTriangles(int32_t style, const GmvTessellator& tess);
    // `scale` takes the stored vertices back to shape coordinates for the fills' textures;
    // `matrices`, when given, place each fill style's texture inside a scale-9 grid.
    void Draw(const GmvShapeDisplayFrame& frame, uint32_t firstVertex, uint32_t vertexCount, float scale,
              const GmvArrayStorage<GMatrix2D>* matrices) const;
    uint32_t GetIndexCount() const { return uint32_t(Indices.GetSize()); }

    int32_t StyleCount = 0;
    int32_t Styles[3] = {-1, -1, -1};
    int32_t Mode = 0;
    // Built with edge anti-aliasing: drawn with the vertices' colours.
    uint8_t VertexColored = 0;
    GmvArrayStorage<uint16_t> Indices;
    void* CacheSlot = nullptr;
};

// The paths of one line style in one group, kept as 16-bit strips.
class GmvStrokeMesh {
public:
    GmvStrokeMesh() = default;
    GmvStrokeMesh(const GmvStrokeMesh&) = delete;
    GmvStrokeMesh& operator=(const GmvStrokeMesh&) = delete;
    ~GmvStrokeMesh();

    void AddPath(const GmvFlattenedShape& shape, uint32_t pathIndex, float coordScale);
    void Display(const GmvShapeDisplayFrame& frame, const GMatrix2D& matrix, float coordScale, float tolerance,
                 bool texturedAA, bool translucent, bool keyed);
    static void ClampToInt16(GPoint<float>* p);

    int32_t LineStyle = -1;
    GmvArrayStorage<int16_t> Points;
    void* PointsSlot = nullptr;
    GmvArrayStorage<uint32_t> StripLengths;
    GmvFillMesh* Built = nullptr;
    float Width = 0;
    uint8_t NoEdgeAA = 0;
    uint8_t BuiltWithAA = 0;
    uint8_t Textured = 0;
    uint8_t Direct = 0;
    uint8_t ScreenSpace = 0;
    float ScaleX = 0, ScaleY = 0;
    GmvVertexArray Vertices;
    void* VerticesSlot = nullptr;
    bool HasBuild = false;

private:
    void DrawStrips(GRenderBackend* renderer, const GmvShapeLineStyle& style);
    // `direct`: straight through the anti-aliased stroker (with a fringe when `aa`);
    // otherwise the stroker's outline filled through the tessellator.
    void Build(const GmvShapeDisplayFrame& frame, const GmvShapeLineStyle& style, const GMatrix2D& linear,
               bool screenSpace, float coordScale, float tolerance, float width, float screenScale, bool direct,
               bool aa, bool texturedAA);
    void BuildDirect(GmvTessellationWorkspace* ws, const GmvShapeLineStyle& style, const GMatrix2D& inverse,
                     bool screenSpace, float tolerance, float width, float fringe, bool aa, bool texturedAA);
    // False when the outline does not fit 16-bit indices: it is then filled without a fringe.
    bool BuildOutlineAA(GmvTessellationWorkspace* ws, const GmvShapeLineStyle& style, const GMatrix2D& inverse,
                        bool screenSpace, float fringe, bool texturedAA);
};

struct GmvMeshDrawEntry {
    int32_t FillMeshes;
    int32_t Strokes;
    int32_t FirstVertex;
    int32_t VertexCount;
    int32_t Scale9Fill;
};

class GmvShapeMesh {
public:
    static constexpr uint32_t kMaxVertices = 65535;
    static constexpr uint32_t kInlineKey = 6;

    GmvShapeMesh(float pixelSize, float tolerance, bool noEdgeAA, int32_t alphaEdges);
    // In the heap that holds `owner` (the global heap when none does); null when it is full.
    static GmvShapeMesh* Create(const void* owner, float pixelSize, float tolerance, bool noEdgeAA,
                                int32_t alphaEdges);
    static void Destroy(GmvShapeMesh* mesh);
    virtual ~GmvShapeMesh();
    GmvShapeMesh(const GmvShapeMesh&) = delete;
    GmvShapeMesh& operator=(const GmvShapeMesh&) = delete;

    // False when a long key's block cannot be had (the key is then empty).
    bool SetKey(uint8_t type, const uint8_t* bytes, uint8_t length, const void* owner);
    bool KeyEquals(uint8_t type, const uint8_t* bytes, uint8_t length) const;
    const void* GetKeyOwner() const { return keyOwner_; }
    uint8_t GetKeyType() const { return keyType_; }

    void SetCoordScale(const GRect<float>& bounds, float strokeWidth);
    // One style group of `shape`. Without a context a workspace of its own is used.
    void BuildGroup(GmvFlattenedShape& shape, const GmvShapeFillStyle* fills, uint32_t fillCount,
                    GmvShapeRenderContext* context, const GmvRenderSettingsState* settings);
    void Draw(const GmvShapeDisplayFrame& frame, bool keyed);
    // A bitmap fill inside a scale-9 grid drawn as textured quads in place of a group, and
    // the draw entry that refers to it; false when it could not be kept.
    bool AddScale9Fill(const GmvScale9ImageFill& record);
    // One matrix a fill style from the grid's fill list, placing gradient and bitmap
    // textures over the mapped vertices.
    bool SetScale9Matrices(const GmvScale9Mapping& mapping);
    uint32_t GetScale9FillCount() const { return uint32_t(scale9Fills_.GetSize()); }
    const GmvScale9ImageFill& GetScale9Fill(uint32_t i) const { return scale9Fills_[i]; }
    const GmvArrayStorage<GMatrix2D>& GetScale9Matrices() const { return scale9Matrices_; }

    uint32_t GetFillMeshCount() const { return uint32_t(fills_.GetSize()); }
    const GmvFillMesh& GetFillMesh(uint32_t i) const { return *fills_[i]; }
    uint32_t GetStrokeCount() const { return uint32_t(strokes_.GetSize()); }
    GmvStrokeMesh& GetStroke(uint32_t i) { return *strokes_[i]; }
    uint32_t GetEntryCount() const { return uint32_t(entries_.GetSize()); }
    const GmvMeshDrawEntry& GetEntry(uint32_t i) const { return entries_[i]; }
    const GmvVertexArray& GetVertices() const { return vertices_; }
    // Groups dropped because they would pass the 16-bit vertex range.
    uint32_t GetDroppedGroups() const { return droppedGroups_; }

    float PixelSize;
    float Tolerance;
    float CoordScale = 1.0f;
    float CoordScaleInv = 1.0f;
    uint8_t NoEdgeAA;
    uint8_t HasEdgeAA = 0;
    uint8_t AAOverflow = 0;
    uint8_t TexturedAA = 0;
    int32_t AlphaEdges;
    uint8_t InUse = 0;

    GmvFillMesh* NewFillMesh();

private:
    void DropGroup(GmvShapeRenderContext* context, uint32_t vertices);
    void DrawScale9Fill(const GmvShapeDisplayFrame& frame, GmvScale9ImageFill& record, const GMatrix2D& matrix);
    // The group through the fill mesh builder with a fringe; false when it must be built
    // without (the caller then does).
    bool BuildGroupAA(GmvTessellationWorkspace* ws, const GmvShapeFillStyle* fills, uint32_t fillCount,
                      GmvShapeRenderContext* context, const GmvRenderSettingsState* settings);

    GmvArrayStorage<GmvFillMesh*> fills_;
    GmvArrayStorage<GmvStrokeMesh*> strokes_;
    GmvVertexArray vertices_;
    GRenderBackend* lastRenderer_ = nullptr;
    void* vertexSlot_ = nullptr;
    GmvArrayStorage<GmvMeshDrawEntry> entries_;
    uint8_t keyType_ = 0;
    uint8_t keyLength_ = 0;
    uint8_t keyInline_[kInlineKey] = {};
    uint8_t* keyBlock_ = nullptr;
    const void* keyOwner_ = nullptr;
    uint32_t droppedGroups_ = 0;
    GmvArrayStorage<GmvScale9ImageFill> scale9Fills_;
    GmvArrayStorage<GMatrix2D> scale9Matrices_;
};

// What a keyed mesh is built with when the cache has none.
struct GmvMeshRequest {
    uint8_t KeyType;
    const uint8_t* Key;
    uint8_t KeyLength;
    const void* KeyOwner;  // the character that supplied a keyed key, else null
    float PixelSize;
    float Tolerance;
    bool NoEdgeAA;
    int32_t AlphaEdges;
    bool TexturedAA;
};

using GmvMeshBuildFn = void (*)(void* self, GmvShapeMesh* mesh, GmvShapeRenderContext* context);

// Draws the cached mesh of `cacheShape` under the key, or builds one with `build`, draws it
// and hands it to the cache (or frees it when there is none).
void Gmv_DrawKeyedMesh(class GmvShape* cacheShape, GmvShapeDisplayFrame& frame, const GmvMeshRequest& request,
                       GmvMeshBuildFn build, void* self);
