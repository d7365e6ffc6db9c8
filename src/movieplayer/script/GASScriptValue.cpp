/*
 * Implements the engine's value: reference counting, assignment, conversions, arithmetic and
 * comparisons. Every setter counts the new reference before it drops the old one. A function
 * object is always held as its function reference rather than as a plain object. Conversions that
 * may run script (toString, valueOf) look the method up, then call it only inside a DepthGuard.
 * Character values hold a reference record and are looked up again by path once the character is
 * gone. Version-dependent rules read the SWF version from the environment.
 */
#include "movieplayer/script/GASScriptValue.h"

#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GmvNumber.h"

namespace {

// Each pointer is counted unless its own flag marks it as not counted; ReleaseFuncRefCounts reads
// the same flags, so the two calls stay balanced.
void AddFuncRefCounts(const GASFuncRef& f) {
    if (f.function && !(f.flags & GASFuncRef::Flag_FunctionNotCounted)) f.function->AddRef();
    if (f.bound && !(f.flags & GASFuncRef::Flag_BoundNotCounted)) f.bound->AddRef();
}

void ReleaseFuncRefCounts(GASFuncRef& f) {
    GASScriptObject* function = f.function;
    GASScriptObject* bound = f.bound;
    const uint8_t flags = f.flags;
    // The reference is emptied before either Release, so anything a Release runs finds the slot
    // already cleared instead of pointers that are about to be freed.
    f = GASFuncRef();
    if (function && !(flags & GASFuncRef::Flag_FunctionNotCounted)) function->Release();
    if (bound && !(flags & GASFuncRef::Flag_BoundNotCounted)) bound->Release();
}

// A conversion that may run script: the call happens only below the depth limit.
class DepthGuard {
public:
    // entered_ records whether EnterCall succeeded, and a null environment counts as not entered.
    // The destructor leaves only a call it entered, which keeps EnterCall and LeaveCall paired on
    // every return path.
    explicit DepthGuard(GASRunEnvironment* env) : env_(env), entered_(env && env->EnterCall()) {}
    ~DepthGuard() {
        if (entered_) env_->LeaveCall();
    }
    bool Entered() const { return entered_; }

private:
    GASRunEnvironment* env_;
    bool entered_;
};

// Calls a member method (toString, valueOf) of the object with no arguments.
bool CallMethod(GASRunEnvironment* env, GASObjectInterface* object, const GASInternedString& name,
                GASScriptValue* result) {
    GASScriptValue method;
    // Fails only when the lookup fails. It does not check that the member is a function, so
    // callers test with HasMethod first.
    if (!object->GetMemberInEnv(env, name, &method)) return false;
    return env->CallFunctionValue(method, object, result, nullptr, 0);
}

bool HasMethod(GASRunEnvironment* env, GASObjectInterface* object, const GASInternedString& name) {
    GASScriptValue method;
    // A function here means FunctionRef or BuiltinClass, as IsFunction defines it.
    return object->GetMemberInEnv(env, name, &method) && method.IsFunction();
}

GASInternedString Intern(GASRunEnvironment* env, const char* text) { return env->GetStrings()->Intern(text); }

}  // namespace

bool GASParseNumber(const char* text, double* out) {
    // Null or empty text is not a number; ToNumberConverted then gives NaN.
    if (!text || !*text) return false;
    const char* end = text;
    // Only an unsigned "0x" prefix is read as hexadecimal, and the 32 bits are taken as signed:
    // "0x1F" gives 31, "0xFFFFFFFF" gives -1.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const uint32_t bits = GmvNumber::StrToUL32(text, &end, 0);
        // The parse is rejected when nothing was consumed or characters remain, so "0x1G" fails.
        if (end == text || *end) return false;
        *out = double(int32_t(bits));
        return true;
    }
    // Text containing '.', 'e' or 'E' skips the sign and octal handling and is parsed whole below.
    if (!std::strpbrk(text, ".Ee")) {
        const char* p = text;
        double sign = 1;
        if (*p == '-') {
            sign = -1;
            ++p;
        } else if (*p == '+') {
            ++p;
        }
        // The octal branch needs a leading 0 after the sign and only octal digits: "010" gives 8,
        // "-010" gives -8, and "09" falls through to decimal 9.
        if (p[0] == '0' && std::strspn(p, "01234567") == std::strlen(p)) {
            const uint32_t bits = GmvNumber::StrToUL32(p, &end, 8);
            if (end == p || *end) return false;
            *out = double(int32_t(uint32_t(int32_t(bits) * int32_t(sign))));
            return true;
        }
        // The sign was stripped, so "-12" is read as 12 and then multiplied by -1.
        const double value = Gmv_StringToDouble(p, &end);
        if (end == p || *end) return false;
        *out = value * sign;
        return true;
    }
    // Here the sign stays in the text: "-1.5e2" gives -150.
    const double value = Gmv_StringToDouble(text, &end);
    if (end == text || *end) return false;
    *out = value;
    return true;
}

