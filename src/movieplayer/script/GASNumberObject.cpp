/*
 * Builds the script Number class. A native constructor either fills a Number object's value or
 * converts its argument to a plain number, and a factory makes new instances. Read-only constants
 * sit on the constructor, and a prototype carries toString and valueOf. Both methods check `this`
 * through ThisNumber and leave the result untouched when it is not a Number. toString renders
 * through MakeText, so its text comes from the object's cache.
 */
#include "movieplayer/script/GASNumberObject.h"

#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/script/GmvNumber.h"

// The text is formatted into a stack buffer and then stored in textCache_, so the returned pointer
// points into the cache and is replaced by the next MakeText call on the same object.
const char* GASNumberObject::MakeText(int radix) const {
    char buffer[64];
    textCache_ = GString(GASNumberToText(value_, buffer, sizeof(buffer), radix));
    return textCache_.ToCStr();
}

const char* GASNumberObject::GetTextValue(GASRunEnvironment*) const { return MakeText(10); }

namespace {

class NumberPrototype : public GASNumberObject {
public:
    using GASNumberObject::GASNumberObject;
    bool IsPrototypeObject() const override { return true; }
};

GASNumberObject* ThisNumber(const GASCallContext& call) {
    return static_cast<GASNumberObject*>(GASThisOfType(call, GASNumberObject::kObjectType, "Number"));
}

void ToStringMethod(const GASCallContext& call) {
    GASNumberObject* self = ThisNumber(call);
    if (!self) return;
    // Without an argument the radix is 10; (255).toString(16) passes radix 16 to MakeText. The
    // text is interned before it is returned, so the result no longer depends on the object's
    // cache.
    const int radix = call.argCount > 0 ? call.Arg(0).ToInt32(call.env) : 10;
    call.result->SetString(call.env->GetStrings()->Intern(self->MakeText(radix)));
}

void ValueOfMethod(const GASCallContext& call) {
    if (GASNumberObject* self = ThisNumber(call)) call.result->SetNumber(self->GetValue());
}

// When called with `new`, `this` is a Number instance and takes the converted first argument; the
// prototype object is excluded, so Number.prototype never gets a value this way. When called as a
// plain function, the answer is the argument as a number, or 0 with no argument.
void Constructor(const GASCallContext& call) {
    GASObjectInterface* self = call.thisObject;
    if (self && self->GetObjectType() == GASNumberObject::kObjectType && !self->IsPrototypeObject()) {
        static_cast<GASNumberObject*>(static_cast<GASScriptObject*>(self))->SetValue(call.env, call.Arg(0));
        call.result->SetObjectInterface(self);
        return;
    }
    call.result->SetNumber(call.argCount > 0 ? call.Arg(0).ToNumber(call.env) : 0);
}

// Instance factory installed on the constructor: a new Number starts at value 0, with no prototype
// passed here.
GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    return new (GASHeapOf(env)) GASNumberObject(env->GetContext(), nullptr);
}

const GASNativeMethod kMethods[] = {
    {"toString", &ToStringMethod},
    {"valueOf", &ValueOfMethod},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeNumberClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    const GASStringContext context = scope->Context();
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeInstance);
    const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"MAX_VALUE", GmvNumber::MaxValue()},
        {"MIN_VALUE", GmvNumber::MinValue()},
        {"NaN", GmvNumber::NaN()},
        {"NEGATIVE_INFINITY", GmvNumber::NegativeInfinity()},
        {"POSITIVE_INFINITY", GmvNumber::PositiveInfinity()},
    };
    // Each constant, such as Number.MAX_VALUE, is hidden from enumeration, undeletable and
    // read-only on the constructor.
    for (const auto& c : kConstants)
        ctor->SetMemberCStr(context, c.name, GASScriptValue(c.value),
                            GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    // The prototype is itself a Number object (value 0) whose IsPrototypeObject answers true,
    // which the constructor checks; when it cannot be allocated, no methods are added.
    NumberPrototype* prototype =
        new (GASHeapOf(scope)) NumberPrototype(context, scope->GetBuiltinPrototype(GASClass_Object));
    if (prototype) scope->AddNativeMethods(prototype, kMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Number, ctor, prototype);
}
