/*
 * Splits the world's extra scene into six named branches below one root and renders each one in
 * its own way. Each frame, CollectRenderLists turns the branches into flat lists that the Render*
 * methods draw. The water list is either culled against the camera or, for an all-water target,
 * taken whole, and it comes from a per-branch copy that is refreshed only when the branch's
 * revision changes. UpdateWater then either advances the underwater distortion or draws the
 * reflection and refraction textures from the nearest lake. The water setters, the device-loss
 * pair and the sky read the same branches.
 */
#include "engine/world/QelExtSceneMgr.h"

#include <cmath>

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelLakeWater.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderTarget.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/render/QelShaderTxtr.h"
#include "engine/render/QelSimpleWater.h"
#include "engine/render/QelSky.h"
#include "engine/render/QelViewport.h"
#include "engine/resource/QelTerrainTxtr.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/terrain/QelPatch.h"
#include "engine/terrain/QelPatchRenderer.h"
#include "engine/terrain/QelSplattingRenderer.h"
#include "engine/terrain/QelTerrainSceneMgr.h"
#include "engine/world/QelWorld.h"
#include "platform/render/D3DXRenderToSurface.h"
#include "platform/render/Device.h"

using namespace plat::d3d;
namespace dx = plat::d3dx;

namespace {

// Indexed by the branch constants. Build finds or creates each root child by these names, and
// BranchName returns them.
constexpr const char16_t* kBranchNames[QelExtSceneMgr::kBranches] = {
    u"PostProcessing", u"HDR", u"SimpleWater", u"Lake", u"Sky", u"Default",
};
// The order Clear detaches the branches' entities in.
constexpr size_t kClearOrder[QelExtSceneMgr::kBranches] = {
    QelExtSceneMgr::kPostProcessing, QelExtSceneMgr::kSimpleWater, QelExtSceneMgr::kLake,
    QelExtSceneMgr::kSky,            QelExtSceneMgr::kHDR,         QelExtSceneMgr::kDefault,
};

// A branch that counts the changes of its entities: the water's per-frame cull walks a flat
// copy of a water branch's entities (a sea has thousands), taken again only after a change,
// instead of the node's hash map. The count only grows, so a copy taken at one count is of
// the entities the branch held at that count.
class QelExtBranchNode : public QelSceneNode {
public:
    using QelSceneNode::QelSceneNode;
    // The count rises even when the attach fails; at worst that costs one extra copy of the
    // branch.
    bool AttachEntity(QelEntity* entity, bool markDirty) override {
        const bool attached = QelSceneNode::AttachEntity(entity, markDirty);
        ++m_nRevision;
        return attached;
    }
    QelEntity* DetachEntity(const MoString& name) override {
        QelEntity* entity = QelSceneNode::DetachEntity(name);
        ++m_nRevision;
        return entity;
    }
    void DetachAllEntities() override {
        QelSceneNode::DetachAllEntities();
        ++m_nRevision;
    }
    void DeleteAllEntities() override {
        QelSceneNode::DeleteAllEntities();
        ++m_nRevision;
    }
    uint64_t Revision() const { return m_nRevision; }

private:
    // Starts at 1, so it never equals 0, the revision WaterEntities records for a source that is
    // not of this class.
    uint64_t m_nRevision = 1;
};

struct SeaFloorVertex {
    float x, y, z, u, v;
};

// The camera's values that the reflection pass changes, put back as they were.
struct CameraKeep {
    // Captures everything the reflection pass changes when it is built. The destructor puts it
    // back when DrawReflection returns, after the clip plane and clamp are already reset.
    explicit CameraKeep(QelCamera* camera)
        : camera(camera),
          eye(camera->GetPosition()),
          lookAt(camera->GetLookAt()),
          up(camera->GetUpVector()),
          view(camera->GetView()),
          viewDirty(camera->IsViewDirty()),
          kind(camera->GetValue()) {}
    ~CameraKeep() {
        camera->SetPosition(eye);
        camera->SetLookAt(lookAt);
        // The position is set again after the look-at, for the same reason DrawReflection does it
        // when it sets the mirrored eye.
        camera->SetPosition(eye);
        camera->SetUpVector(up);
        camera->RestoreView(view, viewDirty);
        camera->SetValue(kind);
    }
    QelCamera* camera;
    dx::Vector3 eye, lookAt, up;
    dx::Matrix view;
    bool viewDirty;
    int32_t kind;
};

// The render target the current viewport draws into asks for all of the water.
bool TargetWantsAllWater() {
    const QelRender* render = QelRender::GetInstance();
    const QelViewport* viewport = render ? render->GetCurrentViewport() : nullptr;
    const QelRenderTarget* target = viewport ? viewport->GetTarget() : nullptr;
    // False when there is no render, no current viewport or no target, so the water is culled as
    // usual.
    return target && target->m_bAllWater;
}

dx::Vector3 BoxCentre(const QelAABB& box) {
    return {(box.GetMin().x + box.GetMax().x) * 0.5f, (box.GetMin().y + box.GetMax().y) * 0.5f,
            (box.GetMin().z + box.GetMax().z) * 0.5f};
}

// The shader manager's render-to-surface helper of the window's colour format with a depth
// buffer of its own: the format of the lake's targets.
constexpr size_t kLakeRenderToSurface = 2;

// Runs the drawing into the texture's top level and gives the target, depth buffer and
// viewport bound before back. The drawing goes through the shader manager's 512 x 512
// render-to-surface helper: the target's whole size as the viewport, a depth buffer as large
// as the target (the window's may be smaller, and a device draws nothing with a depth buffer
// smaller than its target) and a scene of its own (the water's passes come before the
// frame's scene begins). Inside a scene already open, or without the helper, the texture is
// made render target 0 with the depth buffer and viewport as they are. False without the
// texture's surface.
template <class F>
bool IntoTexture(Device* device, Texture* texture, F&& draw) {
    Surface* surface = nullptr;
    // GetSurfaceLevel adds a reference. It is released at the end on both paths.
    if (!texture || Failed(texture->GetSurfaceLevel(0, &surface)) || !surface) return false;
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    dx::RenderToSurface* helper = shaders ? shaders->GetRenderToSurface(kLakeRenderToSurface) : nullptr;
    // If the helper fails to begin, for example inside a scene that is already open, the fallback
    // path draws instead of doing nothing.
    if (helper && Succeeded(helper->BeginScene(surface, nullptr))) {
        draw();
        helper->EndScene(dx::FILTER_NONE);
    } else {
        Surface* previous = nullptr;
        // GetRenderTarget adds a reference to the previous target. It is released after the target
        // is put back.
        device->GetRenderTarget(0, &previous);
        device->SetRenderTarget(0, surface);
        // If BeginScene fails, a scene is already open: the drawing joins it, and EndScene is left
        // to whoever opened it.
        const bool ownScene = Succeeded(device->BeginScene());
        draw();
        if (ownScene) device->EndScene();
        device->SetRenderTarget(0, previous);
        if (previous) previous->Release();
    }
    surface->Release();
    return true;
}

}  // namespace

