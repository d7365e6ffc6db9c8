#pragma once
// Starts and stops the movie player's kernel: the heap root and the global heap over a
// system allocator. The game keeps one static GSystem for the life of the process.
#include "movieplayer/kernel/GMemoryHeap.h"

class GSysAlloc;

class GSystem {
public:
    // Over the default allocator (GSysAllocWinAPI's process-wide copy).
    GSystem();
    explicit GSystem(GSysAlloc* sysAlloc);
    GSystem(const GMemoryHeap::HeapDesc& desc, GSysAlloc* sysAlloc);
    ~GSystem();
    GSystem(const GSystem&) = delete;
    GSystem& operator=(const GSystem&) = delete;

    // The global heap's description when none is given.
    static GMemoryHeap::HeapDesc DefaultGlobalHeapDesc();
    static void Init(GSysAlloc* sysAlloc);
    // Does nothing when the kernel runs already.
    static void Init(const GMemoryHeap::HeapDesc& desc, GSysAlloc* sysAlloc);
    // Does nothing when the kernel does not run; a later Init starts afresh.
    static void Destroy();
    static bool IsInitialized();
};
