/*
 * The shared plumbing of built-in classes. It chooses the heap that script objects live in and
 * links and publishes a constructor with its prototype. It checks the type of `this` in native
 * methods and provides two trivial native bodies. It also builds flash.geom objects: by running
 * the real class constructor with arguments pushed on the stack, or, failing that, as a plain
 * object carrying named numeric members.
 */
#include "movieplayer/script/GASBuiltinClass.h"

#include "movieplayer/script/GASCoreClasses.h"
#include "movieplayer/script/GASRunEnvironment.h"

GMemoryHeap* GASHeapOf(GASGlobalScope* scope) {
    GASRefCountCollector* collector = scope ? scope->GetCollector() : nullptr;
    // The collector's heap when the scope has a collector with a heap, else the global heap; a
    // null scope also gets the global heap.
    return collector && collector->GetHeap() ? collector->GetHeap() : GMemoryHeap::GetGlobalHeap();
}

GMemoryHeap* GASHeapOf(GASRunEnvironment* env) {
    GASRefCountCollector* collector = env ? env->GetCollector() : nullptr;
    return collector && collector->GetHeap() ? collector->GetHeap() : GMemoryHeap::GetGlobalHeap();
}

GASScriptObject* GASPublishClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name,
                                 int classId, GASNativeFunction* constructor, GASScriptObject* prototype) {
    const GASStringContext context = scope->Context();
    // Without a prototype, only the constructor is published; no links and no builtin prototype
    // entry are made.
    if (prototype) {
        const uint8_t links = GASMember_DontEnum | GASMember_DontDelete;
        prototype->SetMemberRaw(context, scope->GetBuiltin(GASBuiltin_constructor),
                                GASScriptValue(static_cast<GASScriptObject*>(constructor)), links);
        constructor->SetMemberRaw(context, scope->GetBuiltin(GASBuiltin_prototype), GASScriptValue(prototype), links);
        scope->SetBuiltinPrototype(classId, prototype);
        // Gives up the reference handed in by the caller, which GASPublishClass takes over.
        prototype->Release();
    }
    // The member is first set with no flags and then marked DontEnum, so an existing member's
    // flags end up hidden too.
    container->SetMemberRaw(context, name, GASScriptValue(static_cast<GASScriptObject*>(constructor)), 0);
    container->SetMemberFlags(context, name, GASMember_DontEnum);
    return constructor;
}

GASScriptObject* GASThisOfType(const GASCallContext& call, int objectType, const char* className) {
    // A null `this` is treated like a wrong type: message, then null.
    if (!call.thisObject || call.thisObject->GetObjectType() != objectType) {
        GASReportInvalidThis(call, className);
        return nullptr;
    }
    return static_cast<GASScriptObject*>(call.thisObject);
}

void GASNativeNothing(const GASCallContext&) {}

void GASNativeNull(const GASCallContext& call) { call.result->SetNull(); }

GASScriptObject* GASNewGeomObject(GASRunEnvironment* env, int classId, const char* const* names,
                                  const double* values, int count) {
    GASGlobalScope* scope = env->GetGlobalScope();
    GASScriptObject* objectProto = scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr;
    if (scope) {
        GASScriptObject* package = scope->GetPackage(scope->GetGlobal(), objectProto, "flash.geom");
        // Pushed last to first so values[0] is on top, at TopIndex, and argument i sits i slots
        // below it; e.g. count 2 pushes values[1], then values[0].
        for (int i = count; i-- > 0;) env->Push(GASScriptValue(values[i]));
        GASScriptObject* made = env->NewObjectByName(package, env->GetBuiltin(classId), count, env->Stack().TopIndex());
        // Both paths drop the pushed arguments, whether or not the constructor made an object.
        env->Drop(uint32_t(count));
        if (made) return made;
    }
    // Fallback when there is no scope or the class constructor yields nothing: a plain
    // Object-prototyped object with each value set under its name.
    GASScriptObject* made = new (GASHeapOf(env)) GASScriptObject(env->GetContext(), objectProto);
    if (!made) return nullptr;
    for (int i = 0; i < count; ++i) made->SetMemberCStr(env->GetContext(), names[i], GASScriptValue(values[i]));
    return made;
}
