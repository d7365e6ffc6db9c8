#pragma once
// The value in which the movie root hands script values to its host: a type word and a
// payload, with managed values (texts, objects, characters) holding a reference that the
// owner's value interface drops.
#include <cstdint>

#include "movieplayer/script/GASForward.h"

class GmvCharacterRef;
class GmvHostValue;

class GmvValueInterface {
public:
    virtual ~GmvValueInterface();
    // Both ignore values without the managed bit; releasing leaves the value undefined.
    virtual void AddRefManaged(GmvHostValue* value) = 0;
    virtual void ReleaseManaged(GmvHostValue* value) = 0;
};

class GmvHostValue {
public:
    enum Type : uint32_t {
        Undefined = 0,
        Null = 1,
        Boolean = 2,
        Number = 3,
        String = 4,
        WideString = 5,
        Object = 6,
        Array = 7,
        DisplayObject = 8,
        TypeMask = 0x0F,
        Flag_Managed = 0x40,
        Flag_Requested = 0x80,
    };

    uint32_t GetType() const { return type & TypeMask; }
    bool IsManaged() const { return (type & Flag_Managed) != 0; }

    GmvValueInterface* owner = nullptr;  // for managed values
    uint32_t type = Undefined;
    union Payload {
        bool b;
        double d;
        GASInternedStringNode* string;
        const char* text;          // unmanaged string
        const char16_t* wideText;  // unmanaged wide string
        GASScriptObject* object;
        GmvCharacterRef* character;
    } payload{};
};

// A script value as a host value (managed values take a reference): into the type the host
// requested (bit 0x80) or the value's own; what `out` held is released first.
void GASToHostValue(GASRunEnvironment* env, const GASScriptValue& value, GmvHostValue* out);
// Drops a managed value's reference through its owner and zeroes it.
void GASReleaseHostValue(GmvHostValue* value);
