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
    GASCallContext(const GASCallContext&) = default;

    // Argument n (0 first) on the environment's value stack; undefined past the count.
    const GASScriptValue& Arg(int n) const;

    GASScriptValue* result;
    GASObjectInterface* thisObject;
    GASRunEnvironment* env;
    int argCount;
    // Value-stack index of the first argument; later ones lie below it.
    int firstArgIndex;
    // The reference being called (`call` and `apply` read it), the object it is bound to
    // (a script function's closure) and the member name it was read under; none of them
    // counted: the caller holds them for the call.
    GASFuncRef function;
    GASInternedString methodName;
    // The full reference of `this` when it was called through a function value (so `call`
    // and `apply` keep its closure); empty otherwise.
    GASFuncRef thisFunction;
};

// A function object: object type 23, its own function reference.
class GASFunctionObject : public GASScriptObject {
public:
    using GASScriptObject::GASScriptObject;

    int GetObjectType() const override { return GASObjectType_Function; }
    GASFuncRef GetFunctionRef() const override;
    virtual void Invoke(const GASCallContext& call) = 0;
    virtual bool IsNative() const { return false; }
    // What `new` makes before the constructor runs (with one reference), or null: native
    // classes make their own instance type, script functions a plain object.
    virtual GASScriptObject* CreateInstance(GASRunEnvironment* env);
    // Parameter count; -1 for native functions.
    virtual int GetParameterCount() const { return -1; }
};

class GASNativeFunction : public GASFunctionObject {
public:
    GASNativeFunction(const GASStringContext& context, GASNativeCallback callback, GASScriptObject* prototype = nullptr)
        : GASFunctionObject(context, prototype), callback_(callback) {}

    void Invoke(const GASCallContext& call) override;
    bool IsNative() const override { return true; }
    GASScriptObject* CreateInstance(GASRunEnvironment* env) override;
    GASNativeCallback GetCallback() const { return callback_; }
    // A class constructor makes its instances through this; null keeps the plain answer.
    using InstanceFactory = GASScriptObject* (*)(GASRunEnvironment* env);
    void SetInstanceFactory(InstanceFactory factory) { factory_ = factory; }

private:
    GASNativeCallback callback_;
    InstanceFactory factory_ = nullptr;
};

// What `super` reads: lookups start in `prototype_` (the holder's prototype); calls run
// with the real this-object; `super(...)` calls the holder's "__constructor__".
class GASSuperProxy : public GASScriptObject {
public:
    static constexpr int kTag = 0x5355;
    GASSuperProxy(const GASStringContext& context, GASScriptObject* searchPrototype, const GASScriptValue& realThis,
                  const GASScriptValue& constructor);
    int QueryObjectTag() const override { return kTag; }
    void GetConstructor(const GASStringContext& context, GASFuncRef* out) override;
    void VisitChildren(int op) override;
    void Finalize() override;
    // The object calls run on (a character or script object); null when none.
    GASObjectInterface* GetRealThis(GASRunEnvironment* env) const;
    const GASScriptValue& GetRealThisValue() const { return realThis_; }
    const GASScriptValue& GetConstructorValue() const { return constructor_; }

private:
    GASScriptValue realThis_;
    GASScriptValue constructor_;
};

// The super proxy behind an object interface, or null.
GASSuperProxy* GASAsSuperProxy(GASObjectInterface* object);
