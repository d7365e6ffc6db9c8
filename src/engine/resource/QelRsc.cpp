#include "engine/resource/QelRsc.h"

#include "engine/core/QelApp.h"
#include "engine/resource/QelRscMgr.h"

QelRsc::~QelRsc() = default;

void QelRsc::Touch() { lastUse_.store(QelApp::GetFrameTick(), std::memory_order_relaxed); }

bool QelRsc::IsLess(const QelRsc& other) const {
    if (priority_ != other.priority_) return priority_ < other.priority_;
    return GetLastUse() < other.GetLastUse();
}

void QelRsc::AddUse() { useCount_.fetch_add(1); }

int32_t QelRsc::ReleaseUse() { return useCount_.fetch_sub(1) - 1; }

void QelRsc::Release() {
    Touch();
    if (refCount_.fetch_sub(1) - 1 != 0) return;
    // Nobody holds it any more, the map included: the map entry, if one is left under this
    // name, is this resource's own (a resource removed from the map leaves no entry).
    if (QelRscMgr* manager = GetManager()) manager->RemoveRscEntry(name_, this);
    delete this;
}
