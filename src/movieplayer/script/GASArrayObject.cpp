/*
 * Implements the script array: a dense vector of values where unset entries mark holes, plus the
 * Array class's native methods and constructor. Member access by name is routed by the name:
 * decimal index names go to the element vector, "length" reads or resizes it, and every other name
 * falls through to the base script object. Native methods get their receiver through ThisArray and
 * change it only through the element helpers, which cap the size at kMaxLength. New arrays are
 * returned through SetResultArray. GASMakeArrayClass builds the constructor, its sort-flag
 * constants and an array-typed prototype carrying the methods.
 */
#include "movieplayer/script/GASArrayObject.h"

#include <cmath>
#include <cstring>
#include <string>

#include "movieplayer/script/GASArraySort.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASCoreClasses.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"

// Accepts only strings made entirely of ASCII digits whose value fits in 32 bits, with leading
// zeros allowed, so "007" gives 7 and "-1" or "1e3" fail. An empty name gives index 0 only when
// emptyIsZero is set.
bool GASParseIndexName(const GASInternedString& name, uint32_t* index, bool emptyIsZero) {
    const char* p = name.ToCStr();
    if (!*p) {
        if (!emptyIsZero) return false;
        *index = 0;
        return true;
    }
    uint64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
        // The check runs after every digit, so v never exceeds 0xFFFFFFFF before the next
        // multiply, and v*10+9 cannot overflow 64 bits. "4294967295" passes and "4294967296"
        // fails.
        if (v > 0xFFFFFFFFull) return false;
    }
    *index = uint32_t(v);
    return true;
}

// The prototype is the global scope's builtin Array prototype; without a global scope the array
// has no prototype.
GASArrayObject::GASArrayObject(GASRunEnvironment* env)
    : GASScriptObject(env->GetContext(),
                      env->GetGlobalScope() ? env->GetGlobalScope()->GetBuiltinPrototypeRef(env, GASClass_Array)
                                            : nullptr),
      log_(env->GetLog()) {}

GASArrayObject::GASArrayObject(const GASStringContext& context, GASScriptObject* prototype, GmvLogSink* log)
    : GASScriptObject(context, prototype), log_(log) {}

GASArrayObject::~GASArrayObject() = default;

// Elements hold references too, so the collector must visit each one after the base object's
// members.
void GASArrayObject::VisitChildren(int op) {
    GASScriptObject::VisitChildren(op);
    elements_.ForEach([op](const GASScriptValue& v) { GASRefCountCollector::VisitValue(v, op); });
}

void GASArrayObject::Finalize() {
    GASScriptObject::Finalize();
    for (uint32_t i = 0; i < elements_.Size(); ++i) elements_[i].DropRefsSkippingObjects();
}

// The new length is clamped to 0..kMaxLength. Slots added by growing become holes rather than
// undefined, so HasMember and VisitMembers skip them: length 2 set to 5 leaves indices 2 to 4 as
// holes. Shrinking discards the tail.
void GASArrayObject::SetLength(int64_t n) {
    if (n < 0) n = 0;
    if (n > int64_t(kMaxLength)) n = kMaxLength;
    const uint32_t old = elements_.Size();
    elements_.ResizeUndefined(uint32_t(n));
    for (uint32_t i = old; i < uint32_t(n); ++i) elements_[i].SetUnset();
}

// Out-of-range indices and holes both read as undefined. Member flags are cleared on the copy so
// storage flags never reach script values.
void GASArrayObject::GetElement(uint32_t n, GASScriptValue* out) const {
    if (n >= elements_.Size() || elements_[n].IsUnset()) {
        out->SetUndefined();
        return;
    }
    *out = elements_[n];
    out->SetMemberFlags(0);
}

// Never grows: out-of-range writes return false and store nothing. Callers that need growth use
// SetElementGrow, or make room first with InsertHoles.
bool GASArrayObject::SetElement(uint32_t n, const GASScriptValue& value) {
    if (n >= elements_.Size()) return false;
    elements_[n] = value;
    elements_[n].SetMemberFlags(0);
    return true;
}

