#pragma once
// The Stage object: the movie view's size, scale mode and alignment read and written live,
// onResize for its listeners, and the view rectangles of the player's extensions.
#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"

class MovieImpl;

class GASStage : public GASNativeFunction {
public:
    static constexpr int kPrototypeType = 24;
    static constexpr int kTag = 0x5354;

    GASStage(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root);

    int QueryObjectTag() const override { return kTag; }
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // onResize to the listeners: with the visible rectangle while the extensions are on.
    void NotifyResize(GASRunEnvironment* env);
    // The root's resize hook: nothing until a script has made the Stage.
    static void NotifyResizeOf(MovieImpl* root);

private:
    // The view values and extension rectangles; false for every other name.
    bool GetViewMember(GASRunEnvironment* env, const GASStringContext& context, const GASInternedString& name,
                       GASScriptValue* out);
    GASRunEnvironment* Level0Environment() const;

    MovieImpl* root_;  // not counted
};

GASScriptObject* GASMakeStageClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