const char16_t* QelExtSceneMgr::BranchName(size_t branch) {
    return branch < kBranches ? kBranchNames[branch] : nullptr;
}

QelExtSceneMgr::QelExtSceneMgr(QelWorld* owner) : QelSceneMgr(owner) {
    // The reflection view is the identity until the first reflection pass stores a real one.
    dx::MatrixIdentity(&m_ReflectionView);
    Build();
    // Loads the bump texture and restores the device objects of any water that is already
    // attached.
    WaterRestore();
}

QelExtSceneMgr::~QelExtSceneMgr() {
    // Clear rebuilds the branches itself, so the lists are emptied again afterwards.
    Clear();
    m_Bump.Reset();
    m_Texture2.Reset();
    m_DefaultList.clear();
    m_PostProcessList.clear();
    m_HDRList.clear();
    m_WaterList.clear();
    m_SkyList.clear();
}

void QelExtSceneMgr::Build() {
    if (!m_pRoot) CreateRoot();
    const dx::Vector3 origin{0.0f, 0.0f, 0.0f};
    const dx::Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
    const dx::Vector3 scale{1.0f, 1.0f, 1.0f};
    for (size_t i = 0; i < kBranches; ++i) {
        // An existing direct child of the same name is reused rather than duplicated, for a root
        // that survived a reset.
        if (auto* found = dynamic_cast<QelSceneNode*>(m_pRoot->FindDirectChild(kBranchNames[i]))) {
            m_Branches[i] = found;
            continue;
        }
        auto* node = new QelExtBranchNode(kBranchNames[i], this);
        node->SetPosition(origin);
        node->SetRotation(rotation);
        node->SetScale(scale);
        if (m_pRoot->AddChild(node)) {
            m_Branches[i] = node;
        } else {
            delete node;
            m_Branches[i] = nullptr;
        }
    }
    // The cached water copies point at the old branch nodes, so they are reset along with the
    // branches.
    for (WaterCopy& copy : m_WaterCopies) copy = WaterCopy{};
}

