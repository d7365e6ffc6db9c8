#pragma once
// The TextFormat script class: an object whose members are the format properties scripts
// see, backed by the character and paragraph formats that every member write keeps up to
// date. Text fields hand their formats out and take them back through it.
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/text/GmvTextCharFormat.h"
#include "movieplayer/text/GmvTextParaFormat.h"

class GASTextFormatObject : public GASScriptObject {
public:
    static constexpr int kObjectType = 30;

    // With an environment the format members exist from the start, all null.
    explicit GASTextFormatObject(GASRunEnvironment* env);
    GASTextFormatObject(const GASStringContext& context, GASScriptObject* prototype);

    // A new instance with the class prototype (one reference), or null.
    static GASTextFormatObject* Create(GASRunEnvironment* env);

    int GetObjectType() const override { return kObjectType; }
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // Copy the format in and rewrite the members it drives.
    void SetCharFormat(GASRunEnvironment* env, const GmvTextCharFormat& format);
    void SetParaFormat(GASRunEnvironment* env, const GmvTextParaFormat& format);
    const GmvTextCharFormat& GetCharFormat() const { return charFormat_; }
    const GmvTextParaFormat& GetParaFormat() const { return paraFormat_; }

private:
    // The member write of a format property; false for names that are ordinary members.
    bool SetFormatMember(GASRunEnvironment* env, const GASInternedString& name, const GASScriptValue& value,
                         uint8_t flags);
    void Store(GASRunEnvironment* env, const char* name, const GASScriptValue& value);

    GmvTextCharFormat charFormat_;
    GmvTextParaFormat paraFormat_;
};

// Class 32 in `_global` as "TextFormat".
GASScriptObject* GASMakeTextFormatClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name);
