#pragma once
// A playing movie drawn on the recording device: the renderer as the movie's state 1 with
// the shape pipeline's settings, and a mesh cache as its state 16. Made without a movie, it
// gives a loader its renderer first and is attached once the movie plays.
#include <memory>
#include <string>

#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/MovieCoreTestSupport.h"
#include "movieplayer/render/RenderTestSupport.h"
#include "movieplayer/shape/GmvRenderSettingsState.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"

namespace coretest {

class RecordedDrawing {
public:
    explicit RecordedDrawing(GmvMovieRoot* root) {
        renderer = GRendererD3DxImpl::Create(&deviceLock);
        dev = std::make_unique<rendertest::TestDevice>();
        EXPECT_TRUE(renderer->SetDependentVideoMode(dev->device, &dev->params, 13, nullptr));
        dev->device->BeginScene();
        if (root) AttachTo(root);
    }
    void AttachTo(GmvMovieRoot* root) {
        auto* settings = new GmvRenderSettingsState(renderer, 0);
        root->AssignState(State_RendererBinding, settings);
        settings->Release();
        auto* meshes = new GmvShapeCacheState(false);
        root->AssignState(State_MeshCache, meshes);
        meshes->Release();
        dev->backend->ClearCalls();
    }
    // The movie goes first: it holds the renderer through its state.
    ~RecordedDrawing() {
        if (renderer) renderer->Release();
        dev.reset();
    }
    RecordedDrawing(const RecordedDrawing&) = delete;
    RecordedDrawing& operator=(const RecordedDrawing&) = delete;

    // Triangles drawn from lists since the last count.
    int DrawnTriangles() {
        int n = 0;
        for (const std::string& c :
             dev->backend->CallsMatching({"DrawPrimitive(TRIANGLELIST", "DrawIndexedPrimitive(TRIANGLELIST"}))
            n += std::stoi(c.substr(c.rfind(' ') + 1));
        dev->backend->ClearCalls();
        return n;
    }

    QelThreadLock deviceLock;
    std::unique_ptr<rendertest::TestDevice> dev;
    GRendererD3DxImpl* renderer = nullptr;
};

// A movie test that may draw: the movie goes before the device it draws on.
class DrawingMovieTest : public MovieCoreTest {
protected:
    void TearDown() override {
        if (root) root->Release();
        root = nullptr;
        drawing.reset();
        MovieCoreTest::TearDown();
    }
    std::unique_ptr<RecordedDrawing> drawing;
};

}  // namespace coretest
