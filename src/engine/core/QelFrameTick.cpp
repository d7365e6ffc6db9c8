#include "engine/core/QelFrameTick.h"

#include <atomic>

namespace {

// Written by the main thread, read by the loader threads as they touch resources.
std::atomic<uint32_t> g_frameTick{0};

}  // namespace

uint32_t QelGetFrameTick() { return g_frameTick.load(std::memory_order_relaxed); }
void QelSetFrameTick(uint32_t tick) { g_frameTick.store(tick, std::memory_order_relaxed); }
