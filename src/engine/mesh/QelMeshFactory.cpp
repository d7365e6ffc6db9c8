#include "engine/mesh/QelMeshFactory.h"

#include <new>

#include "common/memory/TracedAlloc.h"
#include "engine/mesh/QelCpuMeshEntity.h"
#include "engine/mesh/QelPlainMeshEntity.h"
#include "engine/mesh/QelShaderMeshEntity.h"
#include "engine/resource/QelMeshMgr.h"

namespace {

template <class T>
QelMeshEntity* Make() {
    try {
        return new (__FILE__, __LINE__) T;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

QelMeshEntity* QelMeshFactory::CreateMeshEntity(uint32_t type) {
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    const bool shaders = meshes && meshes->GetSkinningMode() == 1;
    switch (type) {
    case 0: return shaders ? Make<QelShaderMeshEntity>() : Make<QelCpuMeshEntity>();
    case 1: return shaders ? Make<QelShaderValueMeshEntity>() : Make<QelCpuValueMeshEntity>();
    case 2: return Make<QelPlainMeshEntity>();
    case 3: return Make<QelShaderPairMeshEntity>();
    default: return nullptr;
    }
}
