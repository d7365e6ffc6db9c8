/*
 * Keeps render-to-texture targets in a map by id, each record owning its camera and scene manager
 * and borrowing a queue from the render-queue registry. _CreateRenderToTexture builds a record.
 * SetupCamera and SetLight fill in its view and lighting, and SetActive switches it on.
 * UpdateTargets rebuilds each active target's frustum and walks its scene into its queue.
 * RenderTargets then draws each active target into a shader-manager texture, lending the target's
 * light to the shared sun and global ambient and restoring both afterwards. DestroyTarget and
 * Clear tear records down, forgetting each camera at the renderer before deleting it.
 */
#include "engine/world/QelRenderToTexture.h"

#include <bit>
#include <new>

#include "common/log/QelLog.h"
#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelGameCamera.h"
#include "engine/light/QelLightMgr.h"
#include "engine/light/QelSunLight.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderQueue.h"
#include "engine/render/QelRenderQueueMgr.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelExtSceneMgr.h"
#include "platform/render/D3DXRenderToSurface.h"
#include "platform/render/Device.h"

using namespace plat::d3d;

namespace {

// The function name written into each of the creation failure log lines.
constexpr const char16_t* kCreateFunction = u"QelLib::QelRenderToTexture::_CreateRenderToTexture";

// One preview: its target id, the name its camera is created with, and the aspect its projection
// uses.
struct PreviewTarget {
    int32_t id;
    const char16_t* name;
    float aspect;
};

// The aspects are the windows' picture shapes, given by their float bits (the shop's is a
// little below 0.5575).
constexpr float kCharacterAspect = std::bit_cast<float>(0x3F06C8B4u);
constexpr float kShopAspect = std::bit_cast<float>(0x3F0EB66Bu);
// FindPreview and CreatePreviewTargets both walk this table, so an id added here gets a target and
// a slot of id plus kPreviewSlotOffset (id 3 draws into slot 7).
constexpr PreviewTarget kPreviews[] = {
    {3, u"Preview", kCharacterAspect}, {4, u"ShopPreview", kShopAspect}, {5, u"TargetPreview", kCharacterAspect},
    {6, u"PetPreview", 1.0f},       {7, u"OtherPetPreview", 1.0f},
};

// Every preview camera sits at the origin looking at (0, 15, 0); SetupCamera applies these with
// the preview's own aspect.
const QelRenderToTexture::Vector3 kPreviewEye{0.0f, 0.0f, 0.0f};
const QelRenderToTexture::Vector3 kPreviewLookAt{0.0f, 15.0f, 0.0f};
// The direction each preview lends the sun while it draws; the two arrays below become the
// target's ambient and light colour.
const QelRenderToTexture::Vector3 kPreviewLight{1.0f, -1.0f, -1.0f};
constexpr float kPreviewAmbient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
constexpr float kPreviewColour[4] = {0.8f, 0.8f, 0.8f, 1.0f};

// Fog is switched on the device directly; with no device nothing changes.
void SetFog(QelRender* render, bool on) {
    if (Device* device = render->GetDevice()) device->SetRenderState(RS_FOGENABLE, on ? 1 : 0);
}

}  // namespace

void QelRttSceneMgr::CollectVisible(QelCamera* camera) {
    // Without a queue (no registry) nothing would draw the models, nor read a collected list.
    if (GetWalkQueue()) QelSceneMgr::CollectVisible(camera);
}

QelRenderToTexture::QelRenderToTexture(QelWorld* world) : m_pWorld(world) {}

QelRenderToTexture::~QelRenderToTexture() { Clear(); }

// A nothrow new yields an empty pointer on failure, which _CreateRenderToTexture checks and logs.
std::unique_ptr<QelCamera> QelRenderToTexture::NewCamera(const MoString& name) {
    return std::unique_ptr<QelCamera>(new (std::nothrow) QelGameCamera(name, m_pWorld));
}

std::unique_ptr<QelRttSceneMgr> QelRenderToTexture::NewSceneMgr(QelRenderQueue* queue) {
    return std::unique_ptr<QelRttSceneMgr>(new (std::nothrow) QelRttSceneMgr(m_pWorld, queue));
}

