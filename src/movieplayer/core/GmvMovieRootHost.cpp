// The host's reads and writes of a movie's variables, its array operations and its calls by
// path, all through level 0's environment.
#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvHostFunction.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvHostValue.h"

namespace {

// Returns the environment of level 0's sprite, or null when no root sprite is loaded. Every host
// entry point below checks this null before it does anything else.
GASRunEnvironment* RootEnvironment(const GmvMovieRoot* root) {
    GmvSprite* sprite = root->GetRoot();
    return sprite ? sprite->QueryEnvironment() : nullptr;
}

// The path is interned in the environment's own string table, and the lookup runs with No_Message,
// so a missing variable yields false without a log message.
bool Lookup(GASRunEnvironment* env, const char* path, GASScriptValue* out) {
    return env->GetVariable(env->GetStrings()->Intern(path), out, nullptr, nullptr, nullptr,
                            GASVariableRequest::No_Message);
}

// The holder keeps the looked-up value referenced while the caller uses the returned raw array
// pointer. The result is null when the path is null, when it is not found, when it is not an
// object, or when the object is not an array.
GASArrayObject* ArrayAt(GASRunEnvironment* env, const char* path, GASScriptValue* holder) {
    if (!path || !Lookup(env, path, holder)) return nullptr;
    GASScriptObject* object = holder->GetType() == GASScriptValue::Object ? holder->ToObject(env) : nullptr;
    if (!object || object->GetObjectType() != GASObjectType_Array) return nullptr;
    return static_cast<GASArrayObject*>(object);
}

// The array comes from the collector's heap when there is one, and from the global heap otherwise.
// After SetObject the creation reference is released, so the holder is the only owner and the
// returned pointer is valid only while the holder lives.
GASArrayObject* NewArray(GASRunEnvironment* env, GASScriptValue* holder) {
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    GASArrayObject* array = new (heap) GASArrayObject(env);
    holder->SetObject(array);
    array->Release();
    return array;
}

}  // namespace

bool GmvMovieRoot::HasVariable(const char* path) {
    GASRunEnvironment* env = RootEnvironment(this);
    GASScriptValue value;
    return env && path && Lookup(env, path, &value);
}

// On any failure this returns false and leaves out as it was.
bool GmvMovieRoot::GetVariable(GmvHostValue* out, const char* path) {
    GASRunEnvironment* env = RootEnvironment(this);
    GASScriptValue value;
    if (!env || !path || !Lookup(env, path, &value)) return false;
    GASToHostValue(env, value, out);
    return true;
}

// A null text becomes the empty string, so out always receives a string when an environment
// exists.
void GmvMovieRoot::MakeString(GmvHostValue* out, const char* text) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !out) return;
    GASToHostValue(env, GASScriptValue(env->GetStrings()->Intern(text ? text : "")), out);
}

// The wide text goes through a temporary host value into a script value and back, so out carries
// the form the script side produced, not the caller's pointer.
void GmvMovieRoot::MakeWideString(GmvHostValue* out, const char16_t* text) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !out) return;
    GmvHostValue wide;
    wide.type = GmvHostValue::WideString;
    wide.payload.wideText = text;
    GASScriptValue value;
    FromHostValue(env, wide, &value);
    GASToHostValue(env, value, out);
}

void GmvMovieRoot::MakeArray(GmvHostValue* out) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !out) return;
    GASScriptValue holder;
    NewArray(env, &holder);
    GASToHostValue(env, holder, out);
}