// Truncates toward zero: 3.7 gives 3 and -3.7 gives -3.
int32_t GASDoubleToInt32(double x) {
    // The x == 0 test also covers -0.
    if (x == 0 || std::isnan(x) || std::isinf(x)) return 0;
    if (x >= -2147483648.0 && x <= 2147483647.0) return int32_t(x);
    // Out of range, the magnitude is floored and reduced modulo 2^32, then negated as unsigned for
    // negative input. 4294967297.0 gives 1, -4294967297.0 gives -1, and 2147483648.0 gives
    // -2147483648.
    const double wrapped = std::fmod(std::floor(std::fabs(x)), 4294967296.0);
    const uint32_t bits = uint32_t(wrapped);
    return int32_t(x < 0 ? 0u - bits : bits);
}

// Takes its own reference on the interned node. A null node still makes a String value, with a
// null payload.
GASScriptValue::GASScriptValue(const GASInternedString& s) : type_(String) {
    payload_.string = s.GetNode();
    if (payload_.string) payload_.string->AddRef();
}

GASScriptValue::GASScriptValue(GASScriptObject* object) { SetObject(object); }
GASScriptValue::GASScriptValue(const GASFuncRef& function) { SetFunctionRef(function); }
GASScriptValue::GASScriptValue(GmvCharacterRef* reference) { SetCharacterRef(reference); }

GASScriptValue::GASScriptValue(const GASFuncRef& getter, const GASFuncRef& setter, GMemoryHeap* heap,
                               GASRefCountCollector* collector) {
    // When there is no heap or the allocation fails, the value stays Undefined. Otherwise the pair
    // is built in place and freed through its Release in DropRefs.
    void* block = heap ? heap->Alloc(sizeof(GASPropertyPair)) : nullptr;
    if (!block) return;
    type_ = Property;
    payload_.property = new (block) GASPropertyPair(collector, getter, setter);
}

GASScriptValue& GASScriptValue::AssignCounted(const GASScriptValue& other) {
    if (this == &other) return *this;
    // The old contents move into a local and are released only when it goes out of scope, after
    // CopyFrom has counted the new payload. A value that was reachable only through the old
    // payload therefore survives the copy. The member flags stay, because neither the move nor
    // CopyFrom writes this value's flags_.
    GASScriptValue old(std::move(*this));
    CopyFrom(other);
    return *this;
}

// Overwrites without releasing, so this value must already be empty. The copy constructor and
// AssignCounted ensure this.
void GASScriptValue::CopyFrom(const GASScriptValue& other) {
    type_ = other.type_;
    payload_ = other.payload_;
    // This matches SetObject: an Object value holding a function object is turned into its
    // FunctionRef before counting.
    if (type_ == Object && payload_.object && payload_.object->GetObjectType() == GASObjectType_Function) {
        type_ = FunctionRef;
        payload_.function = payload_.object->GetFunctionRef();
    }
    AddRefs();
}

void GASScriptValue::AddRefs() {
    // String and BuiltinClass both hold an interned name node. Types up to Integer, and Unset,
    // hold nothing to count.
    switch (type_) {
    case String:
    case BuiltinClass:
        if (payload_.string) payload_.string->AddRef();
        break;
    case Object:
        if (payload_.object) payload_.object->AddRef();
        break;
    case Character:
        if (payload_.character) payload_.character->AddRef();
        break;
    case FunctionRef:
    case ResolveHandler:
        AddFuncRefCounts(payload_.function);
        break;
    case Property:
        if (payload_.property) payload_.property->AddRef();
        break;
    default:
        break;
    }
}

