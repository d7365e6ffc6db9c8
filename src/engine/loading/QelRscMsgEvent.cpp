#include "engine/loading/QelRscMsgEvent.h"

#include "common/thread/QelAutoLock.h"
#include "engine/render/QelRender.h"
#include "platform/window/MessageQueue.h"

bool QelRscMsgEvent::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPostToRenderWindow(m_dwMessage);
    return true;
}

void QelPostToRenderWindow(uint32_t message) {
    // Without a window the message would go to the posting thread's own queue, which the
    // loader thread never reads.
    QelRender* render = QelRender::GetInstance();
    if (plat::HWND window = render ? render->GetWindowHandle() : nullptr) plat::PostMessageW(window, message, 0, 0);
}
