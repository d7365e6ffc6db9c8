#pragma once
// Named intrusive doubly linked lists. Any record that begins with the two link words can be
// linked (particles are linked into their emitter's list directly); list nodes made by the
// library carry a name, a priority and a data pointer.
#include <cstdint>

struct FrkPool;

struct FrkLink {
    FrkLink* next;
    FrkLink* prev;
};

constexpr uint32_t kFrkNodeNoDestroy = 0x40000000u;  // the destroy callback skips this node
constexpr uint32_t kFrkNodeNoPool = 0x80000000u;     // the node is not returned to a pool
constexpr int kFrkNameSize = 256;

struct frkLLNode : FrkLink {
    uint32_t flags;
    int32_t priority;
    char name[kFrkNameSize];
    void* data;
};

// Called with the address of the node's data slot.
using frkLLDestroyFn = void (*)(void** data);
// Answers 0 when the node matches the name.
using frkLLCompareFn = int (*)(const char* name, const frkLLNode* node);

struct frkLL {
    uint32_t spare;
    char name[kFrkNameSize];
    int32_t count;
    FrkLink* head;
    FrkLink* tail;
    FrkLink* cursor;
    frkLLDestroyFn destroy;
    FrkPool* nodePool;
};

enum : int32_t { kFrkInsertFront = 1, kFrkInsertBack = 2, kFrkInsertPriority = 3 };

int frkLLCreatePools(int32_t headers, int32_t nodes);
void frkLLDestroyPools();
FrkPool* frkLLHeaderPool();
FrkPool* frkLLNodePool();
void frkLLSetPools(FrkPool* headers, FrkPool* nodes);

// -2 when no header is free.
int frkLLCreate(frkLL** out, const char* name, frkLLDestroyFn destroy);
int frkLLCreateIn(frkLL** out, const char* name, frkLLDestroyFn destroy, FrkPool* headerPool,
                  FrkPool* nodePool);
frkLLNode* frkLLAdd(frkLL* list, const char* name, void* data, int32_t mode);
// Mode 3 (by priority) is for lists of frkLLNode.
void frkLLInsert(frkLL* list, FrkLink* node, int32_t mode);
void frkLLUnlink(frkLL* list, FrkLink* node);
frkLLNode* frkLLFind(frkLL* list, const char* name, const void* data);
frkLLNode* frkLLFindNext(frkLL* list, frkLLNode* after, const char* name, const void* data);
void* frkLLFindData(frkLL* list, const char* name);
void frkLLSetCompare(frkLLCompareFn compare);
void frkLLRemoveNode(frkLL* list, frkLLNode* node);
int frkLLRemove(frkLL* list, const char* name, const void* data);
void frkLLClear(frkLL* list);
void frkLLDestroy(frkLL** list);
void frkLLResort(frkLL* list);
int frkLLPushCursor(frkLL* list);
int frkLLPopCursor(frkLL* list);
// Iteration with the list's own cursor.
FrkLink* frkLLFirst(frkLL* list);
FrkLink* frkLLNext(frkLL* list);
FrkLink* frkLLCurrent(frkLL* list);

inline frkLLNode* frkLLAsNode(FrkLink* l) { return static_cast<frkLLNode*>(l); }
