/*
 * Declares the Boolean wrapper, which holds one bool set from any script value by its truth value
 * and shown as "true" or "false", and declares the function that builds its class.
 */
#pragma once
// The Boolean class: the boolean wrapper and its two methods.
#include "movieplayer/script/GASGlobalScope.h"

class GASBooleanObject : public GASScriptObject {
public:
    // The type id that ThisBoolean and the constructor compare against to recognise Boolean
    // instances.
    static constexpr int kObjectType = 10;

    GASBooleanObject(const GASStringContext& context, GASScriptObject* prototype, bool value = false)
        : GASScriptObject(context, prototype), value_(value) {}

    int GetObjectType() const override { return kObjectType; }
    const char* GetTextValue(GASRunEnvironment*) const override { return value_ ? "true" : "false"; }

    void SetValue(GASRunEnvironment* env, const GASScriptValue& value) { value_ = value.ToBool(env); }
    bool GetValue() const { return value_; }

private:
    bool value_;
};

GASScriptObject* GASMakeBooleanClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
