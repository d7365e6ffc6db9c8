#pragma once
// The one value type of the script engine: stack slots, registers, members, arguments and
// results. A type code, a member-flags byte that only a member table uses, and a payload;
// codes above 4 hold a reference that the value releases when it is overwritten.
#include <cstdint>

#include "movieplayer/script/GASForward.h"
#include "movieplayer/script/GASFuncRef.h"
#include "movieplayer/script/GASInternedString.h"

class GASObjectInterface;
class GMemoryHeap;
class GASPropertyPair;
class GmvCharacterRef;
class GmvScriptCharacter;

class GASScriptValue {
public:
    enum Type : uint8_t {
        Undefined = 0,
        Null = 1,
        Boolean = 2,
        Number = 3,
        Integer = 4,
        String = 5,
        Object = 6,
        Character = 7,
        FunctionRef = 8,
        Property = 9,
        Unset = 10,
        BuiltinClass = 11,
        ResolveHandler = 12,
    };

    GASScriptValue() {}
    explicit GASScriptValue(bool b) : type_(Boolean) { payload_.b = b; }
    explicit GASScriptValue(double d) : type_(Number) { payload_.d = d; }
    explicit GASScriptValue(int32_t i) : type_(Integer) { payload_.i = i; }
    explicit GASScriptValue(const GASInternedString& s);
    explicit GASScriptValue(GASScriptObject* object);
    explicit GASScriptValue(const GASFuncRef& function);
    // A character value holds the character's reference record, not the character.
    explicit GASScriptValue(GmvCharacterRef* reference);
    // A getter/setter pair made in the heap and registered with the collector.
    GASScriptValue(const GASFuncRef& getter, const GASFuncRef& setter, GMemoryHeap* heap,
                   GASRefCountCollector* collector);
    GASScriptValue(const GASScriptValue& other) {
        if (other.type_ <= Integer) {
            type_ = other.type_;
            payload_ = other.payload_;
        } else {
            CopyFrom(other);
        }
    }
    // Takes the payload and the member flags over without touching counts: member tables
    // move values when they grow, and a count change would buffer every object as a
    // possible cycle root.
    GASScriptValue(GASScriptValue&& other) noexcept
        : type_(other.type_), flags_(other.flags_), payload_(other.payload_) {
        other.type_ = Undefined;
    }
    // Values without references copy in line; the rest count in AssignCounted.
    GASScriptValue& operator=(const GASScriptValue& other) {
        if (type_ <= Integer && other.type_ <= Integer) {
            // Nothing to count on either side; the member flags stay.
            type_ = other.type_;
            payload_ = other.payload_;
            return *this;
        }
        return AssignCounted(other);
    }
    ~GASScriptValue() {
        if (type_ > Integer) DropRefs();
    }
    static GASScriptValue MakeUnset() {
        GASScriptValue v;
        v.type_ = Unset;
        return v;
    }

    Type GetType() const { return Type(type_); }
    uint8_t GetMemberFlags() const { return flags_; }
    void SetMemberFlags(uint8_t flags) { flags_ = flags; }

    // Releases the payload and clears its pointers; the type stays.
    void DropRefs();
    // The release of a member table torn down by the collector: objects, functions and
    // pairs were the collector's business already.
    void DropRefsSkippingObjects();

    void SetUndefined() {
        if (type_ > Integer) DropRefs();
        type_ = Undefined;
    }
    void SetNull();
    void SetBool(bool b) {
        if (type_ > Integer) DropRefs();
        type_ = Boolean;
        payload_.b = b;
    }
    void SetNumber(double d) {
        if (type_ > Integer) DropRefs();
        type_ = Number;
        payload_.d = d;
    }
    void SetInt(int32_t i) {
        if (type_ > Integer) DropRefs();
        type_ = Integer;
        payload_.i = i;
    }
    void SetString(const GASInternedString& s);
    // A function object is stored as its own function reference.
    void SetObject(GASScriptObject* object);
    void SetCharacterRef(GmvCharacterRef* reference);
    // Characters (object types 2 to 5) become character values; anything else an object.
    void SetObjectInterface(GASObjectInterface* object);
    void SetFunctionRef(const GASFuncRef& function);
    void SetResolveHandler(const GASFuncRef& function);
    void SetUnset();
    void SetBuiltinClass(const GASInternedString& className);

    bool IsUndefined() const { return type_ == Undefined; }
    bool IsNull() const { return type_ == Null; }
    bool IsNumeric() const { return type_ == Number || type_ == Integer; }
    bool IsPrimitive() const { return type_ >= Null && type_ <= String; }
    bool IsFunction() const { return type_ == FunctionRef || type_ == BuiltinClass; }
    bool IsUnset() const { return type_ == Unset; }
    bool IsSameType(const GASScriptValue& other) const {
        return type_ == other.type_ || (IsNumeric() && other.IsNumeric());
    }

