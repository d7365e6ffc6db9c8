#pragma once
// The mouse cursor: system cursors by id, the cursor shown over the client, and the display
// counter that hides it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// An animated cursor (RIFF "ACON"): its frames in ARGB with their hot spots, the rate of
// each step in jiffies (1/60 s) and the order of the frames.
struct AnimatedCursorFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t hotX = 0;
    int32_t hotY = 0;
    std::vector<uint32_t> argb;  // width * height, row after row from the top
};
struct AnimatedCursor {
    std::vector<AnimatedCursorFrame> frames;
    std::vector<uint32_t> rates;     // one per step
    std::vector<uint32_t> sequence;  // frame index of each step
};
// Reads the data; false with the cause when its chunks do not hold together.
bool ReadAnimatedCursor(const uint8_t* data, size_t size, AnimatedCursor* out, std::string* error);

constexpr uint32_t kCursorResourceVersion = 0x00030000;
// A cursor (icon false) from an animated cursor's data; null with the last error set
// (ERROR_INVALID_DATA, 13) when the data does not hold together.
HCURSOR CreateIconFromResource(const uint8_t* data, uint32_t size, bool icon, uint32_t version);
// The frames of a cursor made above, or null (a system cursor, a destroyed one).
std::shared_ptr<const AnimatedCursor> FindCreatedCursor(HCURSOR cursor);
// The created cursors destroyed so far, in order (for tests).
std::vector<HCURSOR> DestroyedCursors();

}  // namespace plat
