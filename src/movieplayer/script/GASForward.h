#pragma once
// Names of the script engine's types for headers that pass them along without looking
// inside: the character classes, the movie root and the object interface.
#include <cstdint>

class GASActionBuffer;
class GASCallContext;
class GASCollector;
class GASGlobalScope;
class GASInternedString;
class GASInternedStringNode;
class GASRunEnvironment;
class GASScriptObject;
class GASScriptValue;
class GASStringContext;
class GASStringTable;
struct GASFuncRef;

// A native method: reads its arguments and `this` from the call context and writes the
// result into the context's result slot.
using GASNativeCallback = void (*)(const GASCallContext& call);
