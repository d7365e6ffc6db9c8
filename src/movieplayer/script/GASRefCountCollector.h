#pragma once
// Script objects, functions and getter/setter pairs are counted; cycles among them are
// found by trial deletion. An object whose count drops without reaching zero is buffered
// as a possible root; a run takes away the counts the buffered objects hold on each other
// and frees what nothing outside holds. One collector per movie, on the movie's thread.
#include <cstddef>
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASForward.h"

class GASRefCountCollector;
class GmvScriptCharacter;

// The child-visit operations.
enum GASVisitOp : int {
    GASVisit_ReleaseChildren = 0,
    GASVisit_MarkGray = 1,
    GASVisit_ScanBlack = 2,
    GASVisit_CollectWhite = 3,
    GASVisit_Scan = 4,
};

// The header every collectable object starts with. Its operations keep this order.
class GASCollectable : public GNewOverrideBase {
public:
    enum Color : uint32_t {
        Color_Black = 0,
        Color_Gray = 1,
        Color_White = 2,
        Color_Purple = 3,
        Color_Queued = 4,
    };
    static constexpr uint32_t kCountMask = 0x0FFFFFFF;
    static constexpr uint32_t kColorShift = 28;
    static constexpr uint32_t kColorMask = 0x70000000;
    static constexpr uint32_t kBuffered = 0x80000000;

    explicit GASCollectable(GASRefCountCollector* collector) : collector_(collector) {}
    GASCollectable(const GASCollectable&) = delete;
    GASCollectable& operator=(const GASCollectable&) = delete;

    // Applies the operation to every counted child (GASRefCountCollector's Visit helpers do it for
    // one child of each kind).
    virtual void VisitChildren(int op) = 0;
    // Called before the memory goes: releases what the visits did not account for.
    virtual void Finalize();
    virtual ~GASCollectable();
    // The primitive wrappers' value operations: set does nothing and get answers undefined
    // for everything else.
    virtual void SetPrimitiveValue(GASRunEnvironment* env, const GASScriptValue& value);
    virtual void GetPrimitiveValue(GASScriptValue* out) const;
    virtual void* QueryUserData() const;
    // Characters answer themselves; the "this" of setters and watch callbacks.
    virtual GmvScriptCharacter* QueryCharacter() const;

    void AddRef() { countWord_ = (countWord_ + 1) & ~kColorMask; }
    void Release();

    uint32_t GetRefCount() const { return countWord_ & kCountMask; }
    Color GetColor() const { return Color((countWord_ & kColorMask) >> kColorShift); }
    bool IsBuffered() const { return (countWord_ & kBuffered) != 0; }
    GASRefCountCollector* GetCollector() const { return collector_; }

private:
    friend class GASRefCountCollector;
    void SetColor(Color c) { countWord_ = (countWord_ & ~kColorMask) | (uint32_t(c) << kColorShift); }
    void Destroy();

    // The collector; while queued for freeing, the next queued object.
    union {
        GASRefCountCollector* collector_;
        GASCollectable* nextQueued_;
    };
    uint32_t countWord_ = 1;
    int32_t rootIndex_ = -1;
};

class GASRefCountCollector {
public:
    static constexpr uint32_t kPageEntries = 1024;
    static constexpr uint32_t kPageTableStep = 5;
    static constexpr uint32_t kDefaultThreshold = 1000;

    struct Stats {
        uint32_t rootsHandled = 0;
        uint32_t freed = 0;
    };

    explicit GASRefCountCollector(GMemoryHeap* heap);
    GASRefCountCollector(const GASRefCountCollector&) = delete;
    GASRefCountCollector& operator=(const GASRefCountCollector&) = delete;
    // Runs until no garbage is left, then frees the buffer.
    ~GASRefCountCollector();

    // One collection now, repeated while destructors buffer new roots. False when a run is
    // in progress or nothing is buffered.
    bool Collect(Stats* stats = nullptr);
    // The once-per-frame policy.
    void AdvanceFrame();
    void ForceCollect();
    // ForceCollect, then drops the buffer's memory and starts the threshold over.
    void CollectAndReset();

    uint32_t GetRootCount() const { return rootCount_; }
    uint32_t GetThreshold() const { return threshold_; }
    void SetMinThreshold(uint32_t n) { minThreshold_ = n; }
    void SetMaxFramesBetweenRuns(uint32_t n) { maxFrames_ = n; }
    uint32_t GetRunCount() const { return runs_; }
    GMemoryHeap* GetHeap() const { return heap_; }

    // Apply a visit operation to one counted child of each kind.
    static void VisitObject(GASCollectable* child, int op);
    static void VisitFuncRef(const GASFuncRef& ref, int op);
    static void VisitValue(const GASScriptValue& value, int op);

private:
    friend class GASCollectable;
    uintptr_t& Slot(uint32_t index) { return pages_[index / kPageEntries][index % kPageEntries]; }
    bool PushRoot(GASCollectable* object);
    bool Resize(uint32_t count);
    void Buffer(GASCollectable* object);
    void Unbuffer(GASCollectable* object);
    void Queue(GASCollectable* object);
    // The visit of an object's children, run from an explicit stack on the heap so that a
    // chain of objects as long as memory holds needs no native frame per link.
    static void Walk(GASCollectable* object, int op);
    // Frees an object whose count reached zero: its children first lose their counts, and
    // those that reach zero too are freed from the same explicit stack.
    static void Free(GASCollectable* object);
    void FreePages();

    uint32_t rootCount_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t pageCapacity_ = 0;
    uintptr_t** pages_ = nullptr;
    int32_t freeHead_ = -1;
    GASCollectable* queued_ = nullptr;
    uint8_t flags_ = 0;  // bit 0: a run is in progress
    uint32_t framesSinceRun_ = 0;
    uint32_t threshold_ = kDefaultThreshold;
    uint32_t peak_ = 0;
    uint32_t lastCheckCount_ = 0;
    uint32_t lastHandled_ = 0;
    uint32_t peakAtLastRun_ = 0;
    uint32_t totalFrames_ = 0;
    uint32_t lastRunFrame_ = 0;
    uint32_t minThreshold_ = kDefaultThreshold;
    uint32_t maxFrames_ = 0;
    uint32_t runs_ = 0;
    GMemoryHeap* heap_;
};
