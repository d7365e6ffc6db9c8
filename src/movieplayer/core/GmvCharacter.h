#pragma once
// Everything a movie shows is a character: an instance of a definition placed at a depth
// in a parent's display list, with its own matrix, colour transform and parent. The movie
// root, the display lists and the renderer drive every character through the one table of
// operations below; each class keeps the order and appends its own operations after it.
#include <cstdint>

#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/script/GASForward.h"
#include "movieplayer/script/GASObjectInterface.h"

class GmvCharDefinition;
class GmvDisplayContext;
class GmvFilterList;
class GmvLogSink;
class GmvMovieBinding;
class GmvScale9Mapping;
class GmvScriptCharacter;
class GmvSprite;
class MovieImpl;

// The cursor a character asks for while the mouse is over it.
enum GmvCursorType : int {
    GmvCursor_Arrow = 0,
    GmvCursor_Hand = 1,
    GmvCursor_IBeam = 2,
};

// The small interface through which script code asks whether its errors are to be shown.
class GmvScriptLogAccess {
public:
    virtual ~GmvScriptLogAccess();
    virtual bool QueryScriptErrorsShown() const = 0;
};

class GmvCharacter : public GRefCountWeakSupportImpl, public GmvScriptLogAccess {
public:
    // The 8-bit state flags.
    enum StateFlags : uint8_t {
        State_Scale9 = 0x01,      // a Scale9Grid applies (own or an ancestor's)
        State_Topmost = 0x02,     // in the movie root's top-most list
        State_HitMissed = 0x04,   // the cached exact hit test missed
        State_HitHit = 0x08,      // the cached exact hit test hit
        State_Unloaded = 0x10,    // the unload event has fired
        State_LoadQueued = 0x20,  // an onLoad is queued and has not run yet
        State_RemoveMark = 0x40,  // marked for removal by a backward frame jump
        State_Script = 0x80,      // a GmvScriptCharacter
    };

    GmvCharacter(GmvScriptCharacter* parent, uint32_t id);
    // 0
    ~GmvCharacter() override;

