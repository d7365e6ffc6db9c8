#include "engine/loading/QelRscMsgEvent.h"

#include "common/thread/QelAutoLock.h"
#include "engine/render/QelD3DFunc.h"
#include "platform/window/MessageQueue.h"

bool QelRscMsgEvent::Execute() {
    QelAutoLock lock(*this, __FILE__, __LINE__);
    QelPostToRenderWindow(m_dwMessage);
    return true;
}

void QelPostToRenderWindow(uint32_t message) {
    // Without a window the message would go to the posting thread's own queue, which the
    // loader thread never reads.
    if (plat::HWND window = QelD3DFunc::GetWindow()) plat::PostMessageW(window, message, 0, 0);
}