// Each pointer is cleared before Release, so a release that reaches this value again has nothing
// to release twice. The caller sets the type afterwards.
void GASScriptValue::DropRefs() {
    switch (type_) {
    case String:
    case BuiltinClass:
        if (GASInternedStringNode* n = payload_.string) {
            payload_.string = nullptr;
            n->Release();
        }
        break;
    case Object:
        if (GASScriptObject* o = payload_.object) {
            payload_.object = nullptr;
            o->Release();
        }
        break;
    case Character:
        if (GmvCharacterRef* r = payload_.character) {
            payload_.character = nullptr;
            r->Release();
        }
        break;
    case FunctionRef:
    case ResolveHandler:
        ReleaseFuncRefCounts(payload_.function);
        break;
    case Property:
        if (GASPropertyPair* p = payload_.property) {
            payload_.property = nullptr;
            p->Release();
        }
        break;
    default:
        break;
    }
}

void GASScriptValue::DropRefsSkippingObjects() {
    // Objects, functions and property pairs are only forgotten, not released. Strings, characters
    // and resolve handlers still go through DropRefs.
    if (type_ == Object || type_ == FunctionRef || type_ == Property) {
        payload_.function = GASFuncRef();
        type_ = Undefined;
        return;
    }
    if (type_ > Integer) DropRefs();
    type_ = Undefined;
}

// Assigning from the temporary goes through operator=, which releases this value's old reference
// when it held one.
void GASScriptValue::SetNull() {
    GASScriptValue v;
    v.type_ = Null;
    *this = std::move(v);
}
void GASScriptValue::SetString(const GASInternedString& s) { *this = GASScriptValue(s); }
void GASScriptValue::SetUnset() { *this = MakeUnset(); }

void GASScriptValue::SetBuiltinClass(const GASInternedString& className) {
    // The name is counted as a String and then retagged. AddRefs and DropRefs treat BuiltinClass
    // like String, so the count carries over.
    GASScriptValue v(className);
    v.type_ = BuiltinClass;
    *this = std::move(v);
}

void GASScriptValue::SetObject(GASScriptObject* object) {
    // Storing the object already held does nothing. A function object is diverted to its function
    // reference.
    if (type_ == Object && object && payload_.object == object) return;
    if (object && object->GetObjectType() == GASObjectType_Function) {
        SetFunctionRef(object->GetFunctionRef());
        return;
    }
    // Counting before dropping keeps the new object alive even when the old payload held its only
    // other reference.
    if (object) object->AddRef();
    if (type_ > Integer) DropRefs();
    type_ = Object;
    // The payload is reset as a whole before the pointer is stored, so nothing from the previous
    // payload stays beside it.
    payload_.function = GASFuncRef();
    payload_.object = object;
}

void GASScriptValue::SetCharacterRef(GmvCharacterRef* reference) {
    // The early return needs the same reference record, and two null records count as the same.
    if (type_ == Character && payload_.character == reference) return;
    if (reference) reference->AddRef();
    if (type_ > Integer) DropRefs();
    type_ = Character;
    payload_.function = GASFuncRef();
    payload_.character = reference;
}

void GASScriptValue::SetObjectInterface(GASObjectInterface* object) {
    if (!object) {
        SetObject(nullptr);
        return;
    }
    const int kind = object->GetObjectType();
    // Characters are stored through their reference record, so the value can still find a reloaded
    // character at the same path.
    if (kind >= GASObjectType_Sprite && kind <= GASObjectType_LastCharacter) {
        GmvScriptCharacter* character = static_cast<GmvScriptCharacter*>(object);
        SetCharacterRef(character->GetCharacterRef());
        return;
    }
    SetObject(static_cast<GASScriptObject*>(object));
}

void GASScriptValue::SetFunctionRef(const GASFuncRef& function) {
    // Returns early when the stored reference already names the same function object.
    if (type_ == FunctionRef && payload_.function.function == function.function) return;
    AddFuncRefCounts(function);
    if (type_ > Integer) DropRefs();
    type_ = FunctionRef;
    payload_.function = function;
}

