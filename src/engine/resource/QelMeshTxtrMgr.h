#pragma once
// The mesh textures, with a table of the image information of every texture it has loaded,
// which outlives the textures (only ReleaseAll empties it). A name that no folder holds
// creates nothing.
#include <map>

#include "engine/resource/QelMeshTxtr.h"
#include "engine/resource/QelTxtrMgr.h"

class QelMeshTxtrMgr : public QelTxtrMgr {
public:
    QelMeshTxtrMgr();
    ~QelMeshTxtrMgr() override;
    static QelMeshTxtrMgr* GetInstance();

    QelRscHandle<QelRsc> Load(const MoString& name) override { return LoadTxtr(name, false); }
    // A found texture counts one more use when it is loaded, else loads again; the image
    // information of the load is recorded.
    QelRscHandle<QelMeshTxtr> LoadTxtr(const MoString& name, bool makeDynamic);
    // A texture made elsewhere joins the map (or, under a name already there, is deleted and
    // the texture there answers).
    QelRscHandle<QelMeshTxtr> AddTexture(QelMeshTxtr* texture);
    // The recorded image information of a name; false when it was never loaded.
    bool GetTextureInfo(const MoString& name, plat::d3dx::ImageInfo* out);
    void ReleaseAll() override;

    void ReleaseDeviceObjects();
    void RestoreDeviceObjects();

private:
    void RecordInfo(const QelMeshTxtr& texture, bool replace);

    std::map<MoString, plat::d3dx::ImageInfo> info_;
};
