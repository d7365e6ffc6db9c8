/*
 * A terrain request: run under its own lock, it has its target, when one is set, load the
 * request's file name, and it reports success in every case.
 */
#include "engine/loading/QelBGTerrain.h"

#include "common/thread/QelAutoLock.h"
#include "engine/resource/QelRsc.h"

QelBGTerrain::QelBGTerrain() : QelBGEntity(BGENTITY_TERRAIN) {}

void QelBGTerrain::LogPush() { LogRequest(u"[QelBGTerrain]", u"LoadTerrain", true); }

void QelBGTerrain::LogPop() { LogRequest(u"[QelBGTerrain]", u"LoadTerrain", false); }

bool QelBGTerrain::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    if (m_pTarget) m_pTarget->Load(m_strFileName);
    return true;
}
