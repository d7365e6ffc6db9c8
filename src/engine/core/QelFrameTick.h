#pragma once
// The frame tick: the millisecond tick the application takes at the start of each update
// step. Resources stamp their last use with it, so everything touched within one frame
// carries the same time. The application frame sets it; until it runs, it reads 0.
#include <cstdint>

uint32_t QelGetFrameTick();
void QelSetFrameTick(uint32_t tick);
