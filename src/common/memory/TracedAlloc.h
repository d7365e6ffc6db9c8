#pragma once
// The allocator behind every allocation of the program. Callers pass their source file and
// line (engine and game code allocate with `new (__FILE__, __LINE__) T`); the allocator does
// not keep them.
//
// Plain mode (the mode word at 0, as the client always runs) is one heap call per
// allocation and per free; a failed allocation throws std::bad_alloc, never returns null.
// Trace mode (bit kTracedAllocTrace) lays each outermost block of a thread between the
// guard words 0xbebebebe and 0xedededed and counts the traced bytes, so overruns and double
// frees can be found in a diagnostic build.
//
// The global operator new and delete route through here when the build option
// QEL_TRACED_GLOBAL_NEW is on (the default, but never in the sanitizer build, whose own
// operators must stay in place). With it off, blocks from TracedAlloc still pair with the
// global delete in plain mode, because both then use the standard operators.
#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr uint32_t kTracedAllocTrace = 0x01;
// Strict: a traced block freed twice raises the structured exception 0xbad22222.
constexpr uint32_t kTracedAllocStrict = 0x10;

constexpr uint32_t kTracedHeadGuard = 0xbebebebeu;
constexpr uint32_t kTracedTrailerGuard = 0xededededu;
constexpr uint32_t kTracedFreedHead = 0xf1eef1eeu;
constexpr uint32_t kTracedFreedTrailer = 0xf9eef9eeu;
constexpr uint32_t kTracedFreedSizeBit = 0x80000000u;
constexpr uint32_t kTracedDoubleFreeCode = 0xbad22222u;
constexpr uint32_t kTracedDoubleFreeFlags = 0xc0000025u;

// Read on every allocation and free. Zero at start; only diagnostics change it, and only
// while no other thread allocates, because a block must be freed in the mode that made it.
extern std::atomic<uint32_t> g_TracedAllocMode;

void* TracedAlloc(size_t size, const char* file, int line);
void* TracedNew(size_t size, const char* file, int line);
// Frees a block from any of the allocation entries; null is ignored.
void TracedFree(void* p);

// Data bytes in live traced blocks.
int64_t TracedBytes();
// The blocks this thread has taken from the heap through here, in either mode (with
// QEL_TRACED_GLOBAL_NEW every new of the thread); benchmarks report a step's allocations
// as the difference.
uint64_t TracedAllocCount();

// The site-tagged operators. The matching deletes run only when a constructor throws.
void* operator new(size_t size, const char* file, int line);
void* operator new[](size_t size, const char* file, int line);
void operator delete(void* p, const char* file, int line) noexcept;
void operator delete[](void* p, const char* file, int line) noexcept;
