/*
 * Helpers that class factories and native methods call to build and publish script classes and to
 * make objects from native code. A factory gets its constructor from GASBeginClass, builds a
 * prototype with GASNewPrototype and GASAddPlaceholders, then passes both to GASEndClass, which
 * takes over the prototype's reference. At run time a constructor uses GASConstructorTarget to
 * choose or make the object it fills. GASNewClassObject finds the class's container through
 * GASFindPackage and then makes an instance by name.
 */
#include "movieplayer/script/GASClassSupport.h"

GASNativeFunction* GASBeginClass(GASGlobalScope* scope, GASNativeCallback constructor,
                                 GASNativeFunction::InstanceFactory factory, const GASNativeMethod* statics,
                                 uint8_t staticFlags) {
    GASNativeFunction* ctor = scope->MakeNativeFunction(constructor);
    // A null constructor is returned as is; GASEndClass then sees the null and releases the
    // prototype it is handed.
    if (!ctor) return nullptr;
    if (factory) ctor->SetInstanceFactory(factory);
    if (statics) scope->AddNativeMethods(ctor, statics, staticFlags);
    return ctor;
}

GASScriptObject* GASEndClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                             int classId, GASNativeFunction* constructor, GASScriptObject* prototype,
                             const GASNativeMethod* methods, uint8_t methodFlags) {
    // With no constructor nothing is published, but the prototype reference passed in is still
    // dropped, so callers never release it themselves on failure.
    if (!constructor) {
        if (prototype) prototype->Release();
        return nullptr;
    }
    if (prototype && methods) scope->AddNativeMethods(prototype, methods, methodFlags);
    return GASPublishClass(scope, container, name, classId, constructor, prototype);
}

GASScriptObject* GASFindPackage(GASRunEnvironment* env, const char* package) {
    GASScriptObject* global = env->GetGlobalObject();
    // A null package means the global object itself; a missing global object is returned as the
    // null it is.
    if (!package || !global) return global;
    GASGlobalScope* scope = env->GetGlobalScope();
    if (!scope) return nullptr;
    return scope->GetPackage(global, scope->GetBuiltinPrototype(GASClass_Object), package);
}

GASScriptObject* GASNewClassObject(GASRunEnvironment* env, const char* package, const char* className) {
    GASScriptObject* container = GASFindPackage(env, package);
    if (!container) return nullptr;
    // The class name is interned, and the instance is made with zero arguments from the resolved
    // container.
    return env->NewObjectByName(container, env->GetStrings()->Intern(className), 0, -1);
}

void GASSetResultObject(const GASCallContext& call, GASScriptObject* made) {
    if (!made) return;
    // The result value takes its own reference, so the creation reference is released next; a null
    // object leaves the result untouched.
    call.result->SetObject(made);
    made->Release();
}

GASScriptObject* GASNewPlainObject(GASRunEnvironment* env) {
    GASGlobalScope* scope = env->GetGlobalScope();
    // Without a global scope the new object gets no prototype.
    return new (GASHeapOf(env))
        GASScriptObject(env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr);
}

GASScriptObject* GASConstructorTarget(const GASCallContext& call, int objectType, const char* package,
                                      const char* className, GASScriptValue* holder) {
    GASObjectInterface* self = call.thisObject;
    // `this` is reused only when it already has the right type and is not a class prototype; a
    // plain call, or a call on the prototype, makes a fresh instance instead.
    if (self && self->GetObjectType() == objectType && !self->IsPrototypeObject()) {
        GASScriptObject* object = static_cast<GASScriptObject*>(self);
        holder->SetObject(object);
        return object;
    }
    GASScriptObject* made = GASNewClassObject(call.env, package, className);
    if (!made) return nullptr;
    // holder keeps the new object alive after the creation reference is dropped, so the returned
    // pointer is valid only as long as holder is.
    holder->SetObject(made);
    made->Release();
    return made->GetObjectType() == objectType ? made : nullptr;
}

GASPrototypeObject* GASNewPrototype(GASGlobalScope* scope, int baseClassId) {
    return new (GASHeapOf(scope)) GASPrototypeObject(scope->Context(), scope->GetBuiltinPrototype(baseClassId));
}

void GASAddPlaceholders(GASGlobalScope* scope, GASScriptObject* object, const char* const* names, size_t count,
                        const GASScriptValue& value, uint8_t flags) {
    if (!object) return;
    // Every name gets the same value and flags; count must not exceed the length of names.
    for (size_t i = 0; i < count; ++i) object->SetMemberCStr(scope->Context(), names[i], value, flags);
}
