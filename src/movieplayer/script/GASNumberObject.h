#pragma once
// The Number class: the number wrapper with its text cache, its constants and methods.
#include "movieplayer/kernel/GString.h"
#include "movieplayer/script/GASGlobalScope.h"

class GASNumberObject : public GASScriptObject {
public:
    static constexpr int kObjectType = 9;

    GASNumberObject(const GASStringContext& context, GASScriptObject* prototype, double value = 0)
        : GASScriptObject(context, prototype), value_(value) {}

    int GetObjectType() const override { return kObjectType; }
    const char* GetTextValue(GASRunEnvironment* env) const override;

    void SetValue(GASRunEnvironment* env, const GASScriptValue& value) { value_ = value.ToNumber(env); }
    double GetValue() const { return value_; }
    // The value's text in a radix or precision request, kept in the text cache.
    const char* MakeText(int radix) const;

private:
    double value_;
    mutable GString textCache_;
};

GASScriptObject* GASMakeNumberClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
