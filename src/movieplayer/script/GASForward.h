#pragma once
// Names of the script engine's types for headers that pass them along without looking
// inside: the character classes, the movie root and the object interface.
#include <cstdint>

class GASActionBuffer;
class GASCallContext;
class GASRefCountCollector;
class GASGlobalScope;
class GASInternedString;
class GASInternedStringNode;
class GASRunEnvironment;
class GASScriptObject;
class GASScriptValue;
class GASStringContext;
class GASStringTable;
struct GASFuncRef;

// The level of "_levelN" or of a string of digits, -1 otherwise; *end gets the end of the
// digits. Before SWF 7 "_level" matches in any letter case.
int Gmv_ParseLevelPath(const char* text, const char** end, bool exactCase);

// A native method: reads its arguments and `this` from the call context and writes the
// result into the context's result slot.
using GASNativeCallback = void (*)(const GASCallContext& call);
