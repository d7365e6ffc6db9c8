/*
 * The Boolean class. Its constructor has two behaviours: when `new` has already made a Boolean
 * instance, it stores the argument's truth value in that instance and answers it; otherwise it
 * answers a plain boolean. toString and valueOf read the wrapped value after checking `this`.
 * GASMakeBooleanClass gives the constructor a factory for Boolean instances and builds a prototype
 * on top of Object's. It adds the two methods hidden from enumeration and publishes the class.
 */
#include "movieplayer/script/GASBooleanObject.h"

#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Reports itself as a prototype so that calling the constructor with the prototype as `this` does
// not overwrite the prototype's own value.
class BooleanPrototype : public GASBooleanObject {
public:
    using GASBooleanObject::GASBooleanObject;
    bool IsPrototypeObject() const override { return true; }
};

// Null, after the invalid-this message, when `this` is no Boolean object.
GASBooleanObject* ThisBoolean(const GASCallContext& call) {
    return static_cast<GASBooleanObject*>(GASThisOfType(call, GASBooleanObject::kObjectType, "Boolean"));
}

// Answers the shared builtin strings, not new ones; on a wrong `this` the result is left as the
// caller set it.
void ToStringMethod(const GASCallContext& call) {
    if (GASBooleanObject* self = ThisBoolean(call))
        call.result->SetString(call.env->GetBuiltin(self->GetValue() ? GASBuiltin_true : GASBuiltin_false));
}

void ValueOfMethod(const GASCallContext& call) {
    if (GASBooleanObject* self = ThisBoolean(call)) call.result->SetBool(self->GetValue());
}

void Constructor(const GASCallContext& call) {
    GASObjectInterface* self = call.thisObject;
    // Only a real instance, as made by MakeInstance during `new`, takes the value; a call as a
    // plain function falls through.
    if (self && self->GetObjectType() == GASBooleanObject::kObjectType && !self->IsPrototypeObject()) {
        static_cast<GASBooleanObject*>(static_cast<GASScriptObject*>(self))->SetValue(call.env, call.Arg(0));
        call.result->SetObjectInterface(self);
        return;
    }
    // Boolean() with no argument is false; otherwise the first argument's truth value.
    call.result->SetBool(call.argCount > 0 && call.Arg(0).ToBool(call.env));
}

GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    // No prototype here: NewObject sets it after the factory returns.
    return new (GASHeapOf(env)) GASBooleanObject(env->GetContext(), nullptr);
}

const GASNativeMethod kMethods[] = {
    {"toString", &ToStringMethod},
    {"valueOf", &ValueOfMethod},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeBooleanClass(GASGlobalScope* scope, GASScriptObject* container,
                                     const GASInternedString& name) {
    // The constructor is created before the prototype; with no constructor, no class is published.
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeInstance);
    BooleanPrototype* prototype =
        new (GASHeapOf(scope)) BooleanPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object));
    // Methods go on only when the prototype was allocated, but the class is published either way.
    if (prototype) scope->AddNativeMethods(prototype, kMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Boolean, ctor, prototype);
}
