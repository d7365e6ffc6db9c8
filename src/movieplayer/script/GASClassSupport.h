#pragma once
// What the built-in classes beyond the core share: the steps every class factory takes,
// the this-check of their methods, and making instances of a class from native code.
#include <cstdint>

#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRunEnvironment.h"

// Object type codes of the classes made here.
enum GASClassObjectType : int {
    GASObjectType_Matrix = 15,
    GASObjectType_Point = 16,
    GASObjectType_Rectangle = 17,
    GASObjectType_ColorTransform = 18,
    GASObjectType_Transform = 20,
    GASObjectType_MovieClipLoader = 25,
    GASObjectType_BitmapData = 26,
    GASObjectType_LoadVars = 27,
    GASObjectType_Date = 35,
    GASObjectType_BitmapFilter = 37,
    GASObjectType_DropShadowFilter = 38,
    GASObjectType_GlowFilter = 39,
    GASObjectType_BlurFilter = 40,
    GASObjectType_SharedObject = 42,
};

// The constructor of a class (one reference) with its instance factory and its static
// members.
GASNativeFunction* GASBeginClass(GASGlobalScope* scope, GASNativeCallback constructor,
                                 GASNativeFunction::InstanceFactory factory, const GASNativeMethod* statics,
                                 uint8_t staticFlags);
// Adds the methods to the prototype, then publishes the class (GASPublishClass). Takes
// over the prototype's reference; returns the constructor.
GASScriptObject* GASEndClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                             int classId, GASNativeFunction* constructor, GASScriptObject* prototype,
                             const GASNativeMethod* methods, uint8_t methodFlags);

// `this` as an object of the type, or null after the invalid-this message.
template <class T>
T* GASThisAs(const GASCallContext& call, int objectType, const char* className) {
    return static_cast<T*>(GASThisOfType(call, objectType, className));
}

// The object a constructor fills: `this` when it is an instance of the type that is no
// class prototype, else a new instance of the class, held by `holder`. Null when no
// instance of the type could be made.
GASScriptObject* GASConstructorTarget(const GASCallContext& call, int objectType, const char* package,
                                      const char* className, GASScriptValue* holder);
// A class prototype (one reference) whose own prototype is that of the base class.
GASPrototypeObject* GASNewPrototype(GASGlobalScope* scope, int baseClassId = GASClass_Object);
// Members that only make the names exist on a prototype; instances compute them.
void GASAddPlaceholders(GASGlobalScope* scope, GASScriptObject* object, const char* const* names, size_t count,
                        const GASScriptValue& value, uint8_t flags);

// A new instance of the class that `_global` or the dotted package holds under the name,
// made without arguments (one reference), or null.
GASScriptObject* GASNewClassObject(GASRunEnvironment* env, const char* package, const char* className);
// The package object of that dotted name in `_global`, or null.
GASScriptObject* GASFindPackage(GASRunEnvironment* env, const char* package);
// Holds a new object as the call's result; the value keeps its only reference.
void GASSetResultObject(const GASCallContext& call, GASScriptObject* made);
// A new plain Object (one reference), or null.
GASScriptObject* GASNewPlainObject(GASRunEnvironment* env);
