/*
 * Implements the broadcaster members as native script methods over static AsBroadcaster functions.
 * The listener list is the object's `_listeners` array member, and ListenersOf fetches it into a
 * caller-held value. Initialize installs the methods and then creates an empty array. AddListener
 * and RemoveListener edit that array. Broadcast snapshots it and calls the named handler on each
 * listener through an invoker. The class factory publishes a constructor carrying the static
 * `initialize` and a prototype carrying the three methods.
 */
#include "movieplayer/script/AsBroadcaster.h"

#include <vector>

#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"

GASListenerInvoker::~GASListenerInvoker() = default;

void GASStackArgsInvoker::Invoke(GASRunEnvironment* env, GASObjectInterface* listener, const GASFuncRef& function) {
    GASScriptValue ignored;
    // The handler's return value is discarded, and every listener receives the same stack
    // arguments.
    env->InvokeFunction(function, listener, &ignored, count_, firstArg_);
}

namespace {

// The broadcaster's `_listeners` when it holds an array; null otherwise.
GASArrayObject* ListenersOf(GASRunEnvironment* env, GASObjectInterface* broadcaster, GASScriptValue* holder) {
    // The returned array belongs to the value in `holder`, which each caller keeps as a local
    // while it uses the list. A `_listeners` that is not an array gives null.
    if (!broadcaster->GetMemberInEnv(env, env->GetBuiltin(GASBuiltin__listeners), holder)) return nullptr;
    GASScriptObject* o = holder->GetObjectRaw();
    return o && o->GetObjectType() == GASObjectType_Array ? static_cast<GASArrayObject*>(o) : nullptr;
}

void AddListenerMethod(const GASCallContext& call) {
    if (call.argCount < 1) return;
    AsBroadcaster::AddListener(call.env, call.thisObject, call.Arg(0).ToObjectInterface(call.env));
    // The script sees true even when AddListener refused a listener that was already listed.
    call.result->SetBool(true);
}

void RemoveListenerMethod(const GASCallContext& call) {
    if (call.argCount < 1) return;
    call.result->SetBool(
        AsBroadcaster::RemoveListener(call.env, call.thisObject, call.Arg(0).ToObjectInterface(call.env)));
}

void BroadcastMessageMethod(const GASCallContext& call) {
    if (call.argCount < 1 || !call.thisObject) return;
    const GASInternedString name = call.Arg(0).ToString(call.env);
    // The event name is dropped. Example: broadcastMessage("onX", a, b) passes a and b, the
    // argCount - 1 arguments starting at the next stack index (firstArgIndex - 1).
    AsBroadcaster::BroadcastMessage(call.env, call.thisObject, name, call.argCount - 1, call.firstArgIndex - 1);
}

void InitializeMethod(const GASCallContext& call) {
    if (call.argCount < 1) return;
    // The argument object, not `this`, is made into a broadcaster.
    AsBroadcaster::Initialize(call.env->GetGlobalScope(), call.Arg(0).ToObjectInterface(call.env));
}

// Both tables end with a null entry.
const GASNativeMethod kBroadcasterMethods[] = {
    {"addListener", &AddListenerMethod},
    {"broadcastMessage", &BroadcastMessageMethod},
    {"removeListener", &RemoveListenerMethod},
    {nullptr, nullptr},
};

const GASNativeMethod kBroadcasterStatics[] = {
    {"initialize", &InitializeMethod},
    {nullptr, nullptr},
};

class BroadcasterInstance : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;
    int GetObjectType() const override { return AsBroadcaster::kObjectType; }
};

class BroadcasterPrototype : public GASPrototypeObject {
public:
    using GASPrototypeObject::GASPrototypeObject;
    int GetObjectType() const override { return AsBroadcaster::kObjectType; }
};

GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    GASGlobalScope* scope = env->GetGlobalScope();
    // Without a global scope the instance is made with a null prototype.
    GASScriptObject* prototype = scope ? scope->GetBuiltinPrototype(GASClass_AsBroadcaster) : nullptr;
    return new (GASHeapOf(env)) BroadcasterInstance(env->GetContext(), prototype);
}

void Constructor(const GASCallContext& call) {
    // Only a broadcaster instance that is not itself a prototype is returned as the result; any
    // other `this` gives null.
    if (call.thisObject && call.thisObject->GetObjectType() == AsBroadcaster::kObjectType &&
        !call.thisObject->IsPrototypeObject())
        call.result->SetObjectInterface(call.thisObject);
    else
        call.result->SetNull();
}

}  // namespace

bool AsBroadcaster::InstallMethods(GASGlobalScope* scope, GASObjectInterface* object) {
    if (!object || !scope) return false;
    scope->AddNativeMethods(object, kBroadcasterMethods, GASMember_DontEnum);
    return true;
}

