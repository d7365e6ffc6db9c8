#pragma once
// A game-data table handle: the rows of one table (or, as a class handle, of one record
// class and its subclasses) by their 16-bit key, in a map of 8 buckets. Sixteen
// consecutive keys share a bucket and the pattern repeats every 128 keys; a walk (Next)
// visits the buckets in order and each from its most recently added row, which is the
// order in which game code meets the rows of a table.
//
// A handle does not own its rows; the store deletes them through its table handles.
#include <cstdint>

#include "common/util/IdHashMap.h"

class SfBDRow;
class SfBDLink;

// The store's maps: table id to table handle (31 buckets), key to row (8 buckets).
template <typename V>
using SfBDHashMap = IdHashMap<V>;

class SfBDHandle : public SfBDHashMap<SfBDRow*> {
public:
    static constexpr uint32_t kBuckets = 8;

    SfBDHandle() : SfBDHashMap<SfBDRow*>(kBuckets) {}

    // The row with the key, or null.
    SfBDRow* FindRow(uint16_t key) const {
        SfBDRow* const* row = Lookup(key);
        return row ? *row : nullptr;
    }

    // Record and forget a link member in the current store's list of links (kept only by a
    // store loaded in mode 1). Called by the link's constructor and destructor.
    static void AddLinkData(SfBDLink* link);
    static void DelLinkData(SfBDLink* link);
};
