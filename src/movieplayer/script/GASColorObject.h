#pragma once
// The Color class: an object bound to one character that reads and replaces that
// character's colour transform. It holds the character weakly: once the character is
// unloaded or gone, the methods do nothing.
#include "movieplayer/script/GASGlobalScope.h"

class GmvCharacterRef;
class GmvScriptCharacter;

class GASColorObject : public GASScriptObject {
public:
    static constexpr int kObjectType = 21;

    GASColorObject(const GASStringContext& context, GASScriptObject* prototype, GmvScriptCharacter* target);
    ~GASColorObject() override;

    int GetObjectType() const override { return kObjectType; }
    void SetTarget(GmvScriptCharacter* target);
    // The target while it lives and is not unloaded; null otherwise.
    GmvScriptCharacter* GetLiveTarget() const;

private:
    GmvCharacterRef* target_ = nullptr;  // counted record, not the character
};

GASScriptObject* GASMakeColorClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
