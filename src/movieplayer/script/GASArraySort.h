#pragma once
// Array sorting: the option flags, the element comparison of `sort`, the multi-field
// comparison of `sortOn`, and the quicksort both share.
#include <cstdint>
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

class GASSortComparatorBase {
public:
    virtual ~GASSortComparatorBase();
    // Below 0 when a sorts before b; null stands for a hole, compared as undefined.
    virtual int32_t Compare(const GASScriptValue* a, const GASScriptValue* b) = 0;
};

class GASArraySortComparator : public GASSortComparatorBase {
public:
    GASArraySortComparator(GASRunEnvironment* env, int32_t flags, const GASFuncRef& function = GASFuncRef())
        : env_(env), flags_(flags), function_(function) {}
    int32_t Compare(const GASScriptValue* a, const GASScriptValue* b) override;

private:
    int32_t CompareValues(const GASScriptValue& a, const GASScriptValue& b);
    GASRunEnvironment* env_;
    int32_t flags_;
    GASFuncRef function_;  // not counted: the sort's caller holds it
};

class GASArraySortOnComparator : public GASSortComparatorBase {
public:
    GASArraySortOnComparator(GASRunEnvironment* env, std::vector<GASInternedString> fields,
                             const std::vector<int32_t>& flags);
    int32_t Compare(const GASScriptValue* a, const GASScriptValue* b) override;

private:
    GASRunEnvironment* env_;
    std::vector<GASInternedString> fields_;
    std::vector<GASArraySortComparator> comparators_;
};

// Sorts [lo, hi) in place; not stable. A comparator that is no consistent order still
// leaves every scan inside the range.
void GASArrayQuickSort(std::vector<const GASScriptValue*>& elements, size_t lo, size_t hi,
                       GASSortComparatorBase& cmp);

// The `sort` and `sortOn` methods of Array.
void GASArraySortMethod(const GASCallContext& call);
void GASArraySortOnMethod(const GASCallContext& call);
