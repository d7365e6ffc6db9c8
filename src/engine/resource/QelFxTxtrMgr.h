#pragma once
// The effect textures. It also keeps the two blob-shadow textures, "shadow01.tga" and
// "shadow02.tga", for as long as it lives.
#include "engine/resource/QelFxTxtr.h"
#include "engine/resource/QelTxtrMgr.h"

class QelFxTxtrMgr : public QelTxtrMgr {
public:
    QelFxTxtrMgr();
    ~QelFxTxtrMgr() override;
    static QelFxTxtrMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadTxtr(name); }
    // A found texture counts one more use, or loads again when it has no texture.
    QelRscHandle<QelFxTxtr> LoadTxtr(const MoString& name);
    // Drops the shadow textures' holds, then every texture only the map holds.
    void ReleaseAll() override;

    // The shadow textures, touched, or null when they are not loaded.
    plat::d3d::BaseTexture* GetShadow01Texture();
    plat::d3d::BaseTexture* GetShadow02Texture();

    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();

private:
    plat::d3d::BaseTexture* ShadowTexture(QelRscHandle<QelFxTxtr>& held, const MoString& name);

    QelRscHandle<QelFxTxtr> shadow01_;
    QelRscHandle<QelFxTxtr> shadow02_;
};
