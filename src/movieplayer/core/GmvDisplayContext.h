#pragma once
// What a drawing pass carries through the display lists: the renderer, the view matrix, the
// current world matrix and colour transform, the pixel scale, the caller's datum, and the
// stack of masks in force.
#include <cstdint>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GmvColorTransform.h"

class GRenderBackend;
class GmvCharacter;
class GmvFontCacheManager;
class GmvLogSink;
class GmvRendererBinding;
class GmvShapeCacheState;

class GmvDisplayContext {
public:
    static constexpr uint32_t kMaxStoredMasks = 64;

    GmvDisplayContext(GRenderBackend* renderer, int renderFlags, float pixelScale, const GMatrix2D& viewMatrix,
                      void* userData);
    GmvDisplayContext(const GmvDisplayContext&) = delete;
    GmvDisplayContext& operator=(const GmvDisplayContext&) = delete;

    // Draws a mask into the stencil: nested when masks are already active.
    void PushMask(GmvCharacter* mask);
    // One mask fewer in force; masking ends with the last.
    void PopMask();

    GRenderBackend* renderer;  // not counted: the caller holds it for the pass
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
};
