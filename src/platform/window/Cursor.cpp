#include "platform/window/Cursor.h"

#include <mutex>

#include "platform/window/Backend.h"

namespace plat {
namespace {

std::mutex g_mutex;
HCURSOR g_cursor = IDC_ARROW;
int g_counter = 0;

bool Known(uint32_t id) {
    switch (id) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS:
    case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
        return true;
    default:
        return false;
    }
}

}  // namespace

HCURSOR LoadCursorW(uintptr_t instance, uint32_t id) { return instance == 0 && Known(id) ? HCURSOR(id) : 0; }

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous;
    {
        std::lock_guard lock(g_mutex);
        previous = g_cursor;
        g_cursor = cursor;
    }
    if (detail::WindowBackend* b = detail::Backend()) b->SetCursorShape(uint32_t(cursor));
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard lock(g_mutex);
    return g_cursor;
}

bool DestroyCursor(HCURSOR cursor) { return Known(uint32_t(cursor)); }

int ShowCursor(bool show) {
    int counter;
    {
        std::lock_guard lock(g_mutex);
        g_counter += show ? 1 : -1;
        counter = g_counter;
    }
    if (detail::WindowBackend* b = detail::Backend()) b->ShowPointer(counter >= 0);
    return counter;
}

}  // namespace plat
