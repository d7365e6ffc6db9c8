#pragma once
// The meshes (QelMeshData, the mesh files), and the engine-wide mesh state: the skinning
// mode, the twenty vertex declarations, the decal record, the bump option.
//
// Its Load is written once over the mesh class it creates (LoadAs), so its rules hold for
// any resource kind that offers what they read: SetCpuAccess (bool) before the kind's Load,
// and HasPositionOnlyMeshes () after it. SetBumpAs likewise reads only a mesh's sub-mesh
// shader ids (GetSubMeshShaderIds ()) and refreshes its materials (RefreshMaterials ()).
#include <atomic>
#include <cstdint>
#include <new>
#include <string>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/render/QelDecal.h"
#include "engine/render/QelMeshShaderDecl.h"
#include "engine/resource/QelRscMgr.h"

class QelMeshData;

class QelMeshMgr : public QelRscMgr {
public:
    // Shader ids 18 to 22 mark materials that bump mapping leaves alone.
    static constexpr uint32_t kFirstBumpKeptShaderId = 18;
    static constexpr uint32_t kLastBumpKeptShaderId = 22;

    QelMeshMgr();
    ~QelMeshMgr() override;
    static QelMeshMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return Load(name, false); }
    // The mesh of that name; with the CPU-access option set before it loads.
    QelRscHandle<QelRsc> Load(const MoString& name, bool cpuAccess);
    QelRscHandle<QelMeshData> LoadMesh(const MoString& name, bool cpuAccess = false);
    // The standard shape over a mesh class. A mesh that holds position-only meshes is renamed
    // name + "_M_H_" + the next unique number before it joins the map, so it is never shared.
    template <class Mesh>
    QelRscHandle<Mesh> LoadAs(const MoString& name, bool cpuAccess);

    // The option, with the meshes' materials refreshed as SetBumpAs does.
    void SetBump(bool bump);
    // A changed option refreshes, under the map lock and in name order, every mesh none of
    // whose sub-meshes has a material with a shader id from 18 to 22.
    template <class Mesh>
    void SetBumpAs(bool bump);
    bool GetBump() const { return bump_; }

    void CreateShaderDecl();
    // Whether shaders are on: set by the game's start-up from the device's shader versions.
    // The shader switch is the skinning mode: 1 (the shaders skin) while on, 0 (the CPU
    // skins) while off.
    void SetShaderOn(bool on) {
        shaderOn_ = on;
        skinningMode_ = on ? 1 : 0;
    }
    bool IsShaderOn() const { return shaderOn_; }
    const QelMeshShaderDecl& GetShaderDecl() const { return decls_; }
    int32_t GetSkinningMode() const { return skinningMode_; }
    void SetSkinningMode(int32_t mode) { skinningMode_ = mode; }
    QelDecal& GetDecal() { return decal_; }
    static uint32_t GetUniqueNameCounter() { return uniqueNameCounter_.load(); }

private:
    // Position-only meshes are loaded on the loader threads and the main thread at once.
    static inline std::atomic<uint32_t> uniqueNameCounter_{0};
    int32_t skinningMode_ = 0;
    QelMeshShaderDecl decls_;
    QelDecal decal_;
    bool bump_ = false;
    bool shaderOn_ = false;
    QelThreadLock ownLock_;
};

template <class Mesh>
QelRscHandle<Mesh> QelMeshMgr::LoadAs(const MoString& name, bool cpuAccess) {
    QelLoadShape<Mesh> shape;
    shape.create = []() -> Mesh* {
        try {
            return new (__FILE__, __LINE__) Mesh;
        } catch (const std::bad_alloc&) {
            QelLogWriteError(u"QelLib::QelMeshMgr::Load", 73, u"alloc failed");
            return nullptr;
        }
    };
    shape.load = [&](Mesh& mesh) {
        mesh.SetCpuAccess(cpuAccess);
        return mesh.Load(name);
    };
    shape.beforeAdd = [&](Mesh& mesh) {
        if (!mesh.HasPositionOnlyMeshes()) return;
        const uint32_t n = uniqueNameCounter_.fetch_add(1);
        mesh.SetName(name + u"_M_H_" + Utf8ToWide(std::to_string(n).c_str()));
    };
    return LoadStandard(name, shape);
}

template <class Mesh>
void QelMeshMgr::SetBumpAs(bool bump) {
    if (bump == bump_) return;
    bump_ = bump;
    ForEachRsc([](QelRsc& rsc) {
        Mesh& mesh = static_cast<Mesh&>(rsc);
        for (uint32_t id : mesh.GetSubMeshShaderIds()) {
            if (id >= kFirstBumpKeptShaderId && id <= kLastBumpKeptShaderId) return;
        }
        mesh.RefreshMaterials();
    });
}