// With a null or empty class path, the result is a plain object whose prototype is the built-in
// Object prototype, and args and count are ignored.
void GmvMovieRoot::MakeObject(GmvHostValue* out, const char* classPath, const GmvHostValue* args, uint32_t count) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !out || !globalScope) return;
    if (!classPath || !*classPath) {
        GASScriptObject* object = new (GASHeapOf(env)) GASScriptObject(
            env->GetContext(), globalScope->GetBuiltinPrototype(GASClass_Object));
        GASScriptValue holder;
        holder.SetObject(object);
        object->Release();
        GASToHostValue(env, holder, out);
        return;
    }
    // Non-zero count with null args returns without writing out.
    if (count > 0 && !args) return;
    // Arguments are pushed from last to first, so args[0] ends on top of the stack and first is
    // its index.
    for (uint32_t i = count; i-- > 0;) {
        GASScriptValue v;
        FromHostValue(env, args[i], &v);
        env->Push(v);
    }
    const int first = env->Stack().TopIndex();
    // Each segment before the last names the object the next one is read from.
    GASScriptValue holder;
    GASObjectInterface* from = globalScope->GetGlobal();
    const char* segment = classPath;
    // For "a.b.C", "a" is read from the global object and "b" from a, leaving segment at "C". Each
    // segment is capped at 255 chars. A missing or non-object member clears from, and no object is
    // made.
    for (const char* dot; from && (dot = std::strchr(segment, '.')) != nullptr; segment = dot + 1) {
        const size_t length = std::min<size_t>(size_t(dot - segment), 255);
        GASScriptValue member;
        if (!env->GetMemberResolved(from, strings_.Intern(segment, length), &member) ||
            !(from = member.ToObjectInterface(env))) {
            from = nullptr;
            break;
        }
        // The holder keeps the last intermediate value referenced while from points into it.
        holder = member;
    }
    GASScriptValue made;
    if (from) {
        if (GASScriptObject* object = env->NewObjectByName(from, strings_.Intern(segment), int(count), first)) {
            made.SetObject(object);
            object->Release();
        }
    }
    // The pushed arguments are dropped whether or not construction succeeded, which keeps the
    // stack balanced.
    env->Drop(count);
    // When nothing was made, out is released rather than left holding a stale value.
    if (made.IsUndefined()) GASReleaseHostValue(out);
    else GASToHostValue(env, made, out);
}

// The handler and userData are wrapped in an object with the built-in Function prototype. The
// holder takes the only reference before conversion, as in NewArray.
void GmvMovieRoot::MakeFunction(GmvHostValue* out, GmvHostFunctionHandler* handler, void* userData) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !out || !globalScope) return;
    GmvHostFunction* function = new (GASHeapOf(env)) GmvHostFunction(
        env->GetContext(), globalScope->GetBuiltinPrototype(GASClass_Function), handler, userData);
    GASScriptValue holder;
    holder.SetObject(function);
    function->Release();
    GASToHostValue(env, holder, out);
}

void GmvMovieRoot::RememberSticky(const char* path, const GASScriptValue& value, int setMode) {
    sticky_.Remember(&strings_, path, value, setMode);
}

namespace {

// From the conversion on: the set through level 0's environment and the sticky rule.
bool SetConverted(GmvMovieRoot* root, GASRunEnvironment* env, const char* path, const GASScriptValue& value,
                  int setMode) {
    // Only mode 0 passes true as SetVariable's last argument. A variable is remembered as sticky
    // in two cases: mode 2 always, or a non-zero mode whose set failed. For example, mode 1 with
    // success is not remembered, mode 1 with failure is, and mode 0 never is.
    const bool set = env->SetVariable(env->GetStrings()->Intern(path), value, nullptr, setMode == 0);
    if ((!set && setMode != 0) || setMode == 2) root->RememberSticky(path, value, setMode);
    return set;
}

}  // namespace

bool GmvMovieRoot::SetVariable(const char* path, const GmvHostValue& value, int setMode) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env) return false;
    if (!path) {
        // The error goes to the log only when a log sink is attached; the call fails either way.
        if (log) log->LogError("Error: NULL pathToVar passed to SetVariable/SetDouble()\n");
        return false;
    }
    GASScriptValue converted;
    FromHostValue(env, value, &converted);
    return SetConverted(this, env, path, converted, setMode);
}

bool GmvMovieRoot::SetArrayLength(const char* path, uint32_t length, int setMode) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !path) return false;
    GASScriptValue holder;
    // An existing array is resized in place and reports success without a new set or sticky
    // record. A missing path or a non-array value is replaced by a new array of that length,
    // stored through SetConverted.
    if (GASArrayObject* array = ArrayAt(env, path, &holder)) {
        array->SetLength(length);
        return true;
    }
    NewArray(env, &holder);
    static_cast<GASArrayObject*>(holder.ToObject(env))->SetLength(length);
    return SetConverted(this, env, path, holder, setMode);
}

