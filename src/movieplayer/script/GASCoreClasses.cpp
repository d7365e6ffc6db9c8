/*
 * Native methods of the built-in Object and Function classes, plus their constructors, exported as
 * name and callback tables for the global scope to attach. The Object methods act on the call's
 * `this` through the object interface: accessors, watches, member checks, prototype chain tests
 * and the class registry. Function's call and apply invoke the bound function with a new `this`
 * and pass arguments on the environment's value stack; call reuses the caller's arguments in
 * place, while apply pushes an array's elements and drops them afterwards. Several methods tell
 * display characters apart by a range of object type codes.
 */
#include "movieplayer/script/GASCoreClasses.h"

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/script/GASArrayObject.h"

namespace {

GASGlobalScope* ScopeOf(const GASCallContext& call) { return call.env->GetGlobalScope(); }

GASScriptValue ThisValue(const GASCallContext& call) {
    GASScriptValue v;
    if (call.thisObject) v.SetObjectInterface(call.thisObject);
    return v;
}

bool IsCharacter(const GASObjectInterface* o) {
    // Characters take up one contiguous range of object type codes; a null object is checked as
    // type 0.
    const int type = o ? o->GetObjectType() : 0;
    return type >= GASObjectType_Sprite && type <= GASObjectType_LastCharacter;
}

void ObjectAddProperty(const GASCallContext& call) {
    // The result stays false until the property is actually set, so every early return reports
    // failure.
    call.result->SetBool(false);
    if (call.argCount < 2 || !call.thisObject) return;
    GASRunEnvironment* env = call.env;
    const GASInternedString name = call.Arg(0).ToString(env);
    const GASFuncRef getter = call.Arg(1).ToFunctionRef(env);
    if (getter.IsEmpty()) return;
    GASFuncRef setter;
    // The setter is optional; a third argument that is not a function is ignored, and the property
    // keeps an empty setter.
    if (call.argCount > 2 && call.Arg(2).IsFunction()) setter = call.Arg(2).ToFunctionRef(env);
    // The accessor value is allocated on the collector's heap when there is one, and on the global
    // heap otherwise.
    GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
    const GASScriptValue property(getter, setter, heap, env->GetCollector());
    // The getter and setter pair itself is stored under the name, with no member flags set.
    call.thisObject->SetMemberRaw(env->GetContext(), name, property, 0);
    call.result->SetBool(true);
}

void ObjectHasOwnProperty(const GASCallContext& call) {
    call.result->SetBool(call.argCount > 0 && call.thisObject &&
                         call.thisObject->HasMember(call.env->GetContext(), call.Arg(0).ToString(call.env), false));
}

void ObjectWatch(const GASCallContext& call) {
    call.result->SetBool(false);
    if (call.argCount < 2 || !call.thisObject) return;
    const GASFuncRef callback = call.Arg(1).ToFunctionRef(call.env);
    if (callback.IsEmpty()) return;
    // The user data is an empty value when omitted, and Watch gets it together with the callback.
    const GASScriptValue userData = call.argCount > 2 ? call.Arg(2) : GASScriptValue();
    call.result->SetBool(
        call.thisObject->Watch(call.env->GetContext(), call.Arg(0).ToString(call.env), callback, userData));
}

void ObjectUnwatch(const GASCallContext& call) {
    call.result->SetBool(call.argCount > 0 && call.thisObject &&
                         call.thisObject->Unwatch(call.env->GetContext(), call.Arg(0).ToString(call.env)));
}

void ObjectIsPropertyEnumerable(const GASCallContext& call) {
    call.result->SetBool(false);
    if (call.argCount < 1 || !call.thisObject) return;
    const GASStringContext context = call.env->GetContext();
    const GASInternedString name = call.Arg(0).ToString(call.env);
    GASScriptValue found;
    // Both lookups must succeed before the flags are read; the member counts as enumerable when
    // DontEnum is absent.
    if (call.thisObject->HasMember(context, name, false) && call.thisObject->FindMember(context, name, &found))
        call.result->SetBool(!(found.GetMemberFlags() & GASMember_DontEnum));
}

void ObjectIsPrototypeOf(const GASCallContext& call) {
    call.result->SetBool(false);
    // A character is never reported as anyone's prototype.
    if (call.argCount < 1 || !call.thisObject || IsCharacter(call.thisObject)) return;
    GASObjectInterface* other = call.Arg(0).ToObjectInterface(call.env);
    GASScriptObject* self = static_cast<GASScriptObject*>(call.thisObject);
    // The chain starts at the object itself: an object is a prototype of itself.
    for (GASObjectInterface* o = other; o;) {
        if (o == self) {
            call.result->SetBool(true);
            return;
        }
        // Each prototype is checked in turn until the chain ends in null.
        o = o->GetPrototype();
    }
}

void ObjectToString(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // Functions and characters get their own text, the function type name or the character's path;
    // anything else, a null `this` included, gets the generic object string.
    if (call.thisObject && call.thisObject->GetObjectType() == GASObjectType_Function) {
        call.result->SetString(env->GetBuiltin(GASBuiltin_TypeFunction));
    } else if (IsCharacter(call.thisObject)) {
        call.result->SetString(ThisValue(call).GetCharacterPath(env));
    } else {
        call.result->SetString(env->GetBuiltin(GASBuiltin_ObjectObject));
    }
}

void ObjectValueOf(const GASCallContext& call) { *call.result = ThisValue(call); }

void ObjectRegisterClass(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    call.result->SetBool(false);
    // At least a name and a constructor are needed; with fewer, an error is logged and the result
    // stays false.
    if (call.argCount < 2) {
        env->LogScriptError("Error: Too few parameters for Object.registerClass (%d)", call.argCount);
        return;
    }
    GASGlobalScope* scope = ScopeOf(call);
    const GASInternedString name = call.Arg(0).ToString(env);
    const GASScriptValue& ctor = call.Arg(1);
    // A function registers the class under the name and null removes it; any other value is logged
    // and leaves false.
    if (ctor.IsFunction()) {
        call.result->SetBool(scope && scope->SetRegisteredClass(env->GetContext(), name, ctor.ToFunctionRef(env)));
    } else if (ctor.IsNull()) {
        call.result->SetBool(scope && scope->RemoveRegisteredClass(env->GetContext(), name));
    } else {
        env->LogScriptError("Error: Second parameter of Object.registerClass(%s, %s) should be function or null\n",
                            name.ToCStr(), ctor.ToString(env).ToCStr());
    }
}

void FunctionCallImpl(const GASCallContext& call, bool apply) {
    GASRunEnvironment* env = call.env;
    call.result->SetUndefined();
    GASFuncRef function = call.thisObject ? call.thisObject->GetFunctionRef() : GASFuncRef();
    // A function reference carried by the call wins over the one taken from `this`.
    if (!call.thisFunction.IsEmpty()) function = call.thisFunction;
    if (function.IsEmpty()) return;
    // The holder keeps the first argument alive while thisArg is in use.
    GASScriptValue thisHolder = call.Arg(0);
    GASObjectInterface* thisArg = thisHolder.ToObjectInterface(env);
    if (!apply) {
        // Arguments lie at descending stack indexes, so firstArgIndex - 1 is the caller's second
        // argument; the callee sees the arguments after the new `this`.
        const int count = call.argCount > 0 ? call.argCount - 1 : 0;
        env->InvokeFunction(function, thisArg, call.result, count, call.firstArgIndex - 1);
        return;
    }
    GASScriptObject* list = call.Arg(1).ToObject(env);
    // A missing or non-array second argument calls the function with no arguments.
    if (!list || list->GetObjectType() != GASObjectType_Array) {
        env->InvokeFunction(function, thisArg, call.result, 0, env->Stack().TopIndex());
        return;
    }
    GASArrayObject* array = static_cast<GASArrayObject*>(list);
    // keep holds the array while its elements are read.
    GASScriptValue keep(list);
    const uint32_t length = array->GetLength();
    // Elements are pushed last to first so element 0 ends on top, where the argument list starts;
    // [a, b] pushes b, then a.
    for (uint32_t i = length; i-- > 0;) {
        GASScriptValue v;
        array->GetElement(i, &v);
        env->Push(v);
    }
    GASScriptValue result;
    env->InvokeFunction(function, thisArg, &result, int(length), env->Stack().TopIndex());
    // Exactly length values were pushed, so exactly that many are dropped to leave the stack as it
    // was before the result is copied out.
    env->Drop(length);
    *call.result = result;
}

void FunctionCall(const GASCallContext& call) { FunctionCallImpl(call, false); }
void FunctionApply(const GASCallContext& call) { FunctionCallImpl(call, true); }
void FunctionToString(const GASCallContext& call) { call.result->SetString(call.env->GetBuiltin(GASBuiltin_TypeFunction)); }
void FunctionValueOf(const GASCallContext& call) {
    // The call's function reference is preferred; without one, `this` is returned as a value.
    if (!call.thisFunction.IsEmpty()) call.result->SetFunctionRef(call.thisFunction);
    else *call.result = ThisValue(call);
}

}  // namespace

