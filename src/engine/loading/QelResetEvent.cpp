/*
 * Gives each reset event message 0 and its own numbered name, and logs its pushes with their
 * priority.
 */
#include "engine/loading/QelResetEvent.h"

#include <atomic>

#include "common/log/QelLog.h"
#include "platform/text/Format.h"

namespace {
std::atomic<int32_t> g_counter{0};
}

QelResetEvent::QelResetEvent() : QelRscMsgEvent(kTypeReset, 0) {
    char16_t name[128];
    plat::SnFormatW(name, 127, u"BgResetEvent_%d", g_counter.fetch_add(1));
    // Terminates the name even when the format fills all 127 characters.
    name[127] = 0;
    m_strName = name;
}

void QelResetEvent::LogPush() {
    QelLogPrintf(u"[QelResetEvent]: <Push> ResetEvent[Prior: %d][ %s ]", m_dwPriority, m_strName);
}
