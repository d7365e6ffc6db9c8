#pragma once
// The calling half of functions that native code needs: function objects, native ones
// around a callback, and the call context a callee reads its arguments and `this` from.
#include <cstdint>

#include "movieplayer/script/GASScriptObject.h"

class GASRunEnvironment;

class GASCallContext {
public:
    GASCallContext(GASScriptValue* resultSlot, GASObjectInterface* thisObj, GASRunEnvironment* runEnv, int count,
                   int firstArg)
        : result(resultSlot), thisObject(thisObj), env(runEnv), argCount(count), firstArgIndex(firstArg) {}

    // Argument n (0 first) on the environment's value stack; undefined past the count.
    const GASScriptValue& Arg(int n) const;

    GASScriptValue* result;
    GASObjectInterface* thisObject;
    GASRunEnvironment* env;
    int argCount;
    // Value-stack index of the first argument; later ones lie below it.
    int firstArgIndex;
};

// A function object: object type 23, its own function reference.
class GASFunctionObject : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;

    int GetObjectType() const override { return GASObjectType_Function; }
    GASFuncRef GetFunctionRef() const override;
    virtual void Invoke(const GASCallContext& call) = 0;
};

class GASNativeFunction : public GASFunctionObject {
public:
    GASNativeFunction(const GASStringContext& context, GASNativeCallback callback, GASScriptObject* prototype = nullptr)
        : GASFunctionObject(context, prototype), callback_(callback) {}

    void Invoke(const GASCallContext& call) override;
    GASNativeCallback GetCallback() const { return callback_; }

private:
    GASNativeCallback callback_;
};