bool GmvMovieRoot::SetArrayItems(int elementType, const char* path, uint32_t firstIndex, const void* data,
                                 uint32_t count, int setMode) {
    GASRunEnvironment* env = RootEnvironment(this);
    // Element types: 0 int32, 1 double, 2 float, 3 UTF-8 char pointers, 4 char16_t pointers, 5
    // host values.
    if (!env || !path || (count > 0 && !data)) return false;
    GASScriptValue holder;
    GASArrayObject* array = ArrayAt(env, path, &holder);
    if (!array) array = NewArray(env, &holder);
    // The sum is taken in 64 bits so that, for example, firstIndex 0xFFFFFFFF plus count 2 cannot
    // wrap to 1 and pass the check.
    if (uint64_t(firstIndex) + count > GASArrayObject::kMaxLength) return false;
    // The array only grows here; elements past firstIndex + count are kept.
    if (array->GetLength() < firstIndex + count) array->SetLength(firstIndex + count);
    for (uint32_t i = 0; i < count; ++i) {
        GASScriptValue v;
        switch (elementType) {
        case 0: v = GASScriptValue(static_cast<const int32_t*>(data)[i]); break;
        case 1: v.SetNumber(static_cast<const double*>(data)[i]); break;
        case 2: v.SetNumber(double(static_cast<const float*>(data)[i])); break;
        case 3: {
            const char* text = static_cast<const char* const*>(data)[i];
            // A null text pointer is stored as the empty string.
            v.SetString(strings_.Intern(text ? text : ""));
            break;
        }
        case 4: {
            GmvHostValue wide;
            wide.type = GmvHostValue::WideString;
            wide.payload.wideText = static_cast<const char16_t* const*>(data)[i];
            FromHostValue(env, wide, &v);
            break;
        }
        case 5: FromHostValue(env, static_cast<const GmvHostValue*>(data)[i], &v); break;
        default: return false;
        }
        array->SetElement(firstIndex + i, v);
    }
    // The array is stored back even when it already existed, so the sticky rule of SetConverted
    // applies to every write.
    return SetConverted(this, env, path, holder, setMode);
}

// Returns 0 both for an empty array and for a missing or non-array path; the two cases cannot be
// told apart.
uint32_t GmvMovieRoot::GetArrayLength(const char* path) {
    GASRunEnvironment* env = RootEnvironment(this);
    GASScriptValue holder;
    GASArrayObject* array = env ? ArrayAt(env, path, &holder) : nullptr;
    return array ? array->GetLength() : 0;
}

