#pragma once
// Ranges of a text that never overlap, sorted by start, each with a payload: the link table
// of a text field (the saved look of each link and its press and hover counts). Setting a
// range replaces what lay under it and joins it with neighbours of an equal payload.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"

class GmvStyledText;

struct GmvTextRangePayload {
    GCountedRef<GmvStyledText> Copy;  // the link's text as it looks without mouse styles
    int32_t Presses = 0;
    int32_t Hovers = 0;
    bool operator==(const GmvTextRangePayload& o) const {
        return Copy.Get() == o.Copy.Get() && Presses == o.Presses && Hovers == o.Hovers;
    }
};

class GmvTextRangeArray {
public:
    struct Entry {
        int32_t Start = 0;
        int32_t Length = 0;
        GmvTextRangePayload Payload;
        int32_t End() const { return Start + Length; }
    };

    size_t GetCount() const { return entries_.size(); }
    Entry& At(size_t i) { return entries_[i]; }
    const Entry& At(size_t i) const { return entries_[i]; }
    void Clear() { entries_.clear(); }

    // The range holding the position; else the last one starting before it; else 0.
    size_t FindNearestIndex(int32_t position) const;
    // Start - position before the range, 0 inside, End - position after it.
    static int32_t Distance(const Entry& e, int32_t position);
    // Afterwards [start, start + length) carries exactly this payload.
    void SetRange(int32_t start, int32_t length, const GmvTextRangePayload& payload);
    // The range holding the position, or ending just before it, grows by count; every later
    // range moves by count.
    void ExpandRange(int32_t position, int32_t count);
    void InsertRange(int32_t position, int32_t count, const GmvTextRangePayload& payload);
    // The index of the range holding the position, or -1.
    int32_t FindRangeAt(int32_t position) const;

private:
    std::vector<Entry> entries_;
};
