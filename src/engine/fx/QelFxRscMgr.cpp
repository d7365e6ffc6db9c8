/*
 * Publishes the effect resource manager as a singleton and picks one of three resource classes for
 * each name, by its extension. Load passes that choice to LoadAs. The destructor calls ReleaseAll
 * before it withdraws the singleton pointer.
 */
#include "engine/fx/QelFxRscMgr.h"

#include "engine/fx/QelFxRsc.h"

#include "engine/core/QelSingletonPointer.h"

namespace {

// The C library's path split leaves a name of more than 255 characters whole.
constexpr size_t kMaxSplitName = 255;

}  // namespace

QelFxRscMgr::QelFxRscMgr() { QelSingletonPointer<QelFxRscMgr>::Publish(this); }

QelFxRscMgr::~QelFxRscMgr() {
    ReleaseAll();
    QelSingletonPointer<QelFxRscMgr>::Withdraw(this);
}

QelFxRscMgr* QelFxRscMgr::GetInstance() { return QelSingletonPointer<QelFxRscMgr>::Get(); }

QelFxRscMgr::Kind QelFxRscMgr::KindOf(const MoString& name) {
    // An over-long name is taken as basic before its extension is read, so a 300-character name
    // ending in ".ofx" loads as an effect file.
    if (name.size() > kMaxSplitName) return Kind::kBasic;
    const MoString extension = GetFileExtension(name);
    if (extension == u".afx" || extension == u".bfx") return Kind::kSecond;
    if (extension == u".ofx") return Kind::kThird;
    return Kind::kBasic;
}

QelRscHandle<QelRsc> QelFxRscMgr::Load(const MoString& name) {
    return LoadAs<QelFxRsc, QelFxBoneDefRsc, QelFxMeshDefRsc>(name);
}