bool GmvMovieRoot::GetArrayItems(int elementType, const char* path, uint32_t firstIndex, void* data, uint32_t count) {
    GASRunEnvironment* env = RootEnvironment(this);
    GASScriptValue holder;
    GASArrayObject* array = env ? ArrayAt(env, path, &holder) : nullptr;
    if (!array || elementType < 0 || elementType > 5 || (count > 0 && !data)) return false;
    // The previous call's text storage is discarded here, so char pointers handed out before
    // become invalid.
    resultTexts_.clear();
    const uint32_t length = array->GetLength();
    // The read is clipped to the array. For length 10, firstIndex 8 and count 5, n is 2 and the
    // other three slots are left untouched. With firstIndex 12, n is 0 and the call still returns
    // true.
    const uint32_t n = firstIndex >= length ? 0 : std::min(count, length - firstIndex);
    // The wide texts go into one buffer first: pointers into it are taken once it is whole.
    std::vector<size_t> wideOffsets;
    if (elementType == 4) resultWide_.clear();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = firstIndex + i;
        GASScriptValue v;
        array->GetElement(index, &v);
        const bool missing = array->IsHole(index);
        switch (elementType) {
        case 0: {
            const double d = missing ? 0 : v.ToNumber(env);
            // Holes and non-finite numbers give 0. Finite numbers are reduced modulo 2^32 and
            // truncated toward zero, so 3.7 gives 3.
            static_cast<int32_t*>(data)[i] = std::isfinite(d) ? int32_t(std::trunc(std::fmod(d, 4294967296.0))) : 0;
            break;
        }
        case 1: static_cast<double*>(data)[i] = missing ? 0 : v.ToNumber(env); break;
        case 2: static_cast<float*>(data)[i] = missing ? 0.0f : float(v.ToNumber(env)); break;
        case 3:
            if (missing) {
                static_cast<const char**>(data)[i] = nullptr;
            } else {
                // Only the strings are collected here. Their pointers are taken after the loop,
                // because a growing vector may move its strings.
                resultTexts_.emplace_back(v.ToString(env).ToCStr());
            }
            break;
        case 4: {
            // Every slot, a hole included, gets an offset and a terminating zero, so holes come
            // out as empty wide strings, not null.
            wideOffsets.push_back(resultWide_.size());
            if (!missing) {
                const GASInternedString text = v.ToString(env);
                // The UTF-8 byte count bounds the number of UTF-16 units, so size + 1 is enough.
                // The string is then cut to the decoded count.
                std::u16string units(text.GetSize() + 1, u'\0');
                units.resize(GUtf8::DecodeBytes(units.data(), text.ToCStr(), text.GetSize()));
                resultWide_ += units;
            }
            resultWide_.push_back(u'\0');
            break;
        }
        case 5: {
            GmvHostValue* out = &static_cast<GmvHostValue*>(data)[i];
            // A hole releases the caller's host value instead of converting undefined.
            if (missing) GASReleaseHostValue(out);
            else GASToHostValue(env, v, out);
            break;
        }
        default: break;
        }
    }
    if (elementType == 3) {
        // The texts are all kept now: their addresses no longer move.
        size_t next = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (!array->IsHole(firstIndex + i)) static_cast<const char**>(data)[i] = resultTexts_[next++].c_str();
    }
    if (elementType == 4)
        for (uint32_t i = 0; i < n; ++i) static_cast<const char16_t**>(data)[i] = resultWide_.data() + wideOffsets[i];
    return true;
}

void GmvMovieRoot::RegisterCallback(const GASInternedString& name, const GASScriptValue& thisValue,
                                    const GASScriptValue& function) {
    // Registered names are checked by CallValues and CallPathTyped before they fall back to
    // calling by path.
    callbacks_.Register(name, thisValue, function);
}

void GmvMovieRoot::RegisterExternalCallback(const GASInternedString& name, const GASScriptValue& thisValue,
                                            const GASFuncRef& function) {
    RegisterCallback(name, thisValue, GASScriptValue(function));
}

GmvExternalCallHandler* GmvMovieRoot::GetExternalCallHandler() {
    // Read afresh: a script may call out before the first tick fetched the states.
    externalHandler_ = binding_ ? binding_->FetchState(State_MovieRoot9) : GmvStateRef();
    return static_cast<GmvExternalCallHandler*>(externalHandler_.Get());
}

bool GmvMovieRoot::CallValues(const char* path, GASScriptValue* answer, const GmvHostValue* args, uint32_t count) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !path || (count > 0 && !args)) return false;
    GmvSprite* root = GetRoot();
    // Level 0 is held by a reference for the length of the call and released after the arguments
    // are dropped. The earlier environment check guarantees the root is non-null here.
    root->AddRef();
    // Pushed last to first, as in MakeObject, so first indexes args[0].
    for (uint32_t i = count; i-- > 0;) {
        GASScriptValue v;
        FromHostValue(env, args[i], &v);
        env->Push(v);
    }
    const int first = env->Stack().TopIndex();
    bool called = false;
    if (const GmvCallbackRegistry::Entry* entry = callbacks_.Find(path)) {
        // The entry is copied so the function and this value in use do not depend on the registry
        // entry while the script runs.
        const GmvCallbackRegistry::Entry held = *entry;
        called = env->InvokeFunction(held.function.ToFunctionRef(env), held.thisValue.ToObjectInterface(env), answer,
                                     int(count), first);
    } else {
        called = env->Invoke(path, answer, root, int(count), first);
    }
    // The arguments are dropped on both branches, whether the call succeeded or not.
    env->Drop(count);
    root->Release();
    return called;
}

