#pragma once
// State 1: the renderer the game draws movies with, and how images become its textures.
#include <cstdint>

#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/render/GRenderBackend.h"

class GmvRendererBinding : public GmvStateRefBase {
public:
    enum RenderFlag : uint32_t {
        // Images stay CPU images; the render thread makes their textures when it draws.
        Render_KeepImages = 0x10000,
        // Textures may be made on loader threads.
        Render_ThreadedTextures = 0x100000,
    };

    // Holds a reference to the renderer (which may be null).
    GmvRendererBinding(GRenderBackend* renderer, uint32_t renderFlags);
    ~GmvRendererBinding() override;

    GRenderBackend* GetRenderer() const { return renderer_; }
    uint32_t GetRenderFlags() const { return renderFlags_; }

protected:
    // The new reference is taken before the old one goes, so replacing a renderer with
    // itself keeps it alive.
    void ReplaceRenderer(GRenderBackend* renderer);

private:
    GRenderBackend* renderer_;
    uint32_t renderFlags_;
};
