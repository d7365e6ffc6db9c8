#include "engine/render/QelRenderGroup.h"

#include <mutex>
#include <unordered_map>

#include "common/thread/QelAutoLock.h"
#include "engine/camera/QelCamera.h"
#include "engine/render/QelRender.h"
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
