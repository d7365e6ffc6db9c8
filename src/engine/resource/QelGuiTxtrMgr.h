#pragma once
// The interface textures.
#include "engine/resource/QelGuiTxtr.h"
#include "engine/resource/QelTxtrMgr.h"

class QelGuiTxtrMgr : public QelTxtrMgr {
public:
    QelGuiTxtrMgr();
    ~QelGuiTxtrMgr() override;
    static QelGuiTxtrMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadTxtr(name); }
    // A found texture counts one more use, or loads again when it has no texture.
    QelRscHandle<QelGuiTxtr> LoadTxtr(const MoString& name);

    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();
};
