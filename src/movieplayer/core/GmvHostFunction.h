#pragma once
// A script function whose calls reach a callback of the game: `this` and the arguments
// arrive as host values, and the callback's result, when it sets one, is the call's.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GmvHostValue.h"

class MovieImpl;

struct GmvHostCallParams {
    GmvHostValue* result;  // undefined until the callback sets it
    MovieImpl* movie;
    GmvHostValue* thisValue;
    GmvHostValue* allValues;  // `this` first, then the arguments
    GmvHostValue* firstArg;   // null without arguments
    uint32_t argCount;
    void* userData;
};

class GmvHostFunctionHandler : public GRefCountImpl {
public:
    virtual void Call(const GmvHostCallParams& params) = 0;
};

class GmvHostFunction : public GASFunctionObject {
public:
    // One reference to the handler is taken.
    GmvHostFunction(const GASStringContext& context, GASScriptObject* prototype, GmvHostFunctionHandler* handler,
                    void* userData);
    ~GmvHostFunction() override;
    void Invoke(const GASCallContext& call) override;
    bool IsNative() const override { return true; }

private:
    GmvHostFunctionHandler* handler_;  // counted
    void* userData_;
};
