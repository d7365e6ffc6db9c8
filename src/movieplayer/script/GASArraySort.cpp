/*
 * Implements Array's sort and sortOn. Each method turns its arguments into a comparator and hands
 * it to SortArray: GASArraySortComparator compares two elements by compare function, number,
 * locale collation, folded bytes or raw text, and GASArraySortOnComparator runs one such
 * comparator per named field. SortArray copies the elements into counted values and sorts pointers
 * to them with GASArrayQuickSort, where a null pointer stands for a hole. It then either answers 0
 * on a duplicate under UNIQUESORT, returns a new array, or writes the order back into the array.
 */
#include "movieplayer/script/GASArraySort.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "platform/text/WideString.h"

namespace {

constexpr int kBuiltinUndefinedName = 46;  // "<undefined>"

// A compare function's answer as the sort reads it: cut toward zero to 32 bits, with
// NaN and values past the range as the lowest integer.
int32_t TruncateAnswer(double x) {
    // NaN, and any value whose truncation leaves the int32 range, becomes INT32_MIN, so such an
    // answer reads as "a sorts first"; 2.9 gives 2 and -2.9 gives -2.
    if (std::isnan(x) || x <= -2147483649.0 || x >= 2147483648.0) return INT32_MIN;
    return int32_t(x);
}

// Negation in unsigned arithmetic avoids signed overflow: INT32_MIN negates to itself, so a
// descending sort still reads an out-of-range answer as INT32_MIN.
int32_t Negate(int32_t v) { return int32_t(uint32_t(0) - uint32_t(v)); }

// A text that the decimal reader takes from its first character to its end: an optional
// sign, digits with at most one point (at least one digit), an optional exponent.
bool IsWholeDecimal(const char* p) {
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9') ++p, digits = true;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, digits = true;
    }
    // A lone sign or point such as "-" or "." has no digit and fails; "5." and ".5" pass.
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // The exponent marker needs a digit after its optional sign: "1e" and "1e+" fail, "1e5"
        // passes.
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    // Any trailing character, a space included, rejects the text, so "12px" fails.
    return *p == 0;
}

// Gives the number a NUMERIC sort uses: numeric values as they are, other values only when their
// whole text is a decimal; on false the caller compares the pair as texts.
bool AsSortNumber(GASRunEnvironment* env, const GASScriptValue& v, double* out) {
    if (v.IsNumeric()) {
        *out = v.ToNumber(env);
        return true;
    }
    const GASInternedString text = v.ToString(env);
    const char* p = text.ToCStr();
    const char first = p[0];
    // Cheap first-character test before the full scan; "abc" fails here.
    if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) return false;
    if (!IsWholeDecimal(p)) return false;
    *out = Gmv_StringToDouble(p);
    return true;
}

// Only ASCII letters fold; bytes above 127, as in UTF-8 sequences, compare unchanged.
int FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

