/*
 * Sets up a drawing pass and runs its stencil masks. The state-bag constructor and Init take
 * counted references to the renderer and to the states named in kStateTypes, then cache plain
 * pointers to four of them for shapes. PushMask draws a character into the stencil while
 * maskSubmitDepth is raised. PopMask counts active masks down and drops the stencil when none
 * remain. RemoveEndedMasks redraws masks submitted above the floor of active masks and maskBase to
 * take their shapes back out; GmvDepthList::Display calls it before each child.
 */
#include "movieplayer/core/GmvDisplayContext.h"

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvRendererBinding.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"

// This constructor takes no states and no counted renderer reference, so the state pointers keep
// their null defaults.
GmvDisplayContext::GmvDisplayContext(GRenderBackend* r, int flags, float scale, const GMatrix2D& view, void* data)
    : renderer(r), renderFlags(flags), pixelScale(scale), viewMatrix(view), userData(data) {}

GmvDisplayContext::GmvDisplayContext(GmvStateBag* states, GRenderBackend* r, int flags, float scale,
                                     const GMatrix2D& view, void* data)
    : renderer(nullptr), renderFlags(0), pixelScale(1.0f), userData(nullptr) {
    Init(states, r, flags, scale, view, data);
}

GmvDisplayContext::~GmvDisplayContext() {
    // The renderer reference goes first, then the states from last to first.
    heldRenderer_ = GCountedRef<GRenderBackend>();
    for (unsigned i = kStateCount; i-- > 0;) states_[i] = GmvStateRef();
}

void GmvDisplayContext::Init(GmvStateBag* states, GRenderBackend* r, int flags, float scale, const GMatrix2D& view,
                             void* data) {
    GmvStateRef taken[kStateCount];
    // taken starts empty, so with no bag every slot stays empty and GetState gives null for all
    // four pointers below.
    if (states) states->FetchStates(taken, kStateTypes, kStateCount);
    for (unsigned i = 0; i < kStateCount; ++i) states_[i] = taken[i];
    heldRenderer_ = GCountedRef<GRenderBackend>(r);
    renderer = r;
    renderFlags = flags;
    pixelScale = scale;
    viewMatrix = view;
    userData = data;
    maskSubmitDepth = 0;
    activeMasks = 0;
    submittedMasks = 0;
    maskBase = 0;
    matrix = parentMatrix = GMatrix2D();
    colorTransform = parentColorTransform = GmvColorTransform();
    // These plain pointers stay valid only while states_ holds the references.
    rendering = static_cast<GmvRendererBinding*>(GetState(State_RendererBinding));
    meshes = static_cast<GmvShapeCacheState*>(GetState(State_MeshCache));
    log = static_cast<GmvLogSink*>(GetState(State_Log));
    fontCacheManager = static_cast<GmvFontCacheManager*>(GetState(State_FontCache));
}

GmvStateRefBase* GmvDisplayContext::GetState(uint32_t type) const {
    // This is a linear search; a type not listed in kStateTypes gives null.
    for (unsigned i = 0; i < kStateCount; ++i)
        if (kStateTypes[i] == type) return states_[i].Get();
    return nullptr;
}

void GmvDisplayContext::PushMask(GmvCharacter* mask) {
    // The first mask begins with mode 0, and one nested inside active masks begins with mode 1.
    if (renderer) renderer->BeginMaskShape(activeMasks == 0 ? 0 : 1);
    // Masks past 64 are still counted but not stored, so RemoveEndedMasks cannot redraw them.
    if (submittedMasks < kMaxStoredMasks) maskStack[submittedMasks] = mask;
    ++activeMasks;
    ++submittedMasks;
    const GMatrix2D savedMatrix = matrix;
    const GmvColorTransform savedCxform = colorTransform;
    // While this is raised, clip layers inside the mask's own drawing push nothing and
    // RemoveEndedMasks returns at once.
    ++maskSubmitDepth;
    if (renderer) renderer->PushBlend(mask->GetActiveBlendMode());
    mask->Render(this);
    if (renderer) renderer->PopBlend();
    --maskSubmitDepth;
    matrix = savedMatrix;
    colorTransform = savedCxform;
    if (renderer) renderer->EndMaskShape();
}

void GmvDisplayContext::PopMask() {
    if (activeMasks == 0) return;
    // Only the last pop drops the stencil and forgets the stored masks. Earlier pops leave
    // submittedMasks above activeMasks for RemoveEndedMasks to undo.
    if (--activeMasks == 0) {
        if (renderer) renderer->DropMask();
        for (uint32_t i = 0; i < submittedMasks && i < kMaxStoredMasks; ++i) maskStack[i] = nullptr;
        submittedMasks = 0;
    }
}

void GmvDisplayContext::RemoveEndedMasks() {
    if (maskSubmitDepth != 0) return;
    // Example: with 3 submitted, 1 active and a maskBase of 0, the masks at indices 2 and then 1
    // are redrawn, and 1 submitted mask remains.
    const uint32_t floor = activeMasks > maskBase ? activeMasks : maskBase;
    if (submittedMasks <= floor) return;
    const GMatrix2D savedMatrix = matrix, savedParent = parentMatrix;
    const GmvColorTransform savedCxform = colorTransform, savedParentCxform = parentColorTransform;
    while (submittedMasks > floor) {
        const uint32_t i = --submittedMasks;
        // Indices of 64 and up have nothing stored and are only counted off.
        GmvCharacter* mask = i < kMaxStoredMasks ? maskStack[i] : nullptr;
        if (!mask) continue;
        maskStack[i] = nullptr;
        // The mask is drawn again where it stands, this time taking its shape out.
        parentMatrix = GMatrix2D();
        parentColorTransform = GmvColorTransform();
        // The mask is placed by its parent's world transforms, or by identity when it has no
        // parent.
        if (GmvCharacter* parent = mask->GetParent()) {
            parent->ComputeWorldMatrix(&parentMatrix);
            parent->GetWorldColorTransform(&parentColorTransform);
        }
        matrix = parentMatrix;
        matrix.Prepend(mask->GetMatrix());
        colorTransform = parentColorTransform;
        colorTransform.Concatenate(mask->GetColorTransform());
        if (renderer) renderer->BeginMaskShape(2);
        ++maskSubmitDepth;
        mask->Render(this);
        --maskSubmitDepth;
        if (renderer) renderer->EndMaskShape();
    }
    // All four transforms come back, so the child about to draw sees its own values.
    matrix = savedMatrix;
    parentMatrix = savedParent;
    colorTransform = savedCxform;
    parentColorTransform = savedParentCxform;
}