    // 1
    virtual void OnColorTransformSet();
    // 2
    virtual bool QueryVisible() const;
    // 3
    virtual int QueryBlendMode() const;
    // 4
    virtual bool QueryTimelineControl() const;
    // 5
    virtual void AssignTimelineControl(bool timelineControls);
    // 6
    virtual void AssignBlendMode(int mode);
    // 7
    virtual void AssignFilters(GmvFilterList* filters);
    // 8
    virtual void AssignName(const GASInternedString& name);
    // 9
    virtual void AssignPlacedName(const GASInternedString& name);
    // 10
    virtual GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix);
    // 11
    virtual GRect<float>* ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix);
    // 12: flags 1 the exact shape, 2 visible characters only.
    virtual bool HitTestLocalPoint(const GPoint<float>& point, uint32_t flags);
    // 13
    virtual GmvCharacter* FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore);
    // 14: the grid rectangle, or null when the character has none.
    virtual const GRect<float>* QueryScale9Grid() const;
    // 15
    virtual void RefreshScale9Flag();
    // The mapping through the grid of the nearest ancestor that has one (one reference for
    // the caller, cells computed); null when no ancestor has a grid.
    GmvScale9Mapping* BuildScale9Mapping(float pixelScale);
    // 16
    virtual MovieImpl* QueryMovieRoot() const;
    // 17
    virtual GmvCharDefinition* QueryDefinition() const = 0;
    // 18
    virtual GmvMovieBinding* QueryBindingMovie() const;
    // 19
    virtual GmvMovieBinding* QueryLoadedMovie() const;
    // 20
    virtual GmvSprite* QueryLevelRoot(int level) const;
    // 21
    virtual GmvSprite* QueryScriptRoot(bool ignoreLockRoot) const;
    // 22
    virtual const GASRunEnvironment* QueryEnvironmentConst() const;
    // 23
    virtual GASRunEnvironment* QueryEnvironment() const;
    // 24
    virtual void Render(GmvDisplayContext* context);
    // 25
    virtual void ResetToStart();
    // 26
    virtual void StepFrame(bool nextFrame, float framePosition);
    // 27
    virtual bool HandleEvent(const GmvEventDesc& event);
    // 28
    virtual void FireLoadEvent();
    // 29: leaves the movie root's top-most list and fires the unload event once.
    virtual void FireUnloadEvent();
    // 30
    virtual bool PrepareUnload();
    // 31
    virtual void DetachChild(GmvCharacter* child);
    // 32
    virtual bool HandleKeyEvent(const GmvEventDesc& event, int* handledMask);
    // 33
    virtual bool HandleCharInput(uint32_t characterCode, uint32_t keyCode);
    // 34
    virtual bool HandleMouseWheel(int delta);
    // 35
    virtual bool DispatchMouseEvent(const GmvEventDesc& event);
    // 36
    virtual bool DispatchKeyEvent(const GmvEventDesc& event, int* handledMask);
    // 37
    virtual GmvLogSink* QueryLog() const;
    // 38
    virtual bool QueryVerboseAction() const;
    // 39: a GASObjectType code.
    virtual int QueryObjectType() const;
    // 40
    virtual bool QueryUsedAsMask() const;
    // 41
    virtual void NoteRenderChange(uint32_t mask);
    // 42
    virtual uint32_t QueryRenderChange() const;

    bool QueryScriptErrorsShown() const override;

    // Sets the movie root's display-changed bit when the character has a root.
    void MarkRootDirty() const;
    void SetLocalMatrix(const GMatrix2D& matrix) { matrix_ = matrix; }
    // Copies the transform, then lets the class react to it.
    void SetColorTransform(const GmvColorTransform& cxform);
    // The parents' matrices with this one's prepended; a level root yields its own.
    void ComputeWorldMatrix(GMatrix2D* out) const;
    // The same walk, the level root contributing the identity.
    void GetMatrixToLevel(GMatrix2D* out) const;
    void GetWorldColorTransform(GmvColorTransform* out) const;
    // The first blend mode above 2 up the parents, else the topmost one's.
    int GetActiveBlendMode() const;
    // A copy of the character at an internal depth of its parent clip (duplicateMovieClip):
    // the new script character, or null when the parent is no clip or the depth is refused.
    GmvScriptCharacter* DuplicateCharacter(const GASInternedString& name, int32_t depth, GASObjectInterface* initObject);
    // The character's removal from its parent clip.
    void RemoveFromParent();
    bool IsHitCached(float x, float y) const;
    void CacheHit(float x, float y, bool hit);
    void ClearHitCache() { stateFlags_ &= uint8_t(~(State_HitHit | State_HitMissed)); }

    uint32_t GetId() const { return id_; }
    int32_t GetDepth() const { return depth_; }
    void SetDepth(int32_t depth) { depth_ = depth; }
    uint32_t GetCreateFrame() const { return createFrame_; }
    void SetCreateFrame(uint32_t frame) { createFrame_ = frame; }
    float GetRatio() const { return ratio_; }
    void SetRatio(float ratio) { ratio_ = ratio; }
    GmvScriptCharacter* GetParent() const { return parent_; }
    void SetParent(GmvScriptCharacter* parent) { parent_ = parent; }
    const GmvColorTransform& GetColorTransform() const { return colorTransform_; }
    const GMatrix2D& GetMatrix() const { return matrix_; }
    uint16_t GetClipDepth() const { return clipDepth_; }
    void SetClipDepth(uint16_t depth) { clipDepth_ = depth; }
    uint8_t GetStateFlags() const { return stateFlags_; }
    bool HasStateFlag(uint8_t flag) const { return (stateFlags_ & flag) != 0; }
    void SetStateFlag(uint8_t flag, bool on) {
        stateFlags_ = on ? uint8_t(stateFlags_ | flag) : uint8_t(stateFlags_ & ~flag);
    }
    bool IsScriptCharacter() const { return HasStateFlag(State_Script); }
    // Two words the host hands a character by path and reads back as one.
    void SetValuePair(uint32_t first, uint32_t second) { valuePair_ = (uint64_t(second) << 32) | first; }
    uint64_t GetValuePair() const { return valuePair_; }
    // Shapes drawn for the character do without edge anti-aliasing.
    bool GetNoEdgeAntiAlias() const { return noEdgeAntiAlias_ != 0; }
    void SetNoEdgeAntiAlias(bool on) { noEdgeAntiAlias_ = on ? 1 : 0; }