// Index kMaxLength or above is refused. Otherwise the array grows so n becomes its last index, and
// the gap fills with holes: on an empty array, n = 3 gives length 4 with indices 0 to 2 as holes.
bool GASArrayObject::SetElementGrow(uint32_t n, const GASScriptValue& value) {
    if (n >= kMaxLength) return false;
    if (n >= elements_.Size()) SetLength(int64_t(n) + 1);
    return SetElement(n, value);
}

// At the cap the value is silently dropped.
void GASArrayObject::PushBack(const GASScriptValue& value) {
    if (elements_.Size() >= kMaxLength) return;
    elements_.PushBack(value);
    elements_[elements_.Size() - 1].SetMemberFlags(0);
}

void GASArrayObject::PushHole() {
    if (elements_.Size() >= kMaxLength) return;
    elements_.PushBack(GASScriptValue::MakeUnset());
}

// Shifts the tail left by count and then truncates. A count running past the end is clipped: size
// 5, start 1, count 10 becomes count 4 and leaves one element. A start past the end, or a zero
// count, does nothing.
void GASArrayObject::RemoveElements(uint32_t start, uint32_t count) {
    const uint32_t size = elements_.Size();
    if (start >= size || count == 0) return;
    if (count > size - start) count = size - start;
    for (uint32_t i = start; i + count < size; ++i) elements_[i] = elements_[i + count];
    elements_.ResizeUndefined(size - count);
}

// The whole insert is refused if the result would exceed kMaxLength, with no partial insert. A
// start past the end appends. Elements are copied from the back so none is overwritten before it
// moves: size 3, start 1, count 2 moves index 2 to 4 and index 1 to 3, then makes 1 and 2 holes.
void GASArrayObject::InsertHoles(uint32_t start, uint32_t count) {
    const uint32_t size = elements_.Size();
    if (count == 0 || uint64_t(size) + count > kMaxLength) return;
    if (start > size) start = size;
    elements_.ResizeUndefined(size + count);
    for (uint32_t i = size; i-- > start;) elements_[i + count] = elements_[i];
    for (uint32_t i = start; i < start + count; ++i) elements_[i].SetUnset();
}

// An array argument is flattened one level with its holes kept; any other value, nested arrays
// included, becomes a single element.
void GASArrayObject::AppendValueOrElements(GASRunEnvironment*, const GASScriptValue& value) {
    GASScriptObject* o = value.GetObjectRaw();
    if (o && o->GetObjectType() == GASObjectType_Array) {
        GASArrayObject* other = static_cast<GASArrayObject*>(o);
        const uint32_t n = other->GetLength();
        for (uint32_t i = 0; i < n; ++i) {
            if (other->IsHole(i)) PushHole();
            else PushBack(other->elements_[i]);
        }
        return;
    }
    PushBack(value);
}

// Each element is read through GetElement, so holes become undefined before string conversion. The
// separator goes only between elements.
void GASArrayObject::Join(GASRunEnvironment* env, GString* out, const char* separator) const {
    std::string text;
    const size_t separatorLength = std::strlen(separator);
    for (uint32_t i = 0; i < elements_.Size(); ++i) {
        GASScriptValue v;
        GetElement(i, &v);
        const GASInternedString s = v.ToString(env);
        // The joined text is refused before it grows past what a string may hold.
        if (text.size() + (i ? separatorLength : 0) + s.GetSize() > GASStringTable::kMaxTextBytes) {
            env->LogScriptError("Error: Array.join would make a string longer than %u bytes; it gives the empty string\n",
                                unsigned(GASStringTable::kMaxTextBytes));
            *out = GString();
            return;
        }
        if (i) text += separator;
        text.append(s.ToCStr(), s.GetSize());
    }
    *out = GString(text.c_str(), text.size());
}

