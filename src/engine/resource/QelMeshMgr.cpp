#include "engine/resource/QelMeshMgr.h"

#include "engine/core/QelSingletonPointer.h"
#include "engine/render/QelD3DFunc.h"
#include "engine/render/QelRender.h"

QelMeshMgr::QelMeshMgr() {
    decal_.Clear();
    QelSingletonPointer<QelMeshMgr>::Publish(this);
}

QelMeshMgr::~QelMeshMgr() {
    ReleaseAll();
    QelSingletonPointer<QelMeshMgr>::Withdraw(this);
}

QelMeshMgr* QelMeshMgr::GetInstance() { return QelSingletonPointer<QelMeshMgr>::Get(); }

void QelMeshMgr::SetBump(bool bump) { bump_ = bump; }

void QelMeshMgr::CreateShaderDecl() { decls_.CreateShaderDecl(QelRender::GetD3DDevice()); }