int CompareFolded(const GASInternedString& a, const GASInternedString& b) {
    const unsigned char* pa = reinterpret_cast<const unsigned char*>(a.ToCStr());
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(b.ToCStr());
    const size_t na = a.GetSize(), nb = b.GetSize();
    for (size_t i = 0; i < na && i < nb; ++i) {
        const int ca = FoldAscii(pa[i]), cb = FoldAscii(pb[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives
    // -1.
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

std::u16string Wide(const GASInternedString& s) {
    // The buffer holds one code unit per byte plus one and is then cut to the count DecodeBytes
    // returns.
    std::u16string out(s.GetSize() + 1, u'\0');
    out.resize(GUtf8::DecodeBytes(out.data(), s.ToCStr(), s.GetSize()));
    return out;
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int32_t GASArraySortComparator::CompareSlow(const GASScriptValue* a, const GASScriptValue* b) {
    static const GASScriptValue kHole;
    // A null pointer, a hole, compares as a default-constructed value.
    return CompareValues(a ? *a : kHole, b ? *b : kHole);
}

int32_t GASArraySortComparator::CompareValues(const GASScriptValue& a, const GASScriptValue& b) {
    GASRunEnvironment* env = env_;
    const bool descending = (flags_ & GASSort_Descending) != 0;
    // With a compare function, the NUMERIC, locale and case flags are ignored; only DESCENDING
    // still applies.
    if (!function_.IsEmpty()) {
        env->Push(b);
        env->Push(a);
        GASScriptValue answer;
        env->InvokeFunction(function_, nullptr, &answer, 2, env->Stack().TopIndex());
        // The two pushed arguments are dropped after the call whatever it returns, keeping the
        // stack balanced.
        env->Drop(2);
        const int32_t r = TruncateAnswer(answer.ToNumber(env));
        return descending ? Negate(r) : r;
    }
    if (flags_ & GASSort_Numeric) {
        double x, y;
        // If either value is no number by AsSortNumber, the pair falls through to text comparison:
        // "10" and 9 compare as numbers, "x" and 9 as texts.
        if (AsSortNumber(env, a, &x) && AsSortNumber(env, b, &y)) {
            // NaN compares equal to everything here, since both tests are false.
            const int32_t r = y < x ? 1 : (x < y ? -1 : 0);
            return descending ? -r : r;
        }
    }
    const GASInternedString sa = a.ToString(env);
    const GASInternedString sb = b.ToString(env);
    int r;
    // Locale wins over plain folding; with both flags the case-insensitive collation is used.
    if (flags_ & GASSort_Locale) {
        const std::u16string wa = Wide(sa), wb = Wide(sb);
        r = Sign((flags_ & GASSort_CaseInsensitive) ? plat::u16icoll(wa, wb) : plat::u16coll(wa, wb));
    } else if (flags_ & GASSort_CaseInsensitive) {
        r = CompareFolded(sa, sb);
    } else {
        r = sa.CompareBytes(sb);
    }
    return descending ? -r : r;
}

GASArraySortOnComparator::GASArraySortOnComparator(GASRunEnvironment* env, std::vector<GASInternedString> fields,
                                                   const std::vector<int32_t>& flags)
    : env_(env), fields_(std::move(fields)) {
    comparators_.reserve(fields_.size());
    // Fields beyond the given flags get flag 0, an ascending text comparison.
    for (size_t i = 0; i < fields_.size(); ++i) comparators_.emplace_back(env, i < flags.size() ? flags[i] : 0);
}

int32_t GASArraySortOnComparator::Compare(const GASScriptValue* a, const GASScriptValue* b) {
    GASObjectInterface* oa = a ? a->ToObjectInterface(env_) : nullptr;
    GASObjectInterface* ob = b ? b->ToObjectInterface(env_) : nullptr;
    // If either element is no object, a hole included, the pair compares equal.
    if (!oa || !ob) return 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
        GASScriptValue va, vb;
        // A field that either object cannot resolve is skipped, and the next field decides.
        if (!env_->GetMemberResolved(oa, fields_[i], &va) || !env_->GetMemberResolved(ob, fields_[i], &vb)) continue;
        const int32_t r = comparators_[i].Compare(&va, &vb);
        if (r != 0) return r;
    }
    return 0;
}

namespace {

GASArrayObject* ThisArray(const GASCallContext& call) {
    return static_cast<GASArrayObject*>(GASThisOfType(call, GASObjectType_Array, "Array"));
}

// Sorts counted copies of the elements, so that a compare function that changes the
// array frees nothing the sort still holds; the sorted values go back at the end.
template <class Comparator>
void SortArray(const GASCallContext& call, GASArrayObject* self, Comparator& cmp, int32_t options) {
    // Holds a reference to the array through the sort, since the compare function runs arbitrary
    // script.
    GASScriptValue keep(static_cast<GASScriptObject*>(self));
    const uint32_t n = self->GetLength();
    std::vector<GASScriptValue> values(n);
    // Holes keep a null pointer and move through the sort like any element.
    std::vector<const GASScriptValue*> order(n, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        if (self->IsHole(i)) continue;
        self->GetElement(i, &values[i]);
        order[i] = &values[i];
    }
    GASArrayQuickSort(order, 0, n, cmp);
    if ((options & GASSort_UniqueSort) && n > 1) {
        for (uint32_t i = 1; i < n; ++i) {
            // The same comparator runs again on each adjacent pair, so a compare function is
            // called once more per pair; any equal pair answers 0 and leaves the array unchanged.
            if (cmp.Compare(order[i - 1], order[i]) == 0) {
                call.result->SetInt(0);
                return;
            }
        }
    }
    // Under this flag a new array of the sorted values, holes kept as holes, is the answer and the
    // array itself is left as it was.
    if (options & GASSort_ReturnIndexedArray) {
        GASArrayObject* made = GASNewArray(call.env);
        // If no array can be made, the result is left untouched.
        if (!made) return;
        for (const GASScriptValue* v : order) {
            if (v) made->PushBack(*v);
            else made->PushHole();
        }
        call.result->SetObject(made);
        made->Release();
        return;
    }
    // Restores length n, which the compare function may have changed, so every sorted slot is
    // written back.
    self->SetLength(n);
    for (uint32_t i = 0; i < n; ++i) self->SetElement(i, order[i] ? *order[i] : GASScriptValue::MakeUnset());
    call.result->SetObject(self);
}

}  // namespace

void GASArraySortMethod(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    GASRunEnvironment* env = call.env;
    GASScriptValue function;  // holds the compare function through the sort
    int32_t options = 0;
    // The accepted forms are (function), (function, options) and (options); a first argument that
    // is no function is read as options.
    if (call.argCount > 0 && call.Arg(0).IsFunction()) {
        function = call.Arg(0);
        if (call.argCount > 1) options = call.Arg(1).ToInt32(env);
    } else if (call.argCount > 0) {
        options = call.Arg(0).ToInt32(env);
    }
    GASArraySortComparator cmp(env, options, function.ToFunctionRef(env));
    SortArray(call, self, cmp, options);
}

void GASArraySortOnMethod(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    // Without arguments, sortOn returns with no result set.
    if (!self || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    std::vector<GASInternedString> fields;
    GASScriptObject* first = call.Arg(0).GetObjectRaw();
    // For an array of names, each hole becomes the builtin name and each other element its text.
    if (first && first->GetObjectType() == GASObjectType_Array) {
        GASArrayObject* names = static_cast<GASArrayObject*>(first);
        for (uint32_t i = 0; i < names->GetLength(); ++i) {
            if (names->IsHole(i)) {
                fields.push_back(env->GetBuiltin(kBuiltinUndefinedName));
                continue;
            }
            GASScriptValue v;
            names->GetElement(i, &v);
            fields.push_back(v.ToString(env));
        }
    } else {
        fields.push_back(call.Arg(0).ToString(env));
    }
    std::vector<int32_t> flags(fields.size(), 0);
    int32_t options = 0;
    if (call.argCount > 1) {
        GASScriptObject* second = call.Arg(1).GetObjectRaw();
        // An array gives per-field flags, with extra entries ignored and holes left 0, while the
        // sort options stay 0, so UNIQUESORT and the new-array flag are off; any other value sets
        // every field's flags and the options alike.
        if (second && second->GetObjectType() == GASObjectType_Array) {
            GASArrayObject* list = static_cast<GASArrayObject*>(second);
            for (uint32_t i = 0; i < list->GetLength() && i < flags.size(); ++i) {
                if (list->IsHole(i)) continue;
                GASScriptValue v;
                list->GetElement(i, &v);
                flags[i] = v.ToInt32(env);
            }
        } else {
            options = call.Arg(1).ToInt32(env);
            for (int32_t& f : flags) f = options;
        }
    }
    GASArraySortOnComparator cmp(env, std::move(fields), flags);
    SortArray(call, self, cmp, options);
}