// Once the depth counter reaches kMaxTextDepth, the conversion logs and yields the builtin empty
// string instead of recursing.
GASInternedString GASArrayObject::ToText(GASRunEnvironment* env) {
    // Arrays nested in arrays convert through the native stack: the depth counts over all
    // arrays of the thread, so a chain of distinct arrays is bounded as one array holding
    // itself is.
    static thread_local int32_t textDepth = 0;
    if (++textDepth >= kMaxTextDepth) {
        --textDepth;
        if (log_) log_->LogMessageByType(LogKind_ScriptError, "256 levels of recursion is reached\n");
        return env->GetBuiltin(GASBuiltin_Empty);
    }
    GString text;
    Join(env, &text, ",");
    // The counter must come back down on every exit, or later conversions on this thread would hit
    // the limit early.
    --textDepth;
    return env->GetStrings()->Intern(text.ToCStr(), text.GetSize());
}

// The returned pointer points into textCache_, so it stays valid only until the next call on this
// object overwrites the cache. A null env gives null.
const char* GASArrayObject::GetTextValue(GASRunEnvironment* env) const {
    if (!env) return nullptr;
    const GASInternedString s = const_cast<GASArrayObject*>(this)->ToText(env);
    textCache_ = GString(s.ToCStr(), s.GetSize());
    return textCache_.ToCStr();
}

// Index names always succeed here and never reach the prototype chain; a missing index reads as
// undefined. For "length" on an empty array, an own member stored by SetMember or the constructor
// is returned in place of the element count.
bool GASArrayObject::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    uint32_t index;
    if (GASParseIndexName(name, &index, true)) {
        GetElement(index, out);
        return true;
    }
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_length))) {
        if (elements_.Size() == 0) {
            GASScriptValue own;
            if (FindMember(context, name, &own)) {
                *out = own;
                out->SetMemberFlags(0);
                return true;
            }
        }
        out->SetInt(int32_t(elements_.Size()));
        return true;
    }
    return GASScriptObject::GetMember(context, name, out);
}

// Index names and "length" bypass the environment-based lookup so they always use the element
// vector.
bool GASArrayObject::GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) {
    uint32_t index;
    const GASStringContext context = env->GetContext();
    if (GASParseIndexName(name, &index, true) || context.NamesEqual(name, context.GetBuiltin(GASBuiltin_length)))
        return GetMember(context, name, out);
    return GASScriptObject::GetMemberInEnv(env, name, out);
}

bool GASArrayObject::SetMember(const GASStringContext& context, const GASInternedString& name,
                               const GASScriptValue& value, uint8_t newMemberFlags) {
    if (context.NamesEqual(name, context.GetBuiltin(GASBuiltin_length))) {
        const double d = context.env ? value.ToNumber(context.env) : (value.IsNumeric() ? value.GetNumberRaw() : 0);
        int64_t n = 0;
        if (value.GetType() == GASScriptValue::Integer) n = value.GetIntRaw();
        else if (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0) n = int64_t(d);
        SetLength(n);
        return GASScriptObject::SetMember(context, name, value, newMemberFlags);
    }
    uint32_t index;
    if (GASParseIndexName(name, &index, true)) {
        if (SetElementGrow(index, value)) return true;
        if (context.env)
            context.env->LogScriptWarning("Warning: array index %u is beyond the largest array of %u elements; "
                                          "nothing was stored\n",
                                          unsigned(index), unsigned(kMaxLength));
        return false;
    }
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

// Only names starting with a digit are treated as indices, and such a name that fails to parse,
// like "1a", returns false without trying the base. Deleting stores a default-constructed value
// without shrinking, and returns true even when the index is out of range.
bool GASArrayObject::DeleteMember(const GASStringContext& context, const GASInternedString& name) {
    const char first = name.ToCStr()[0];
    if (first >= '0' && first <= '9') {
        uint32_t index;
        if (!GASParseIndexName(name, &index, false)) return false;
        SetElement(index, GASScriptValue());
        return true;
    }
    return GASScriptObject::DeleteMember(context, name);
}

// Holes, undefined and null elements all count as absent. Index names never consult the base
// object or prototypes, whatever searchPrototypes says.
bool GASArrayObject::HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) {
    uint32_t index;
    if (GASParseIndexName(name, &index, true)) {
        if (index >= elements_.Size()) return false;
        const GASScriptValue& v = elements_[index];
        return !v.IsUnset() && !v.IsUndefined() && !v.IsNull();
    }
    return GASScriptObject::HasMember(context, name, searchPrototypes);
}

