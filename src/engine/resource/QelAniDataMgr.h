#pragma once
// The animations.
//
// Its Load is written once over the class it creates (LoadAs<QelAniData>).
#include <new>

#include "common/log/QelLog.h"
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelAniDataMgr : public QelRscMgr {
public:
    QelAniDataMgr();
    ~QelAniDataMgr() override;
    static QelAniDataMgr* GetInstance();

    // A QelAniData, loaded once per name and shared.
    QelRscHandle<QelRsc> Load(const MoString& name) override;
    // The standard shape over a resource class.
    template <class T>
    QelRscHandle<T> LoadAs(const MoString& name);

private:
    QelThreadLock ownLock_;
};

template <class T>
QelRscHandle<T> QelAniDataMgr::LoadAs(const MoString& name) {
    QelLoadShape<T> shape;
    shape.create = []() -> T* {
        try {
            return new (__FILE__, __LINE__) T;
        } catch (const std::bad_alloc&) {
            QelLogWriteError(u"QelLib::QelAniDataMgr::Load", 65, u"Alloc failed");
            return nullptr;
        }
    };
    return LoadStandard(name, shape);
}