void QelExtSceneMgr::Clear() {
    QelLogPrintf(u"[QelExtSceneMgr::Clear]");
    // The terrain manager's sky node hangs below "Sky": it goes before the root takes it.
    if (QelTerrainSceneMgr* terrain = m_pOwner ? m_pOwner->GetTerrainSceneMgr() : nullptr) terrain->ClearSky();
    for (size_t branch : kClearOrder)
        if (m_Branches[branch]) m_Branches[branch]->DetachAllEntities();
    m_Branches.fill(nullptr);
    for (WaterCopy& copy : m_WaterCopies) copy = WaterCopy{};
    m_DefaultList.clear();
    m_PostProcessList.clear();
    m_HDRList.clear();
    m_WaterList.clear();
    m_SkyList.clear();
    QelSceneMgr::ResetRoot();
    Build();
}

// ---- Frame ------------------------------------------------------------------------------------

void QelExtSceneMgr::CopyEntities(QelSceneNode* node, EntityList* list) {
    list->clear();
    if (!node) return;
    // Null entries in the node's map are skipped, so no list ever holds a null.
    for (const auto& [name, entity] : node->GetEntities())
        if (entity) list->push_back(entity);
}

QelSceneNode* QelExtSceneMgr::WaterSource() const {
    // With the water switched off, the simple waters stand in for the lakes.
    return IsWaterOff() ? m_Branches[kSimpleWater] : m_Branches[kLake];
}

void QelExtSceneMgr::CollectRenderLists(QelCamera* camera) {
    CopyEntities(m_Branches[kPostProcessing], &m_PostProcessList);
    CopyEntities(m_Branches[kHDR], &m_HDRList);
    if (TargetWantsAllWater())
        m_WaterList = WaterEntities(WaterSource());
    else
        CullWater(camera);
    CopyEntities(m_Branches[kSky], &m_SkyList);
    m_DefaultList.clear();
    if (QelSceneNode* node = m_Branches[kDefault]; node && camera) {
        QelEntitySet visible;
        // The default branch is the only one walked through the camera and clip state. The other
        // branches are drawn whole.
        node->CollectEntities(camera, &visible, kWalkClipState);
        m_DefaultList.assign(visible.begin(), visible.end());
    }
}

void QelExtSceneMgr::CullWater(QelCamera* camera) {
    m_WaterList.clear();
    QelSceneNode* source = WaterSource();
    if (!source || !camera) return;
    // The frustum's far plane is the camera's culling distance.
    const float far = camera->GetCullingFar();
    const bool sea = m_bSea != 0;
    if (sea) {
        // A sea has tiles far out, so the frustum is rebuilt with kWaterFar for the cull. It is
        // rebuilt again with the camera's own distance afterwards, since other culls share the
        // camera.
        camera->SetCullingFar(kWaterFar);
        camera->UpdateFrustum();
    }
    for (QelEntity* entity : WaterEntities(source))
        if (camera->CullAABB(*entity->GetBoundBox()) != QelCamera::kOutside) m_WaterList.push_back(entity);
    if (sea) {
        camera->SetCullingFar(far);
        camera->UpdateFrustum();
    }
}