// The registry's queue under the same number as the target id.
QelRenderQueue* QelRenderToTexture::TakeQueue(int32_t id) {
    QelRenderQueueMgr* registry = QelRenderQueueMgr::GetInstance();
    return registry ? registry->GetRenderQueue(uint32_t(id)) : nullptr;
}

bool QelRenderToTexture::_CreateRenderToTexture(int32_t id, const MoString& name) {
    // A repeat call returns at once, so it neither replaces the camera nor prepares the queue
    // again.
    if (m_Targets.count(id)) return true;
    // Each failure below returns before the emplace, so the unique_ptr frees whatever was already
    // built and the map is left unchanged.
    auto target = std::unique_ptr<Target>(new (std::nothrow) Target);
    if (!target) {
        QelLogPrintf(u"%d : [%s] Failed : new %s", __LINE__, MoString(kCreateFunction), MoString(u"RTTInfo"));
        return false;
    }
    target->camera = NewCamera(name);
    if (!target->camera) {
        QelLogPrintf(u"%d : [%s] Failed : new %s", __LINE__, MoString(kCreateFunction), MoString(u"QelGameCamera"));
        return false;
    }
    // A null queue (no registry) still gives a record; its scene manager then has no walk queue
    // and CollectVisible skips the walk.
    target->queue = TakeQueue(id);
    if (target->queue) target->queue->Prepare();
    target->format = FMT_A8R8G8B8;
    target->sceneMgr = NewSceneMgr(target->queue);
    if (!target->sceneMgr) {
        QelLogPrintf(u"%d : [%s] Failed : new %s", __LINE__, MoString(kCreateFunction), MoString(u"QelSceneMgr"));
        return false;
    }
    m_Targets.emplace(id, std::move(target));
    return true;
}

// A linear search of kPreviews; the out-parameters are written only on a match, so for a
// non-preview id the caller's values stay as they were.
bool QelRenderToTexture::FindPreview(int32_t id, const char16_t** name, int32_t* slot, float* aspect) {
    for (const PreviewTarget& preview : kPreviews)
        if (preview.id == id) {
            *name = preview.name;
            *slot = id + kPreviewSlotOffset;
            *aspect = preview.aspect;
            return true;
        }
    return false;
}

void QelRenderToTexture::CreatePreviewTargets() {
    for (const PreviewTarget& preview : kPreviews) {
        // A failed creation skips the set-up; an id that already had a record answers true and
        // gets the preview camera and light applied again.
        if (!_CreateRenderToTexture(preview.id, preview.name)) continue;
        SetupCamera(preview.id, kPreviewEye, kPreviewLookAt, preview.aspect);
        SetLight(preview.id, kPreviewLight, kPreviewAmbient, kPreviewColour);
    }
}

// ---- Frame -------------------------------------------------------------------------------------

void QelRenderToTexture::UpdateTargets() {
    QelRender* render = QelRender::GetInstance();
    // std::map visits the targets in id order.
    for (auto& [id, target] : m_Targets) {
        // A skipped target's queue is not cleared, so it keeps its last contents.
        if (!target->active || !target->camera) continue;
        QelCamera* camera = target->camera.get();
        if (target->queue) {
            // Emptied before the walk refills it, so the queue holds only this frame's models.
            target->queue->Clear();
            target->queue->ResetShaders();
        }
        // The projection and its frustum planes, which the scene walk culls by: without the
        // planes every model of the preview would be tested against a frustum never built.
        camera->Update();
        if (camera->IsPerspective()) {
            camera->UpdateProjection();
            camera->UpdateFrustum();
        } else {
            camera->UpdateOrthoProjection();
            camera->UpdateOrthoFrustum();
        }
        if (target->terrainSceneMgr) target->terrainSceneMgr->Update(camera);
        if (target->sceneMgr) target->sceneMgr->Update(camera);
        if (target->extSceneMgr) target->extSceneMgr->Update(camera);
        // Waits after each target, so that target's walk jobs are done before the next target's
        // queue is cleared.
        if (render) render->WaitForUpdateJobs();
    }
}