void GASScriptValue::SetResolveHandler(const GASFuncRef& function) {
    // There is no early return. Counting before dropping still makes assigning a value its own
    // handler harmless.
    AddFuncRefCounts(function);
    if (type_ > Integer) DropRefs();
    type_ = ResolveHandler;
    payload_.function = function;
}

GASInternedString GASScriptValue::ToString(GASRunEnvironment* env, int precision) const {
    switch (type_) {
    case Undefined:
        return env->GetBuiltin(GASBuiltin_undefined);
    case Null:
        return env->GetBuiltin(GASBuiltin_null);
    case Boolean:
        return env->GetBuiltin(payload_.b ? GASBuiltin_true : GASBuiltin_false);
    case Number: {
        char buffer[64];
        // Precision picks the argument passed to GASNumberToText. A negative precision gives 10;
        // otherwise the argument is minus the precision, at least 1 in size, so 0 or 1 give -1 and
        // 5 gives -5.
        const int r = precision < 0 ? 10 : -(precision < 1 ? 1 : precision);
        return Intern(env, GASNumberToText(payload_.d, buffer, sizeof(buffer), r));
    }
    case Integer: {
        char buffer[64];
        return Intern(env, GmvNumber::IntToDecimal(payload_.i, buffer, sizeof(buffer)));
    }
    case String:
        return GASInternedString(payload_.string);
    case Object:
    case Character: {
        GASObjectInterface* object = ToObjectInterface(env);
        // toString runs only when the object has it as a function; otherwise the debug text is
        // used.
        if (object && HasMethod(env, object, env->GetBuiltin(GASBuiltin_toString))) {
            DepthGuard guard(env);
            // Past the call-depth limit, the fixed builtin TypeObject text is returned instead of
            // running script.
            if (!guard.Entered()) return env->GetBuiltin(GASBuiltin_TypeObject);
            GASScriptValue result;
            CallMethod(env, object, env->GetBuiltin(GASBuiltin_toString), &result);
            // If toString returns an object, converting that result calls its own toString one
            // depth level deeper.
            return result.ToString(env, -1);
        }
        return ToStringForDebug(env);
    }
    default:
        return ToStringForDebug(env);
    }
}

// Never runs script. An object's own text value (GetTextValue) comes first.
GASInternedString GASScriptValue::ToStringForDebug(GASRunEnvironment* env) const {
    switch (type_) {
    case Object: {
        GASScriptObject* object = payload_.object;
        if (object) {
            if (const char* text = object->GetTextValue(env)) return Intern(env, text);
        }
        return env->GetBuiltin(GASBuiltin_ObjectObject);
    }
    case Character:
        return GetCharacterPath(env);
    case FunctionRef:
    case BuiltinClass:
        return env->GetBuiltin(GASBuiltin_TypeFunction);
    case Property:
        return Intern(env, "[property]");
    case ResolveHandler:
        return Intern(env, "[resolveHandler]");
    case Unset:
        return env->GetBuiltin(GASBuiltin_BadType);
    default:
        // Only primitive types reach this line, and ToString handles each of them without coming
        // back here.
        return ToString(env);
    }
}

GASInternedString GASScriptValue::ToStringVersioned(GASRunEnvironment* env, int version) const {
    // In versions 1 to 6, undefined reads as the empty string. Version 0 and versions 7 and above
    // give the builtin undefined text.
    if (type_ == Undefined && version >= 1 && version <= 6) return env->GetBuiltin(GASBuiltin_Empty);
    return ToString(env);
}

