#pragma once
// Array sorting: the option flags, the element comparison of `sort`, the multi-field
// comparison of `sortOn`, and the quicksort both share.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASScriptValue.h"

enum GASSortFlags : int32_t {
    GASSort_CaseInsensitive = 1,
    GASSort_Descending = 2,
    GASSort_UniqueSort = 4,
    GASSort_ReturnIndexedArray = 8,
    GASSort_Numeric = 16,
    GASSort_Locale = 1024,
};

// Both comparators answer below 0 when a sorts before b; null stands for a hole, compared
// as undefined.
class GASArraySortComparator {
public:
    GASArraySortComparator(GASRunEnvironment* env, int32_t flags, const GASFuncRef& function = GASFuncRef())
        : env_(env), flags_(flags), function_(function) {}
    int32_t Compare(const GASScriptValue* a, const GASScriptValue* b) {
        // Numbers under NUMERIC compare in line: the common case of a numeric sort.
        if (a && b && a->IsNumeric() && b->IsNumeric() && (flags_ & GASSort_Numeric) && function_.IsEmpty()) {
            const double x = a->GetType() == GASScriptValue::Number ? a->GetNumberRaw() : a->GetIntRaw();
            const double y = b->GetType() == GASScriptValue::Number ? b->GetNumberRaw() : b->GetIntRaw();
            const int32_t r = y < x ? 1 : (x < y ? -1 : 0);
            return (flags_ & GASSort_Descending) ? -r : r;
        }
        return CompareSlow(a, b);
    }

private:
    int32_t CompareSlow(const GASScriptValue* a, const GASScriptValue* b);
    int32_t CompareValues(const GASScriptValue& a, const GASScriptValue& b);
    GASRunEnvironment* env_;
    int32_t flags_;
    GASFuncRef function_;  // not counted: the sort's caller holds it
};

class GASArraySortOnComparator {
public:
    GASArraySortOnComparator(GASRunEnvironment* env, std::vector<GASInternedString> fields,
                             const std::vector<int32_t>& flags);
    int32_t Compare(const GASScriptValue* a, const GASScriptValue* b);

private:
    GASRunEnvironment* env_;
    std::vector<GASInternedString> fields_;
    std::vector<GASArraySortComparator> comparators_;
};

// Sorts [lo, hi) in place; not stable. A comparator that is no consistent order still
// leaves every scan inside the range. A template so that the comparator's calls go in
// line.
template <class Comparator>
void GASArrayQuickSort(std::vector<const GASScriptValue*>& e, size_t lo, size_t hi, Comparator& cmp) {
    if (hi > e.size()) hi = e.size();
    if (hi <= lo + 1) return;
    // Continuing with the smaller part keeps the pending ranges below log2(n).
    constexpr size_t kStackPairs = 40;
    size_t stack[kStackPairs][2];
    size_t depth = 0;
    for (;;) {
        while (hi - lo >= 10) {
            std::swap(e[lo], e[lo + (hi - lo) / 2]);
            if (cmp.Compare(e[hi - 1], e[lo + 1]) < 0) std::swap(e[hi - 1], e[lo + 1]);
            if (cmp.Compare(e[lo], e[lo + 1]) < 0) std::swap(e[lo], e[lo + 1]);
            if (cmp.Compare(e[hi - 1], e[lo]) < 0) std::swap(e[hi - 1], e[lo]);
            const GASScriptValue* pivot = e[lo];
            size_t i = lo + 1, j = hi - 1, next, t;
            for (;;) {
                // Bounded by the range ends: a comparator that is no order must not walk
                // the scans past the sentinels.
                while (i + 1 < hi && cmp.Compare(e[i + 1], pivot) < 0) ++i;
                next = i + 1;
                while (j - 1 > lo && cmp.Compare(pivot, e[j - 1]) < 0) --j;
                t = j - 1;
                if (t < next) break;
                std::swap(e[next], e[t]);
                i = next;
                j = t;
            }
            std::swap(e[lo], e[t]);
            if (depth == kStackPairs) break;  // cannot happen below 2^40 elements; insertion sort finishes
            if (hi - next < t - lo) {
                stack[depth][0] = lo;
                stack[depth][1] = t;
                ++depth;
                lo = next;
            } else {
                stack[depth][0] = next;
                stack[depth][1] = hi;
                ++depth;
                hi = t;
            }
        }
        for (size_t i = lo; i + 1 < hi; ++i) {
            for (size_t j = i + 1; j-- > lo;) {
                if (cmp.Compare(e[j + 1], e[j]) >= 0) break;
                std::swap(e[j], e[j + 1]);
            }
        }
        if (depth == 0) return;
        --depth;
        lo = stack[depth][0];
        hi = stack[depth][1];
    }
}


// The `sort` and `sortOn` methods of Array.
void GASArraySortMethod(const GASCallContext& call);
void GASArraySortOnMethod(const GASCallContext& call);
