#pragma once
// The terrain textures. A name that no folder holds creates nothing.
#include "engine/resource/QelTerrainTxtr.h"
#include "engine/resource/QelTxtrMgr.h"

class QelTerrainTxtrMgr : public QelTxtrMgr {
public:
    QelTerrainTxtrMgr();
    ~QelTerrainTxtrMgr() override;
    static QelTerrainTxtrMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadTxtr(name, false); }
    // A found texture counts one more use, or loads again (with this flag) when not loaded.
    QelRscHandle<QelTerrainTxtr> LoadTxtr(const MoString& name, bool systemMemory);

    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();
};
