#pragma once
// What a script value of the character kind holds instead of the character: the
// character's name, its absolute dotted path when the name was last set, the name the
// timeline placed it with, and a pointer to the live character that its unload or
// destruction clears. Once cleared, the path finds the character again. The path is made
// when a holder besides the character first asks for the record: most named clips are never
// held by script, and composing and interning a path for each would be wasted.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASInternedString.h"

class GmvScriptCharacter;

class GmvCharacterRef : public GNewOverrideBase {
public:
    GmvCharacterRef(GmvScriptCharacter* liveCharacter, const GASInternedString& instanceName,
                    const GASInternedString& absolutePath)
        : character(liveCharacter), name(instanceName), path(absolutePath), placedName(instanceName) {}
    GmvCharacterRef(const GmvCharacterRef&) = delete;
    GmvCharacterRef& operator=(const GmvCharacterRef&) = delete;

    void AddRef() { ++count; }
    // The record and its three strings go when the last holder lets go.
    void Release() {
        if (--count <= 0) delete this;
    }

    int32_t count = 1;
    // Not counted.
    GmvScriptCharacter* character;
    GASInternedString name;
    GASInternedString path;
    GASInternedString placedName;
    // The path still has to be composed from the live character's parents.
    bool pathPending = false;
};