// Base members come first, then every non-hole element in index order with flags 0. Names for the
// first eight indices come from builtin strings; later ones are interned as decimal text.
void GASArrayObject::VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) {
    GASScriptObject::VisitMembers(context, visitor, visitFlags);
    for (uint32_t i = 0; i < elements_.Size(); ++i) {
        if (elements_[i].IsUnset()) continue;
        const GASInternedString name =
            i < 8 ? context.GetBuiltin(135 + int(i)) : context.strings->Intern(std::to_string(i).c_str());
        GASScriptValue v = elements_[i];
        v.SetMemberFlags(0);
        visitor->Visit(name, v, 0);
    }
}

// The class.

namespace {

// On a non-array receiver this reports the error and returns null, and each method then returns
// with its result untouched.
GASArrayObject* ThisArray(const GASCallContext& call) {
    if (!call.thisObject || call.thisObject->GetObjectType() != GASObjectType_Array) {
        GASReportInvalidThis(call, "Array");
        return nullptr;
    }
    return static_cast<GASArrayObject*>(static_cast<GASScriptObject*>(call.thisObject));
}

// Truncates toward zero. NaN, infinities and values outside int32 map to INT32_MIN, which
// ClampRange then turns into 0: slice(NaN) starts at 0.
int32_t ArgInt(const GASCallContext& call, int i) {
    const double d = call.Arg(i).ToNumber(call.env);
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0) return INT32_MIN;
    return int32_t(d);
}

// Once the result value holds the array, the reference from creation is released, so the result
// keeps it alive.
void SetResultArray(const GASCallContext& call, GASArrayObject* array) {
    call.result->SetObject(array);
    array->Release();
}

// The receiver's own elements come first, then each argument in order, with array arguments
// flattened one level.
void Concat(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    GASArrayObject* made = GASNewArray(call.env);
    if (!made) return;
    GASScriptValue selfValue(static_cast<GASScriptObject*>(self));
    made->AppendValueOrElements(call.env, selfValue);
    for (int i = 0; i < call.argCount; ++i) made->AppendValueOrElements(call.env, call.Arg(i));
    SetResultArray(call, made);
}

// The separator defaults to ","; it is copied into a std::string so its characters stay valid
// during Join.
void Join(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    std::string separator = ",";
    if (call.argCount > 0) {
        const GASInternedString s = call.Arg(0).ToString(call.env);
        separator.assign(s.ToCStr(), s.GetSize());
    }
    GString text;
    self->Join(call.env, &text, separator.c_str());
    call.result->SetString(call.env->GetStrings()->Intern(text.ToCStr(), text.GetSize()));
}

// An empty array leaves the result unset. The last element must be read before shrinking, because
// SetLength discards it.
void Pop(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self || self->GetLength() == 0) return;
    self->GetElement(self->GetLength() - 1, call.result);
    self->SetLength(int64_t(self->GetLength()) - 1);
}

// Values past the cap are dropped silently, but the resulting length is still reported.
void Push(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    for (int i = 0; i < call.argCount; ++i) self->PushBack(call.Arg(i));
    call.result->SetInt(int32_t(self->GetLength()));
}

// Pairs are swapped from the ends inward, and the middle element of an odd length stays put. For n
// = 5 the loop swaps (0,4) and (1,3), then stops because 3 < 3 fails. Hole status is captured
// separately because GetElement reads holes as undefined, which would otherwise turn holes into
// stored undefined values.
void Reverse(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    const uint32_t n = self->GetLength();
    for (uint32_t i = 0; i + 1 < n - i; ++i) {
        const uint32_t j = n - 1 - i;
        const bool holeI = self->IsHole(i), holeJ = self->IsHole(j);
        GASScriptValue a, b;
        self->GetElement(i, &a);
        self->GetElement(j, &b);
        if (holeJ) self->SetElement(i, GASScriptValue::MakeUnset());
        else self->SetElement(i, b);
        if (holeI) self->SetElement(j, GASScriptValue::MakeUnset());
        else self->SetElement(j, a);
    }
    call.result->SetObject(self);
}

