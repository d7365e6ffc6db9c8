/*
 * Draws every ray of the owning ray node through the effect manager's beam buffer. Each ray whose
 * ends both still live gets its texture, end positions, width, scroll range and fixed blend
 * settings, and is added. The batch is then drawn with identity world and view transforms.
 */
#include "engine/fx/QelFxRayEntity.h"

#include "common/log/QelLog.h"
#include "engine/camera/QelCamera.h"
#include "engine/fx/QelFxManager.h"
#include "engine/fx/QelFxParticleBigBuffer.h"
#include "engine/fx/QelFxRayNode.h"
#include "engine/render/QelRender.h"

void QelFxRayEntity::Apply(uintptr_t pass) {
    auto* camera = reinterpret_cast<QelCamera*>(pass);
    QelFxManager* manager = QelFxManager::GetInstance();
    QelFxParticleBigBuffer* big = manager ? manager->GetParticleBigBuffer() : nullptr;
    auto* node = dynamic_cast<QelFxRayNode*>(GetOwner());
    // Without the beam buffer, a ray-node owner or any ray, nothing is drawn and the device
    // transforms are left alone.
    if (!big || !node || node->GetRays().empty()) return;
    for (const auto& ray : node->GetRays()) {
        if (!ray) continue;
        QelNode* source = ray->source.Get();
        QelNode* target = ray->target.Get();
        // An end that was deleted since the ray was added is passed over.
        if (!source) {
            QelLogWriteError(u"QelLib::QelFxRayEntity::Apply", 53, u"dangling pointer!!");
            continue;
        }
        if (!target) {
            QelLogWriteError(u"QelLib::QelFxRayEntity::Apply", 59, u"dangling pointer!!");
            continue;
        }
        // A ray without a texture makes no texture call.
        if (QelFxTxtr* texture = ray->texture.GetPtr()) {
            big->SetTexture(texture);
            big->SetTexturesGiven(true);
        }
        static constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        big->SetRay(source->GetWorldPos(), target->GetWorldPos(), ray->width, kWhite, ray->scrollOffset,
                    ray->scrollEnd);
        big->SetBlend(2, 2);
        big->SetOperations(4, 4);
        big->AddRay(camera);
    }
    if (big->GetIndexBatch()) big->CloseGroup();
    // The batch is drawn with both transforms set to identity. The camera's view is put back
    // afterwards for what is drawn next; without a camera the view stays identity, and without a
    // device no transform is set at all.
    plat::d3d::Device* device = QelRender::GetD3DDevice();
    plat::d3d::MatrixValue identity;
    plat::d3dx::MatrixIdentity(&identity);
    if (device) {
        device->SetTransform(plat::d3d::TS_WORLD, &identity);
        device->SetTransform(plat::d3d::TS_VIEW, &identity);
    }
    big->Render();
    if (camera && device) {
        plat::d3d::MatrixValue view;
        camera->GetViewMatrix(&view);
        device->SetTransform(plat::d3d::TS_VIEW, &view);
    }
}