double GASScriptValue::ToNumberConverted(GASRunEnvironment* env) const {
    switch (type_) {
    case Number:
        return payload_.d;
    case Integer:
        return payload_.i;
    case Boolean:
        return payload_.b ? 1 : 0;
    case String: {
        double value;
        // A null node is parsed as empty text and yields NaN, and so does partial text such as
        // "12abc".
        return GASParseNumber(payload_.string ? payload_.string->text : "", &value) ? value : GmvNumber::NaN();
    }
    case Null:
        // Null gives 0 through version 6, including version 0. Undefined just below gives 0 only
        // for versions 1 to 6.
        return env->GetVersion() <= 6 ? 0 : GmvNumber::NaN();
    case Undefined:
        return env->GetVersion() >= 1 && env->GetVersion() <= 6 ? 0 : GmvNumber::NaN();
    case Character:
        return GmvNumber::NaN();
    case Object:
    case FunctionRef: {
        // A FunctionRef converts through the function object it names.
        GASScriptObject* object = type_ == Object ? payload_.object : payload_.function.function;
        if (!object) return 0;
        if (HasMethod(env, object, env->GetBuiltin(GASBuiltin_valueOf))) {
            DepthGuard guard(env);
            if (!guard.Entered()) return GmvNumber::NaN();
            GASScriptValue result;
            CallMethod(env, object, env->GetBuiltin(GASBuiltin_valueOf), &result);
            // A valueOf that returns a non-primitive, or cannot run because of the depth limit,
            // gives NaN.
            return result.IsPrimitive() ? result.ToNumber(env) : GmvNumber::NaN();
        }
        // Without valueOf, the object's text value is read as a decimal; with no text value the
        // result is 0.
        if (const char* text = object->GetTextValue(env)) return Gmv_StringToDouble(text);
        return 0;
    }
    default:
        return 0;
    }
}

int32_t GASScriptValue::ToInt32(GASRunEnvironment* env) const {
    if (type_ == Integer) return payload_.i;
    return GASDoubleToInt32(ToNumber(env));
}

uint32_t GASScriptValue::ToUInt32(GASRunEnvironment* env) const {
    if (type_ == Integer) return uint32_t(payload_.i);
    const double x = ToNumber(env);
    // Values in [0, 2^32-1] are truncated directly; others wrap through the signed rule. -1.0
    // gives 0xFFFFFFFF, and 4294967296.0 gives 0.
    if (x >= 0 && x <= 4294967295.0) return uint32_t(x);
    return uint32_t(GASDoubleToInt32(x));
}

bool GASScriptValue::ToBoolConverted(GASRunEnvironment* env) const {
    switch (type_) {
    case Boolean:
        return payload_.b;
    case Integer:
        return payload_.i != 0;
    case Object:
        return payload_.object != nullptr;
    case FunctionRef:
        return payload_.function.function != nullptr;
    case Number:
        return payload_.d != 0 && !std::isnan(payload_.d);
    case String: {
        if (!payload_.string || payload_.string->length == 0) return false;
        // From version 7, any nonempty string is true. Earlier versions need text that parses to a
        // nonzero number: "abc" and "0" are false, "2" is true.
        if (env->GetVersion() >= 7) return true;
        double value;
        if (!GASParseNumber(payload_.string->text, &value)) return false;
        return value != 0 && !std::isnan(value);
    }
    case Character:
        // A character value is true only while it still resolves to a live character.
        return ToCharacter(env) != nullptr;
    case BuiltinClass:
        return true;
    default:
        return false;
    }
}

GASScriptValue GASScriptValue::ToPrimitive(GASRunEnvironment* env) const {
    if (type_ == Object || type_ == Character || type_ == FunctionRef) {
        GASObjectInterface* object = ToObjectInterface(env);
        if (object && HasMethod(env, object, env->GetBuiltin(GASBuiltin_valueOf))) {
            GASScriptValue result;
            DepthGuard guard(env);
            // Past the depth limit the result stays Undefined. valueOf's result is returned even
            // when it is not primitive, and callers check IsPrimitive.
            if (guard.Entered()) CallMethod(env, object, env->GetBuiltin(GASBuiltin_valueOf), &result);
            return result;
        }
        // Without valueOf, a character becomes its path string and an object becomes its text
        // value, falling back to ToString.
        if (type_ == Character) return GASScriptValue(GetCharacterPath(env));
        if (type_ == Object && object) {
            if (const char* text = object->GetTextValue(env)) return GASScriptValue(Intern(env, text));
        }
        return GASScriptValue(ToString(env));
    }
    return *this;
}