// An empty array leaves the result unset.
void Shift(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self || self->GetLength() == 0) return;
    self->GetElement(0, call.result);
    self->RemoveElements(0, 1);
}

// Negative values count back from the end, then clamp to 0..count. With count 5, v = -2 gives 3, v
// = -9 gives 0, and v = 7 gives 5.
void ClampRange(int32_t v, uint32_t count, uint32_t* out) {
    int64_t x = v;
    if (x < 0) x += count;
    if (x < 0) x = 0;
    if (x > int64_t(count)) x = count;
    *out = uint32_t(x);
}

// If end is at or before start the copy is empty. Holes are copied as holes.
void Slice(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    const uint32_t count = self->GetLength();
    uint32_t start = 0, end = count;
    if (call.argCount > 0) ClampRange(ArgInt(call, 0), count, &start);
    if (call.argCount > 1) ClampRange(ArgInt(call, 1), count, &end);
    GASArrayObject* made = GASNewArray(call.env);
    if (!made) return;
    for (uint32_t i = start; i < end; ++i) {
        if (self->IsHole(i)) {
            made->PushHole();
        } else {
            GASScriptValue v;
            self->GetElement(i, &v);
            made->PushBack(v);
        }
    }
    SetResultArray(call, made);
}

// With no arguments nothing happens and the result stays unset. Without a delete count everything
// from start on is removed, and a negative count removes nothing. For count 5,
// splice(1,2,"a","b","c") removes indices 1 and 2 (three remain), opens three holes at 1 (six
// total) and fills them.
void Splice(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self || call.argCount == 0) return;
    const uint32_t count = self->GetLength();
    uint32_t start = 0;
    ClampRange(ArgInt(call, 0), count, &start);
    uint32_t deleteCount = count - start;
    if (call.argCount > 1) {
        const int32_t d = ArgInt(call, 1);
        deleteCount = d < 0 ? 0 : uint32_t(d);
        if (uint64_t(start) + deleteCount >= count) deleteCount = count - start;
    }
    GASArrayObject* removed = GASNewArray(call.env);
    if (!removed) return;
    for (uint32_t i = start; i < start + deleteCount; ++i) {
        if (self->IsHole(i)) {
            removed->PushHole();
        } else {
            GASScriptValue v;
            self->GetElement(i, &v);
            removed->PushBack(v);
        }
    }
    if (deleteCount) self->RemoveElements(start, deleteCount);
    if (call.argCount > 2) {
        const uint32_t items = uint32_t(call.argCount - 2);
        self->InsertHoles(start, items);
        for (uint32_t i = 0; i < items; ++i) self->SetElement(start + i, call.Arg(int(i) + 2));
    }
    SetResultArray(call, removed);
}

// Also bound as valueOf, so both produce the comma-joined text.
void ToStringMethod(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    call.result->SetString(self->ToText(call.env));
}

// Holes are opened at the front first, then filled in argument order, so unshift(a,b) leaves a at
// 0 and b at 1.
void Unshift(const GASCallContext& call) {
    GASArrayObject* self = ThisArray(call);
    if (!self) return;
    if (call.argCount > 0) {
        self->InsertHoles(0, uint32_t(call.argCount));
        for (int i = 0; i < call.argCount; ++i) self->SetElement(uint32_t(i), call.Arg(i));
    }
    call.result->SetInt(int32_t(self->GetLength()));
}

// The null entry ends the table.
const GASNativeMethod kArrayMethods[] = {
    {"concat", &Concat}, {"join", &Join},       {"pop", &Pop},
    {"push", &Push},     {"reverse", &Reverse}, {"shift", &Shift},
    {"slice", &Slice},   {"sort", &GASArraySortMethod}, {"sortOn", &GASArraySortOnMethod},
    {"splice", &Splice}, {"toString", &ToStringMethod},
    {"unshift", &Unshift}, {"valueOf", &ToStringMethod}, {nullptr, nullptr},
};