const QelExtSceneMgr::EntityList& QelExtSceneMgr::WaterEntities(QelSceneNode* source) {
    auto* branch = dynamic_cast<QelExtBranchNode*>(source);
    // Slot 1 caches the lake branch and slot 0 any other source, so switching the water off and on
    // does not evict the lake copy.
    WaterCopy& copy = m_WaterCopies[source == m_Branches[kLake] ? 1 : 0];
    // The copy is retaken when the source changes, when its revision moved, or always for a node
    // without a revision. For example, a sea of 400 tiles raises the revision by 800 while it is
    // built, and it is copied once on the next frame and then reused.
    if (!branch || copy.node != source || copy.revision != branch->Revision()) {
        copy.node = source;
        copy.revision = branch ? branch->Revision() : 0;
        CopyEntities(source, &copy.entities);
    }
    return copy.entities;
}

void QelExtSceneMgr::RenderList(const EntityList& list, uintptr_t pass) {
    // Each entity draws itself for the given pass, in list order.
    for (QelEntity* entity : list) entity->Apply(pass);
}

void QelExtSceneMgr::RenderDefaultList(uintptr_t pass) { RenderList(m_DefaultList, pass); }
void QelExtSceneMgr::RenderNodes(uintptr_t pass) { RenderList(m_WaterList, pass); }
void QelExtSceneMgr::RenderHDRList(uintptr_t pass) { RenderList(m_HDRList, pass); }
void QelExtSceneMgr::RenderNodesNoFog(uintptr_t pass) { RenderList(m_PostProcessList, pass); }

void QelExtSceneMgr::PrepareWaterList() {
    for (QelEntity* entity : m_WaterList)
        if (auto* effect = dynamic_cast<QelShaderEffect*>(entity)) effect->RenderExtra();
}

bool QelExtSceneMgr::HasWater() const {
    const QelSceneNode* source = WaterSource();
    return source && source->GetEntityCount() > 0;
}

template <class F>
void QelExtSceneMgr::ForEachLake(F&& f) const {
    // Walks the lake branch's map in its own order. Entities that are not lakes are skipped.
    if (!m_Branches[kLake]) return;
    for (const auto& [name, entity] : m_Branches[kLake]->GetEntities())
        if (auto* lake = dynamic_cast<QelLakeWater*>(entity)) f(lake);
}

template <class F>
void QelExtSceneMgr::ForEachSimpleWater(F&& f) const {
    if (!m_Branches[kSimpleWater]) return;
    for (const auto& [name, entity] : m_Branches[kSimpleWater]->GetEntities())
        if (auto* water = dynamic_cast<QelSimpleWater*>(entity)) f(water);
}

void QelExtSceneMgr::UpdateWater(QelCamera* camera) {
    if (!camera || IsWaterOff()) return;
    // Only a game camera updates the flags. Any other camera leaves them as the last game camera
    // set them.
    if (camera->GetKind() == QelCamera::kGame) {
        const dx::Vector3 eye = camera->GetPosition();
        m_bUnderWater = 0;
        m_bInWaterBox = 0;
        ForEachLake([&](QelLakeWater* lake) {
            for (const QelWaterBox& region : lake->GetRegions()) {
                // Regions are tested in x and z only. When regions overlap, the last one
                // containing the eye sets the box height, and any of them can mark the eye as
                // under water.
                if (!region.Contains(eye.x, eye.z)) continue;
                m_bInWaterBox = 1;
                m_fWaterBoxHeight = region.height;
                if (eye.y < region.height) m_bUnderWater = 1;
            }
        });
    }
    if (m_bUnderWater) {
        // Under water the distortion grows on each call. Once past kDistortionEnd, it and both
        // phases start again from their restart values. No reflection or refraction is drawn in
        // this case.
        m_fDistortion += kDistortionGrowth;
        if (m_fDistortion > kDistortionEnd) {
            m_fDistortion = kDistortionRestart;
            m_fPhase1 = kPhaseRestart;
            m_fPhase2 = kPhaseRestart;
        }
        m_fPhase1 += m_fDistortion;
        m_fPhase2 += m_fDistortion;
        return;
    }
    const float far = camera->GetFar();
    // Both passes draw to kWaterFar, and the camera's own far distance comes back afterwards.
    camera->SetFar(kWaterFar);
    DrawReflection(camera);
    DrawClipPlanePass(camera);
    camera->SetFar(far);
}