GASScriptObject* GASScriptValue::ToObject(GASRunEnvironment* env) const {
    switch (type_) {
    case Object:
        return payload_.object;
    case FunctionRef:
        return payload_.function.function;
    case BuiltinClass:
        return ToFunctionRef(env).function;
    // A property is read through its getter, with the environment's current target as this. A
    // getter that returns another Property gives null instead of being followed.
    case Property: {
        GASScriptValue result;
        GASObjectInterface* target = env->GetTarget();
        if (!GetPropertyValue(env, target, &result)) return nullptr;
        return result.type_ == Property ? nullptr : result.ToObject(env);
    }
    default:
        return nullptr;
    }
}

GASObjectInterface* GASScriptValue::ToObjectInterface(GASRunEnvironment* env) const {
    if (type_ == Character) return ToCharacter(env);
    return ToObject(env);
}

GASFuncRef GASScriptValue::ToFunctionRef(GASRunEnvironment* env) const {
    if (type_ == FunctionRef) return payload_.function;
    // Each call looks the class up again through the global scope, since this value is const and
    // keeps its BuiltinClass form.
    if (type_ == BuiltinClass && env) {
        // A built-in class becomes its constructor the first time it is used as one.
        GASGlobalScope* scope = env->GetGlobalScope();
        GASScriptObject* ctor = scope ? scope->GetOrCreateClass(GASInternedString(payload_.string)) : nullptr;
        if (ctor) return ctor->GetFunctionRef();
    }
    return GASFuncRef();
}

GmvScriptCharacter* GASScriptValue::ToCharacter(GASRunEnvironment* env) const {
    if (type_ != Character || !payload_.character) return nullptr;
    GmvCharacterRef* ref = payload_.character;
    // A live character is returned as is. Without a path or an environment, the record's pointer
    // is returned even when it is null.
    if (ref->character || ref->path.IsEmpty() || !env) return ref->character;
    // The character was unloaded: whatever now stands at its path is what the value names.
    GASScriptValue found;
    GASVariableRequest request;
    request.name = ref->path;
    request.value = &found;
    request.flags = GASVariableRequest::No_Message;
    if (!env->GetVariableByPath(request, true, nullptr)) return nullptr;
    // The found value must be a character with a different reference record. Finding the same dead
    // record gives null, which also ends the recursion.
    return found.GetType() == Character && found.payload_.character != ref ? found.ToCharacter(env) : nullptr;
}

GASInternedString GASScriptValue::GetCharacterPath(GASRunEnvironment* env) const {
    // The path is returned only while it resolves; a dead, unresolved character gives the empty
    // string.
    if (type_ == Character && payload_.character && ToCharacter(env)) return payload_.character->path;
    return env->GetBuiltin(GASBuiltin_Empty);
}

void GASScriptValue::ConvertToNumber(GASRunEnvironment* env) { SetNumber(ToNumber(env)); }
void GASScriptValue::ConvertToString(GASRunEnvironment* env) { SetString(ToString(env)); }

void GASScriptValue::Add(GASRunEnvironment* env, const GASScriptValue& other) {
    const GASScriptValue a = ToPrimitive(env);
    const GASScriptValue b = other.ToPrimitive(env);
    // If either operand is a string after ToPrimitive, the operands are concatenated under the
    // version rule. undefined + "a" gives "a" in version 6 and "undefineda" in version 7.
    // Otherwise the numbers are added, so true + 1 gives 2.
    if (a.type_ == String || b.type_ == String) {
        const int version = env->GetVersion();
        const GASInternedString sa = a.ToStringVersioned(env, version);
        const GASInternedString sb = b.ToStringVersioned(env, version);
        SetString(sa.Concat(sb));
        return;
    }
    SetNumber(a.ToNumber(env) + b.ToNumber(env));
}

// This goes through Add, so a string operand concatenates: "a" plus 1 gives "a1".
void GASScriptValue::AddInt(GASRunEnvironment* env, int32_t n) { Add(env, GASScriptValue(n)); }
void GASScriptValue::Sub(GASRunEnvironment* env, const GASScriptValue& other) {
    SetNumber(ToNumber(env) - other.ToNumber(env));
}
void GASScriptValue::SubInt(GASRunEnvironment* env, int32_t n) { SetNumber(ToNumber(env) - n); }
void GASScriptValue::Mul(GASRunEnvironment* env, const GASScriptValue& other) {
    SetNumber(ToNumber(env) * other.ToNumber(env));
}

