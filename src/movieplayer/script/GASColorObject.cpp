/*
 * Implements the script Color class, which reads and rewrites the colour transform of one display
 * character. Each GASColorObject keeps a counted reference to the character's reference record,
 * not to the character, and GetLiveTarget resolves it on each call, so the methods do nothing once
 * the character is gone or unloaded. setRGB and setTransform copy the current transform, change
 * parts of it and write it back through Apply, which also takes the character off timeline
 * control; getRGB and getTransform only read it. GASMakeColorClass registers the constructor,
 * instance factory and prototype methods.
 */
#include "movieplayer/script/GASColorObject.h"

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/script/GASBuiltinClass.h"
#include "movieplayer/script/GASRunEnvironment.h"

GASColorObject::GASColorObject(const GASStringContext& context, GASScriptObject* prototype,
                               GmvScriptCharacter* target)
    : GASScriptObject(context, prototype) {
    SetTarget(target);
}

GASColorObject::~GASColorObject() {
    if (target_) target_->Release();
}

void GASColorObject::SetTarget(GmvScriptCharacter* target) {
    // The new reference is taken before the old one is released, so setting the same target again
    // never drops the record's last reference in between.
    GmvCharacterRef* ref = target ? target->GetCharacterRef() : nullptr;
    if (ref) ref->AddRef();
    if (target_) target_->Release();
    target_ = ref;
}

GmvScriptCharacter* GASColorObject::GetLiveTarget() const {
    // The record's character is null once the character is gone; an unloaded character is treated
    // the same way.
    GmvScriptCharacter* c = target_ ? target_->character : nullptr;
    return c && !c->HasStateFlag(GmvCharacter::State_Unloaded) ? c : nullptr;
}

namespace {

enum Channel { Red = 0, Green = 1, Blue = 2, Alpha = 3 };

class ColorPrototype : public GASColorObject {
public:
    using GASColorObject::GASColorObject;
    // Marks the class prototype so that the constructor never retargets it as if it were an
    // instance.
    bool IsPrototypeObject() const override { return true; }
};

GmvScriptCharacter* ThisTarget(const GASCallContext& call) {
    GASColorObject* self = static_cast<GASColorObject*>(GASThisOfType(call, GASColorObject::kObjectType, "Color"));
    return self ? self->GetLiveTarget() : nullptr;
}

// A script changed the colour: the timeline stops driving the character's transform.
void Apply(GmvScriptCharacter* target, const GmvColorTransform& cxform) {
    target->SetColorTransform(cxform);
    target->AssignTimelineControl(false);
}

void SetRGB(const GASCallContext& call) {
    GmvScriptCharacter* target = ThisTarget(call);
    if (!target || call.argCount < 1) return;
    const int32_t rgb = call.Arg(0).ToInt32(call.env);
    GmvColorTransform cxform = target->GetColorTransform();
    // Each colour channel gets a zero multiplier and its byte of the argument as addend, so the
    // character shows one flat colour; 0xFF8000 gives addends 255, 128 and 0. Alpha is left as it
    // was.
    const int shifts[3] = {16, 8, 0};
    for (int c = Red; c <= Blue; ++c) {
        cxform.M[c][0] = 0;
        cxform.M[c][1] = float((rgb >> shifts[c]) & 0xFF);
    }
    Apply(target, cxform);
}

void GetRGB(const GASCallContext& call) {
    GmvScriptCharacter* target = ThisTarget(call);
    if (!target) return;
    const GmvColorTransform& cxform = target->GetColorTransform();
    int32_t rgb = 0;
    // Rebuilds 0xRRGGBB from the low bytes of the three addends; addends 255, 128 and 0 give
    // 0xFF8000. Multipliers are ignored.
    for (int c = Red; c <= Blue; ++c) rgb = (rgb << 8) | (int32_t(cxform.M[c][1]) & 0xFF);
    call.result->SetInt(rgb);
}

// The transform members in the order they are read and written: multipliers in percent,
// then addends.
const struct {
    // The member name that scripts see, such as ra for the red multiplier.
    const char* name;
    int channel;
    int part;  // 0 multiplier, 1 addend
} kMembers[] = {
    {"ba", Blue, 0}, {"ga", Green, 0}, {"ra", Red, 0}, {"aa", Alpha, 0},
    {"bb", Blue, 1}, {"gb", Green, 1}, {"rb", Red, 1}, {"ab", Alpha, 1},
};

void SetTransform(const GASCallContext& call) {
    GmvScriptCharacter* target = ThisTarget(call);
    if (!target || call.argCount < 1) return;
    GASObjectInterface* source = call.Arg(0).ToObjectInterface(call.env);
    if (!source) return;
    // Holds the argument for the whole loop so the source object stays referenced while its
    // getters run.
    GASScriptValue keep = call.Arg(0);
    GmvColorTransform cxform = target->GetColorTransform();
    for (const auto& m : kMembers) {
        GASScriptValue v;
        // A member the source lacks leaves that part of the transform unchanged.
        if (!call.env->GetMemberResolved(source, call.env->GetStrings()->Intern(m.name), &v)) continue;
        const float x = float(v.ToNumber(call.env));
        // Multipliers come in percent: ra = 50 stores 0.5. Addends are stored as given.
        cxform.M[m.channel][m.part] = m.part == 0 ? x / 100.0f : x;
    }
    // A getter above may have unloaded the target.
    if ((target = ThisTarget(call)) != nullptr) Apply(target, cxform);
}

void GetTransform(const GASCallContext& call) {
    GmvScriptCharacter* target = ThisTarget(call);
    if (!target) return;
    GASRunEnvironment* env = call.env;
    GASGlobalScope* scope = env->GetGlobalScope();
    GASScriptObject* made = new (GASHeapOf(env))
        GASScriptObject(env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Object) : nullptr);
    if (!made) return;
    const GmvColorTransform& cxform = target->GetColorTransform();
    for (const auto& m : kMembers) {
        const float x = cxform.M[m.channel][m.part];
        // The result is a plain Object with the eight parts as members, multipliers scaled back to
        // percent, so 0.5 reads as 50.
        made->SetMemberCStr(env->GetContext(), m.name, GASScriptValue(double(m.part == 0 ? x * 100.0f : x)));
    }
    call.result->SetObject(made);
    made->Release();
}

