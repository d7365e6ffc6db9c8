/*
 * Builds a mesh entity for a request number, picking the shader-skinned or CPU-skinned class by
 * the mesh manager's skinning mode. Each allocation goes through one of two small helpers, and a
 * thrown bad_alloc is turned into null. The two-argument form makes only type-0 entities, wrapped
 * so that GetType returns the caller's kind instead of the class's own.
 */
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
        // The file-and-line form of new; a thrown bad_alloc becomes null, the factory's one
        // failure answer.
        return new (__FILE__, __LINE__) T;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A type-0 entity that reports a kind of its maker's choosing.
template <class Base>
class KindedEntity : public Base {
public:
    explicit KindedEntity(int32_t kind) : kind_(kind) {}
    // Overrides only the reported kind; everything else behaves as Base.
    int32_t GetType() const override { return kind_; }

private:
    int32_t kind_;
};

template <class T>
QelMeshEntity* MakeKinded(int32_t kind) {
    try {
        return new (__FILE__, __LINE__) KindedEntity<T>(kind);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

QelMeshEntity* QelMeshFactory::CreateMeshEntity(uint32_t type, int32_t kind) {
    // A kind is applied only to type 0; any other type returns null before anything is allocated.
    if (type != 0) return nullptr;
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    // A missing manager counts as mode 0, so the CPU-skinned class is chosen.
    const bool shaders = meshes && meshes->GetSkinningMode() == 1;
    return shaders ? MakeKinded<QelShaderMeshEntity>(kind) : MakeKinded<QelCpuMeshEntity>(kind);
}

QelMeshEntity* QelMeshFactory::CreateMeshEntity(uint32_t type) {
    const QelMeshMgr* meshes = QelMeshMgr::GetInstance();
    const bool shaders = meshes && meshes->GetSkinningMode() == 1;
    switch (type) {
    case 0: return shaders ? Make<QelShaderMeshEntity>() : Make<QelCpuMeshEntity>();
    case 1: return shaders ? Make<QelShaderValueMeshEntity>() : Make<QelCpuValueMeshEntity>();
    // Types 2 and 3 make the same class whatever the skinning mode.
    case 2: return Make<QelPlainMeshEntity>();
    case 3: return Make<QelShaderPairMeshEntity>();
    default: return nullptr;
    }
}
