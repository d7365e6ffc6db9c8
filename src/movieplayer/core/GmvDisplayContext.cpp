#include "movieplayer/core/GmvDisplayContext.h"

#include "movieplayer/core/GmvCharacter.h"
#include "movieplayer/render/GRenderBackend.h"

GmvDisplayContext::GmvDisplayContext(GRenderBackend* r, int flags, float scale, const GMatrix2D& view, void* data)
    : renderer(r), renderFlags(flags), pixelScale(scale), viewMatrix(view), userData(data) {}

void GmvDisplayContext::PushMask(GmvCharacter* mask) {
    if (renderer) renderer->BeginMaskShape(activeMasks == 0 ? 0 : 1);
    if (submittedMasks < kMaxStoredMasks) maskStack[submittedMasks] = mask;
    ++activeMasks;
    ++submittedMasks;
    const GMatrix2D savedMatrix = matrix;
    const GmvColorTransform savedCxform = colorTransform;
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
    if (--activeMasks == 0) {
        if (renderer) renderer->DropMask();
        submittedMasks = 0;
    }
}
