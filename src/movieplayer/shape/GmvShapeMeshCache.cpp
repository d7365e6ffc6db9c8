/*
 * Caches the meshes built for shapes, several per shape, each under its own key. Every shape that
 * has meshes gets a record, which holds a ring of nodes, one node per mesh. Each node also sits on
 * one of two age lists. Add puts a node at the front of `new_`. A hit in Find, and the periodic
 * sweep in EndFrame, move nodes to `kept_`. Eviction takes only from the tail of `kept_` and is
 * driven by the heap's limit handler. Nodes and records are carved from blocks in the cache's own
 * heap and reused through free lists. When a shape is detached, its record moves to `orphans_`
 * until PurgeOrphans frees it.
 */
#include "movieplayer/shape/GmvShapeMeshCache.h"

#include <new>

#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/shape/GmvShapeMesh.h"
#include "movieplayer/shape/GmvTessellationWorkspace.h"

namespace {

// A block of entries and the link to the previous block.
template <class T>
struct EntryBlock {
    // Chains the blocks newest first so that FreeBlocks can walk them all from the head.
    EntryBlock* Next;
    T Entries[GmvShapeMeshCache::kBlockEntries];
};

template <class T>
void FreeBlocks(void* head) {
    for (auto* b = static_cast<EntryBlock<T>*>(head); b;) {
        auto* next = b->Next;
        GMemoryHeap::FreeBlock(b);
        b = next;
    }
}

}  // namespace

// Each list head starts as an empty ring pointing at itself. From here on, any allocation that
// passes MemoryLimit calls `limiter_`.
GmvShapeMeshCache::GmvShapeMeshCache(GMemoryHeap* heap) : heap_(heap) {
    new_.Next = new_.Prev = &new_;
    kept_.Next = kept_.Prev = &kept_;
    orphans_.Next = orphans_.Prev = &orphans_;
    if (heap_) {
        heap_->SetLimitHandler(&limiter_);
        heap_->SetLimit(MemoryLimit);
    }
}

GmvShapeMeshCache::~GmvShapeMeshCache() {
    if (heap_) {
        // The limit and handler are cleared before any mesh is freed, so freeing below cannot call
        // back into a half-destroyed cache.
        heap_->SetLimit(0);
        heap_->SetLimitHandler(nullptr);
    }
    PurgeOrphans();
    while (new_.Next != &new_) RemoveNode(new_.Next);
    while (kept_.Next != &kept_) RemoveNode(kept_.Next);
    // The blocks go last because every node and record lives inside them.
    FreeBlocks<GmvShapeCacheNode>(nodeBlocks_);
    FreeBlocks<GmvShapeCacheRecord>(recordBlocks_);
}

void GmvShapeMeshCache::LinkFront(GmvShapeCacheNode* head, GmvShapeCacheNode* node) {
    node->Next = head->Next;
    node->Prev = head;
    head->Next->Prev = node;
    head->Next = node;
}

void GmvShapeMeshCache::Unlink(GmvShapeCacheNode* node) {
    node->Prev->Next = node->Next;
    node->Next->Prev = node->Prev;
    // A node that is off every list points to itself, so unlinking it again does nothing.
    node->Next = node->Prev = node;
}

GmvShapeCacheNode* GmvShapeMeshCache::TakeNode() {
    // Freed nodes are reused first. Otherwise the next slot of the current block is used, and a
    // new block is taken once `nodesUsed_` reaches kBlockEntries. Null means the heap refused the
    // block.
    if (GmvShapeCacheNode* n = freeNodes_) {
        freeNodes_ = n->Next;
        return n;
    }
    if (nodesUsed_ == kBlockEntries) {
        auto* block = static_cast<EntryBlock<GmvShapeCacheNode>*>(heap_->Alloc(sizeof(EntryBlock<GmvShapeCacheNode>)));
        if (!block) return nullptr;
        block->Next = static_cast<EntryBlock<GmvShapeCacheNode>*>(nodeBlocks_);
        nodeBlocks_ = block;
        nodesUsed_ = 0;
    }
    return &static_cast<EntryBlock<GmvShapeCacheNode>*>(nodeBlocks_)->Entries[nodesUsed_++];
}

GmvShapeCacheRecord* GmvShapeMeshCache::TakeRecord() {
    if (GmvShapeCacheRecord* r = freeRecords_) {
        freeRecords_ = r->Next;
        return r;
    }
    if (recordsUsed_ == kBlockEntries) {
        auto* block =
            static_cast<EntryBlock<GmvShapeCacheRecord>*>(heap_->Alloc(sizeof(EntryBlock<GmvShapeCacheRecord>)));
        if (!block) return nullptr;
        block->Next = static_cast<EntryBlock<GmvShapeCacheRecord>*>(recordBlocks_);
        recordBlocks_ = block;
        recordsUsed_ = 0;
    }
    return &static_cast<EntryBlock<GmvShapeCacheRecord>*>(recordBlocks_)->Entries[recordsUsed_++];
}