void QelRenderToTexture::RenderTargets() {
    for (auto& [id, target] : m_Targets)
        if (target->active && target->camera) RenderTarget(id, *target);
}

void QelRenderToTexture::RenderTarget(int32_t id, Target& target) {
    QelRender* render = QelRender::GetInstance();
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    if (!render || !shaders) return;
    // Preview ids 3 to 7 fetch their texture again at every pass, from slot id plus 4 (id 5 uses
    // slot 9), because ResetTextures drops it at device loss; any other id draws only into a
    // texture it already holds.
    if (id >= kFirstPreviewId && id <= kLastPreviewId) {
        uint32_t width = 0, height = 0;
        bool created = false;
        target.texture = shaders->GetTexPPRT(id + kPreviewSlotOffset, &width, &height, &created);
        // Records the created flag from this fetch, which IsTextureCreated reports.
        target.textureCreated = created ? 1 : 0;
    }
    if (!target.texture) return;
    Surface* surface = nullptr;
    // Level 0 is the full-size surface drawn into; its reference is released at the end.
    if (Failed(target.texture->GetSurfaceLevel(0, &surface)) || !surface) return;

    // The lock spans from the light swap through its restore.
    QelAutoLock lock(render->GetDeviceLock(), __FILE__, __LINE__);
    QelLightMgr* lights = QelLightMgr::GetInstance();
    QelLight* sun = lights ? &lights->GetSunLight() : nullptr;
    // The sun and global ambient are saved so the main scene draws with its own light after this
    // target.
    QelLight saved;
    if (sun) saved = *sun;
    const std::array<float, 4> savedAmbient = render->GetGlobalAmbient();

    if (sun) {
        // The target's direction and colour replace the sun's; m_bSunUpdated is set to 0 here and
        // back to 1 after the restore.
        QelSunLight::SetDirection(sun, target.lightDirection);
        std::copy(std::begin(target.lightColour), std::end(target.lightColour), sun->colour);
        std::copy(std::begin(target.lightColour), std::end(target.lightColour), sun->baseColour);
        lights->m_bSunUpdated = 0;
    }
    render->SetGlobalAmbient1(target.ambient[0], target.ambient[1], target.ambient[2], target.ambient[3]);

    // A lost device cannot begin: the target keeps its last picture, and the main scene
    // still gets its own light back below.
    plat::d3dx::RenderToSurface* rts = shaders->GetRenderToSurface(kRenderToSurface);
    if (rts && Succeeded(rts->BeginScene(surface, nullptr))) {
        QelCamera* camera = target.camera.get();
        if (Device* device = render->GetDevice())
            device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0, 1.0f, 0);
        render->SetDefaultRenderStates();
        // The sky is placed with fog off; fog is switched back on only if the renderer has it
        // enabled.
        if (target.terrainSceneMgr) {
            SetFog(render, false);
            target.terrainSceneMgr->UpdateSkyPos(camera);
            if (render->IsFogEnable()) SetFog(render, true);
        }
        // The extra scene manager takes the camera as an integer, as in the world's own render.
        const uintptr_t cameraPass = reinterpret_cast<uintptr_t>(camera);
        // Opaque queue first, then the extra nodes, then the transparent, membrane and glow
        // passes, so blended layers land over the solid ones.
        if (target.queue) target.queue->Render(camera, false, false, false, false, true, 1, 0);
        if (target.extSceneMgr) target.extSceneMgr->RenderNodes(cameraPass);
        if (target.queue) {
            target.queue->RenderTransparent(camera);
            target.queue->RenderMembrane(camera);
            target.queue->RenderGlow(camera);
        }
        if (target.extSceneMgr) {
            SetFog(render, false);
            target.extSceneMgr->RenderNodesNoFog(cameraPass);
            if (render->IsFogEnable()) SetFog(render, true);
        }
        rts->EndScene(kMipFilter);
    }

    // Only the fields the swap changed come back from the saved copy, then the sun is flagged
    // updated again.
    if (sun) {
        sun->direction = saved.direction;
        sun->directionCopy = saved.directionCopy;
        std::copy(std::begin(saved.colour), std::end(saved.colour), sun->colour);
        std::copy(std::begin(saved.baseColour), std::end(saved.baseColour), sun->baseColour);
        lights->m_bSunUpdated = 1;
    }
    render->SetGlobalAmbient1(savedAmbient[0], savedAmbient[1], savedAmbient[2], savedAmbient[3]);
    // Releases the reference GetSurfaceLevel added.
    surface->Release();
}

