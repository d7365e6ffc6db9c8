#pragma once
// Fixed-size element pools carved from the arena: systems, emitters, particles and list
// records. Allocation and free are O(1); the last element freed is the first handed out.
#include <cstdint>

struct FrkArena;
struct FrkWorker;

// One entry of a pool's node table.
struct FrkPoolNode {
    void* element;  // payload address
    FrkPoolNode* nextFree;
    FrkPoolNode* back;
    void* spare;
};

// The header in front of every payload.
struct FrkPoolElement {
    FrkPoolNode* node;
    struct FrkPool* pool;
    int32_t inUse;
    int32_t spare;
};

struct FrkPool {
    int32_t elementSize;  // payload size, rounded up
    int32_t nodeCount;
    int32_t inUse;
    FrkPoolNode* freeHead;
    FrkPoolNode* spareHead;  // always null
    uint8_t* elements;       // element area: per element a header, then the payload
    int32_t spare;
    FrkWorker* worker;  // the particle worker that runs over this pool, if any
};

// Bytes a pool of `count` elements of `size` bytes takes from the arena; -1 for a negative
// count or size, or a pool too large to describe.
int32_t frkPoolSize(int32_t count, int32_t size);
int frkPoolCreate(FrkPool** out, const char* name, int32_t count, int32_t size);
int frkPoolCreateIn(FrkPool** out, const char* name, int32_t count, int32_t size, FrkArena* arena);
void frkPoolDestroy(FrkPool** pool);
void* frkPoolAlloc(FrkPool* pool);
// Takes up to n elements into out; answers how many it took.
int32_t frkPoolAllocMany(void** out, FrkPool* pool, int32_t n);
void frkPoolFree(void* payload);

// Walking the element area in storage order (the particle pass does).
inline int32_t frkPoolStride(const FrkPool* p) { return p->elementSize + int32_t(sizeof(FrkPoolElement)); }
inline FrkPoolElement* frkPoolElementAt(const FrkPool* p, int32_t i) {
    return reinterpret_cast<FrkPoolElement*>(p->elements + int64_t(i) * frkPoolStride(p));
}
inline void* frkPoolPayload(FrkPoolElement* e) { return e + 1; }
inline int32_t frkPoolInUse(const FrkPool* p) { return p ? p->inUse : 0; }
