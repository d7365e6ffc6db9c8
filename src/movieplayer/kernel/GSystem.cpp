/*
 * Starts and stops the kernel around one process-wide allocator pointer. Init sets up the heap
 * root, then the global heap, and only then publishes the allocator, which marks the kernel as
 * running. Destroy finishes all threads, undoes those steps in reverse and lets the allocator shut
 * itself down.
 */
#include "movieplayer/kernel/GSystem.h"

#include <atomic>

#include "movieplayer/kernel/GMemoryRoot.h"
#include "movieplayer/kernel/GSysAllocWinAPI.h"
#include "movieplayer/kernel/GThread.h"

namespace {
std::atomic<GSysAlloc*> g_sysAlloc{nullptr};
}

// The default constructor uses the process-wide copy of the WinAPI allocator.
GSystem::GSystem() { Init(GSysAllocWinAPI::InitSystemSingleton()); }
GSystem::GSystem(GSysAlloc* sysAlloc) { Init(sysAlloc); }
GSystem::GSystem(const GMemoryHeap::HeapDesc& desc, GSysAlloc* sysAlloc) { Init(desc, sysAlloc); }
GSystem::~GSystem() { Destroy(); }

GMemoryHeap::HeapDesc GSystem::DefaultGlobalHeapDesc() {
    GMemoryHeap::HeapDesc d;
    d.OptionBits = 0;
    d.BlockAlign = 16;
    d.GrowStep = 0x4000;
    d.ReserveSize = 0x4000;
    d.LargeBlockSize = 0x40000;
    d.SoftLimit = 0;
    d.HeapTag = 1;
    d.ArenaIndex = 0;
    return d;
}

void GSystem::Init(GSysAlloc* sysAlloc) { Init(DefaultGlobalHeapDesc(), sysAlloc); }

void GSystem::Init(const GMemoryHeap::HeapDesc& desc, GSysAlloc* sysAlloc) {
    // A null allocator or a running kernel makes Init do nothing, so a second GSystem does not
    // rebuild the heaps.
    if (!sysAlloc || g_sysAlloc.load()) return;
    GMemoryRoot::InitRoot(sysAlloc);
    GMemoryHeap::CreateGlobalHeap(desc);
    // Publishing last means IsInitialized turns true only once the global heap exists.
    g_sysAlloc.store(sysAlloc);
}

void GSystem::Destroy() {
    GSysAlloc* sysAlloc = g_sysAlloc.load();
    if (!sysAlloc) return;
    // Threads finish before the global heap goes, the heap before the root, and the allocator
    // shuts down after both.
    GThread::FinishAllThreads();
    GMemoryHeap::DestroyGlobalHeap();
    GMemoryRoot::ShutdownRoot();
    sysAlloc->Shutdown();
    // Clearing the pointer last lets a later Init start afresh.
    g_sysAlloc.store(nullptr);
}

bool GSystem::IsInitialized() { return g_sysAlloc.load() != nullptr; }
