#pragma once
// The String class: the string wrapper with its computed `length`, `fromCharCode` and
// the methods of its prototype. Positions and lengths count characters, not bytes.
#include "movieplayer/script/GASGlobalScope.h"

class GASStringObject : public GASScriptObject {
public:
    GASStringObject(const GASStringContext& context, GASScriptObject* prototype, const GASInternedString& value)
        : GASScriptObject(context, prototype), value_(value) {}

    int GetObjectType() const override { return GASObjectType_String; }
    const char* GetTextValue(GASRunEnvironment*) const override { return value_.ToCStr(); }
    // `length` reads the character count unless a script stored a value of its own.
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;

    void SetValue(GASRunEnvironment* env, const GASScriptValue& value) { value_ = value.ToString(env); }
    const GASInternedString& GetValue() const { return value_; }

private:
    GASInternedString value_;
};

GASScriptObject* GASMakeStringClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
