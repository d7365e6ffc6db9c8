#pragma once
// A shape that changes from a start shape to an end shape as a ratio runs from 0 to 1
// (DefineMorphShape and DefineMorphShape2). Reading pairs the edges of both shapes into
// paths of equal edge counts; drawing interpolates styles and paths at the instance's ratio
// and keeps a mesh per ratio in the mesh cache, under the embedded shape.
#include <cstdint>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/shape/GmvShape.h"

class GmvCharacter;
class GmvLoadRun;
class GmvScale9Mapping;
class GmvShapeMesh;
struct GmvShapeRenderContext;
struct GmvTagDesc;

struct GmvMorphEdge {
    float Cx, Cy, Ax, Ay;
};

struct GmvMorphPath {
    int32_t Fill0 = 0, Fill1 = 0, Line = 0;  // 1-based, 0 none
    float StartX = 0, StartY = 0;
    uint32_t FirstEdge = 0;  // into the definition's edge list
    uint32_t EdgeCount = 0;
    uint8_t NewGroup = 0;
};

class GmvMorphCharacterDef : public GmvCharDefinition {
public:
    static constexpr uint32_t kBlockSize = 8184;
    static constexpr float kHitTolerance = 10.0f;

    GmvMorphCharacterDef();
    ~GmvMorphCharacterDef() override;

    // The body after the character id. False, with the definition left without paths, for
    // a body that cannot be read.
    bool Read(GmvLoadRun* run, uint32_t tag);

    uint32_t GetResourceTypeCode() const override { return Type_Shape; }
    void GetCharacterBounds(GRect<float>* out) override { GetBounds(out, 0.0f); }
    void GetCharacterRectBounds(GRect<float>* out) override { GetBounds(out, 0.0f); }
    void GetInstanceBounds(GRect<float>* out, const GmvCharacter* instance) override;
    bool HitTestCharacter(const GPoint<float>& localPoint, bool exactShape, GmvCharacter* character) override {
        return PointTest(localPoint, exactShape, character);
    }
    void DisplayCharacter(GmvDisplayContext* context, GmvCharacter* character) override;
    // Placed morphs are plain characters whose ratio the placement sets.
    GmvCharacter* CreateCharacterInstance(GmvScriptCharacter* parent, uint32_t id, GmvMovieBinding* binding) override;

    void Display(GmvShapeRenderContext* context, GmvCharacter* instance);
    // Inside a scale-9 grid the instance's mapping (twips, no pixel rounding) moves the
    // bounds and the paths tested.
    bool PointTest(const GPoint<float>& point, bool exact, GmvCharacter* instance) const;
    bool PointTest(const GPoint<float>& point, bool exact, GmvCharacter* instance,
                   const GmvScale9Mapping* mapping) const;
    // The bounds of the paths at the ratio, curve extremes included.
    void GetBounds(GRect<float>* out, float ratio) const;
    // The paths at the ratio into a flattened shape.
    void Flatten(GmvFlattenedShape* out, float tolerance, float ratio) const;
    void Tessellate(GmvShapeMesh* mesh, float tolerance, GmvShapeRenderContext* context,
                    GmvScale9Mapping* mapping = nullptr);

    GmvPackedShapeWithStyles* GetShape() const { return shape_; }
    uint32_t GetPathCount() const { return uint32_t(paths_.GetSize()); }
    const GmvMorphPath& GetPath(uint32_t i) const { return paths_[i]; }
    const GmvFillStyleArray& GetStartFills() const { return startFills_; }
    const GmvFillStyleArray& GetEndFills() const { return endFills_; }
    const GmvLineStyleArray& GetStartLines() const { return startLines_; }
    // The styles left by the last display.
    const GmvFillStyleArray& GetCurrentFills() const { return fills_; }
    const GmvLineStyleArray& GetCurrentLines() const { return lines_; }

private:
    bool ReadMorphFillStyle(GmvLoadRun* run, uint32_t tag, GmvShapeFillStyle* start, GmvShapeFillStyle* end);
    // Walks both shapes, pairing edges: with `edges` the interpolated paths at the ratio,
    // otherwise only the paths and their edge counts.
    bool PairPaths(GmvArrayStorage<GmvMorphPath>* paths, GmvArrayStorage<GmvMorphEdge>* edges, float ratio) const;
    void InterpolateStyles(float ratio);
    void BoundsOf(const GmvArrayStorage<GmvMorphPath>& paths, const GmvArrayStorage<GmvMorphEdge>& edges,
                  GRect<float>* out) const;

    GmvPackedShapeWithStyles* shape_;
    GmvRecordShape* start_;
    GmvRecordShape* end_;
    GRect<float> startBounds_{}, endBounds_{};
    GmvFillStyleArray fills_, startFills_, endFills_;
    GmvLineStyleArray lines_, startLines_, endLines_;
    GmvArrayStorage<GmvMorphPath> paths_;
    GmvArrayStorage<GmvMorphEdge> edges_;
    float ratio_ = 0.0f;  // of the display in progress
};

// DefineMorphShape and DefineMorphShape2 (tags 46, 84).
void Gmv_MorphShapeLoader(GmvLoadRun* run, const GmvTagDesc& tag);
