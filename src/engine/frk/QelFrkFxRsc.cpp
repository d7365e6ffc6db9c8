/*
 * Loads the resource once: under its lock the Frk manager reads the named file into the buffer,
 * and success records the name.
 */
#include "engine/frk/QelFrkFxRsc.h"

#include "common/thread/QelAutoLock.h"
#include "engine/frk/FrkMgr.h"

bool QelFrkFxRsc::Load(const MoString& name) {
    if (m_bLoaded) return false;
    QelAutoLock lock(m_Lock, "Resource/FrkParticleRsc", 77);
    FrkMgr* manager = FrkMgr::GetInstance();
    if (!manager || !manager->LoadFileData(m_Stream, name)) {
        m_Stream.Close();
        return false;
    }
    m_strName = name;
    m_bLoaded = 1;
    return true;
}
