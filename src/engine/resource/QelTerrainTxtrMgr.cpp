/*
 * Runs the standard load shape for terrain textures. Names that FileExists cannot find are refused
 * before anything is created. A texture found in the map counts a use, or loads again when it was
 * unloaded. The device passes delegate to the base, and the restore reloads through LoadTexture.
 */
#include "engine/resource/QelTerrainTxtrMgr.h"

#include "common/memory/TracedAlloc.h"
#include "engine/core/QelSingletonPointer.h"

QelTerrainTxtrMgr::QelTerrainTxtrMgr() { QelSingletonPointer<QelTerrainTxtrMgr>::Publish(this); }

QelTerrainTxtrMgr::~QelTerrainTxtrMgr() {
    ReleaseAll();
    QelSingletonPointer<QelTerrainTxtrMgr>::Withdraw(this);
}

QelTerrainTxtrMgr* QelTerrainTxtrMgr::GetInstance() { return QelSingletonPointer<QelTerrainTxtrMgr>::Get(); }

QelRscHandle<QelTerrainTxtr> QelTerrainTxtrMgr::LoadTxtr(const MoString& name, bool systemMemory) {
    QelLoadShape<QelTerrainTxtr> shape;
    // The steps capture by reference; LoadStandard calls every one before it returns, so name and
    // systemMemory are still alive when they run.
    shape.onFound = [&](QelTerrainTxtr& found) {
        found.Touch();
        if (found.GetTexture() && found.IsLoaded()) {
            found.AddUse();
        } else if (!found.IsLoaded()) {
            found.AddUse();
            found.SetName(name);
            found.SetSystemMemory(systemMemory);
            found.LoadTexture();
        }
    };
    // FileExists reads only the archive index, so a file found only in disk folders is never
    // created here.
    shape.mayCreate = [&] { return FileExists(name); };
    shape.create = [] { return new (__FILE__, __LINE__) QelTerrainTxtr; };
    shape.load = [&](QelTerrainTxtr& fresh) { return fresh.Load(name, systemMemory); };
    return LoadStandard(name, shape);
}

void QelTerrainTxtrMgr::ReleaseDeviceObjects() { ReleaseDeviceTextures(); }

void QelTerrainTxtrMgr::RestoreDeviceObjects() {
    RestoreDeviceTextures([](QelBaseTxtr& t) { static_cast<QelTerrainTxtr&>(t).LoadTexture(); });
}
