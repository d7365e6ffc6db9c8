#pragma once
// A function reference as values and objects hold it: the function object, the object it
// is bound to (null when none) and which of the two the holder does not count. The struct
// itself owns nothing; its holder adds and drops the counts its flags ask for.
#include <cstdint>

class GASScriptObject;

struct GASFuncRef {
    enum Flags : uint8_t {
        Flag_BoundNotCounted = 0x1,
        Flag_FunctionNotCounted = 0x2,
    };

    GASScriptObject* function = nullptr;
    GASScriptObject* bound = nullptr;
    uint8_t flags = 0;

    bool IsEmpty() const { return function == nullptr; }
};
