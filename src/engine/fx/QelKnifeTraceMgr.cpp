#include "engine/fx/QelKnifeTraceMgr.h"

#include <new>

#include "common/log/QelLog.h"
#include "engine/core/QelSingletonPointer.h"

QelKnifeTraceMgr* QelKnifeTraceMgr::GetInstance() { return QelSingletonPointer<QelKnifeTraceMgr>::Get(); }

QelKnifeTraceMgr::QelKnifeTraceMgr() { QelSingletonPointer<QelKnifeTraceMgr>::Publish(this); }

QelKnifeTraceMgr::~QelKnifeTraceMgr() {
    Release();
    QelSingletonPointer<QelKnifeTraceMgr>::Withdraw(this);
}

QelKnifeTrace* QelKnifeTraceMgr::CreateKnifeTrace(const float parameters[4]) {
    std::unique_ptr<QelKnifeTrace> trace(new (std::nothrow) QelKnifeTrace(parameters));
    if (!trace) {
        QelLogWriteError(u"QelLib::QelKnifeTraceMgr::CreateKnifeTrace", __LINE__, u"alloc failed");
        return nullptr;
    }
    QelKnifeTrace* created = trace.get();
    m_Traces.push_back(std::move(trace));
    ++m_nAdded;
    return created;
}

int32_t QelKnifeTraceMgr::ReleaseKnifeTrace(QelKnifeTrace* trace) {
    // Every draw entry goes: a trace updated twice in a frame is listed twice.
    m_DrawList.remove(trace);
    m_Traces.remove_if([trace](const std::unique_ptr<QelKnifeTrace>& t) { return t.get() == trace; });
    return 1;
}

void QelKnifeTraceMgr::AddToDrawList(QelKnifeTrace* trace) {
    m_DrawList.push_back(trace);
    ++m_nAdded;
}

void QelKnifeTraceMgr::Release() {
    QelLogPrintf(u"[QelKnifeTraceMgr::Release]");
    m_Traces.clear();
    m_DrawList.clear();
}
