/*
 * Implements the loader core's state bag, installed defaults and load-job list. The constructor
 * puts a log, an image maker, a clipboard, a text key map and a font cache manager into the store.
 * Every state access forwards to the store. Load jobs enter and leave a circular, doubly linked
 * list whose nodes come from the global heap and which is changed only under `jobLock_`. The
 * destructor hands whatever is still listed to the job manager.
 */
#include "movieplayer/load/GmvLoaderCore.h"

#include "movieplayer/glyph/GmvFontCacheManager.h"
#include "movieplayer/load/GmvDebugOutputLog.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadJob.h"
#include "movieplayer/text/GmvTextClipboard.h"
#include "movieplayer/text/GmvTextKeyMap.h"

GmvLoaderCore::GmvLoaderCore(GmvResourceTable* table, bool threadSafe)
    : store_(GCountedRef<GmvStateStore>::Adopt(new GmvStateStore)), table_(table), threadSafe_(threadSafe) {
    // An empty list is a head whose next and prev point to itself, so insertion and unlinking need
    // no null checks.
    jobs_.job = nullptr;
    jobs_.next = jobs_.prev = &jobs_;
    // Each default is made, assigned, and then released, so the reference from creation is dropped
    // once the state is assigned.
    if (GmvDebugOutputLog* log = new GmvDebugOutputLog) {
        AssignState(State_Log, log);
        log->Release();
    }
    // The default image maker makes textures through the renderer the game binds.
    if (GmvImageMaker* maker = new GmvImageMaker(false)) {
        AssignState(State_ImageMaker, maker);
        maker->Release();
    }
    // Text editing copies through a clipboard of the player's own and reads keys through
    // the default key map until the host installs its own.
    if (GmvTextClipboard* clipboard = new GmvTextClipboard) {
        AssignState(State_Clipboard, clipboard);
        clipboard->Release();
    }
    if (GmvTextKeyMap* keyMap = new GmvTextKeyMap) {
        // The key map's `InitDefaults()` result is what gets assigned, while `Release` goes to the
        // map object that was made.
        AssignState(State_TextKeyBindings, keyMap->InitDefaults());
        keyMap->Release();
    }
    // Text draws from glyph caches with the default layout until the game sets its own.
    if (GmvFontCacheManager* fonts = new GmvFontCacheManager(true, threadSafe)) {
        AssignState(State_FontCache, fonts);
        fonts->Release();
    }
}

// The core is going away, so jobs still listed are handed to the job manager before the list head
// and lock are destroyed.
GmvLoaderCore::~GmvLoaderCore() { AbandonJobs(); }

void GmvLoaderCore::AssignState(uint32_t type, GmvStateRefBase* state) {
    if (store_) store_->AssignState(type, state);
}

GmvStateRef GmvLoaderCore::FetchState(uint32_t type) { return store_ ? store_->FetchState(type) : GmvStateRef(); }

void GmvLoaderCore::FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) {
    if (store_) store_->FetchStates(states, types, count);
}

void GmvLoaderCore::RegisterJob(GmvLoadJob* job) {
    // With no global heap or a failed allocation the job is not listed: it won't be counted or
    // abandoned, and `UnregisterJob` will not find it.
    void* mem = GMemoryHeap::GetGlobalHeap() ? GMemoryHeap::GetGlobalHeap()->Alloc(sizeof(JobNode)) : nullptr;
    if (!mem) return;
    auto* node = new (mem) JobNode{job, nullptr, nullptr};
    // New nodes go in right after the head, so the list runs newest first.
    jobLock_.Enter();
    node->next = jobs_.next;
    node->prev = &jobs_;
    jobs_.next->prev = node;
    jobs_.next = node;
    jobLock_.Leave();
}

void GmvLoaderCore::UnregisterJob(GmvLoadJob* job) {
    JobNode* found = nullptr;
    jobLock_.Enter();
    // Only the first node holding this job is unlinked; a job registered twice keeps its other
    // node.
    for (JobNode* n = jobs_.next; n != &jobs_; n = n->next) {
        if (n->job != job) continue;
        n->prev->next = n->next;
        n->next->prev = n->prev;
        found = n;
        break;
    }
    jobLock_.Leave();
    // The node is freed after the lock is left; it is already unreachable from the list.
    if (found) GMemoryHeap::FreeBlock(found);
}

size_t GmvLoaderCore::GetJobCount() {
    size_t n = 0;
    jobLock_.Enter();
    for (JobNode* p = jobs_.next; p != &jobs_; p = p->next) ++n;
    jobLock_.Leave();
    return n;
}

void GmvLoaderCore::AbandonJobs() {
    GCountedRef<GmvJobManager> manager = FetchStateAs<GmvJobManager>(State_JobManager);
    if (!manager) return;
    jobLock_.Enter();
    // Nodes are popped from the front until the head points to itself, and each job is abandoned
    // before its node is freed.
    while (jobs_.next != &jobs_) {
        JobNode* n = jobs_.next;
        n->prev->next = n->next;
        n->next->prev = n->prev;
        manager->AbandonJob(n->job);
        GMemoryHeap::FreeBlock(n);
    }
    jobLock_.Leave();
}
