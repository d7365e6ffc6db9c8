#pragma once
// The zone data. It receives its folders only from the zone loading.
//
// Its Load is written once over the class it creates (LoadAs), so its rules hold for any
// resource kind; until the zone reading exists, Load creates nothing.
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelTZoneMgr : public QelRscMgr {
public:
    QelTZoneMgr();
    ~QelTZoneMgr() override;
    static QelTZoneMgr* GetInstance();

    // Nothing is created until the zone reading exists.
    QelRscHandle<QelRsc> Load(const MoString& name) override { return GetNullRsc(); }
    // The standard shape over a resource class.
    template <class T>
    QelRscHandle<T> LoadAs(const MoString& name);

private:
    QelThreadLock ownLock_;
};

template <class T>
QelRscHandle<T> QelTZoneMgr::LoadAs(const MoString& name) {
    QelLoadShape<T> shape;
    shape.create = []() -> T* {
        return new (__FILE__, __LINE__) T;
    };
    return LoadStandard(name, shape);
}
