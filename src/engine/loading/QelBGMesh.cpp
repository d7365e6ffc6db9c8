/*
 * A mesh request built with mesh kind 2. Under its lock, Execute passes itself to the target's
 * PostBGLoading when a target is set, and always reports success.
 */
#include "engine/loading/QelBGMesh.h"

#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelRsc.h"

QelBGMesh::QelBGMesh() : QelBGEntity(BGENTITY_MESH) { m_nMeshKind = kMeshKind; }

void QelBGMesh::LogPush() { LogRequest(u"[QelBGMesh]", u"LoadMesh", true); }

void QelBGMesh::LogPop() { LogRequest(u"[QelBGMesh]", u"LoadMesh", false); }

bool QelBGMesh::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    if (m_pTarget) m_pTarget->PostBGLoading(this);
    return true;
}
