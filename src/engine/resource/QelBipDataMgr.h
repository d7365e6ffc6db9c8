#pragma once
// The skeletons.
//
// Its Load is written once over the class it creates (LoadAs), so its rules hold for any
// resource kind; until the skeleton class exists, Load creates nothing.
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelBipDataMgr : public QelRscMgr {
public:
    QelBipDataMgr();
    ~QelBipDataMgr() override;
    static QelBipDataMgr* GetInstance();

    // Nothing is created until the skeleton class exists.
    QelRscHandle<QelRsc> Load(const MoString& name) override { return GetNullRsc(); }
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
