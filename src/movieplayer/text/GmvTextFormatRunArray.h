#pragma once
// The character formats of one paragraph: runs sorted by start and never overlapping. Text
// in a gap between runs has no format of its own (the document's default applies). Two
// runs that touch and hold the same (shared) format object are always joined, and no run
// is empty. Each run holds a reference to its format.
#include <cstddef>
#include <cstdint>

class GMemoryHeap;
class GmvTextCharFormat;

struct GmvTextFormatRun {
    int32_t Start = 0;
    uint32_t Length = 0;
    GmvTextCharFormat* Format = nullptr;

    size_t GetStart() const { return size_t(Start); }
    size_t GetEnd() const { return size_t(Start) + Length; }
};

class GmvTextFormatRunArray {
public:
    static constexpr size_t npos = size_t(-1);

    explicit GmvTextFormatRunArray(GMemoryHeap* heap = nullptr);
    ~GmvTextFormatRunArray();
    GmvTextFormatRunArray(const GmvTextFormatRunArray&) = delete;
    GmvTextFormatRunArray& operator=(const GmvTextFormatRunArray&) = delete;

    size_t GetCount() const { return count_; }
    size_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return count_ == 0; }
    const GmvTextFormatRun& operator[](size_t i) const { return runs_[i]; }

    // The run that covers the position, else the last run that starts before it, else 0.
    size_t FindRunIndex(size_t position) const;
    // The run that covers the position, or npos.
    size_t FindCoveringRun(size_t position) const;

    // The run replaces whatever covered its range and joins equal neighbours that touch
    // it; a run without a format leaves its range a gap. False, and nothing changed, when
    // memory runs out.
    bool SetRange(const GmvTextFormatRun& run);
    bool SetRunFormat(size_t start, size_t length, GmvTextCharFormat* format);
    // Removes the characters' share of the runs and moves later runs back.
    void RemoveRange(size_t position, size_t count = npos);
    // After n characters were inserted at the position: the run covering it, or else the
    // run ending at it, grows over them; every later run moves on.
    void ExpandRun(size_t position, size_t n);
    // Plain array operations; the array adds or drops the format's reference.
    bool InsertAt(size_t index, const GmvTextFormatRun& run);
    void RemoveAt(size_t index);
    void Clear();

private:
    bool Reserve(size_t n);
    void ShrinkIfSparse();
    void JoinAt(size_t index);  // joins run index-1 and run index when they may be joined
    GmvTextFormatRun* runs_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
    GMemoryHeap* heap_;
};
