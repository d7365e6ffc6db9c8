/*
 * Draws the current world's terrain or objects for a reflection camera. The camera's view and
 * projection are put on the device only for that draw, and the previous ones are restored after
 * it.
 */
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"

using namespace plat::d3d;

namespace {

// The camera's matrices as the device's transforms around the drawing.
template <class F>
void WithCameraTransforms(QelCamera* camera, F&& draw) {
    Device* device = QelRender::GetD3DDevice();
    // Without a device or a camera, nothing is drawn and the transforms are untouched.
    if (!device || !camera) return;
    MatrixValue view{}, projection{};
    device->GetTransform(TS_VIEW, &view);
    device->GetTransform(TS_PROJECTION, &projection);
    device->SetTransform(TS_VIEW, &camera->GetView());
    device->SetTransform(TS_PROJECTION, &camera->GetProjMatrix());
    draw();
    device->SetTransform(TS_VIEW, &view);
    device->SetTransform(TS_PROJECTION, &projection);
}

}  // namespace

void QelRender::DrawReflectionTerrain(QelCamera* camera) {
    QelWorld* world = GetCurrentWorld();
    QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
    // Terrain is drawn only when the world has both a terrain manager and its terrain switch on.
    if (!terrain || !world->m_bTerrain) return;
    WithCameraTransforms(camera, [&] { terrain->Render(camera); });
}

void QelRender::DrawReflectionObjects(QelCamera* camera) {
    QelWorld* world = GetCurrentWorld();
    QelRenderQueue* queue = world ? world->GetRenderQueue() : nullptr;
    if (!queue || !world->m_bObject) return;
    // The hook switches and wireframe are off, the FxGpu groups are on, and the Solid arguments
    // are 1 and 0.
    WithCameraTransforms(camera, [&] { queue->Render(camera, 0, 0, 0, 0, true, 1, 0); });
}
