#include "engine/world/QelWorld.h"

#include "engine/gui/QelGUIRootContainer.h"

#include <algorithm>
#include <atomic>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/dendra/CDendraRenderer.h"
#include "engine/camera/QelFreeCamera.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/frk/FrkMgr.h"
#include "engine/fx/QelKnifeTraceMgr.h"
#include "engine/light/QelLightMgr.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelRenderWindow.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelViewport.h"
#include "engine/scene/QelSceneMgr.h"
#include "engine/shadow/QelPSMGenerator.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelFlashMovie.h"
#include "engine/world/QelExtSceneMgr.h"
#include "engine/world/QelRenderToTexture.h"
#include "platform/render/Device.h"
#include "platform/time/Clock.h"

using namespace plat::d3d;

namespace {

std::atomic<uint32_t> g_screenWidth{0};
std::atomic<uint32_t> g_screenHeight{0};

// The cameras the scene walks run with: the walk's jobs read a copy of the frame's camera,
// so nothing the game does to its camera meanwhile reaches them. Made on first use; they go
// at process exit, after the render device has stopped its worker pool.
struct ObjectUpdateCameras {
    QelFreeCamera free1{u"ObjectUpdateThreadCam1", nullptr};
    QelGameCamera game2{u"ObjectUpdateThreadCam2", nullptr};
    QelFreeCamera free3{u"ObjectUpdateThreadCam3", nullptr};
    QelGameCamera game4{u"ObjectUpdateThreadCam4", nullptr};
};

ObjectUpdateCameras& UpdateCameras() {
    static ObjectUpdateCameras cameras;
    return cameras;
}

// A copy of the camera in the object-update camera of its kind (1 or 3 free, 2 or 4 game);
// the camera itself when it is of neither class.
QelCamera* CopyForWalk(QelCamera* camera, QelFreeCamera& freeCopy, QelGameCamera& gameCopy) {
    if (auto* game = dynamic_cast<QelGameCamera*>(camera)) {
        gameCopy.CopyFrom(*game);
        return &gameCopy;
    }
    if (auto* free = dynamic_cast<QelFreeCamera*>(camera)) {
        freeCopy.CopyFrom(*free);
        return &freeCopy;
    }
    return camera;
}

// A vertex of the screen fade: a pre-transformed position and a colour.
struct FadeVertex {
    float x, y, z, rhw;
    uint32_t color;
};

QelPSMGenerator* ShadowMapGenerator() {
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    return shaders ? shaders->GetPSM() : nullptr;
}

}  // namespace

QelWorld::QelWorld(const MoString& name) : m_strName(name) {
    m_pSceneMgr = std::make_unique<QelSceneMgr>(this);
    m_pTerrainSceneMgr = std::make_unique<QelTerrainSceneMgr>(this);
    m_pExtSceneMgr = std::make_unique<QelExtSceneMgr>(this);
    m_pRenderToTexture = std::make_unique<QelRenderToTexture>(this);
    // The GUI root is one for the process: the first world makes it, and only that world
    // deletes it, so a later world's end does not free the root the first one draws with.
    if (!QelGUIRootContainer::GetInstance()) m_pGuiRoot = std::make_unique<QelGUIRootContainer>();
    m_pDendra = std::make_unique<Dendra::CDendraRenderer>();
    m_pDendra->ResetDistances();
}

QelWorld::~QelWorld() {
    QelRender* render = QelRender::GetInstance();
    // The render device's steps that reach the current world (the shader manager's water
    // release and restore) must not find this one once it is gone.
    if (render && render->GetCurrentWorld() == this) render->SetCurrentWorld(nullptr);
    for (auto& [name, camera] : m_Cameras)
        if (render) render->ForgetCamera(camera.get());
    m_Cameras.clear();
    m_pSceneMgr.reset();
    // The pointer is cleared before the manager goes, so the terrain manager's ClearWater
    // in its own deletion finds no extra scene manager.
    std::unique_ptr<QelExtSceneMgr> ext = std::move(m_pExtSceneMgr);
    ext.reset();
    m_pTerrainSceneMgr.reset();
    m_pRenderToTexture.reset();
    m_pGuiRoot.reset();
    if (m_pDendra) m_pDendra->Destroy();
    m_pDendra.reset();
    ReleaseFlashAll();
}