void GASScriptValue::Div(GASRunEnvironment* env, const GASScriptValue& other) {
    const double x = ToNumber(env);
    const double y = other.ToNumber(env);
    // With a zero divisor, 0/0 and NaN/0 give NaN, and the sign of x alone picks the infinity: 5/0
    // gives +Infinity and -5/0 gives -Infinity.
    if (y != 0) {
        SetNumber(x / y);
    } else if (x == 0 || std::isnan(x)) {
        SetNumber(GmvNumber::NaN());
    } else {
        SetNumber(x < 0 ? GmvNumber::NegativeInfinity() : GmvNumber::PositiveInfinity());
    }
}

void GASScriptValue::BitAnd(GASRunEnvironment* env, const GASScriptValue& other) {
    SetInt(ToInt32(env) & other.ToInt32(env));
}
void GASScriptValue::BitOr(GASRunEnvironment* env, const GASScriptValue& other) {
    SetInt(ToInt32(env) | other.ToInt32(env));
}
void GASScriptValue::BitXor(GASRunEnvironment* env, const GASScriptValue& other) {
    SetInt(ToInt32(env) ^ other.ToInt32(env));
}
void GASScriptValue::ShiftLeft(GASRunEnvironment* env, const GASScriptValue& other) {
    // The count is masked to 0..31, so 1 << 33 gives 2. The shift is done on unsigned bits, so 1
    // << 31 gives -2147483648.
    SetInt(int32_t(uint32_t(ToInt32(env)) << (other.ToInt32(env) & 31)));
}
void GASScriptValue::ShiftRight(GASRunEnvironment* env, const GASScriptValue& other) {
    SetInt(ToInt32(env) >> (other.ToInt32(env) & 31));
}
void GASScriptValue::ShiftRightUnsigned(GASRunEnvironment* env, const GASScriptValue& other) {
    // Shifting the unsigned bits fills with zeros: -1 >>> 28 gives 15.
    SetInt(int32_t(ToUInt32(env) >> (other.ToInt32(env) & 31)));
}

bool GASScriptValue::AbstractEquals(GASRunEnvironment* env, const GASScriptValue& other) const {
    const bool thisVoid = type_ == Undefined || type_ == Null;
    const bool otherVoid = other.type_ == Undefined || other.type_ == Null;
    // undefined and null equal each other and nothing else.
    if (thisVoid || otherVoid) return thisVoid && otherVoid;
    // Types from Property up compare by type alone, so two BuiltinClass values are equal whatever
    // classes they name.
    if (type_ >= Property) return type_ == other.type_;
    const bool otherObjectLike = other.IsFunction() || other.type_ == Object;
    switch (type_) {
    case Boolean:
        // A Boolean is compared as a number, so true == 1 holds.
        return GASScriptValue(ToNumber(env)).AbstractEquals(env, other);
    case Number: {
        // Against a Boolean or any value that is not object-like, both sides are compared as
        // numbers: 5 == "5" holds.
        if (other.type_ == Boolean || !otherObjectLike) {
            const double a = payload_.d;
            const double b = other.ToNumber(env);
            // Movies written for the original compare NaN with NaN as equal.
            if (std::isnan(a) && std::isnan(b)) return true;
            if (std::isnan(a) || std::isnan(b)) return false;
            return a == b;
        }
        // An object-like operand is reduced through valueOf, and a non-primitive result makes the
        // values unequal.
        const GASScriptValue p = other.ToPrimitive(env);
        return p.IsPrimitive() && AbstractEquals(env, p);
    }
    case Integer: {
        // Against a Number, this value is redone as a Number so that the NaN rule above applies.
        if (other.type_ == Number) return GASScriptValue(double(payload_.i)).AbstractEquals(env, other);
        if (other.type_ == Boolean || !otherObjectLike) return other.ToInt32(env) == payload_.i;
        const GASScriptValue p = other.ToPrimitive(env);
        return p.IsPrimitive() && AbstractEquals(env, p);
    }
    case String: {
        // Against a number, the string converts: "0x10" == 16 holds.
        if (other.IsNumeric()) return GASScriptValue(ToNumber(env)).AbstractEquals(env, other);
        if (other.type_ == Boolean) return AbstractEquals(env, GASScriptValue(other.ToNumber(env)));
        if (otherObjectLike) {
            const GASScriptValue p = other.ToPrimitive(env);
            return p.IsPrimitive() && AbstractEquals(env, p);
        }
        // Interned strings with the same text share a node, so comparing nodes compares text.
        return other.ToString(env).GetNode() == payload_.string;
    }
    case Character: {
        if (other.type_ != Character) return false;
        // Null records are equal only to each other. Otherwise the paths are compared, so two
        // records at one path are equal, and so are two dead unresolved ones, since both give the
        // empty path.
        if (!payload_.character || !other.payload_.character) return payload_.character == other.payload_.character;
        return GetCharacterPath(env) == other.GetCharacterPath(env);
    }
    case Object:
    case FunctionRef: {
        // Against a primitive, this value is reduced through valueOf and the comparison runs again
        // from the primitive's side.
        if (other.IsNumeric() || other.type_ == String || other.type_ == Boolean) {
            const GASScriptValue p = ToPrimitive(env);
            return p.IsPrimitive() && p.AbstractEquals(env, other);
        }
        if (type_ != other.type_) return false;
        // This is identity; for functions only the function object is compared, not the bound
        // object.
        return type_ == Object ? payload_.object == other.payload_.object
                               : payload_.function.function == other.payload_.function.function;
    }
    default:
        return false;
    }
}