GmvShapeMesh* GmvShapeMeshCache::Find(GmvShape* shape, const void* keyOwner, uint8_t type, const uint8_t* key,
                                      uint8_t length) {
    GmvShapeCacheRecord* record = shape ? shape->CacheRecord : nullptr;
    if (!record) return nullptr;
    for (GmvShapeCacheNode* n = record->Nodes.RecordNext; n != &record->Nodes; n = n->RecordNext) {
        // A hit moves the node to the front of `kept_`, even if it was still in `new_`, so
        // recently drawn meshes are the last to be evicted.
        if (n->Mesh->KeyEquals(type, key, length)) {
            Unlink(n);
            LinkFront(&kept_, n);
            return n->Mesh;
        }
        // A keyed mesh of the same owner under another key will not be asked for again.
        if (type == 1 && keyOwner && n->Mesh->GetKeyOwner() == keyOwner) {
            // The loop ends right after the removal, so the freed node is never followed.
            RemoveNode(n);
            return nullptr;
        }
    }
    return nullptr;
}

bool GmvShapeMeshCache::Add(GmvShape* shape, GmvShapeMesh* mesh) {
    if (!shape || !mesh) return false;
    GmvShapeCacheRecord* record = shape->CacheRecord;
    if (!record) {
        record = TakeRecord();
        if (!record) return false;
        record->Next = record->Prev = record;
        record->Shape = shape;
        record->NodeCount = 0;
        record->Nodes.RecordNext = record->Nodes.RecordPrev = &record->Nodes;
        // The shape's pointers are set under the mutex, the same lock that DetachShape and
        // RemoveNode use when they read or clear them.
        GMutex::Locker hold(&mutex_);
        shape->CacheRecord = record;
        shape->CacheManager = this;
    }
    // The node's allocation may evict this shape's other meshes: the record stays.
    addingRecord_ = record;
    GmvShapeCacheNode* node = TakeNode();
    if (!node) {
        addingRecord_ = nullptr;
        // A record made for this call, or one emptied by evictions, is given back here, because no
        // node will hold it.
        if (record->NodeCount == 0) {
            GMutex::Locker hold(&mutex_);
            if (record->Shape) {
                record->Shape->CacheRecord = nullptr;
                record->Shape->CacheManager = nullptr;
            }
            record->Next = freeRecords_;
            freeRecords_ = record;
        }
        return false;
    }
    node->Mesh = mesh;
    node->Record = record;
    LinkFront(&new_, node);
    // The new node goes at the tail of the record's ring, so Find checks this shape's older meshes
    // first.
    node->RecordNext = &record->Nodes;
    node->RecordPrev = record->Nodes.RecordPrev;
    record->Nodes.RecordPrev->RecordNext = node;
    record->Nodes.RecordPrev = node;
    ++record->NodeCount;
    ++MeshCount;
    addingRecord_ = nullptr;
    return true;
}

void GmvShapeMeshCache::RemoveNode(GmvShapeCacheNode* node) {
    GmvShapeCacheRecord* record = node->Record;
    node->RecordPrev->RecordNext = node->RecordNext;
    node->RecordNext->RecordPrev = node->RecordPrev;
    // The record is freed together with its last node. If it still belongs to a shape, the shape's
    // pointers are cleared; if it is an orphan (no shape), it is unlinked from `orphans_`.
    if (--record->NodeCount == 0 && record != addingRecord_) {
        {
            GMutex::Locker hold(&mutex_);
            if (record->Shape) {
                record->Shape->CacheRecord = nullptr;
                record->Shape->CacheManager = nullptr;
            } else {
                record->Prev->Next = record->Next;
                record->Next->Prev = record->Prev;
            }
        }
        record->Next = freeRecords_;
        freeRecords_ = record;
    }
    --MeshCount;
    Unlink(node);
    GmvShapeMesh* mesh = node->Mesh;
    node->Mesh = nullptr;
    if (mesh) {
        // The mesh was built in place in a heap block, so it is destroyed by hand and its block
        // freed, not deleted.
        mesh->~GmvShapeMesh();
        GMemoryHeap::FreeBlock(mesh);
    }
    // After Unlink, `Next` is free to serve as the free-list link.
    node->Next = freeNodes_;
    freeNodes_ = node;
}

bool GmvShapeMeshCache::RemoveMeshOfShape(GmvShape* shape, GmvShapeMesh* mesh) {
    GmvShapeCacheRecord* record = shape ? shape->CacheRecord : nullptr;
    if (!record) return false;
    for (GmvShapeCacheNode* n = record->Nodes.RecordNext; n != &record->Nodes; n = n->RecordNext)
        if (n->Mesh == mesh) {
            RemoveNode(n);
            return true;
        }
    return false;
}

void GmvShapeMeshCache::DetachShape(GmvShape* shape) {
    GMutex::Locker hold(&mutex_);
    GmvShapeCacheRecord* record = shape->CacheRecord;
    if (!record) return;
    shape->CacheRecord = nullptr;
    shape->CacheManager = nullptr;
    // The record keeps its nodes. `Next` and `Prev` now link it into `orphans_`, and the meshes
    // stay cached until the next PurgeOrphans.
    record->Shape = nullptr;
    record->Next = orphans_.Next;
    record->Prev = &orphans_;
    orphans_.Next->Prev = record;
    orphans_.Next = record;
}