// ---- Cameras ------------------------------------------------------------------------------

QelCamera* QelWorld::FindCamera(const MoString& name) const {
    auto it = m_Cameras.find(name);
    return it == m_Cameras.end() ? nullptr : it->second.get();
}

QelGameCamera* QelWorld::GetGameCamera(const MoString& name) {
    if (QelCamera* filed = FindCamera(name)) {
        // A camera of the other kind would be driven through fields it does not have.
        auto* game = dynamic_cast<QelGameCamera*>(filed);
        if (!game) QelLogPrintf(u"[QelWorld::GetGameCamera] %s is not a game camera", name);
        return game;
    }
    auto camera = std::make_unique<QelGameCamera>(name, this);
    QelGameCamera* made = camera.get();
    m_Cameras.emplace(name, std::move(camera));
    return made;
}

QelFreeCamera* QelWorld::GetFreeCamera(const MoString& name) {
    if (QelCamera* filed = FindCamera(name)) {
        auto* free = dynamic_cast<QelFreeCamera*>(filed);
        if (!free) QelLogPrintf(u"[QelWorld::GetFreeCamera] %s is not a free camera", name);
        return free;
    }
    auto camera = std::make_unique<QelFreeCamera>(name, this);
    QelFreeCamera* made = camera.get();
    m_Cameras.emplace(name, std::move(camera));
    return made;
}

void QelWorld::DeleteCamera(const MoString& name) {
    auto it = m_Cameras.find(name);
    if (it == m_Cameras.end()) return;
    if (QelRender* render = QelRender::GetInstance()) render->ForgetCamera(it->second.get());
    m_Cameras.erase(it);
}

void QelWorld::CreateRenderQueue() {
    // The registry's queue 0 would be taken without a look at the registry; without one
    // the world keeps no queue and its steps skip it.
    QelRenderQueueMgr* registry = QelRenderQueueMgr::GetInstance();
    if (!registry) {
        if (QelPSMGenerator* psm = ShadowMapGenerator()) psm->CreateShadowQueue();
        return;
    }
    m_pRenderQueue = registry->GetRenderQueue(0);
    // The plain scene manager's walk fills the queue the object pass draws; without it the
    // models under the world's root (the zone's characters) were found and never drawn.
    if (m_pSceneMgr) m_pSceneMgr->SetWalkQueue(m_pRenderQueue);
    if (m_pExtSceneMgr) m_pExtSceneMgr->SetWalkQueue(m_pRenderQueue);
    if (m_pTerrainSceneMgr) m_pTerrainSceneMgr->SetRenderQueue(m_pRenderQueue);
    if (m_pRenderQueue) m_pRenderQueue->Prepare();
    // The generator's queue is its own, made whether or not the registry exists.
    if (QelPSMGenerator* psm = ShadowMapGenerator()) psm->CreateShadowQueue();
}

void QelWorld::SetAmbient(float r, float g, float b, float a) {
    m_Ambient = {r, g, b, a};
    if (QelRender* render = QelRender::GetInstance()) render->SetGlobalAmbient1(r, g, b, a);
}

// ---- Frame ----------------------------------------------------------------------------------

uint32_t QelWorld::GetScreenWidth() { return g_screenWidth.load(std::memory_order_relaxed); }
uint32_t QelWorld::GetScreenHeight() { return g_screenHeight.load(std::memory_order_relaxed); }

QelCamera* QelWorld::GetObjectUpdateCamera(int index) {
    ObjectUpdateCameras& c = UpdateCameras();
    switch (index) {
        case 1: return &c.free1;
        case 2: return &c.game2;
        case 3: return &c.free3;
        case 4: return &c.game4;
        default: return nullptr;
    }
}

