#pragma once
// What a drawing pass carries through the display lists: the renderer, the view matrix, the
// current world matrix and colour transform, the pixel scale, the caller's datum, and the
// stack of masks in force.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvColorTransform.h"
#include "movieplayer/load/GmvStateBag.h"

class GRenderBackend;
class GmvCharacter;
class GmvFontCacheManager;
class GmvLogSink;
class GmvRendererBinding;
class GmvShapeCacheState;

class GmvDisplayContext {
public:
    static constexpr uint32_t kMaxStoredMasks = 64;
    // The states a drawing pass holds, in the order they are taken: the renderer's, the
    // binding's, the image maker, the font cache, the log and the mesh cache.
    static constexpr uint32_t kStateTypes[] = {State_RendererBinding, State_Binding22, State_ImageMaker,
                                               State_FontCache,       State_Log,       State_MeshCache};
    static constexpr unsigned kStateCount = sizeof(kStateTypes) / sizeof(kStateTypes[0]);

    // Without states: the caller sets what shapes draw with (tests, passes of one renderer).
    GmvDisplayContext(GRenderBackend* renderer, int renderFlags, float pixelScale, const GMatrix2D& viewMatrix,
                      void* userData);
    // With the states of a store (see Init).
    GmvDisplayContext(GmvStateBag* states, GRenderBackend* renderer, int renderFlags, float pixelScale,
                      const GMatrix2D& viewMatrix, void* userData);
    GmvDisplayContext(const GmvDisplayContext&) = delete;
    GmvDisplayContext& operator=(const GmvDisplayContext&) = delete;
    // Releases the states and the renderer, the last taken first.
    ~GmvDisplayContext();

    // Takes the states of the store in one request (dropping earlier ones) and a reference
    // to the renderer; the renderer's state, the mesh cache and the log come from them.
    // The masks and the current transforms start afresh.
    void Init(GmvStateBag* states, GRenderBackend* renderer, int renderFlags, float pixelScale,
              const GMatrix2D& viewMatrix, void* userData);
    // The state of one of the types above, or null.
    GmvStateRefBase* GetState(uint32_t type) const;

    // Draws a mask into the stencil: nested when masks are already active.
    void PushMask(GmvCharacter* mask);
    // One mask fewer in force; masking ends with the last.
    void PopMask();
    // Takes out of the stencil, from the top, the masks drawn into it that are no longer in
    // force (a clip layer that ended while an enclosing one goes on), down to the base.
    void RemoveEndedMasks();

    GRenderBackend* renderer;  // counted only when the context was made with states
    int renderFlags;
    float pixelScale;
    GMatrix2D viewMatrix;
    // The world transforms of the character being drawn.
    GMatrix2D matrix;
    GmvColorTransform colorTransform;
    // The world transforms of its parent: shapes put their character's own on top.
    GMatrix2D parentMatrix;
    GmvColorTransform parentColorTransform;
    void* userData;
    // What shapes draw with (all not counted, held by the caller for the pass): the
    // renderer's state, the mesh cache, the log, and the visible stage in twips.
    GmvRendererBinding* rendering = nullptr;
    GmvShapeCacheState* meshes = nullptr;
    // The text drawing settings and glyph caches (state 18); text draws as outlines without.
    GmvFontCacheManager* fontCacheManager = nullptr;
    GmvLogSink* log = nullptr;
    GRect<float> visibleRect{-1e30f, -1e30f, 1e30f, 1e30f};
    int32_t maskSubmitDepth = 0;
    uint32_t activeMasks = 0;
    uint32_t submittedMasks = 0;
    uint32_t maskBase = 0;
    GmvCharacter* maskStack[kMaxStoredMasks] = {};

private:
    GmvStateRef states_[kStateCount];
    GCountedRef<GRenderBackend> heldRenderer_;
};
