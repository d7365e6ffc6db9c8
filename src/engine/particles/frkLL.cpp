/*
 * Keeps named, intrusive doubly linked lists whose headers and nodes come from two fixed-size
 * pools that frkLLCreatePools or frkLLSetPools install. frkLLCreate takes a header from the header
 * pool, and frkLLAdd takes a zeroed node from the list's node pool and links it in one of three
 * insert modes. Finds walk the chain locally, while frkLLFirst, frkLLNext and frkLLCurrent move
 * the list's own cursor. One stack of eight saved cursors and one name comparer are shared by
 * every list. Removal calls the list's destroy callback and returns nodes to their pool unless the
 * node's flags say otherwise.
 */
#include "engine/particles/frkLL.h"

#include <cstring>

#include "engine/particles/FrkPool.h"

namespace {

// The pools frkLLCreate uses; frkLLCreateIn lets a caller pass other pools.
FrkPool* g_headers = nullptr;
FrkPool* g_nodes = nullptr;
// One comparer for every list. While it is null, names match with strcmp on the stored, possibly
// truncated, name.
frkLLCompareFn g_compare = nullptr;

// The cursor stack that hosts use to save a list's cursor around an inner iteration.
FrkLink* g_cursorStack[8];
// Depth of the one stack shared by all lists. A pop restores into whatever list it is given, so
// pushes and pops must pair in strict LIFO order.
int g_cursorDepth = 0;

// Copies at most kFrkNameSize - 1 characters and always terminates, so a 300-character name keeps
// its first 255. A null source gives an empty name.
void CopyName(char* dst, const char* src) {
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = strnlen(src, kFrkNameSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

// Without a name the node must hold exactly this data pointer, so a null name with null data
// matches nodes whose data is null. With a name, the data argument is ignored.
bool Matches(const frkLLNode* n, const char* name, const void* data) {
    if (!name) return n->data == data;
    if (g_compare) return g_compare(name, n) == 0;
    return std::strcmp(n->name, name) == 0;
}

// Returns the first match from `from` to the tail, or null.
frkLLNode* FindFrom(FrkLink* from, const char* name, const void* data) {
    for (FrkLink* l = from; l; l = l->next)
        if (Matches(frkLLAsNode(l), name, data)) return frkLLAsNode(l);
    return nullptr;
}

// `before` must already be in the list. If it was the head, `node` becomes the head; the tail
// never changes here.
void LinkBefore(frkLL* list, FrkLink* node, FrkLink* before) {
    node->next = before;
    node->prev = before->prev;
    if (before->prev)
        before->prev->next = node;
    else
        list->head = node;
    before->prev = node;
}

// Appends `node`; on an empty list it becomes both head and tail.
void LinkBack(frkLL* list, FrkLink* node) {
    node->next = nullptr;
    node->prev = list->tail;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

}  // namespace

// Builds both pools first and publishes them only when both succeed. On failure the header pool is
// destroyed and any earlier pools stay installed. The cursor stack is emptied on success.
int frkLLCreatePools(int32_t headers, int32_t nodes) {
    FrkPool* h = nullptr;
    FrkPool* n = nullptr;
    if (frkPoolCreate(&h, "frkLL", headers, sizeof(frkLL)) < 0) return -1;
    if (frkPoolCreate(&n, "frkLLNode", nodes, sizeof(frkLLNode)) < 0) {
        frkPoolDestroy(&h);
        return -1;
    }
    g_headers = h;
    g_nodes = n;
    g_cursorDepth = 0;
    return 0;
}

void frkLLDestroyPools() {
    frkPoolDestroy(&g_headers);
    frkPoolDestroy(&g_nodes);
}

FrkPool* frkLLHeaderPool() { return g_headers; }
FrkPool* frkLLNodePool() { return g_nodes; }
// Replaces the pool pointers without destroying the old pools.
void frkLLSetPools(FrkPool* headers, FrkPool* nodes) {
    g_headers = headers;
    g_nodes = nodes;
}

// Returns -2 for a null `out` or an exhausted pool. The zeroed header starts with count 0 and no
// head, tail or cursor.
int frkLLCreateIn(frkLL** out, const char* name, frkLLDestroyFn destroy, FrkPool* headerPool,
                  FrkPool* nodePool) {
    if (!out) return -2;
    *out = nullptr;
    auto* list = static_cast<frkLL*>(frkPoolAlloc(headerPool));
    if (!list) return -2;
    std::memset(list, 0, sizeof *list);
    CopyName(list->name, name);
    list->destroy = destroy;
    list->nodePool = nodePool;
    *out = list;
    return 0;
}

int frkLLCreate(frkLL** out, const char* name, frkLLDestroyFn destroy) {
    return frkLLCreateIn(out, name, destroy, g_headers, g_nodes);
}

// The node is zeroed, so its flags and priority are 0. In priority mode it therefore lands after
// every node of priority 0 or more. Returns null when the list is null or the node pool is empty.
frkLLNode* frkLLAdd(frkLL* list, const char* name, void* data, int32_t mode) {
    if (!list) return nullptr;
    auto* n = static_cast<frkLLNode*>(frkPoolAlloc(list->nodePool));
    if (!n) return nullptr;
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    CopyName(n->name, name);
    n->data = data;
    frkLLInsert(list, n, mode);
    return n;
}

// An empty list ignores the mode, and any mode other than front or priority appends. Priority mode
// keeps the list in descending order. For example, with priorities 5,3,3,1 a new node of priority
// 3 walks past 5, 3 and 3 and goes before 1. The node is not checked for already being linked, and
// every call raises the count.
void frkLLInsert(frkLL* list, FrkLink* node, int32_t mode) {
    if (!list || !node) return;
    if (!list->head) {
        node->next = node->prev = nullptr;
        list->head = list->tail = node;
    } else if (mode == kFrkInsertFront) {
        node->prev = nullptr;
        node->next = list->head;
        list->head->prev = node;
        list->head = node;
    } else if (mode == kFrkInsertPriority) {
        // Before the first node of lower priority, so equal priorities keep their order.
        const int32_t prio = frkLLAsNode(node)->priority;
        FrkLink* at = list->head;
        while (at && frkLLAsNode(at)->priority >= prio) at = at->next;
        if (at)
            LinkBefore(list, node, at);
        else
            LinkBack(list, node);
    } else {
        LinkBack(list, node);
    }
    ++list->count;
}

// The count never drops below zero. The node's links are cleared, so a cursor left on it ends
// iteration at the next frkLLNext.
void frkLLUnlink(frkLL* list, FrkLink* node) {
    if (!list || !node) return;
    if (node->prev)
        node->prev->next = node->next;
    else if (list->head == node)
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else if (list->tail == node)
        list->tail = node->prev;
    if (list->count > 0) --list->count;
    node->next = node->prev = nullptr;
}

// The finds walk with a local cursor, so they leave any iteration of the list (and the shared
// cursor stack) exactly as they found it.
frkLLNode* frkLLFind(frkLL* list, const char* name, const void* data) {
    return list ? FindFrom(list->head, name, data) : nullptr;
}

// A null `after` starts at the head; passing the previous match steps through duplicates.
frkLLNode* frkLLFindNext(frkLL* list, frkLLNode* after, const char* name, const void* data) {
    if (!list) return nullptr;
    return FindFrom(after ? after->next : list->head, name, data);
}

void* frkLLFindData(frkLL* list, const char* name) {
    frkLLNode* n = frkLLFind(list, name, nullptr);
    return n ? n->data : nullptr;
}

void frkLLSetCompare(frkLLCompareFn compare) { g_compare = compare; }

// The destroy callback receives the address of the data slot. It runs only when the list has one,
// the data is non-null and the node lacks kFrkNodeNoDestroy. Nodes flagged kFrkNodeNoPool are only
// unlinked.
void frkLLRemoveNode(frkLL* list, frkLLNode* node) {
    if (!list || !node) return;
    frkLLUnlink(list, node);
    if (list->destroy && node->data && !(node->flags & kFrkNodeNoDestroy)) list->destroy(&node->data);
    if (!(node->flags & kFrkNodeNoPool)) frkPoolFree(node);
}

// Removes only the first match and returns -1 when none matches.
int frkLLRemove(frkLL* list, const char* name, const void* data) {
    frkLLNode* n = frkLLFind(list, name, data);
    if (!n) return -1;
    frkLLRemoveNode(list, n);
    return 0;
}

// Unlike frkLLDestroy, this never calls the destroy callback, so the nodes' data is left alone.
// The cursor is reset because it may point to a freed node.
void frkLLClear(frkLL* list) {
    if (!list) return;
    while (FrkLink* l = list->head) {
        frkLLUnlink(list, l);
        if (!(frkLLAsNode(l)->flags & kFrkNodeNoPool)) frkPoolFree(l);
    }
    list->cursor = nullptr;
}

// Each node goes through frkLLRemoveNode, so its data is destroyed by the list's rules. Then the
// header is freed and the caller's pointer nulled.
void frkLLDestroy(frkLL** list) {
    if (!list || !*list) return;
    frkLL* l = *list;
    while (l->head) frkLLRemoveNode(l, frkLLAsNode(l->head));
    frkPoolFree(l);
    *list = nullptr;
}

// Detaches the chain and re-inserts each link in priority mode, which gives a stable descending
// order in quadratic time. The next link is read before insertion because insertion rewrites it.
// The cursor keeps pointing at the same link, which may now sit elsewhere.
void frkLLResort(frkLL* list) {
    if (!list) return;
    FrkLink* chain = list->head;
    const FrkLink* cursor = list->cursor;
    list->head = list->tail = nullptr;
    list->count = 0;
    while (chain) {
        FrkLink* next = chain->next;
        frkLLInsert(list, chain, kFrkInsertPriority);
        chain = next;
    }
    list->cursor = const_cast<FrkLink*>(cursor);
}

// Fails with -1 once eight cursors are saved.
int frkLLPushCursor(frkLL* list) {
    if (!list || g_cursorDepth >= 8) return -1;
    g_cursorStack[g_cursorDepth++] = list->cursor;
    return 0;
}

// Fails with -1 when nothing is saved.
int frkLLPopCursor(frkLL* list) {
    if (!list || g_cursorDepth <= 0) return -1;
    list->cursor = g_cursorStack[--g_cursorDepth];
    return 0;
}

FrkLink* frkLLFirst(frkLL* list) {
    if (!list) return nullptr;
    list->cursor = list->head;
    return list->cursor;
}

// Once the cursor is null it stays null, so the end of the list keeps returning null.
FrkLink* frkLLNext(frkLL* list) {
    if (!list || !list->cursor) return nullptr;
    list->cursor = list->cursor->next;
    return list->cursor;
}

FrkLink* frkLLCurrent(frkLL* list) { return list ? list->cursor : nullptr; }