QelLakeWater* QelExtSceneMgr::FindNearLake(QelCamera* camera) const {
    const dx::Vector3 eye = camera->GetPosition();
    // A sea uses its own, larger range constant, since its tiles spread far from the eye.
    const float range = m_bSea ? kSeaReflectionRange : kReflectionRange;
    QelLakeWater* found = nullptr;
    ForEachLake([&](QelLakeWater* lake) {
        if (found || lake->GetRegions().empty()) return;
        const dx::Vector3 centre = BoxCentre(*lake->GetBoundBox());
        const float dx = centre.x - eye.x, dz = centre.z - eye.z;
        // The first lake in map order whose bound box centre lies within range in the x–z plane
        // wins, not the nearest one.
        if (std::sqrt(dx * dx + dz * dz) < range) found = lake;
    });
    return found;
}

void QelExtSceneMgr::SetClipPlane(Device* device, QelCamera* camera, const dx::Plane& plane) {
    const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
    // Normalised so that the plane's distance term stays in world units before it is carried into
    // clip space.
    const dx::Plane normalised{plane.a / length, plane.b / length, plane.c / length, plane.d / length};
    dx::Matrix viewProjection, inverse, inverseTranspose;
    const dx::Matrix& view = camera->GetView();
    const dx::Matrix& projection = camera->GetProjMatrix();
    dx::MatrixMultiply(&viewProjection, &view, &projection);
    dx::MatrixInverse(&inverse, nullptr, &viewProjection);
    dx::MatrixTranspose(&inverseTranspose, &inverse);
    dx::Plane clip;
    // With shaders bound the device takes clip planes in clip space, and a world plane is carried
    // there by the inverse transpose of view × projection. The camera must therefore hold the view
    // the pass draws with.
    dx::PlaneTransform(&clip, &normalised, &inverseTranspose);
    device->SetClipPlane(0, &clip.a);
    device->SetRenderState(RS_CLIPPLANEENABLE, 1);
}