bool AsBroadcaster::InitListeners(GASGlobalScope* scope, GASObjectInterface* object) {
    if (!object || !scope) return false;
    const GASStringContext context = scope->Context();
    GASArrayObject* list =
        new (GASHeapOf(scope)) GASArrayObject(context, scope->GetBuiltinPrototype(GASClass_Array), nullptr);
    // A failed allocation still answers true, leaving the object with the methods but no
    // `_listeners`.
    if (!list) return true;
    object->SetMemberRaw(context, scope->GetBuiltin(GASBuiltin__listeners), GASScriptValue(list), GASMember_DontEnum);
    // The stored member now refers to the array, so the creation reference is dropped.
    list->Release();
    return true;
}

bool AsBroadcaster::Initialize(GASGlobalScope* scope, GASObjectInterface* object) {
    if (!InstallMethods(scope, object)) return false;
    return InitListeners(scope, object);
}

bool AsBroadcaster::AddListener(GASRunEnvironment* env, GASObjectInterface* broadcaster,
                                GASObjectInterface* listener) {
    if (!broadcaster || !listener) return false;
    GASScriptValue holder;
    GASArrayObject* list = ListenersOf(env, broadcaster, &holder);
    // Without a listener array the answer is true, although nothing was added.
    if (!list) return true;
    const uint32_t n = list->GetLength();
    for (uint32_t i = 0; i < n; ++i) {
        GASScriptValue v;
        list->GetElement(i, &v);
        // Listeners are compared by object identity, using a linear scan, so a listener is listed
        // at most once through this path.
        if (v.ToObjectInterface(env) == listener) return false;
    }
    GASScriptValue entry;
    entry.SetObjectInterface(listener);
    list->PushBack(entry);
    return true;
}

bool AsBroadcaster::RemoveListener(GASRunEnvironment* env, GASObjectInterface* broadcaster,
                                   GASObjectInterface* listener) {
    if (!broadcaster || !listener) return false;
    GASScriptValue holder;
    GASArrayObject* list = ListenersOf(env, broadcaster, &holder);
    if (!list) return true;
    // The scan runs from the end, so only the last matching entry is removed.
    for (uint32_t i = list->GetLength(); i-- > 0;) {
        GASScriptValue v;
        list->GetElement(i, &v);
        if (v.ToObjectInterface(env) != listener) continue;
        list->RemoveElements(i, 1);
        return false;
    }
    return true;
}

bool AsBroadcaster::BroadcastMessage(GASRunEnvironment* env, GASObjectInterface* broadcaster,
                                     const GASInternedString& eventName, int count, int firstArg) {
    GASStackArgsInvoker invoker(count, firstArg);
    return Broadcast(env, broadcaster, eventName, &invoker);
}

bool AsBroadcaster::Broadcast(GASRunEnvironment* env, GASObjectInterface* broadcaster,
                              const GASInternedString& eventName, GASListenerInvoker* invoker) {
    if (!broadcaster) return false;
    GASScriptValue holder;
    GASArrayObject* list = ListenersOf(env, broadcaster, &holder);
    if (!list || list->GetLength() == 0) return true;
    // Handlers may add or remove listeners; that counts from the next broadcast on.
    std::vector<GASScriptValue> copy;
    copy.reserve(list->GetLength());
    for (uint32_t i = 0; i < list->GetLength(); ++i) {
        // Holes in the array are left out of the snapshot.
        if (list->IsHole(i)) continue;
        copy.emplace_back();
        list->GetElement(i, &copy.back());
    }
    for (const GASScriptValue& entry : copy) {
        GASObjectInterface* listener = entry.ToObjectInterface(env);
        if (!listener) continue;
        GASScriptValue keep;  // the listener lives through its own call
        keep.SetObjectInterface(listener);
        GASScriptValue handler;
        // Listeners without the handler, or whose handler is not a function, are skipped silently.
        if (!env->GetMemberResolved(listener, eventName, &handler)) continue;
        const GASFuncRef function = handler.ToFunctionRef(env);
        if (function.IsEmpty()) continue;
        invoker->Invoke(env, listener, function);
    }
    return true;
}

GASScriptObject* GASMakeAsBroadcasterClass(GASGlobalScope* scope, GASScriptObject* container,
                                           const GASInternedString& name) {
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeInstance);
    // The static `initialize` is hidden from enumeration, cannot be deleted and is read-only.
    scope->AddNativeMethods(ctor, kBroadcasterStatics, GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    BroadcasterPrototype* prototype =
        new (GASHeapOf(scope)) BroadcasterPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    // Instances inherit the three methods from this prototype. If the prototype cannot be
    // allocated, the class is still published without it.
    if (prototype) scope->AddNativeMethods(prototype, kBroadcasterMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_AsBroadcaster, ctor, prototype);
}
