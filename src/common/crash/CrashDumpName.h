#pragma once
// Dump file names, built without allocating (the fault handler names the dump).
#include <cstddef>
#include <cstdint>

#include "platform/time/Clock.h"

// With an exception record: "%s_c%d_p%d[%04d%02d%02d %02d-%02d-%02d].dmp" with the
// function of the last stack frame (every ":" and anything a file name cannot hold
// removed; empty when the walk named none), the low 16 bits of the zone moved to and of
// the zone before it, and the local time; no folder, so the dump lands in the current one.
// Without a record (`function` null): "%s[%04d%02d%02d %02d-%02d-%02d].dmp" with the
// program base path. Returns the name's length; the name is cut to fit `size`.
size_t FormatCrashDumpName(char* out, size_t size, const char* function, const char* basePath, uint32_t zoneTo,
                           uint32_t zoneBefore, const plat::SystemTime& time);