void QelExtSceneMgr::DrawReflection(QelCamera* camera) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    if (!device || !camera || !shaders) return;
    const int32_t quality = render->m_nLakeWater;
    // A sea is reflected even at lake quality 0.
    if (quality <= 0 && !m_bSea) return;
    QelLakeWater* lake = FindNearLake(camera);
    if (!lake) return;
    // Only the first region's height is used, also for a lake made of several regions.
    const float h = lake->GetRegions().front().height;
    m_fReflectionHeight = h;
    // The skies the water mirrors: those the world draws (its sky switch).
    std::vector<QelSky*> skies;
    const bool skyShown = GetOwner() && GetOwner()->m_bSky;
    if (QelSceneNode* sky = m_Branches[kSky])
        for (const auto& [name, entity] : sky->GetEntities())
            if (auto* skyBox = dynamic_cast<QelSky*>(entity)) {
                // Every sky gets the water height, but only a sky the world shows is drawn into
                // the reflection.
                skyBox->SetReflectionHeight(h);
                if (skyShown) skies.push_back(skyBox);
            }

    CameraKeep keep(camera);
    dx::Vector3 eye = keep.eye, lookAt = keep.lookAt;
    dx::Vector3 direction{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
    dx::Vec3Normalize(&direction, &direction);
    // A steep upward look is flattened to kMaxLookY. The look-at is then placed kLookAtDistance
    // along the new direction, since the old one would lie off that line.
    if (direction.y > kMaxLookY) {
        direction.y = kMaxLookY;
        dx::Vec3Normalize(&direction, &direction);
        lookAt = {eye.x + direction.x * kLookAtDistance, eye.y + direction.y * kLookAtDistance,
                  eye.z + direction.z * kLookAtDistance};
    }
    // Mirrored in the water plane. With h = 10, an eye at y = 25 goes to y = −5 and a look-at at y
    // = 12 goes to y = 8.
    eye.y = 2.0f * h - eye.y;
    lookAt.y = 2.0f * h - lookAt.y;
    // The mirrored eye lies below the water: a game camera's ground clamp must not lift it
    // (no other part switches the clamp off, so it goes back on after the pass).
    camera->SetClampOff(true);
    // The position again after the look-at: a free camera aims from the position it has,
    // and a game camera builds its view from both without swinging round its target.
    camera->SetPosition(eye);
    camera->SetLookAt(lookAt);
    camera->SetPosition(eye);
    camera->UpdateView();
    // Kept so the water can use the mirrored view after the camera is put back.
    m_ReflectionView = camera->GetView();

    // The device keeps points on the positive side of a plane: (0, 1, 0, −h) keeps y ≥ h, so only
    // what stands above the water is mirrored.
    SetClipPlane(device, camera, dx::Plane{0.0f, 1.0f, 0.0f, -h});
    IntoTexture(device, shaders->GetLakeReflection(), [&] {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, kRefractionClear, 1.0f, 0);
        // The sky behind everything the water mirrors, seen from the mirrored eye. The dome
        // lies far beyond the water's far plane, which the clip plane was transformed with:
        // it is drawn unclipped.
        if (!skies.empty()) {
            device->SetRenderState(RS_CLIPPLANEENABLE, 0);
            for (QelSky* sky : skies) sky->RenderForWater(camera);
            device->SetRenderState(RS_CLIPPLANEENABLE, 1);
        }
        if (quality > kQualityTerrain) {
            // The terrain draw reads the camera's value to pick its mode. It goes back to the
            // saved one right after, so the object draw sees the original.
            camera->SetValue(TargetWantsAllWater() ? kRenderKindAllWater : kRenderKindReflection);
            render->DrawReflectionTerrain(camera);
            camera->SetValue(keep.kind);
        }
        // Objects are mirrored only at the top quality and never for a sea.
        if (quality == kQualityObjects && !m_bSea) render->DrawReflectionObjects(camera);
    });
    device->SetRenderState(RS_CLIPPLANEENABLE, 0);
    camera->SetClampOff(false);
}

void QelExtSceneMgr::DrawClipPlanePass(QelCamera* camera) {
    QelRender* render = QelRender::GetInstance();
    Device* device = render ? render->GetDevice() : nullptr;
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    if (!device || !camera || !shaders || render->m_nLakeWater <= 0) return;
    QelLakeWater* lake = FindNearLake(camera);
    if (!lake) return;
    const float h = lake->GetRegions().front().height;
    // (0, −1, 0, h + rise) keeps y ≤ h + kRefractionRise, the part below the surface plus a small
    // band above it, so the shore line has no gap.
    SetClipPlane(device, camera, dx::Plane{0.0f, -1.0f, 0.0f, h + kRefractionRise});
    IntoTexture(device, shaders->GetLakeRefraction(), [&] {
        device->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, m_bSea ? kSeaRefractionClear : kRefractionClear,
                      1.0f, 0);
        QelWorld* world = GetOwner();
        QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
        // The flag is set only while the terrain draws into the refraction texture. It is cleared
        // straight after, so the main terrain draw is unaffected.
        if (terrain) terrain->m_bClipPlanePass = 1;
        render->DrawReflectionTerrain(camera);
        if (terrain) terrain->m_bClipPlanePass = 0;
    });
    device->SetRenderState(RS_CLIPPLANEENABLE, 0);
}