protected:
    uint32_t id_;
    int32_t depth_ = -1;
    uint32_t createFrame_ = 0;
    float ratio_ = 0.0f;
    GmvScriptCharacter* parent_;  // not counted
    GmvColorTransform colorTransform_;
    GMatrix2D matrix_;
    GPoint<float> hitCachePoint_;
    uint16_t clipDepth_ = 0;
    uint8_t stateFlags_ = 0;
    uint64_t valuePair_ = 0;
    uint8_t noEdgeAntiAlias_ = 0;
};

// A character that only draws its definition: shapes, morph shapes and the base of
// static text. Bounds, hit tests and drawing go to the definition.
class GmvPlainCharacter : public GmvCharacter {
public:
    GmvPlainCharacter(GmvCharDefinition* definition, GmvScriptCharacter* parent, uint32_t id)
        : GmvCharacter(parent, id), definition_(definition) {}

    GmvCharDefinition* QueryDefinition() const override { return definition_; }
    // The definition's bounds under the matrix.
    GRect<float>* ComputeBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    GRect<float>* ComputeRectBounds(GRect<float>* out, const GMatrix2D& matrix) override;
    // Flags: 1 the exact shape, 2 visible characters only.
    bool HitTestLocalPoint(const GPoint<float>& point, uint32_t flags) override;
    // The sprite above that takes the mouse for the shape; masks never do.
    GmvCharacter* FindMouseTarget(const GPoint<float>& point, bool testAll, const GmvCharacter* ignore) override;
    void Render(GmvDisplayContext* context) override;

protected:
    GmvCharDefinition* definition_;  // not counted
};

// Where a script's transform writes start from: made from the matrix the first time a
// script changes a transform property.
struct GmvCharGeometry {
    int32_t x = 0;         // twips
    int32_t y = 0;         // twips
    double xScale = 100;   // percent
    double yScale = 100;   // percent
    double rotation = 0;   // degrees
    GMatrix2D startMatrix;

    // The values the matrix describes: translation truncated to whole twips, scales in
    // percent, rotation in degrees.
    static GmvCharGeometry FromMatrix(const GMatrix2D& matrix);
};

// A character about to be made as a child of `parent`. Characters made while another is
// being made nest on the native stack (a sprite that places itself in its first frame, two
// that place each other, a constructor that attaches a clip), and walks of the display
// list recurse once per level of clips: both are bounded, and a character past either
// bound is not made (one error line naming the parent).
class GmvCreationScope {
public:
    // Makings inside makings, counted per movie root.
    static constexpr uint32_t kMaxNesting = 64;
    // Levels of the display list above the new character (the level's root clip is one).
    static constexpr uint32_t kMaxLevels = 256;

    GmvCreationScope(GmvCharacter* parent, uint32_t characterId);
    ~GmvCreationScope();
    GmvCreationScope(const GmvCreationScope&) = delete;
    GmvCreationScope& operator=(const GmvCreationScope&) = delete;
    bool Allowed() const { return allowed_; }

private:
    MovieImpl* root_ = nullptr;
    bool allowed_ = false;
};