// ---- Accessors ---------------------------------------------------------------------------------

QelRenderToTexture::Target* QelRenderToTexture::Find(int32_t id) const {
    auto it = m_Targets.find(id);
    return it == m_Targets.end() ? nullptr : it->second.get();
}

const QelRenderToTexture::Target* QelRenderToTexture::FindTarget(int32_t id) const { return Find(id); }

// Returns the record so the caller can change it further; null for an absent id.
QelRenderToTexture::Target* QelRenderToTexture::SetActive(int32_t id, bool on) {
    Target* target = Find(id);
    if (target) target->active = on ? 1 : 0;
    return target;
}

Texture* QelRenderToTexture::GetTexture(int32_t id) const {
    const Target* target = Find(id);
    return target ? target->texture : nullptr;
}

bool QelRenderToTexture::IsTextureCreated(int32_t id) const {
    const Target* target = Find(id);
    return target && target->textureCreated;
}

QelCamera* QelRenderToTexture::GetCamera(int32_t id) const {
    const Target* target = Find(id);
    return target ? target->camera.get() : nullptr;
}

QelSceneMgr* QelRenderToTexture::GetFirstObject(int32_t id) const {
    const Target* target = Find(id);
    return target ? target->sceneMgr.get() : nullptr;
}

// Only stored here; the values reach the sun and the ambient during RenderTarget. Both arrays must
// hold four floats.
void QelRenderToTexture::SetLight(int32_t id, const Vector3& direction, const float ambient[4],
                                  const float colour[4]) {
    Target* target = Find(id);
    if (!target) return;
    target->lightDirection = direction;
    std::copy(ambient, ambient + 4, target->ambient);
    std::copy(colour, colour + 4, target->lightColour);
}

// Near plane 1 and far 3000; the culling distance comes from the record's farDistance, 3000 unless
// changed.
void QelRenderToTexture::SetupCamera(int32_t id, const Vector3& eye, const Vector3& lookAt, float aspect) {
    Target* target = Find(id);
    if (!target || !target->camera) return;
    QelCamera* camera = target->camera.get();
    camera->SetProjection(kFieldOfView, aspect, kNear, kFarDistance, kFarDistance);
    camera->SetCullingFar(target->farDistance);
    camera->SetPosition(eye);
    camera->SetLookAt(lookAt);
    // Game cameras also get a distance range of 10 to 200 (passed maximum first) and a zoom of 90,
    // then an update so these take effect.
    if (camera->GetKind() == QelCamera::kGame) {
        auto* game = static_cast<QelGameCamera*>(camera);
        game->SetDistanceRange(kMaxDistance, kMinDistance);
        game->SetZoomDistance(kZoomDistance);
        game->Update();
    }
}

// Only pointers are dropped; the shader manager owns the textures, and preview ids fetch theirs
// again at the next pass.
void QelRenderToTexture::ResetTextures() {
    for (auto& [id, target] : m_Targets) {
        target->texture = nullptr;
        target->textureCreated = 0;
    }
}

void QelRenderToTexture::DestroyTarget(int32_t id) {
    Target* target = Find(id);
    if (!target) return;
    QelRender* render = QelRender::GetInstance();
    // The renderer forgets the camera before it is deleted, so it keeps no pointer to freed
    // memory.
    if (render && target->camera) render->ForgetCamera(target->camera.get());
    target->camera.reset();
    target->sceneMgr.reset();
    target->terrainSceneMgr.reset();
    // The queue belongs to the registry, so it is only dropped.
    target->queue = nullptr;
}

// Textures dropped, each record's objects destroyed, then the map emptied, which also deletes any
// extra scene managers still held.
void QelRenderToTexture::Clear() {
    ResetTextures();
    for (auto& [id, target] : m_Targets) DestroyTarget(id);
    m_Targets.clear();
}
