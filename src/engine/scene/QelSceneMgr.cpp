/*
 * Drives one scene graph per frame. Update refreshes the root's transforms and boxes, then
 * CollectVisible gathers what the camera sees by one of three routes: the spatial structure's job,
 * a worker-pool walk into the walk queue, or a direct collection into the visible set.
 * RenderVisible and PickNearest read that set, so they belong after CollectVisible in the same
 * frame, and both do nothing when there is a spatial structure. Scene nodes list themselves as
 * shadow casters during the walk and RenderShadows draws their blob shadows afterwards;
 * CollectVisible, RenderShadows and ResetRoot each empty that list.
 */
#include "engine/scene/QelSceneMgr.h"

#include <cmath>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelShaderMgr.h"
#include "engine/resource/QelFxTxtrMgr.h"
#include "engine/scene/QelEntity.h"
#include "engine/scene/QelSceneNode.h"
#include "engine/scene/QelVecMath.h"

using namespace plat::d3d;

QelSceneMgr::QelSceneMgr(QelWorld* owner) : m_pOwner(owner) { CreateRoot(); }

QelSceneMgr::~QelSceneMgr() {
    // The root goes first: node destructors call RemoveVisibleEntity on this manager, so the
    // visible set must still exist. Virtual calls made from inside this destructor reach only the
    // base DeferEntityDeletion.
    m_pRoot.reset();
    m_VisibleEntities.clear();
    m_ShadowCasters.clear();
}

void QelSceneMgr::CreateRoot() {
    m_pRoot = std::make_unique<QelSceneNode>(u"RootNode", this);
    // With culling off, the root passes on the intersecting state untested, so the first box tests
    // happen at its children.
    m_pRoot->SetCulled(false);
}

void QelSceneMgr::CollectVisible(QelCamera* camera) {
    {
        // Cleared under the lock, because this frame's worker jobs append to the list.
        QelAutoLock lock(m_ShadowLock, __FILE__, __LINE__);
        m_ShadowCasters.clear();
    }
    camera->SetCollectFarDistance(m_fFarDistance);
    camera->SetCollectFlag(true);
    // The visible set is neither cleared nor filled on this route.
    if (m_pSpatial) {
        if (QelRender* render = QelRender::GetInstance())
            render->PostQuadTreeJob(m_pSpatial, camera, camera, kWalkClipState);
        return;
    }
    m_VisibleEntities.clear();
    if (m_pWalkQueue) {
        // The same step the nodes post for their children: it animates the models and
        // submits their entities, so nothing else may walk them this frame.
        if (QelRender* render = QelRender::GetInstance())
            render->PostUpdateJob(m_pRoot.get(), m_pWalkQueue, camera, kWalkClipState);
        else
            m_pRoot->RunUpdateJob(camera, m_pWalkQueue, kWalkClipState);
        return;
    }
    // The synchronous route: the root fills the visible set on this thread.
    m_pRoot->CollectEntities(camera, &m_VisibleEntities, kWalkClipState);
}

void QelSceneMgr::Update(QelCamera* camera) {
    m_pRoot->Update(true, false);
    CollectVisible(camera);
}

void QelSceneMgr::RenderVisible(uintptr_t pass) {
    if (m_pSpatial) return;
    // Each entity gets the pass value unchanged.
    for (QelEntity* entity : m_VisibleEntities) entity->Apply(pass);
}

void QelSceneMgr::ResetRoot() {
    // Same order as the destructor: the root's entity removals still find the visible set.
    m_pRoot.reset();
    m_VisibleEntities.clear();
    // The listed nodes went with the old root.
    {
        QelAutoLock lock(m_ShadowLock, __FILE__, __LINE__);
        m_ShadowCasters.clear();
    }
    CreateRoot();
}

void QelSceneMgr::ShowBoxes(uint8_t on) { m_pRoot->SetEntityFlagRecursive(on); }

void QelSceneMgr::ShowOrientedBoxes(uint8_t on) { m_pRoot->SetEntityOptionRecursive(on); }

// Only entities whose TestPoint accepts the point count, measured by their owner node's world
// position. The comparison is strict, so on a tie the earlier entity in set order wins, and
// nothing at or beyond kPickStartDistance is ever picked.
QelEntity* QelSceneMgr::PickNearest(const plat::d3dx::Vector3& point, int32_t mode) {
    if (m_pSpatial) return nullptr;
    QelEntity* nearest = nullptr;
    float best = kPickStartDistance;
    for (QelEntity* entity : m_VisibleEntities) {
        QelSceneNode* owner = entity->GetOwner();
        if (!owner || !entity->TestPoint(point, mode)) continue;
        const float distance = std::sqrt(qelmath::LengthSq(qelmath::Sub(owner->GetWorldPos(), point)));
        if (distance < best) {
            best = distance;
            nearest = entity;
        }
    }
    return nearest;
}