void QelWorld::Update(QelCamera* camera) {
    if (!camera) return;
    if (m_pRenderQueue) m_pRenderQueue->Clear();
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) lights->UpdateLights();

    camera->Update();
    if (camera->IsPerspective()) {
        camera->UpdateProjection();
        camera->UpdateFrustum();
    } else {
        camera->UpdateOrthoProjection();
        camera->UpdateOrthoFrustum();
    }

    if (m_bTerrain && m_pTerrainSceneMgr) m_pTerrainSceneMgr->Update(camera);
    if (m_bObject && m_pSceneMgr) {
        ObjectUpdateCameras& copies = UpdateCameras();
        m_pSceneMgr->Update(CopyForWalk(camera, copies.free1, copies.game2));
    }
    if (m_bExtraScene && m_pExtSceneMgr) {
        ObjectUpdateCameras& copies = UpdateCameras();
        m_pExtSceneMgr->Update(CopyForWalk(camera, copies.free3, copies.game4));
    }
    // Every frame, also without a walk: the pool's check of a node posted twice counts
    // from one wait to the next.
    if (QelRender* render = QelRender::GetInstance()) render->WaitForUpdateJobs();
    // One background-loaded patch reaches the main thread per frame.
    if (m_bTerrain && m_pTerrainSceneMgr) m_pTerrainSceneMgr->ProcessLoadedPatch();
    if (m_pRenderToTexture) m_pRenderToTexture->UpdateTargets();
}

bool QelWorld::BeginHDRScene(QelRender* render) {
    if (!render) return false;
    render->SetScenePrepared(true);
    QelWorld* world = render->GetCurrentWorld();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    plat::d3d::Device* device = render->GetDevice();
    plat::d3d::Texture* scene = shaders ? shaders->GetHDRTexScene() : nullptr;
    if (!world || !world->m_bPostProcessing || !render->IsHdrEnabled() || !scene || !device) {
        render->SetScenePrepared(false);
        return false;
    }
    plat::d3d::Surface* surface = nullptr;
    if (plat::d3d::Failed(scene->GetSurfaceLevel(0, &surface)) || !surface) {
        render->SetScenePrepared(false);
        return false;
    }
    bool ok = true;
    const QelHDRTargets& targets = shaders->GetHDRTargets();
    if (render->IsFloatTargetMultiSample() && render->GetMultiSampleLevel() > 0) {
        ok = targets.multiSampleScene && targets.multiSampleDepth &&
             plat::d3d::Succeeded(device->SetRenderTarget(0, targets.multiSampleScene)) &&
             plat::d3d::Succeeded(device->SetDepthStencilSurface(targets.multiSampleDepth));
    } else {
        ok = plat::d3d::Succeeded(device->SetRenderTarget(0, surface));
    }
    if (ok)
        ok = plat::d3d::Succeeded(
            device->Clear(0, nullptr, plat::d3d::CLEAR_TARGET | plat::d3d::CLEAR_ZBUFFER, 0, 1.0f, 0));
    surface->Release();
    if (ok) return true;
    render->SetScenePrepared(false);
    if (QelViewport* viewport = render->GetCurrentViewport())
        if (QelRenderTarget* target = viewport->GetTarget()) {
            device->SetRenderTarget(0, target->GetColorSurface());
            device->SetDepthStencilSurface(target->GetDepthSurface());
        }
    return false;
}

bool QelWorld::RenderVegetation(QelRender* render, QelCamera* camera) {
    Dendra::CDendraRenderer* trees = m_pDendra.get();
    if (!trees || !trees->IsShaderReady() || !trees->IsForestReady() || !m_nVegetation) return false;
    if (QelLightMgr* lights = QelLightMgr::GetInstance()) {
        const plat::d3dx::Vector3& d = lights->m_vSunDirection;
        const float direction[3] = {d.x, d.y, d.z};
        trees->SetLightDir(direction);
        // The sun lights the trees: its ambient colour (its first colour block) and its light
        // colour for diffuse and specular.
        Dendra::StMaterialInfo material;
        const QelLight& sun = lights->GetSunLight();
        for (int i = 0; i < 3; ++i) {
            material.m_afAmbient[i] = sun.colourBlocks[0][i];
            material.m_afDiffuse[i] = sun.colour[i];
            material.m_afSpecular[i] = sun.colour[i];
        }
        trees->ApplySunLighting(material);
    }
    trees->UpdateFrame(camera);
    trees->UpdateFrame();
    const bool onePass = render->IsAlphaToCoverage() && render->GetMultiSampleLevel() > 0;
    trees->Render(onePass ? 0 : 1);
    render->SetDefaultRenderStates();
    return !onePass;
}