const GASNativeMethod kGASObjectMethods[] = {
    {"addProperty", &ObjectAddProperty},
    {"hasOwnProperty", &ObjectHasOwnProperty},
    {"watch", &ObjectWatch},
    {"unwatch", &ObjectUnwatch},
    {"isPropertyEnumerable", &ObjectIsPropertyEnumerable},
    {"isPrototypeOf", &ObjectIsPrototypeOf},
    {"toString", &ObjectToString},
    {"valueOf", &ObjectValueOf},
    {nullptr, nullptr},
};

const GASNativeMethod kGASObjectStatics[] = {
    {"registerClass", &ObjectRegisterClass},
    {nullptr, nullptr},
};

const GASNativeMethod kGASFunctionMethods[] = {
    {"apply", &FunctionApply},
    {"call", &FunctionCall},
    {"toString", &FunctionToString},
    {"valueOf", &FunctionValueOf},
    {nullptr, nullptr},
};

void GASReportInvalidThis(const GASCallContext& call, const char* className) {
    call.env->LogScriptError("Error: Null or invalid 'this' is used for a method of %s class.\n", className);
}

void GASObjectConstructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // A boolean, string, object or character argument is returned unchanged and a number is
    // normalised through ToNumber; any other type falls through and makes an object.
    if (call.argCount > 0) {
        const GASScriptValue& arg = call.Arg(0);
        switch (arg.GetType()) {
        case GASScriptValue::Boolean:
        case GASScriptValue::String:
        case GASScriptValue::Object:
        case GASScriptValue::Character:
            *call.result = arg;
            return;
        case GASScriptValue::Number:
        case GASScriptValue::Integer:
            call.result->SetNumber(arg.ToNumber(env));
            return;
        default:
            break;
        }
    }
    GASScriptObject* object = nullptr;
    GASScriptValue made;
    // `this` is filled in place when it is neither a character nor a super proxy; otherwise a new
    // plain Object is made and held by made.
    if (call.thisObject && !IsCharacter(call.thisObject) && !GASAsSuperProxy(call.thisObject)) {
        object = static_cast<GASScriptObject*>(call.thisObject);
    } else {
        GASGlobalScope* scope = ScopeOf(call);
        GMemoryHeap* heap = env->GetCollector() ? env->GetCollector()->GetHeap() : GMemoryHeap::GetGlobalHeap();
        object = new (heap) GASScriptObject(env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr);
        if (!object) return;
        made.SetObject(object);
        // made now owns the only reference, which keeps the object alive until the result takes
        // it.
        object->Release();
    }
    GASScriptValue ctor;
    // The constructor member is set to the global Object function, looked up by name; it is
    // skipped when that lookup gives no function.
    if (GASScriptObject* global = env->GetGlobalObject())
        global->GetMember(env->GetContext(), env->GetBuiltin(GASBuiltin_Object), &ctor);
    if (ctor.IsFunction())
        object->SetMemberRaw(env->GetContext(), env->GetBuiltin(GASBuiltin_constructor), ctor,
                             GASMember_DontEnum | GASMember_DontDelete);
    call.result->SetObject(object);
}

void GASFunctionConstructor(const GASCallContext& call) {
    // With exactly one argument, a function reference is returned as is and anything else gives
    // null.
    if (call.argCount == 1) {
        const GASScriptValue& arg = call.Arg(0);
        if (arg.GetType() == GASScriptValue::FunctionRef) *call.result = arg;
        else call.result->SetNull();
        return;
    }
    GASGlobalScope* scope = ScopeOf(call);
    if (!scope) return;
    // Otherwise an empty native function with no callback is returned, and the result holds its
    // reference.
    if (GASNativeFunction* f = scope->MakeNativeFunction(nullptr)) {
        call.result->SetObject(f);
        f->Release();
    }
}