void QelSceneMgr::AddShadowCaster(QelSceneNode* node) {
    if (!node) return;
    // Worker jobs call this concurrently.
    QelAutoLock lock(m_ShadowLock, __FILE__, __LINE__);
    m_ShadowCasters.push_back(node);
}

std::vector<QelSceneNode*> QelSceneMgr::GetShadowCasters() {
    // Returns a copy taken under the lock.
    QelAutoLock lock(m_ShadowLock, __FILE__, __LINE__);
    return m_ShadowCasters;
}

void QelSceneMgr::RemoveVisibleEntity(QelEntity* entity) { m_VisibleEntities.erase(entity); }

void QelSceneMgr::RenderShadows(QelCamera* camera) {
    // With no casters, no device state is touched.
    if (m_ShadowCasters.empty()) return;
    QelRender* render = QelRender::GetInstance();
    Device* device = QelRender::GetD3DDevice();
    QelFxTxtrMgr* textures = QelFxTxtrMgr::GetInstance();
    BaseTexture* texture = textures ? textures->GetShadow01Texture() : nullptr;
    // The shader path needs the predefined effect; without it (or the texture, or a device)
    // nothing is drawn, and no state is left changed.
    QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    const bool useShader = render && render->HasPixelShader2();
    QelShaderData* shader = useShader && shaders ? shaders->FindShader(kShadowShader) : nullptr;
    plat::d3dx::Effect* effect = shader ? shader->GetFX() : nullptr;
    if (!render || !device || !texture || (useShader && !effect)) {
        m_ShadowCasters.clear();
        return;
    }
    // Colour comes from the texture and alpha from texture times diffuse, blended over the scene
    // without lighting, z writes or culling.
    device->SetRenderState(RS_LIGHTING, 0);
    device->SetRenderState(RS_ZWRITEENABLE, 0);
    device->SetRenderState(RS_ALPHABLENDENABLE, 1);
    device->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
    device->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
    device->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    device->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
    device->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
    device->SetRenderState(RS_CULLMODE, CULL_NONE);

    plat::d3dx::Handle sourceTexture = nullptr;
    if (effect) {
        effect->SetTechnique("TechShadow");
        uint32_t passes = 0;
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        device->SetVertexDeclaration(shaders->GetDeclaration(kShadowDeclaration));
        plat::d3dx::Matrix view, viewProjection;
        camera->GetViewMatrix(&view);
        const plat::d3dx::Matrix& projection = camera->GetProjMatrix();
        // The world matrix is left out of matWVP, and the fixed-function branch sets an identity
        // world, so the decal vertices are used as world positions.
        plat::d3dx::MatrixMultiply(&viewProjection, &view, &projection);
        effect->SetMatrix(effect->GetParameterByName(nullptr, "matWVP"), &viewProjection);
        sourceTexture = effect->GetParameterByName(nullptr, "srcTex");
        effect->SetTexture(sourceTexture, texture);
        effect->CommitChanges();
    } else {
        device->SetFVF(FVF_XYZ | FVF_TEX1);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        plat::d3dx::Matrix identity;
        plat::d3dx::MatrixIdentity(&identity);
        device->SetTransform(TS_WORLD, &identity);
        device->SetTexture(0, texture);
    }

    // A node listed during the walk is drawn only if it still reports itself a caster.
    for (QelSceneNode* node : m_ShadowCasters)
        if (node->IsShadowCaster()) node->DecalShadowCircle();

    // These four states are set to fixed values whatever they were before; the texture stage
    // states stay as set above.
    device->SetRenderState(RS_ALPHABLENDENABLE, 0);
    device->SetRenderState(RS_LIGHTING, 1);
    device->SetRenderState(RS_ZWRITEENABLE, 1);
    device->SetRenderState(RS_CULLMODE, CULL_CCW);
    if (effect) {
        // The effect's texture parameter is released before the pass ends.
        effect->SetTexture(sourceTexture, nullptr);
        effect->EndPass();
        effect->End();
    }
    m_ShadowCasters.clear();
}
