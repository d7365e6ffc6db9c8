/*
 * Runs a script call of a host function: `this` and the arguments become host values, the counted
 * handler gets them with the movie root and the user data, and a result the handler set becomes
 * the script result. Every host value made for the call, the result included, is released before
 * returning.
 */
#include "movieplayer/core/GmvHostFunction.h"

#include <vector>

#include "movieplayer/core/GmvHostBoundary.h"
#include "movieplayer/script/GASRunEnvironment.h"

GmvHostFunction::GmvHostFunction(const GASStringContext& context, GASScriptObject* prototype,
                                 GmvHostFunctionHandler* handler, void* userData)
    : GASFunctionObject(context, prototype), handler_(handler), userData_(userData) {
    if (handler_) handler_->AddRef();
}

GmvHostFunction::~GmvHostFunction() {
    if (handler_) handler_->Release();
}

void GmvHostFunction::Invoke(const GASCallContext& call) {
    if (!handler_) return;
    GASRunEnvironment* env = call.env;
    GASObjectInterface* self = call.thisObject;
    // A call through `super` runs on the object the proxy stands for.
    if (GASSuperProxy* super = GASAsSuperProxy(self)) self = super->GetRealThis(env);
    // A negative argument count is taken as no arguments.
    const uint32_t count = call.argCount > 0 ? uint32_t(call.argCount) : 0;
    // Slot 0 holds `this`, so a call with two arguments makes a vector of three.
    std::vector<GmvHostValue> values(count + 1);
    GASScriptValue thisValue;
    if (self) thisValue.SetObjectInterface(self);
    else thisValue.SetNull();
    GASToHostValue(env, thisValue, &values[0]);
    for (uint32_t i = 0; i < count; ++i) GASToHostValue(env, call.Arg(int(i)), &values[i + 1]);
    GmvHostValue result;
    const GmvHostCallParams params{&result,     env->GetMovieRoot(), &values[0], values.data(),
                                   count ? &values[1] : nullptr, count, userData_};
    // The callback may drop the last reference to this function; the handler stays for the call.
    GmvHostFunctionHandler* handler = handler_;
    handler->AddRef();
    handler->Call(params);
    handler->Release();
    // A result left undefined is not converted, so call.result is not written.
    if (result.GetType() != GmvHostValue::Undefined) FromHostValue(env, result, call.result);
    for (GmvHostValue& v : values) GASReleaseHostValue(&v);
    GASReleaseHostValue(&result);
}
