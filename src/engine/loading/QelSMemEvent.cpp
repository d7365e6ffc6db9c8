/*
 * Gives each system-memory event message 0x428 and its own numbered name, and logs its pushes with
 * their priority.
 */
#include "engine/loading/QelSMemEvent.h"

#include <atomic>

#include "common/log/QelLog.h"
#include "platform/text/Format.h"

namespace {
std::atomic<int32_t> g_counter{0};
}

QelSMemEvent::QelSMemEvent() : QelRscMsgEvent(kTypeSMem, kMessage) {
    char16_t name[128];
    // This counter is separate from the reset events' counter, so the first name is BgSMemEvent_0.
    plat::SnFormatW(name, 127, u"BgSMemEvent_%d", g_counter.fetch_add(1));
    name[127] = 0;
    m_strName = name;
}

void QelSMemEvent::LogPush() {
    QelLogPrintf(u"[QelSMemEvent]: <Push> SystemMemory Update Event[Prior: %d][ %s ]", m_dwPriority, m_strName);
}