// Uses the collector's heap when there is one, otherwise the global heap. Also registered as the
// constructor's instance factory.
GASScriptObject* MakeArrayInstance(GASRunEnvironment* env) {
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    return new (heap) GASArrayObject(env);
}

// The prototype of the class is itself an (empty) array.
class ArrayPrototype : public GASArrayObject {
public:
    using GASArrayObject::GASArrayObject;
    // ArrayConstructor checks this flag so that calling the prototype as a receiver never turns
    // the prototype itself into the new array.
    bool IsPrototypeObject() const override { return true; }
};

// A non-prototype array receiver is reused. Otherwise a fresh array is made and held by holder, so
// it stays alive after its creation reference is released until the result takes it.
void ArrayConstructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    const GASStringContext context = env->GetContext();
    GASArrayObject* array = nullptr;
    GASScriptValue holder;
    if (call.thisObject && call.thisObject->GetObjectType() == GASObjectType_Array &&
        !call.thisObject->IsPrototypeObject()) {
        array = static_cast<GASArrayObject*>(static_cast<GASScriptObject*>(call.thisObject));
    } else {
        array = static_cast<GASArrayObject*>(MakeArrayInstance(env));
        if (!array) return;
        holder.SetObject(array);
        array->Release();
    }
    const GASInternedString length = env->GetBuiltin(GASBuiltin_length);
    GASScriptValue existing;
    // "length" is reset to 0 as an own member, and marked DontEnum only when it did not already
    // exist.
    array->SetMember(context, length, GASScriptValue(int32_t(0)),
                     array->FindMember(context, length, &existing) ? 0 : GASMember_DontEnum);
    // One numeric argument sets the length with holes, so Array(3) gives three holes, 3.5
    // truncates to 3, and NaN gives 0. Any other arguments become elements, so Array("3") holds
    // one string.
    if (call.argCount == 1 && call.Arg(0).IsNumeric()) {
        const double d = call.Arg(0).ToNumber(env);
        array->SetLength(std::isfinite(d) ? int64_t(d) : 0);
    } else {
        for (int i = 0; i < call.argCount; ++i) array->SetElementGrow(uint32_t(i), call.Arg(i));
    }
    call.result->SetObject(array);
}

}  // namespace

// The sort-flag constants are DontEnum and DontDelete members of the constructor. The prototype
// inherits from the Object prototype and has no log sink. The methods are added only if the
// prototype was allocated.
GASScriptObject* GASMakeArrayClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASNativeFunction* ctor = scope->MakeNativeFunction(&ArrayConstructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeArrayInstance);
    static const struct {
        const char* name;
        int32_t value;
    } kConstants[] = {{"CASEINSENSITIVE", 1}, {"DESCENDING", 2},         {"LOCALE", 1024},
                      {"NUMERIC", 16},        {"RETURNINDEXEDARRAY", 8}, {"UNIQUESORT", 4}};
    for (const auto& c : kConstants)
        ctor->SetMemberRaw(context, scope->GetStrings()->Intern(c.name), GASScriptValue(c.value),
                           GASMember_DontEnum | GASMember_DontDelete);
    ArrayPrototype* prototype =
        new (GASHeapOf(scope)) ArrayPrototype(context, scope->GetBuiltinPrototype(GASClass_Object), nullptr);
    if (prototype) scope->AddNativeMethods(prototype, kArrayMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Array, ctor, prototype);
}

// The Array class is created first if missing, since the instance constructor takes its prototype
// from the global scope. The caller owns the returned reference, which SetResultArray releases.
GASArrayObject* GASNewArray(GASRunEnvironment* env) {
    GASGlobalScope* scope = env->GetGlobalScope();
    if (scope) scope->GetOrCreateClass(env->GetBuiltin(GASClass_Array));
    return static_cast<GASArrayObject*>(MakeArrayInstance(env));
}
