#pragma once
// The zone data. It receives its folders only from the zone loading.
//
// Its Load is written once over the class it creates (LoadAs), so its rules hold for any
// resource kind; Load creates a zone (QelTZone) read from the named file.
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelTZoneMgr : public QelRscMgr {
public:
    QelTZoneMgr();
    ~QelTZoneMgr() override;
    static QelTZoneMgr* GetInstance();

    // The zone of that name, read through the manager's folders; empty when no file of that
    // name is found or the zone is refused.
    QelRscHandle<QelRsc> Load(const MoString& name) override;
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
