#pragma once
// Arrays: elements with holes in a value store, the member protocol that maps index names
// and `length` onto it, and the Array class with its methods (sorting is elsewhere).
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASScriptObject.h"
#include "movieplayer/script/GASValueStack.h"

class GASGlobalScope;
class GmvLogSink;

class GASArrayObject : public GASScriptObject {
public:
    // No array grows past this many elements; an index write beyond is refused.
    static constexpr uint32_t kMaxLength = 4 * 1024 * 1024;
    // Nested text conversions of one array stop here.
    static constexpr int32_t kMaxTextDepth = 255;

    // Prototype: the environment's Array prototype.
    explicit GASArrayObject(GASRunEnvironment* env);
    GASArrayObject(const GASStringContext& context, GASScriptObject* prototype, GmvLogSink* log);
    ~GASArrayObject() override;

    int GetObjectType() const override { return GASObjectType_Array; }
    const char* GetTextValue(GASRunEnvironment* env) const override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool DeleteMember(const GASStringContext& context, const GASInternedString& name) override;
    bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) override;
    void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) override;
    void VisitChildren(int op) override;
    void Finalize() override;

    uint32_t GetLength() const { return elements_.Size(); }
    // Negative lengths are 0; new slots are holes.
    void SetLength(int64_t n);
    // Undefined for a hole or past the end.
    void GetElement(uint32_t n, GASScriptValue* out) const;
    bool IsHole(uint32_t n) const { return n >= elements_.Size() || elements_[n].IsUnset(); }
    bool SetElement(uint32_t n, const GASScriptValue& value);
    // Grows to n + 1 first; false (nothing stored) past the length limit.
    bool SetElementGrow(uint32_t n, const GASScriptValue& value);
    void PushBack(const GASScriptValue& value);
    void PushHole();
    void RemoveElements(uint32_t start, uint32_t count);
    void InsertHoles(uint32_t start, uint32_t count);
    void AppendValueOrElements(GASRunEnvironment* env, const GASScriptValue& value);
    void Join(GASRunEnvironment* env, GString* out, const char* separator) const;
    // Join with "," under the recursion guard; the empty text past it.
    GASInternedString ToText(GASRunEnvironment* env);

private:
    GASValueArray elements_;  // holes are Unset values
    GmvLogSink* log_ = nullptr;  // not counted
    mutable GString textCache_;
};

// A decimal member name of digits only (the empty name counts as 0 where `emptyIsZero`);
// false otherwise or past 32 bits.
bool GASParseIndexName(const GASInternedString& name, uint32_t* index, bool emptyIsZero);

// The Array class factory.
GASScriptObject* GASMakeArrayClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
// A new array made by the global "Array" constructor (one reference), or null.
GASArrayObject* GASNewArray(GASRunEnvironment* env);
