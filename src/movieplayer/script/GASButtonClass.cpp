/*
 * The Button class. Its constructor does nothing, so `new Button()` gives a plain object. Its
 * prototype carries a getDepth method and a useHandCursor member set to true, which cannot be
 * deleted or enumerated. GASBeginClass and GASEndClass do the common linking and publishing.
 */
#include "movieplayer/script/GASButtonClass.h"

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/core/GmvSprite.h"
#include "movieplayer/script/GASClassSupport.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASRunEnvironment.h"

namespace {

// Scripts count depths from -16384, the list keeps them from 0.
void GetDepth(const GASCallContext& call) {
    GmvScriptCharacter* c = GmvScriptCharacter::ToCharacter(call.thisObject);
    // When `this` is no character, the environment's current target is used; with neither, the
    // result stays undefined.
    if (!c && call.env) c = call.env->GetTarget();
    if (!c) return;
    // Shifts the stored depth by kTimelineDepthEnd to give the value scripts see.
    call.result->SetInt(c->GetDepth() - GmvSprite::kTimelineDepthEnd);
}

const GASNativeMethod kMethods[] = {
    {"getDepth", &GetDepth},
    {nullptr, nullptr},
};

}  // namespace

GASScriptObject* GASMakeButtonClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &GASNativeNothing, nullptr, nullptr, 0);
    if (!ctor) return nullptr;
    GASPrototypeObject* prototype = GASNewPrototype(scope);
    if (prototype) {
        GASScriptValue yes;
        yes.SetBool(true);
        prototype->SetMemberCStr(scope->Context(), "useHandCursor", yes, GASMember_DontEnum | GASMember_DontDelete);
    }
    return GASEndClass(scope, container, name, GASClass_Button, ctor, prototype, kMethods, GASMember_DontEnum);
}