void QelWorld::Render(QelCamera* camera) {
    QelRender* render = QelRender::GetInstance();
    if (!render || !camera) return;
    camera->SetShadowMode(render->m_nShadowMode == kShadowMapMode ? kShadowMapMode : kBlobShadowMode);
    if (const QelRenderWindow* window = render->GetDefaultWindow()) {
        g_screenWidth.store(window->GetWidth(), std::memory_order_relaxed);
        g_screenHeight.store(window->GetHeight(), std::memory_order_relaxed);
    }

    {
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        if (render->m_nShadowMode == kShadowMapMode && m_bObject)
            if (QelPSMGenerator* psm = ShadowMapGenerator()) psm->Render(camera, render->GetDevice(), m_pSceneMgr.get());
        camera->Update();
        render->SetViewMatrix(camera->GetView());
        if (camera->IsPerspective())
            camera->UpdateProjection();
        else
            camera->UpdateOrthoProjection();
        render->SetProjMatrix(camera->GetProjection());
        if (m_pExtSceneMgr) m_pExtSceneMgr->UpdateWater(camera);
        if (m_pRenderToTexture) m_pRenderToTexture->RenderTargets();
    }

    // The scene-prepared flag is the HDR scene's alone: without the switch the frame
    // clears its back buffer again.
    if (m_bPostProcessing)
        BeginHDRScene(render);
    else
        render->SetScenePrepared(false);
    // A lost device draws nothing this frame; the update has run.
    if (!render->BeginScene()) return;

    bool deferredTrees = false;
    {
        // The opaque world: the sky dome follows the view, then the ground.
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        render->SetDefaultRenderStates();
        if (m_bTerrain && m_bSky && m_pTerrainSceneMgr) m_pTerrainSceneMgr->UpdateSkyPos(camera);
        if (m_bTerrain && m_pTerrainSceneMgr) {
            m_pTerrainSceneMgr->RenderVisible(reinterpret_cast<uintptr_t>(camera));
            if (m_bWater && m_pExtSceneMgr && m_pExtSceneMgr->HasWater()) {
                m_pExtSceneMgr->PrepareWaterList();
                if (m_pExtSceneMgr->m_bSea) m_pExtSceneMgr->DrawSeaFloor();
            }
        }
        deferredTrees = RenderVegetation(render, camera);
    }
    {
        // The scene: the movies under the world first.
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        DisplayFlash(0);
        Device* device = render->GetDevice();
        const bool terrain = m_bTerrain && m_pTerrainSceneMgr;
        if (terrain && m_pTerrainSceneMgr->m_bWireframe && device) device->SetRenderState(RS_FILLMODE, FILL_WIREFRAME);
        if (m_pRenderQueue && m_bExtraScene) m_pRenderQueue->RenderStatic(camera);
        if (m_pRenderQueue && m_bObject)
            m_pRenderQueue->Render(camera, m_bQueueHook1, m_bQueueHook2, m_bWireframe, m_bQueueHook3, true, 1, 0);
        if (m_bObject && m_bNodeShadow && m_pSceneMgr) m_pSceneMgr->RenderShadows(camera);
        if (m_bBlobShadow && m_pBlobShadowNode)
            if (QelPSMGenerator* psm = ShadowMapGenerator()) psm->DrawBlobShadow(m_pBlobShadowNode);
        // The terrain marks lie on the opaque scene, drawn solid.
        if (terrain) {
            if (device) device->SetRenderState(RS_FILLMODE, FILL_SOLID);
            m_pTerrainSceneMgr->DrawTerrainMarks();
        }
    }
    {
        // The translucent world and the overlays.
        QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
        if (deferredTrees) m_pDendra->Render(2);
        if (m_pRenderQueue && m_bExtraScene) {
            m_pRenderQueue->RenderTransparent(camera);
            m_pRenderQueue->RenderMembrane(camera);
            m_pRenderQueue->RenderGlow(camera);
        }
        const uintptr_t cameraPass = reinterpret_cast<uintptr_t>(camera);
        if (m_bWater && m_pExtSceneMgr) m_pExtSceneMgr->RenderNodes(cameraPass);
        // The weapon traces over the translucent world, before the particles.
        if (m_bObject)
            if (QelKnifeTraceMgr* traces = QelKnifeTraceMgr::GetInstance()) traces->Render();
        // The particle pass: the queue's other entities and its particles.
        if (m_pRenderQueue && m_bExtraScene) m_pRenderQueue->RenderOthers(camera);
        // The particle-library effects step and draw with the device's frame time.
        if (FrkMgr* particles = FrkMgr::GetInstance()) particles->Update(render->GetElapsedTime());
        if (m_bExtraScene && m_pExtSceneMgr) {
            if (m_bNoFogNodes) WithoutFog(render, [&] { m_pExtSceneMgr->RenderNodesNoFog(cameraPass); });
            if (m_bPostProcessing) m_pExtSceneMgr->RenderHDRList(cameraPass);
        }
        QelGUIRootContainer* root = QelGUIRootContainer::GetInstance();
        // The world text: the entities link themselves, then the overlay pass draws them.
        if (m_bWorldText && m_bNamePad && root) {
            if (m_pRenderQueue) m_pRenderQueue->RenderWorldText(camera);
            WithoutFog(render, [root] { root->RenderOverlays(); });
        }
        // The movies over the world, the end of the world text's frame, then the movies over
        // the overlays.
        DisplayFlash(1);
        if (m_bWorldText && root) WithoutFog(render, [root] { root->Render(); });
        DisplayFlash(2);
        RenderScreenFade(render);
        // The view blockers of this frame are drawn: they turn opaque again.
        if (m_bTerrain && m_pTerrainSceneMgr) m_pTerrainSceneMgr->RestoreViewBlockers();
        if (m_pExtSceneMgr) m_pExtSceneMgr->RenderDefaultList(cameraPass);
    }
    render->EndScene();
}