GASScriptObject* MakeInstance(GASRunEnvironment* env) {
    // Instances from the factory start with no prototype and no target; the constructor binds a
    // target later.
    return new (GASHeapOf(env)) GASColorObject(env->GetContext(), nullptr, nullptr);
}

void Constructor(const GASCallContext& call) {
    GASRunEnvironment* env = call.env;
    // The first argument names the target; without one the object is bound to nothing, and every
    // method is then a no-op.
    GmvScriptCharacter* target = call.argCount > 0 ? env->ResolveTargetValue(call.Arg(0)) : nullptr;
    GASObjectInterface* self = call.thisObject;
    // On a real Color instance the target is bound in place; otherwise, as in a plain call, a
    // fresh Color with the Color prototype is made.
    if (self && self->GetObjectType() == GASColorObject::kObjectType && !self->IsPrototypeObject()) {
        static_cast<GASColorObject*>(static_cast<GASScriptObject*>(self))->SetTarget(target);
        call.result->SetObjectInterface(self);
        return;
    }
    GASGlobalScope* scope = env->GetGlobalScope();
    GASColorObject* made = new (GASHeapOf(env))
        GASColorObject(env->GetContext(), scope ? scope->GetBuiltinPrototype(GASClass_Color) : nullptr, target);
    if (!made) return;
    call.result->SetObject(made);
    made->Release();
}

const GASNativeMethod kMethods[] = {
    {"setTransform", &SetTransform},
    {"getTransform", &GetTransform},
    {"setRGB", &SetRGB},
    {"getRGB", &GetRGB},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeColorClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    GASNativeFunction* ctor = scope->MakeNativeFunction(&Constructor);
    if (!ctor) return nullptr;
    ctor->SetInstanceFactory(&MakeInstance);
    ColorPrototype* prototype = new (GASHeapOf(scope))
        ColorPrototype(scope->Context(), scope->GetBuiltinPrototype(GASClass_Object), nullptr);
    if (prototype) scope->AddNativeMethods(prototype, kMethods, GASMember_DontEnum);
    return GASPublishClass(scope, container, name, GASClass_Color, ctor, prototype);
}