void QelExtSceneMgr::DrawSeaFloor() {
    Device* device = QelRender::GetD3DDevice();
    QelWorld* world = GetOwner();
    QelTerrainSceneMgr* terrain = world ? world->GetTerrainSceneMgr() : nullptr;
    // The floor borrows the first splatting layer of patch (0, 0). Without that patch, its
    // renderer or any layer, no floor is drawn.
    QelPatch* patch = terrain ? terrain->GetPatchByIndex(0, 0) : nullptr;
    QelPatchRenderer* renderer = patch ? patch->GetRenderer() : nullptr;
    QelSplattingRenderer* splatting = renderer ? renderer->GetSplatting() : nullptr;
    if (!device || !splatting || splatting->GetLayerCount() == 0) return;
    const QelRscHandle<QelTerrainTxtr>& first = splatting->GetLayer(0).diffuse;
    BaseTexture* texture = first ? first->GetTexture() : nullptr;
    if (!texture) return;
    const float h = m_fSeaFloorHeight;
    const dx::Vector3& lo = m_SeaBox.GetMin();
    const dx::Vector3& hi = m_SeaBox.GetMax();
    // One quad at the floor height over the sea box's x–z extent, drawn as a fan of two triangles,
    // with UVs 0 to 1 across it.
    const SeaFloorVertex fan[4] = {
        {lo.x, h, lo.z, 0.0f, 0.0f},
        {hi.x, h, lo.z, 1.0f, 0.0f},
        {hi.x, h, hi.z, 1.0f, 1.0f},
        {lo.x, h, hi.z, 0.0f, 1.0f},
    };
    dx::Matrix scale;
    // The texture matrix scales the UVs by kSeaFloorTile, so the texture repeats that many times
    // across the sea instead of stretching once.
    dx::MatrixScaling(&scale, kSeaFloorTile, kSeaFloorTile, 1.0f);
    device->SetTransform(TS_TEXTURE0, &scale);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    device->SetTexture(0, texture);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(FVF_XYZ | FVF_TEX1);
    device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, fan, sizeof(SeaFloorVertex));
    // The texture transform and texture are reset afterwards, so later fixed-function draws do not
    // inherit the scaling.
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_DISABLE);
    device->SetTexture(0, nullptr);
}

// ---- Screen effects -------------------------------------------------------------------------

namespace {

void Toggle(QelSceneNode* node, QelEntity* effect, uint8_t* flag) {
    // A second call with the flag set turns it off. Turning off only clears the flag and leaves
    // the effect attached.
    if (*flag || !node || !effect) {
        *flag = 0;
        return;
    }
    // Checked by name, so turning the effect on again does not attach it a second time.
    if (!node->FindEntity(effect->GetName())) node->AttachEntity(effect, true);
    *flag = 1;
}

}  // namespace

void QelExtSceneMgr::TogglePostProcess(QelEntity* effect) { Toggle(m_Branches[kPostProcessing], effect, &m_bPostProcess); }
void QelExtSceneMgr::ToggleHDR(QelEntity* effect) { Toggle(m_Branches[kHDR], effect, &m_bHDR); }

// ---- Water values -----------------------------------------------------------------------------

void QelExtSceneMgr::SetWaterColour(const float colour[4], float value1) {
    ForEachLake([&](QelLakeWater* lake) {
        lake->SetDullColour(colour);
        lake->m_fDullBlendFactor = value1;
    });
}

void QelExtSceneMgr::SetWaterMotion(float value2, float value3, float angle, float value4) {
    // The wind angle is kept on the manager as well, so it is there even while no lake exists.
    m_fWindAngle = angle;
    ForEachLake([&](QelLakeWater* lake) {
        lake->m_fWaveLength = value2;
        lake->m_fWaveHeight = value3;
        lake->SetWindAngle(angle);
        lake->m_fWindForce = value4;
    });
}

void QelExtSceneMgr::SetWaterWaves(float value5, float value6, float value7) {
    m_fLakeAlphaSlope = value7;
    ForEachLake([&](QelLakeWater* lake) {
        lake->m_fDrawMode = value5;
        lake->m_AlphaMinMax[0] = value6;
    });
}