void GmvShapeMeshCache::PurgeOrphans() {
    GMutex::Locker hold(&mutex_);
    // Removing a record's last node unlinks it from `orphans_` (Shape is null there), so the loop
    // always reaches the next record.
    while (orphans_.Next != &orphans_) {
        GmvShapeCacheRecord* record = orphans_.Next;
        // The record goes with its last node; one without nodes goes here.
        if (record->NodeCount == 0) {
            record->Prev->Next = record->Next;
            record->Next->Prev = record->Prev;
            record->Next = freeRecords_;
            freeRecords_ = record;
            continue;
        }
        while (record->NodeCount) RemoveNode(record->Nodes.RecordNext);
    }
}

void GmvShapeMeshCache::EndFrame() {
    // Every FrameInterval calls, all of `new_` moves to `kept_`. Taking from the tail (oldest) and
    // linking each node at the front leaves the newest node frontmost.
    if (--FrameCountdown <= 0) {
        while (new_.Prev != &new_) {
            GmvShapeCacheNode* n = new_.Prev;
            Unlink(n);
            LinkFront(&kept_, n);
        }
        FrameCountdown = FrameInterval;
    }
    uint32_t count = 0;
    for (GmvShapeCacheNode* n = kept_.Next; n != &kept_; n = n->Next) ++count;
    // After this recount, MeshCount covers only the nodes in `kept_`.
    MeshCount = count;
}

uint32_t GmvShapeMeshCache::CountMeshesOf(const GmvShape* shape) const {
    return shape && shape->CacheRecord ? shape->CacheRecord->NodeCount : 0;
}

bool GmvShapeMeshCache::EvictOne() {
    GmvShapeCacheNode* last = kept_.Prev;
    // Only the least recently used kept mesh is tried. A mesh that is in use stops eviction
    // entirely rather than being skipped.
    if (last == &kept_ || last->Mesh->InUse) return false;
    RemoveNode(last);
    ++EvictedCount;
    return true;
}

bool GmvShapeMeshCacheLimiter::OnExceedLimit(GMemoryHeap* heap, size_t overLimit) {
    const size_t start = heap->GetUsedSpace();
    size_t after = start;
    for (;;) {
        const size_t before = heap->GetUsedSpace();
        if (!owner_->EvictOne()) break;
        after = heap->GetUsedSpace();
        // Eviction stops when a removal frees nothing, or once overLimit bytes are freed. Example:
        // with start 100 and overLimit 10, it continues while used space stays above 90.
        if (!(after < before && after + overLimit > start)) break;
    }
    // If eviction could not free enough, the limit is raised by the shortfall's full amount and
    // the allocation still goes ahead (true).
    if (after + overLimit > start) heap->SetLimit(heap->Engine().GetLimit() + overLimit);
    return true;
}

void GmvShapeMeshCacheLimiter::OnFreeSegment(GMemoryHeap* heap, size_t freeing) {
    const size_t limit = heap->Engine().GetLimit();
    // A raised limit drops back as memory is freed, but never below MemoryLimit. Example: with
    // limit MemoryLimit+64K, freeing 64K restores MemoryLimit.
    if (limit > freeing && limit - freeing >= owner_->MemoryLimit) heap->SetLimit(limit - freeing);
}

// ---- Cache state -------------------------------------------------------------------------

GmvShapeCacheState::GmvShapeCacheState(bool threadSafe) : GmvStateRefBase(State_MeshCache) {
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    if (!global) return;
    GMemoryHeap::HeapDesc desc;
    desc.OptionBits = threadSafe ? uint32_t(GMemoryHeap::HeapOpt_ApartFromTotals) : 0u;
    desc.BlockAlign = 32;
    desc.GrowStep = 0x10000;
    desc.ReserveSize = 0;
    desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
    desc.SoftLimit = 0;
    desc.HeapTag = 5;
    desc.ArenaIndex = 0;
    // The cache keeps its own child of the global heap, so the limiter governs only mesh memory.
    // With no global heap or no child heap, the state stays empty, and FinishFrame and the
    // destructor then do nothing.
    heap_ = global->CreateChildHeap("_Mesh_Cache", desc);
    if (!heap_) return;
    // The workspace and the manager are placed in that heap, so they are released before the heap
    // itself.
    workspace_ = new (heap_) GmvTessellationWorkspace(heap_);
    manager_ = new (heap_) GmvShapeMeshCache(heap_);
}

GmvShapeCacheState::~GmvShapeCacheState() {
    if (manager_) manager_->Release();
    if (workspace_) workspace_->Release();
    if (heap_) heap_->Release();
}

void GmvShapeCacheState::FinishFrame() {
    if (manager_) {
        // Orphans are purged before EndFrame recounts, so their meshes are not carried into the
        // next frame.
        manager_->PurgeOrphans();
        manager_->EndFrame();
    }
    if (workspace_) workspace_->EndFrame();
}