template <class F>
void QelWorld::WithoutFog(QelRender* render, F&& draw) {
    Device* device = render->GetDevice();
    if (device) device->SetRenderState(RS_FOGENABLE, 0);
    draw();
    if (device && render->IsFogEnable()) device->SetRenderState(RS_FOGENABLE, 1);
}

void QelWorld::RenderScreenFade(QelRender* render) {
    const float brightness = render->GetScreenBrightness();
    if (!(brightness < 1.0f)) return;
    Device* device = render->GetDevice();
    if (!device) return;
    // The fades and the talk scene may overshoot; outside 0..1 the alpha byte would wrap
    // and flash the screen.
    const float clamped = std::clamp(brightness, 0.0f, 1.0f);
    const uint32_t color = uint32_t((1.0f - clamped) * 255.0f) << 24;
    const float right = float(GetScreenWidth()) - 0.5f;
    const float bottom = float(GetScreenHeight()) - 0.5f;
    const FadeVertex quad[4] = {
        {-0.5f, -0.5f, 0.0f, 1.0f, color},
        {right, -0.5f, 0.0f, 1.0f, color},
        {-0.5f, bottom, 0.0f, 1.0f, color},
        {right, bottom, 0.0f, 1.0f, color},
    };
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZENABLE, ZB_FALSE);
    device->SetRenderState(RS_FOGENABLE, 0);
    // Whatever the overlays left bound, the quad's own colour and alpha are what blends.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(FVF_XYZRHW | FVF_DIFFUSE);
    device->DrawPrimitiveUP(PT_TRIANGLESTRIP, 2, quad, sizeof(FadeVertex));
}
