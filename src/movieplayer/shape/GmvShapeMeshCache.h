#pragma once
// The meshes built for shapes, kept across frames in their own heap whose soft limit is the
// cache budget. When an allocation would pass the limit, the heap asks the cache's limit
// handler, which evicts the least recently used meshes (never one added this frame or one
// being drawn) and raises the limit when nothing more can go; as segments return, the limit
// sinks back to the budget. Shapes can die on loader threads: they detach their record
// under the lock, and the display thread purges orphaned records after each frame.
#include <cstdint>

#include "movieplayer/kernel/GHeapEngine.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/kernel/GMutex.h"

class GMemoryHeap;
class GmvShape;
class GmvShapeMesh;
class GmvShapeMeshCache;
class GmvTessellationWorkspace;

struct GmvShapeCacheRecord;

struct GmvShapeCacheNode {
    GmvShapeCacheNode* Next;
    GmvShapeCacheNode* Prev;
    GmvShapeCacheNode* RecordPrev;
    GmvShapeCacheNode* RecordNext;
    GmvShapeMesh* Mesh;
    GmvShapeCacheRecord* Record;
};

struct GmvShapeCacheRecord {
    GmvShapeCacheRecord* Next;
    GmvShapeCacheRecord* Prev;
    GmvShape* Shape;
    uint32_t NodeCount;
    GmvShapeCacheNode Nodes;  // sentinel of the shape's node ring
};

class GmvShapeMeshCacheLimiter : public GHeapLimitHandler {
public:
    explicit GmvShapeMeshCacheLimiter(GmvShapeMeshCache* owner) : owner_(owner) {}
    bool OnLimitReached(GMemoryHeap* heap, size_t overLimit) override { return OnExceedLimit(heap, overLimit); }
    void OnSegmentReleased(GMemoryHeap* heap, size_t bytes) override { OnFreeSegment(heap, bytes); }
    bool OnExceedLimit(GMemoryHeap* heap, size_t overLimit);
    void OnFreeSegment(GMemoryHeap* heap, size_t freeing);

private:
    GmvShapeMeshCache* owner_;
};

class GmvShapeMeshCache : public GRefCountImpl {
public:
    static constexpr uint32_t kDefaultLimit = 0x800000;
    static constexpr uint32_t kBlockEntries = 127;

    explicit GmvShapeMeshCache(GMemoryHeap* heap);
    ~GmvShapeMeshCache() override;

    GmvShapeMesh* Find(GmvShape* shape, const void* keyOwner, uint8_t type, const uint8_t* key, uint8_t length);
    // False when no bookkeeping memory could be had (the mesh is then not the cache's).
    bool Add(GmvShape* shape, GmvShapeMesh* mesh);
    bool RemoveMeshOfShape(GmvShape* shape, GmvShapeMesh* mesh);
    void DetachShape(GmvShape* shape);
    void PurgeOrphans();
    void EndFrame();

    GMemoryHeap* GetHeap() const { return heap_; }
    uint32_t GetMeshCount() const { return MeshCount; }
    uint32_t GetEvictedCount() const { return EvictedCount; }
    bool IsKeptListEmpty() const { return kept_.Next == &kept_; }
    // The number of meshes a shape has in the cache.
    uint32_t CountMeshesOf(const GmvShape* shape) const;

    uint32_t MemoryLimit = kDefaultLimit;
    uint32_t MeshCount = 0;
    int32_t FrameCountdown = 1;
    int32_t FrameInterval = 1;
    uint32_t EvictedCount = 0;

private:
    friend class GmvShapeMeshCacheLimiter;

    GmvShapeCacheNode* TakeNode();
    GmvShapeCacheRecord* TakeRecord();
    void RemoveNode(GmvShapeCacheNode* node);
    // Removes the least recently used kept mesh unless it is being drawn; false when none.
    bool EvictOne();
    static void LinkFront(GmvShapeCacheNode* head, GmvShapeCacheNode* node);
    static void Unlink(GmvShapeCacheNode* node);

    GMemoryHeap* heap_;
    GmvShapeMeshCacheLimiter limiter_{this};
    void* nodeBlocks_ = nullptr;
    uint32_t nodesUsed_ = kBlockEntries;
    GmvShapeCacheNode* freeNodes_ = nullptr;
    GmvShapeCacheNode new_;
    GmvShapeCacheNode kept_;
    void* recordBlocks_ = nullptr;
    uint32_t recordsUsed_ = kBlockEntries;
    GmvShapeCacheRecord* freeRecords_ = nullptr;
    GmvShapeCacheRecord orphans_;
    GMutex mutex_;
    GmvShapeCacheRecord* addingRecord_ = nullptr;
};

// Loader state 16: the cache heap, the shared tessellation workspace and the manager.
class GmvShapeCacheState : public GmvStateRefBase {
public:
    explicit GmvShapeCacheState(bool threadSafe);
    ~GmvShapeCacheState() override;

    GMemoryHeap* GetHeap() const { return heap_; }
    GmvTessellationWorkspace* GetWorkspace() const { return workspace_; }
    GmvShapeMeshCache* GetManager() const { return manager_; }
    // The movie root's work after a displayed frame: purge orphans, end the cache's frame
    // and give back the workspace's buffers past their threshold.
    void FinishFrame();

private:
    GMemoryHeap* heap_ = nullptr;
    GmvTessellationWorkspace* workspace_ = nullptr;
    GmvShapeMeshCache* manager_ = nullptr;
};
