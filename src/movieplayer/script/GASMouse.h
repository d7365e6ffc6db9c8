#pragma once
// The Mouse object: cursor requests to the host, the mouse events broadcast to its
// listeners in a plain or an extended argument form, double clicks, and the multi-mouse
// functions and constants of the player's extensions. It is the movie root's mouse
// listener.
#include <cstdint>

#include "movieplayer/script/GASFunction.h"
#include "movieplayer/script/GASGlobalScope.h"
#include "movieplayer/script/GASRootServices.h"

class GASArrayObject;

class GASMouse : public GASNativeFunction, public GASMouseListener {
public:
    // A second mouse-down within this many milliseconds at the same pixel is a double click.
    static constexpr uint32_t kDoubleClickMs = 300;

    GASMouse(const GASStringContext& context, GASScriptObject* prototype, MovieImpl* root);
    ~GASMouse() override;

    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool GetMemberInEnv(GASRunEnvironment* env, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;
    void VisitChildren(int op) override;
    void Finalize() override;

    void OnMouseMove(uint32_t mouseIndex) override;
    void OnMouseDown(uint32_t mouseIndex, int button, GmvScriptCharacter* target) override;
    void OnMouseUp(uint32_t mouseIndex, int button, GmvScriptCharacter* target) override;
    void OnMouseWheel(uint32_t mouseIndex, int delta, GmvScriptCharacter* target) override;
    bool IsListenerListEmpty() const override;

    // Event 12 to the host's user event handler; false when the root has none.
    static bool SendCursorEvent(MovieImpl* root, int32_t cursorType, uint32_t mouseIndex);
    // Re-reads `_listeners` into the cached array.
    void RefreshListeners(const GASStringContext& context);
    MovieImpl* GetMovieRoot() const { return root_; }
    void SetCursorFunction(const GASScriptValue& function) { cursorFunction_ = function; }

private:
    enum Kind { Move, Down, Up, Wheel };
    class Invoker;
    bool ExtensionsOn() const;
    bool GetExtensionMember(const GASInternedString& name, GASScriptValue* out);
    void Dispatch(Kind kind, uint32_t mouseIndex, int buttonOrDelta, GmvScriptCharacter* target);
    void Detach();

    MovieImpl* root_;                      // not counted
    GASArrayObject* listeners_ = nullptr;  // counted
    GASScriptValue cursorFunction_;        // what `setCursorType` reads while the extensions are on
    bool hasLastDown_ = false;
    uint32_t lastDownTime_ = 0;
    int32_t lastDownX_ = 0, lastDownY_ = 0;
};

GASScriptObject* GASMakeMouseClass(GASGlobalScope* scope, GASScriptObject* container, const GASInternedString& name);
