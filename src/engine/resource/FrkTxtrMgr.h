#pragma once
// The particle textures. They are not resources: LoadAndNoManaged hands the caller a texture
// it owns, which no device pass touches; the Load slot is not used.
#include "engine/resource/QelBaseTxtr.h"
#include "engine/resource/QelTxtrMgr.h"

class FrkTxtrMgr : public QelTxtrMgr {
public:
    FrkTxtrMgr();
    ~FrkTxtrMgr() override;
    static FrkTxtrMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return GetNullRsc(); }
    // The texture of the named file, or null (a failed creation is logged, a missing file
    // is not).
    plat::d3d::BaseTexture* LoadAndNoManaged(const MoString& name);
    static QelTxtrParams CreationParams();
};