bool GmvMovieRoot::CallPathValues(const char* path, GmvHostValue* result, const GmvHostValue* args, uint32_t count) {
    GASScriptValue answer;
    if (!CallValues(path, &answer, args, count)) return false;
    // A null result is allowed; the answer is then discarded, and success is still reported.
    if (result) {
        GASRunEnvironment* env = RootEnvironment(this);
        GASToHostValue(env, answer, result);
    }
    return true;
}

bool GmvMovieRoot::CallPathTyped(const char* path, GASScriptValue* result, const char* format,
                                 const std::vector<GASHostValue>& args) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !path) return false;
    GmvSprite* root = GetRoot();
    root->AddRef();
    bool called = false;
    if (const GmvCallbackRegistry::Entry* entry = callbacks_.Find(path)) {
        const GmvCallbackRegistry::Entry held = *entry;
        // No stack pushing happens here: the format string and the parsed values go straight to
        // the environment, and the path is passed along with the registered function.
        called = env->CallWithFormat(held.function, result, held.thisValue.ToObjectInterface(env), format, args, path);
    } else {
        called = env->InvokeParsed(path, result, root, format, args);
    }
    root->Release();
    return called;
}

bool GmvMovieRoot::CallPathArgs(const char* path, GmvHostValue* result, const char* format, va_list args) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env || !path) return false;
    GASScriptValue answer;
    // HostValuesFromArgs reads the va_list as described by format, and the converted answer is
    // written only when result is non-null.
    if (!CallPathTyped(path, &answer, format, HostValuesFromArgs(format, args))) return false;
    if (result) {
        GASToHostValue(env, answer, result);
    }
    return true;
}

bool GmvMovieRoot::CallPath(const char* path, GmvHostValue* result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // va_end runs after the call, so the list stays valid for the whole conversion.
    const bool called = CallPathArgs(path, result, format, args);
    va_end(args);
    return called;
}

namespace {

// The interned string is held in the holder, so the returned pointer stays valid until the holder
// is overwritten. The text getters below share resultText_, so each call invalidates the pointer
// returned by the last.
const char* KeepText(GASRunEnvironment* env, const GASScriptValue& value, GASInternedString* holder) {
    *holder = value.ToString(env);
    return holder->ToCStr();
}

}  // namespace

const char* GmvMovieRoot::GetVariableText(const char* path) {
    GASRunEnvironment* env = RootEnvironment(this);
    GASScriptValue value;
    if (!env || !path || !Lookup(env, path, &value)) return nullptr;
    return KeepText(env, value, &resultText_);
}

const char* GmvMovieRoot::InvokeText(const char* path, const char* format, ...) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env) return nullptr;
    va_list args;
    va_start(args, format);
    // The values are collected before va_end, and the environment check comes first so va_start is
    // skipped when there is no environment.
    const std::vector<GASHostValue> values = HostValuesFromArgs(format, args);
    va_end(args);
    return InvokeTypedText(path, format, values);
}

const char* GmvMovieRoot::InvokeTypedText(const char* path, const char* format, const std::vector<GASHostValue>& args) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env) return nullptr;
    GASScriptValue answer;
    if (!CallPathTyped(path, &answer, format, args)) return nullptr;
    return KeepText(env, answer, &resultText_);
}

const char* GmvMovieRoot::InvokeArgsText(const char* path, const GmvHostValue* args, uint32_t count) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env) return nullptr;
    GASScriptValue answer;
    if (!CallValues(path, &answer, args, count)) return nullptr;
    return KeepText(env, answer, &resultText_);
}

void GmvMovieRoot::SetCallResult(const GmvHostValue& value) {
    GASRunEnvironment* env = RootEnvironment(this);
    if (!env) return;
    // Each call overwrites the previously stored external call value.
    FromHostValue(env, value, &externalCallValue_);
}
