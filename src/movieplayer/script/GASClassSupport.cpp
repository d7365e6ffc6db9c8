#include "movieplayer/script/GASClassSupport.h"

GMemoryHeap* GASHeapOf(GASCollector* collector) {
    return collector && collector->GetHeap() ? collector->GetHeap() : GMemoryHeap::GetGlobalHeap();
}

GASNativeFunction* GASBeginClass(GASGlobalScope* scope, GASNativeCallback constructor,
                                 GASNativeFunction::InstanceFactory factory, const GASNativeMethod* statics,
                                 uint8_t staticFlags) {
    GASNativeFunction* ctor = scope->MakeNativeFunction(constructor);
    if (!ctor) return nullptr;
    if (factory) ctor->SetInstanceFactory(factory);
    if (statics) scope->AddNativeMethods(ctor, statics, staticFlags);
    return ctor;
}

GASScriptObject* GASEndClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                             int classId, GASNativeFunction* constructor, GASScriptObject* prototype,
                             const GASNativeMethod* methods, uint8_t methodFlags) {
    if (!constructor) {
        if (prototype) prototype->Release();
        return nullptr;
    }
    const GASStringContext context = scope->Context();
    if (prototype) {
        if (methods) scope->AddNativeMethods(prototype, methods, methodFlags);
        const uint8_t links = GASMember_DontEnum | GASMember_DontDelete;
        prototype->SetMemberRaw(context, scope->GetBuiltin(GASBuiltin_constructor), GASScriptValue(constructor), links);
        constructor->SetMemberRaw(context, scope->GetBuiltin(GASBuiltin_prototype), GASScriptValue(prototype), links);
        scope->SetBuiltinPrototype(classId, prototype);
        prototype->Release();
    }
    container->SetMemberRaw(context, name, GASScriptValue(static_cast<GASScriptObject*>(constructor)), 0);
    container->SetMemberFlags(context, name, GASMember_DontEnum);
    return constructor;
}

GASScriptObject* GASFindPackage(GASRunEnvironment* env, const char* package) {
    GASScriptObject* global = env->GetGlobalObject();
    if (!package || !global) return global;
    GASGlobalScope* scope = env->GetGlobalScope();
    if (!scope) return nullptr;
    return scope->GetPackage(global, scope->GetBuiltinPrototype(GASClass_Object), package);
}

GASScriptObject* GASNewClassObject(GASRunEnvironment* env, const char* package, const char* className) {
    GASScriptObject* container = GASFindPackage(env, package);
    if (!container) return nullptr;
    return env->NewObjectByName(container, env->GetStrings()->Intern(className), 0, -1);
}

void GASSetResultObject(const GASCallContext& call, GASScriptObject* made) {
    if (!made) return;
    call.result->SetObject(made);
    made->Release();
}
