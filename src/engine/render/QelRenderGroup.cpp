#include "engine/render/QelRenderGroup.h"

#include <mutex>
#include <unordered_map>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/mesh/QelMergeMeshEntity.h"
#include "engine/mesh/QelMeshEntity.h"
#include "engine/render/QelRender.h"
#include "engine/render/QelRenderMeshItem.h"
#include "engine/render/QelShaderData.h"
#include "engine/render/QelShaderMgr.h"

namespace {

// The groups that exist, by serial. A draw record outlives its group when the engine deletes
// the render queue before the meshes; it finds its group here or not at all.
struct LiveGroups {
    std::mutex mutex;
    std::unordered_map<uint64_t, QelRenderGroup*> bySerial;
    uint64_t lastSerial = 0;
};

LiveGroups& Live() {
    static LiveGroups live;
    return live;
}

}  // namespace

QelRenderGroup::QelRenderGroup() : m_pDevice(QelRender::GetD3DDevice()) {
    LiveGroups& live = Live();
    std::lock_guard lock(live.mutex);
    m_nSerial = ++live.lastSerial;
    live.bySerial.emplace(m_nSerial, this);
}

QelRenderGroup::~QelRenderGroup() {
    LiveGroups& live = Live();
    std::lock_guard lock(live.mutex);
    live.bySerial.erase(m_nSerial);
}

void QelRenderGroup::DropFromLiveGroup(uint64_t serial, QelRenderMeshItem* cell) {
    LiveGroups& live = Live();
    // Held through the drop: the group cannot go meanwhile.
    std::lock_guard registry(live.mutex);
    const auto it = live.bySerial.find(serial);
    if (it == live.bySerial.end()) return;
    QelRenderGroup* group = it->second;
    QelAutoLock lock(group->GetLock(), __FILE__, __LINE__);
    group->Drop(cell);
}

plat::d3d::Device* QelRenderGroup::D3DDevice() {
    if (!m_pDevice) m_pDevice = QelRender::GetD3DDevice();
    return m_pDevice;
}

QelShaderData* QelRenderGroup::FindShader(int32_t id) {
    const QelShaderMgr* shaders = QelShaderMgr::GetInstance();
    QelShaderData* shader = shaders ? shaders->FindShader(id) : nullptr;
    return shader && shader->GetFX() ? shader : nullptr;
}

bool QelRenderGroup::SetShader(int32_t id) {
    m_nShaderId = id;
    if (id < 0) {
        m_pShaderData = nullptr;
        return true;
    }
    m_pShaderData = FindShader(id);
    return m_pShaderData != nullptr;
}

void QelRenderGroup::StoreViewProjection(QelCamera* camera) {
    camera->Update();
    if (camera->IsPerspective())
        camera->UpdateProjection();
    else
        camera->UpdateOrthoProjection();
    plat::d3dx::MatrixMultiply(&s_ViewProjection, &camera->GetView(), &camera->GetProjection());
}

void QelRenderGroup::SetFeatureSwitches(QelShaderData* s, const QelRenderMeshItem& item) {
    s->SetInt(QelSP::EnableBump, item.bump);
    s->SetInt(QelSP::EnableBoneLOD, item.boneLod);
    s->SetInt(QelSP::EnableRenderChar, item.character);
    if (QelRender::IsShaderModel3()) {
        s->SetInt(QelSP::EnableMixMap, item.mixMapA || item.mixMapB ? 1 : 0);
        s->SetInt(QelSP::EnableMapBlend, item.mapBlend);
        s->SetInt(QelSP::EnableSkinDivide, item.skinDivide);
        s->SetInt(QelSP::EnableShadowRecv, item.receivesShadow);
    } else {
        s->SetInt(QelSP::VSRenderType, item.boneLod * 2 + item.receivesShadow);
        s->SetInt(QelSP::PSRenderType, item.skinDivide * 2 + item.receivesShadow);
    }
}

void QelRenderGroup::SetEntityColours(QelShaderData* s, QelMeshEntity* entity) {
    float colour[4];
    entity->GetMeshColour(colour);
    if (colour[3] < 1.0f) colour[3] *= 0.8f;
    s->SetVector(QelSP::MeshRGBA, plat::d3dx::Vector4{colour[0], colour[1], colour[2], colour[3]});
    float skin[3];
    entity->GetSkinColour(skin);
    s->SetVector3(QelSP::SkinRGB, skin[0], skin[1], skin[2]);
    // A player's part meshes carry their hair colour as well: the customization stores the
    // second colour on the entities that took an "_en" texture, and the effect tints their
    // skin map by it. The fourth value says whether the entity takes the hair colour, so an
    // "_un" entity drawn after a hair entity is not tinted by the hair colour left bound.
    const uint32_t marks = entity->GetTextureFlags() & (QelMeshEntity::kTextureUn | QelMeshEntity::kTextureEn);
    if (entity->GetType() == QelMergeMeshEntity::kType || marks != 0) {
        float hair[3];
        entity->GetHairColour(hair);
        const float takesHair = (marks & QelMeshEntity::kTextureEn) ? 1.0f : 0.0f;
        s->SetVector(QelSP::HairRGB, plat::d3dx::Vector4{hair[0], hair[1], hair[2], takesHair});
    }
}
