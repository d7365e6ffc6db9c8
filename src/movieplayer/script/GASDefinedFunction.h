#pragma once
// Functions a script defines: DefineFunction and DefineFunction2 bodies (and clip-event
// handlers the movie core makes), run on the defining clip's environment with fresh local
// variables, their closure's frames and, for the second form, local registers.
#include <cstdint>
#include <vector>

#include "movieplayer/script/GASActionBlock.h"
#include "movieplayer/script/GASFunction.h"

class GASDefinedFunction : public GASFunctionObject {
public:
    struct Parameter {
        uint8_t reg = 0;
        GASInternedString name;
    };
    enum PreloadFlags : uint16_t {
        Preload_This = 0x0001,
        Suppress_This = 0x0002,
        Preload_Arguments = 0x0004,
        Suppress_Arguments = 0x0008,
        Preload_Super = 0x0010,
        Suppress_Super = 0x0020,
        Preload_Root = 0x0040,
        Preload_Parent = 0x0080,
        Preload_Global = 0x0100,
    };

    GASDefinedFunction(GASRunEnvironment* env, GASActionBlock* block, uint32_t start, uint32_t length,
                       const GASWithStack& scopeChain, int kind);
    ~GASDefinedFunction() override;

    void Invoke(const GASCallContext& call) override;
    GASScriptObject* CreateInstance(GASRunEnvironment* env) override;
    int GetParameterCount() const override { return int(parameters.size()); }
    void VisitChildren(int op) override;
    void Finalize() override;
    // The environment the body runs in: the defining clip's while it lives, else the
    // caller's.
    GASRunEnvironment* GetEnvironment(GASRunEnvironment* callerEnv) const;

    std::vector<Parameter> parameters;
    uint16_t flags = 0;
    uint8_t registerCount = 0;

private:
    void Prepare(GASRunEnvironment* env, const GASCallContext& call, GASScriptValue* superValue);
    void Cleanup(GASRunEnvironment* env, uint32_t frameCount);

    GASScriptValue target_;  // the defining clip, as a character value
    GASActionBlock* block_;  // counted
    GASWithStack scopeChain_;
    uint32_t start_;
    uint32_t length_;
    int kind_;
};

// A super proxy for a call on `thisValue` (a method read under `methodName` when given).
GASScriptValue GASMakeSuperProxy(GASRunEnvironment* env, const GASScriptValue& thisValue,
                                 const GASInternedString& methodName);
