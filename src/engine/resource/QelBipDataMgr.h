#pragma once
// The skeletons.
//
// Its Load is written once over the class it creates (LoadAs<QelBipData>).
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelBipDataMgr : public QelRscMgr {
public:
    QelBipDataMgr();
    ~QelBipDataMgr() override;
    static QelBipDataMgr* GetInstance();

    // A QelBipData, loaded once per name and shared.
    QelRscHandle<QelRsc> Load(const MoString& name) override;
    // The standard shape over a resource class.
    template <class T>
    QelRscHandle<T> LoadAs(const MoString& name);

private:
    QelThreadLock ownLock_;
};

template <class T>
QelRscHandle<T> QelBipDataMgr::LoadAs(const MoString& name) {
    QelLoadShape<T> shape;
    shape.create = []() -> T* {
        return new (__FILE__, __LINE__) T;
    };
    return LoadStandard(name, shape);
}
