/*
 * Publishes the mesh manager as the process-wide instance on construction, and withdraws it on
 * destruction. Mesh loads and the bump switch go through its templates over QelMeshData.
 */
#include "engine/resource/QelMeshMgr.h"

#include "engine/core/QelSingletonPointer.h"
#include "engine/mesh/QelMeshData.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

QelMeshMgr::QelMeshMgr() {
    decal_.Clear();
    QelSingletonPointer<QelMeshMgr>::Publish(this);
}

QelMeshMgr::~QelMeshMgr() {
    // ReleaseAll runs before Withdraw, so GetInstance still answers this manager while its meshes
    // are being released.
    ReleaseAll();
    QelSingletonPointer<QelMeshMgr>::Withdraw(this);
}

QelMeshMgr* QelMeshMgr::GetInstance() { return QelSingletonPointer<QelMeshMgr>::Get(); }

QelRscHandle<QelRsc> QelMeshMgr::Load(const MoString& name, bool cpuAccess) { return LoadMesh(name, cpuAccess); }

QelRscHandle<QelMeshData> QelMeshMgr::LoadMesh(const MoString& name, bool cpuAccess) {
    return LoadAs<QelMeshData>(name, cpuAccess);
}

void QelMeshMgr::SetBump(bool bump) { SetBumpAs<QelMeshData>(bump); }

void QelMeshMgr::CreateShaderDecl() { decls_.CreateShaderDecl(QelRender::GetD3DDevice()); }
