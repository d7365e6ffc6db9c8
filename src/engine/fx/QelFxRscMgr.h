#pragma once
// The effect definitions. The class of a new one follows the name's extension, compared
// exactly: ".afx" and ".bfx" the second class, ".ofx" the third, anything else (".cfx",
// ".mfx", ".AFX", no extension, a name of more than 255 characters) the basic one.
//
// Its Load is written once over the three classes (LoadAs): effect files, bone definitions
// and mesh definitions.
#include "common/memory/TracedAlloc.h"
#include "common/thread/QelThreadLock.h"
#include "engine/resource/QelRscMgr.h"

class QelFxRscMgr : public QelRscMgr {
public:
    enum class Kind { kBasic, kSecond, kThird };

    QelFxRscMgr();
    ~QelFxRscMgr() override;
    static QelFxRscMgr* GetInstance();

    static Kind KindOf(const MoString& name);

    QelRscHandle<QelRsc> Load(const MoString& name) override;
    // The standard shape, creating the class the name's extension selects.
    template <class Basic, class Second, class Third>
    QelRscHandle<QelRsc> LoadAs(const MoString& name);

private:
    QelThreadLock ownLock_;
};

template <class Basic, class Second, class Third>
QelRscHandle<QelRsc> QelFxRscMgr::LoadAs(const MoString& name) {
    QelLoadShape<QelRsc> shape;
    shape.create = [&]() -> QelRsc* {
        switch (KindOf(name)) {
            case Kind::kSecond: return new (__FILE__, __LINE__) Second;
            case Kind::kThird: return new (__FILE__, __LINE__) Third;
            case Kind::kBasic: break;
        }
        return new (__FILE__, __LINE__) Basic;
    };
    return LoadStandard(name, shape);
}
