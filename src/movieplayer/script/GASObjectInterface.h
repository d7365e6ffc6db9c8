#pragma once
// The object interface that script objects and the scriptable characters (sprites, buttons,
// text fields) share, so that scripts treat both alike. The operations keep this order in
// every class; classes append their own after them. The member operations and
// SetPrototype belong to each class; the rest answer as a plain object that has no such
// feature.
#include <cstdint>

#include "movieplayer/script/GASForward.h"
#include "movieplayer/script/GASFuncRef.h"

// Member flags, kept in the flags byte of a member's value.
enum GASMemberFlags : uint8_t {
    GASMember_DontEnum = 0x1,
    GASMember_DontDelete = 0x2,
    GASMember_ReadOnly = 0x4,
};

// Object type codes: characters are 2 to 5 (2 sprite, 3 button, 4 text field), 6 a plain
// object, 7 an Array, 8 a String object, 23 a function; the built-in classes add others.
enum GASObjectType : int {
    GASObjectType_None = 0,
    GASObjectType_Character = 1,
    GASObjectType_Sprite = 2,
    GASObjectType_Button = 3,
    GASObjectType_TextField = 4,
    GASObjectType_LastCharacter = 5,
    GASObjectType_Object = 6,
    GASObjectType_Array = 7,
    GASObjectType_String = 8,
    GASObjectType_ButtonObject = 12,
    GASObjectType_Function = 23,
};

// Flags of a member visit: 1 go on into the prototypes, 2 an enumeration (clips list their
// named children first), 4 include DontEnum members.
enum GASVisitFlags : uint32_t {
    GASVisit_Prototypes = 0x1,
    GASVisit_Enumeration = 0x2,
    GASVisit_Hidden = 0x4,
};

// What VisitMembers calls for each member it passes.
class GASMemberVisitor {
public:
    virtual ~GASMemberVisitor();
    virtual void Visit(const GASInternedString& name, const GASScriptValue& value, uint8_t flags) = 0;
};

class GASObjectInterface {
public:
    GASObjectInterface() = default;
    GASObjectInterface(const GASObjectInterface&) = delete;
    GASObjectInterface& operator=(const GASObjectInterface&) = delete;

    // 0: releases the prototype link.
    virtual ~GASObjectInterface();
    // 1: the object's own text (String objects, text fields); null for none.
    virtual const char* GetTextValue(GASRunEnvironment* env) const;
    // 2
    virtual int GetObjectType() const;
    // 3: the script-level write (setters, read-only members, watch points).
    virtual bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                           uint8_t newMemberFlags) = 0;
    // 4
    virtual bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) = 0;
    // 5: own members only; the value comes with its flags.
    virtual bool FindMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) = 0;
    // 6
    virtual bool DeleteMember(const GASStringContext& context, const GASInternedString& name) = 0;
    // 7
    virtual bool SetMemberFlags(const GASStringContext& context, const GASInternedString& name, uint8_t flags) = 0;
    // 8
    virtual void VisitMembers(const GASStringContext& context, GASMemberVisitor* visitor, uint32_t visitFlags) = 0;
    // 9
    virtual bool HasMember(const GASStringContext& context, const GASInternedString& name, bool searchPrototypes) = 0;
    // 10: the write of native code, past setters, read-only flags and watch points.
    virtual bool SetMemberRaw(const GASStringContext& context, const GASInternedString& name,
                              const GASScriptValue& value, uint8_t newMemberFlags) = 0;
    // 11
    virtual bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) = 0;
    // 12: functions answer their own reference; everything else an empty one.
    virtual GASFuncRef GetFunctionRef() const;
    // 13
    virtual void SetPrototype(const GASStringContext& context, GASScriptObject* prototype) = 0;
    // 14: the "__constructor__" member as a function reference; empty when absent.
    virtual void GetConstructor(const GASStringContext& context, GASFuncRef* out);
    // 15: 0 unless a class says otherwise.
    virtual int QueryObjectTag() const;
    // 16: prototype objects answer true.
    virtual bool IsPrototypeObject() const;
    // 17: prototype objects keep the interfaces they implement; others ignore it.
    virtual void AddInterface(const GASStringContext& context, int index, GASScriptObject* interfaceFunction);
    // 18
    virtual bool IsInstanceOf(const GASStringContext& context, const GASScriptObject* prototype, bool withInterfaces);
    // 19
    virtual bool Watch(const GASStringContext& context, const GASInternedString& name, const GASFuncRef& callback,
                       const GASScriptValue& userData);
    // 20
    virtual bool Unwatch(const GASStringContext& context, const GASInternedString& name);

    GASScriptObject* GetPrototype() const { return prototype_; }

protected:
    // Counted; the object whose members this one inherits.
    GASScriptObject* prototype_ = nullptr;
};
