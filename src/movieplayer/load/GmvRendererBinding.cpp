/*
 * Keeps one counted reference to the renderer, taken in the constructor and dropped in the
 * destructor; ReplaceRenderer swaps it for another.
 */
#include "movieplayer/load/GmvRendererBinding.h"

GmvRendererBinding::GmvRendererBinding(GRenderBackend* renderer, uint32_t renderFlags)
    : GmvStateRefBase(State_RendererBinding), renderer_(renderer), renderFlags_(renderFlags) {
    if (renderer_) renderer_->AddRef();
}

GmvRendererBinding::~GmvRendererBinding() {
    if (renderer_) renderer_->Release();
}

void GmvRendererBinding::ReplaceRenderer(GRenderBackend* renderer) {
    if (renderer) renderer->AddRef();
    if (renderer_) renderer_->Release();
    renderer_ = renderer;
}
