#pragma once
// ExternalInterface: the synchronous call channel between a movie and its host. `call`
// hands a name and converted arguments to the host's handler and answers what the host
// left with the root; `addCallback` registers a script function the host may call.
#include <cstdint>

#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"

class GASExternalInterfaceStatics : public GASNativeFunction {
public:
    // Arguments up to this count live on the stack; more are allocated in the movie's heap.
    static constexpr uint32_t kFixedArgs = 10;

    using GASNativeFunction::GASNativeFunction;
    // `available` answers whether the host installed a handler.
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
};

GASScriptObject* GASMakeExternalInterfaceClass(GASGlobalScope* scope, GASScriptObject* container,
                                               const GASInternedString& name);
