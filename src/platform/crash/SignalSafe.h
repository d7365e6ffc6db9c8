#pragma once
// The few services a fault handler needs that the usual ones cannot give inside a signal
// handler: the local time without the time-zone database (which takes a lock), a whole
// file written without the C runtime's streams, and the resident size of the process.
#include <cstddef>
#include <cstdint>

#include "platform/time/Clock.h"

namespace plat {

// Takes the current offset of local time from UTC; done when the handler is installed.
void PrepareSignalSafeLocalTime();
// The local wall-clock time, with the offset taken by the last preparation.
void GetLocalTimeSignalSafe(SystemTime* out);

// Creates `path` anew (a native path; relative to the current folder) holding `size`
// bytes. False when it cannot be created or written whole.
bool WriteFileSignalSafe(const char* path, const void* data, size_t size);

// The process's resident memory in bytes, 0 when unknown.
uint64_t ResidentBytesSignalSafe();

}  // namespace plat
