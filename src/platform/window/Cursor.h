#pragma once
// The mouse cursor: system cursors by id, the cursor shown over the client, and the display
// counter that hides it.
#include <cstdint>

#include "platform/window/WinTypes.h"

namespace plat {

using HCURSOR = uintptr_t;

constexpr uint32_t IDC_ARROW = 32512;
constexpr uint32_t IDC_IBEAM = 32513;
constexpr uint32_t IDC_WAIT = 32514;
constexpr uint32_t IDC_CROSS = 32515;
constexpr uint32_t IDC_SIZEALL = 32646;
constexpr uint32_t IDC_NO = 32648;
constexpr uint32_t IDC_HAND = 32649;

// A shared system cursor (instance 0); null for an unknown id.
HCURSOR LoadCursorW(uintptr_t instance, uint32_t id);
// Shows the cursor over the client area; a null cursor hides the pointer image. Answers the
// previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// System cursors are shared and stay.
bool DestroyCursor(HCURSOR cursor);
// Adds one to the display counter (show) or takes one away; the pointer is visible while the
// counter is 0 or more. Answers the new counter.
int ShowCursor(bool show);

}  // namespace plat