    // Payload reads without conversion.
    bool GetBoolRaw() const { return payload_.b; }
    double GetNumberRaw() const { return payload_.d; }
    int32_t GetIntRaw() const { return payload_.i; }
    GASInternedStringNode* GetStringNode() const { return payload_.string; }
    GASScriptObject* GetObjectRaw() const { return type_ == Object ? payload_.object : nullptr; }
    GmvCharacterRef* GetCharacterRefRaw() const { return type_ == Character ? payload_.character : nullptr; }
    const GASFuncRef& GetFuncRefRaw() const { return payload_.function; }
    GASPropertyPair* GetPropertyRaw() const { return type_ == Property ? payload_.property : nullptr; }

    // Conversions; the environment gives the SWF version, the strings and the call depth.
    GASInternedString ToString(GASRunEnvironment* env, int precision = -1) const;
    GASInternedString ToStringForDebug(GASRunEnvironment* env) const;
    GASInternedString ToStringVersioned(GASRunEnvironment* env, int version) const;
    double ToNumber(GASRunEnvironment* env) const {
        if (type_ == Number) return payload_.d;
        if (type_ == Integer) return payload_.i;
        return ToNumberConverted(env);
    }
    int32_t ToInt32(GASRunEnvironment* env) const;
    uint32_t ToUInt32(GASRunEnvironment* env) const;
    bool ToBool(GASRunEnvironment* env) const {
        if (type_ == Boolean) return payload_.b;
        return ToBoolConverted(env);
    }
    GASScriptValue ToPrimitive(GASRunEnvironment* env) const;
    GASScriptObject* ToObject(GASRunEnvironment* env) const;
    GASObjectInterface* ToObjectInterface(GASRunEnvironment* env) const;
    GASFuncRef ToFunctionRef(GASRunEnvironment* env) const;
    GmvScriptCharacter* ToCharacter(GASRunEnvironment* env) const;
    GASInternedString GetCharacterPath(GASRunEnvironment* env) const;

    // In-place operators.
    void ConvertToNumber(GASRunEnvironment* env);
    void ConvertToString(GASRunEnvironment* env);
    void Add(GASRunEnvironment* env, const GASScriptValue& other);
    void AddInt(GASRunEnvironment* env, int32_t n);
    void Sub(GASRunEnvironment* env, const GASScriptValue& other);
    void SubInt(GASRunEnvironment* env, int32_t n);
    void Mul(GASRunEnvironment* env, const GASScriptValue& other);
    void Div(GASRunEnvironment* env, const GASScriptValue& other);
    void BitAnd(GASRunEnvironment* env, const GASScriptValue& other);
    void BitOr(GASRunEnvironment* env, const GASScriptValue& other);
    void BitXor(GASRunEnvironment* env, const GASScriptValue& other);
    void ShiftLeft(GASRunEnvironment* env, const GASScriptValue& other);
    void ShiftRight(GASRunEnvironment* env, const GASScriptValue& other);
    void ShiftRightUnsigned(GASRunEnvironment* env, const GASScriptValue& other);
    bool AbstractEquals(GASRunEnvironment* env, const GASScriptValue& other) const;
    // Order 0: equality; negative: this < other; positive: other < this. A Boolean, or
    // Undefined when the comparison has no answer.
    GASScriptValue Compare(GASRunEnvironment* env, const GASScriptValue& other, int order) const;

    // Through a Property value's getter and setter.
    bool GetPropertyValue(GASRunEnvironment* env, GASObjectInterface* thisObject, GASScriptValue* out) const;
    void SetPropertyValue(GASRunEnvironment* env, GASObjectInterface* thisObject, const GASScriptValue& value) const;

private:
    double ToNumberConverted(GASRunEnvironment* env) const;
    bool ToBoolConverted(GASRunEnvironment* env) const;
    GASScriptValue& AssignCounted(const GASScriptValue& other);
    void CopyFrom(const GASScriptValue& other);
    void AddRefs();

    uint8_t type_ = Undefined;
    uint8_t flags_ = 0;
    union Payload {
        bool b;
        double d;
        int32_t i;
        GASInternedStringNode* string;
        GASScriptObject* object;
        GmvCharacterRef* character;
        GASFuncRef function;
        GASPropertyPair* property;
        Payload() : function() {}
        Payload(const Payload& o) : function(o.function) {}
        Payload& operator=(const Payload& o) {
            function = o.function;
            return *this;
        }
    } payload_;
};

// The string-to-number rule of conversions and the global functions: hexadecimal after
// "0x", octal for a leading 0 of octal digits without ".eE", a locale-free decimal
// otherwise. True when the whole text was read.
bool GASParseNumber(const char* text, double* out);
// ToInt32 of a double: modulo 2^32, 0 for NaN and the infinities.
int32_t GASDoubleToInt32(double x);