void QelExtSceneMgr::SetWaterLight(float value8, float value9, float value10) {
    ForEachLake([&](QelLakeWater* lake) {
        lake->m_fSpecPerturb = value8;
        lake->m_fSpecPower = value9;
        lake->m_fSpecAdd = value10;
    });
}

void QelExtSceneMgr::SetWaterHeight(float height) {
    // kKeepHeight is a sentinel: a zone without a height override leaves every region as it is.
    if (height == kKeepHeight) return;
    ForEachLake([&](QelLakeWater* lake) {
        for (QelWaterBox& region : lake->GetRegions()) region.height = height;
    });
}

void QelExtSceneMgr::SetLakeFogColour() {
    const QelRender* render = QelRender::GetInstance();
    if (!render) return;
    ForEachLake([&](QelLakeWater* lake) { lake->SetFogColour(render->GetFogColor()); });
}

void QelExtSceneMgr::SetWaterTextureName(const MoString& name) {
    const QelRender* render = QelRender::GetInstance();
    // Lake quality 0 switches the water off, even for an empty name. Nothing here switches it back
    // on.
    if (render && render->m_nLakeWater == 0) m_bWaterOff2 = 1;
    if (name.empty()) return;
    ForEachSimpleWater([&](QelSimpleWater* water) { water->SetTextureName(name); });
}

void QelExtSceneMgr::SetWaterAlpha(uint8_t alpha) {
    ForEachSimpleWater([&](QelSimpleWater* water) { water->SetAlpha(alpha); });
}

float QelExtSceneMgr::GetWaterHeight() const {
    float height = 0.0f;
    bool found = false;
    ForEachLake([&](QelLakeWater* lake) {
        if (found || lake->GetRegions().empty()) return;
        height = lake->GetRegions().front().height;
        found = true;
    });
    // 0 when no lake has a region; otherwise the first region of the first such lake in map order.
    return height;
}

// ---- Device loss ------------------------------------------------------------------------------

void QelExtSceneMgr::WaterRelease(bool releaseBump) {
    // The bump texture is kept unless asked for, so a restore can keep using it.
    if (releaseBump) m_Bump.Reset();
    ForEachSimpleWater([](QelSimpleWater* water) { water->ReleaseDeviceObjects(); });
    ForEachLake([](QelLakeWater* lake) { lake->ReleaseDeviceObjects(); });
    QelLogPrintf(u"************* QelExtSceneMgr::WaterRelease() *************");
}

void QelExtSceneMgr::WaterRestore() {
    const QelRender* render = QelRender::GetInstance();
    // As in SetWaterTextureName, lake quality 0 switches the water off before anything is
    // restored.
    if (render && render->m_nLakeWater == 0) m_bWaterOff2 = 1;
    RestoreLakeTexture();
    ForEachSimpleWater([](QelSimpleWater* water) { water->RestoreDeviceObjects(); });
    ForEachLake([](QelLakeWater* lake) { lake->RestoreDeviceObjects(); });
    QelLogPrintf(u"************* QelExtSceneMgr::WaterRestore() *************");
}

void QelExtSceneMgr::RestoreLakeTexture() {
    if (!QelRender::GetD3DDevice()) {
        QelLogPrintf(u"[QelExtSceneMgr::RestoreLakeTexture] Device NULL Error");
        return;
    }
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelRscHandle<QelShaderTxtr> bump = shaders ? shaders->LoadTxtr(kBumpTexture) : QelRscHandle<QelShaderTxtr>();
    // Reassigned only when the shader manager returns a different texture, so an unchanged handle
    // is not reset.
    if (bump.GetPtr() != m_Bump.GetPtr()) m_Bump = bump;
    if (!m_Bump || !m_Bump->GetTexture())
        QelLogPrintf(u"[QelExtSceneMgr::RestoreLakeTexture] Bump Texture Load Error");
}

Texture* QelExtSceneMgr::GetBumpTexture() const {
    // Null until RestoreLakeTexture has loaded the bump texture.
    return m_Bump ? static_cast<Texture*>(m_Bump->GetTexture()) : nullptr;
}
