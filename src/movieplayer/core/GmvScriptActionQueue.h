#pragma once
// Script work a frame, an event or a loader wants run is queued here and run when the movie
// root drains the queue, several times per tick. Six lists order the work (0 runs first);
// generation ids let a caller run only what it queued itself.
#include <cstdint>
#include <vector>

#include "movieplayer/core/GmvEventDesc.h"
#include "movieplayer/script/GASForward.h"
#include "movieplayer/script/GASScriptValue.h"

class GASActionBlock;
class GmvScriptCharacter;

class GmvScriptActionQueue {
public:
    static constexpr int kListCount = 6;
    static constexpr uint32_t kMaxFreeEntries = 50;

    enum Kind : uint8_t {
        Kind_None = 0,
        Kind_Actions = 1,   // the target runs an action buffer
        Kind_Event = 2,     // the target runs its handler of a clip event
        Kind_Function = 3,  // the target calls a script function
        Kind_Native = 4,    // the target calls a native callback
    };

    struct Entry {
        Entry* next = nullptr;
        Kind kind = Kind_None;
        GmvScriptCharacter* target = nullptr;  // counted
        GASActionBlock* actions = nullptr;     // counted
        GmvEventDesc event;
        GASScriptValue function;
        GASNativeCallback native = nullptr;
        std::vector<GASScriptValue> args;
        uint32_t generation = 0;

        // Takes a reference to the target.
        void SetTarget(GmvScriptCharacter* character);
        // Takes a reference to the block.
        void SetActions(GASActionBlock* block);
    };

    GmvScriptActionQueue() = default;
    GmvScriptActionQueue(const GmvScriptActionQueue&) = delete;
    GmvScriptActionQueue& operator=(const GmvScriptActionQueue&) = delete;
    // Drains the queue without running it and frees the recycled entries.
    ~GmvScriptActionQueue();

    // A fresh or recycled entry linked into the list after its insertion point, stamped with
    // the current generation; null for a list out of range.
    Entry* InsertEntry(int list);
    // Reports the current id through `previous`, and starts a new generation.
    uint32_t NewGeneration(uint32_t* previous = nullptr);
    // The numbered run the movie root's helpers open: a new generation whose id is returned;
    // `EndSession` with the previous id goes back to it.
    uint32_t StartNewSession(uint32_t* previous) { return NewGeneration(previous); }
    void EndSession(uint32_t previous) { currentId_ = previous; }
    uint32_t GetCurrentGeneration() const { return currentId_; }

    // Runs entries until the queue is empty.
    void ExecuteAll();
    // Runs only the entries stamped with `id`, in queue order; the others stay.
    void ExecuteGeneration(uint32_t id);
    // Empties the queue without running anything.
    void DropAll();
    // The first entry of the list equal to the template in kind, target, buffer, event id,
    // function and native callback (and key code for a key-press event).
    Entry* FindEntry(int list, const Entry& pattern) const;

    bool IsEmpty() const;
    uint32_t GetFreeCount() const { return freeCount_; }

private:
    struct List {
        Entry* first = nullptr;
        Entry* insert = nullptr;
        Entry* last = nullptr;
    };
    Entry* TakeNext();
    Entry* TakeOfGeneration(uint32_t id);
    void Unlink(List& list, Entry* previous, Entry* entry);
    void Run(Entry* entry);
    void Recycle(Entry* entry);

    List lists_[kListCount];
    uint32_t generationCounter_ = 1;
    uint32_t currentId_ = 1;
    int servedList_ = 0;
    uint32_t seenCounter_ = 1;
    Entry* freeList_ = nullptr;
    uint32_t freeCount_ = 0;
};
