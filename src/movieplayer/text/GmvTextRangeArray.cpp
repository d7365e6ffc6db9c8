/*
 * Keeps the entries sorted by start and never overlapping, with linear scans for every lookup.
 * SetRange rebuilds the list into a new vector, cutting existing entries around the new range, and
 * then joins touching neighbours whose payloads are equal. ExpandRange widens and shifts entries
 * for an insertion, and InsertRange uses it before SetRange.
 */
#include "movieplayer/text/GmvTextRangeArray.h"

#include <algorithm>

#include "movieplayer/text/GmvStyledText.h"

// Example: with entries starting at 0 and 10, position 7 gives 0 and 12 gives 1; an empty list, or
// a position before every entry, also gives 0.
size_t GmvTextRangeArray::FindNearestIndex(int32_t position) const {
    size_t nearest = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].Start > position) break;
        nearest = i;
    }
    return nearest;
}

// After the range the result is 0 or negative: Start 5, Length 3 and position 10 give -2, and a
// position equal to End gives 0.
int32_t GmvTextRangeArray::Distance(const Entry& e, int32_t position) {
    if (position < e.Start) return e.Start - position;
    if (position < e.End()) return 0;
    return e.End() - position;
}

int32_t GmvTextRangeArray::FindRangeAt(int32_t position) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (position >= entries_[i].Start && position < entries_[i].End()) return int32_t(i);
    return -1;
}

void GmvTextRangeArray::SetRange(int32_t start, int32_t length, const GmvTextRangePayload& payload) {
    if (length <= 0) return;
    const int32_t end = start + length;
    std::vector<Entry> out;
    out.reserve(entries_.size() + 2);
    bool placed = false;
    auto place = [&] {
        out.push_back(Entry{start, length, payload});
        placed = true;
    };
    // Entries lying wholly inside the new range match neither branch and are dropped. Example:
    // [0,10) set with [3,5) becomes [0,3), [3,5) and [5,10).
    for (const Entry& e : entries_) {
        if (!placed && e.Start >= start) place();
        // What of this range lies outside the new one stays.
        if (e.Start < start) {
            Entry head = e;
            head.Length = std::min(e.End(), start) - e.Start;
            out.push_back(head);
            if (e.End() > end) {
                place();
                Entry tail = e;
                tail.Start = end;
                tail.Length = e.End() - end;
                out.push_back(tail);
            }
        } else if (e.End() > end) {
            if (!placed) place();
            Entry tail = e;
            tail.Start = std::max(e.Start, end);
            tail.Length = e.End() - tail.Start;
            out.push_back(tail);
        }
    }
    if (!placed) place();
    // Neighbours that touch with an equal payload become one range.
    entries_.clear();
    for (Entry& e : out) {
        if (e.Length <= 0) continue;
        if (!entries_.empty() && entries_.back().End() == e.Start && entries_.back().Payload == e.Payload)
            entries_.back().Length += e.Length;
        else
            entries_.push_back(std::move(e));
    }
}

void GmvTextRangeArray::ExpandRange(int32_t position, int32_t count) {
    bool grown = false;
    for (Entry& e : entries_) {
        // Only the first match grows. Example: [0,5) and [5,8) expanded at 5 by 2 become [0,7) and
        // [7,10), because the ending entry matches first.
        if (!grown && ((position >= e.Start && position < e.End()) || e.End() == position)) {
            e.Length += count;
            grown = true;
        } else if (e.Start >= position) {
            e.Start += count;
        }
    }
}

void GmvTextRangeArray::InsertRange(int32_t position, int32_t count, const GmvTextRangePayload& payload) {
    ExpandRange(position, count);
    // The widened part is then overwritten with the new payload, so it is cut from the entry that
    // grew.
    SetRange(position, count, payload);
}