GASScriptValue GASScriptValue::Compare(GASRunEnvironment* env, const GASScriptValue& other, int order) const {
    if (order == 0) return GASScriptValue(AbstractEquals(env, other));
    // For a positive order the operands are swapped, so the test below is always a < b.
    const GASScriptValue a = order < 0 ? ToPrimitive(env) : other.ToPrimitive(env);
    const GASScriptValue b = order < 0 ? other.ToPrimitive(env) : ToPrimitive(env);
    if (a.type_ == String && b.type_ == String)
        return GASScriptValue(GASInternedString(a.payload_.string).LessThan(GASInternedString(b.payload_.string)));
    // Through version 6 undefined still compares as a number. From version 7 an undefined operand
    // makes the result Undefined.
    if (env->GetVersion() <= 6 || (a.type_ != Undefined && b.type_ != Undefined)) {
        const double x = a.ToNumber(env);
        const double y = b.ToNumber(env);
        // Any NaN makes the comparison undecided, so Undefined is returned, not false.
        if (std::isnan(x) || std::isnan(y)) return GASScriptValue();
        return GASScriptValue(x < y);
    }
    return GASScriptValue();
}

bool GASScriptValue::GetPropertyValue(GASRunEnvironment* env, GASObjectInterface* thisObject,
                                      GASScriptValue* out) const {
    // Fails for anything that is not a Property, and when the getter is missing; the missing
    // getter is logged only when action errors are enabled.
    GASPropertyPair* pair = GetPropertyRaw();
    if (!pair) return false;
    if (!pair->getter.function) {
        if (env->IsActionErrorsEnabled()) env->LogScript(LogKind_Error, "Error: getter method is null.", {});
        return false;
    }
    GASScriptValue result;
    // Once a getter exists, the call result is copied out and true is returned whatever
    // CallFunction returns.
    env->CallFunction(pair->getter, thisObject, &result, nullptr, 0);
    *out = result;
    return true;
}

void GASScriptValue::SetPropertyValue(GASRunEnvironment* env, GASObjectInterface* thisObject,
                                      const GASScriptValue& value) const {
    GASPropertyPair* pair = GetPropertyRaw();
    if (!pair) return;
    if (!pair->setter.function) {
        if (env->IsActionErrorsEnabled()) env->LogScript(LogKind_Error, "Error: setter method is null.", {});
        return;
    }
    GASScriptValue result;
    // The value is passed as the setter's single argument, and the setter's result is discarded.
    env->CallFunction(pair->setter, thisObject, &result, &value, 1);
}
