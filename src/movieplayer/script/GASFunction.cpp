/*
 * Reads call arguments off the value stack, counting down from the first argument's index, with a
 * shared undefined past the count or stack; function objects reference themselves unbound.
 */
#include "movieplayer/script/GASFunction.h"

#include "movieplayer/script/GASRunEnvironment.h"

namespace {
const GASScriptValue kUndefined;
}

const GASScriptValue& GASCallContext::Arg(int n) const {
    if (n < 0 || n >= argCount) return kUndefined;
    const int index = firstArgIndex - n;
    if (index < 0 || index > env->Stack().TopIndex()) return kUndefined;
    return env->Stack().At(uint32_t(index));
}

GASFuncRef GASFunctionObject::GetFunctionRef() const {
    GASFuncRef ref;
    ref.function = const_cast<GASFunctionObject*>(this);
    return ref;
}
