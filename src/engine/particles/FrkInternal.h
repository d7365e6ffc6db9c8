#pragma once
// Helpers shared by the particle library's own files; not part of its interface.
#include <cstdint>

struct FrkArena;
struct FrkConfig;

FrkConfig& frkConfigMutable();

// An arena block for one of the library's records: at the configured alignment, and never
// below pointer alignment. A null arena means the current one.
void* frkRecordAlloc(int64_t size, FrkArena* arena = nullptr);
