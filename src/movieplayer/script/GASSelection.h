#pragma once
// The Selection object: keyboard focus and the focused text field's selection (both kept
// by the movie root), onSetFocus for its listeners, and the focus options and functions of
// the player's extensions.
#include <cstdint>

#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"

class GmvScriptCharacter;
class MovieImpl;

class GASSelection : public GASNativeFunction {
public:
    GASSelection(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root);

    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // onSetFocus (old, new) to the listeners once a script has made the Selection object.
    static void NotifySetFocus(GASRunEnvironment* env, GmvScriptCharacter* oldFocus, GmvScriptCharacter* newFocus);
    // Queues the focus change on level 0; the root's completion gets it when the queue runs.
    static void QueueFocusChange(GASRunEnvironment* env, GmvScriptCharacter* character, int32_t number);

private:
    bool GetExtensionMember(const GASInternedString& name, GASScriptValue* out);
    MovieImpl* root_;  // not counted
};

GASScriptObject* GASMakeSelectionClass(GASGlobalScope* scope, GASScriptObject* container,
                                       const GASInternedString& name);
