#pragma once
// What the keyboard, mouse, view, focus, replay and host-call classes ask of the movie
// root: its keyboard state, mice and cursor events, view rectangles, focus and text
// selection, the record-and-replay parameters and the host's external-call handler. The
// movie core answers through its requests object; every operation has a neutral answer
// for a root that lacks the feature.
#include <cstdint>
#include <string>
#include <vector>

#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/script/GASForward.h"
#include "movieplayer/script/GASScriptValue.h"

class GmvHostValue;
class GmvKeyStateTable;
class GmvScriptCharacter;
class GmvSprite;
class MovieImpl;

// A request to the host's cursor: kind 10 show, 11 hide, 12 set the cursor type.
struct GmvCursorEvent {
    enum Kind : int { Show = 10, Hide = 11, SetCursorType = 12 };
    int kind = Show;
    uint8_t reserved = 0;
    int32_t cursorType = 0;
    uint32_t mouseIndex = 0;
};

// The root's mouse listener (the Mouse object once a script has touched it).
class GASMouseListener {
public:
    virtual ~GASMouseListener();
    virtual void OnMouseMove(uint32_t mouseIndex) = 0;
    virtual void OnMouseDown(uint32_t mouseIndex, int button, GmvScriptCharacter* target) = 0;
    virtual void OnMouseUp(uint32_t mouseIndex, int button, GmvScriptCharacter* target) = 0;
    virtual void OnMouseWheel(uint32_t mouseIndex, int delta, GmvScriptCharacter* target) = 0;
    // True when the listener list exists and is empty.
    virtual bool IsListenerListEmpty() const = 0;
};

// The record-and-replay state: text parameters such as "timer" and "random".
class GASReplayState {
public:
    virtual ~GASReplayState();
    virtual bool IsReplaying() const = 0;
    // False when the parameter was never stored.
    virtual bool GetParameter(const char* name, std::string* out) const = 0;
    virtual void SetParameter(const char* name, const std::string& text) = 0;
};

// The host's handler of ExternalInterface.call (state 9 of the movie's states): it answers
// by storing a value with the root's external-call result before it returns.
class GmvExternalCallHandler : public GmvStateRefBase {
public:
    GmvExternalCallHandler() : GmvStateRefBase(State_MovieRoot9) {}
    ~GmvExternalCallHandler() override;
    // `methodName` is null for the empty name; `args` points at `count` records.
    virtual void Callback(MovieImpl* root, const char* methodName, const GmvHostValue* args, uint32_t count) = 0;
};

class GASRootServices {
public:
    virtual ~GASRootServices();

    // The root clip of a level, or null.
    virtual GmvSprite* GetLevelMovie(int) { return nullptr; }

    // Keyboard and replay.
    virtual GmvKeyStateTable* GetKeyStateTable() { return nullptr; }
    virtual GASReplayState* GetReplayState() { return nullptr; }

    // Mice: positions in twips.
    virtual uint32_t GetMouseCount() const { return 0; }
    virtual bool GetMouseState(uint32_t, float* xTwips, float* yTwips, uint32_t* buttons) const {
        *xTwips = *yTwips = 0;
        *buttons = 0;
        return false;
    }
    // False when the host installed no user event handler.
    virtual bool SendCursorEvent(const GmvCursorEvent&) { return false; }
    virtual void SetMouseListener(GASMouseListener*) {}
    virtual GASMouseListener* GetMouseListener() const { return nullptr; }
    virtual GmvScriptCharacter* GetTopMostEntity(float, float, bool) { return nullptr; }

    // View rectangles: the visible frame in twips, the safe rectangle as stored (pixels),
    // the movie definition's frame in twips.
    virtual GRect<float> GetVisibleFrameRect() const { return {}; }
    virtual GRect<float> GetSafeRect() const { return {}; }
    virtual GRect<float> GetOriginalFrameRect() const { return {}; }

    // Focus.
    virtual GmvScriptCharacter* GetFocusedCharacter() { return nullptr; }
    // Null removes the focus.
    virtual void SetFocus(GmvScriptCharacter*) {}
    // As for a key press (9 Tab, 37 to 40 arrows); answers the newly focused character.
    virtual GmvScriptCharacter* MoveFocus(int, bool, GmvScriptCharacter*, bool) { return nullptr; }
    virtual void ReleaseCapturedFocus() {}
    virtual GmvSprite* GetModalClip() { return nullptr; }
    virtual void SetModalClip(GmvSprite*) {}
    // Appends a native call to the root's action queue (list 4), run on `target`.
    virtual void QueueNativeCall(GmvSprite*, GASNativeCallback, const std::vector<GASScriptValue>&) {}
    // Where a queued focus change ends.
    virtual void CompleteFocusChange(GmvScriptCharacter*, int32_t) {}

    // The text-field operations on a focused field; false for anything else.
    virtual bool GetTextSelection(GmvScriptCharacter*, int32_t* caret, int32_t* begin, int32_t* end) {
        *caret = *begin = *end = -1;
        return false;
    }
    virtual bool SetTextSelection(GmvScriptCharacter*, int32_t, int32_t) { return false; }

    // Host calls.
    virtual GmvExternalCallHandler* GetExternalCallHandler() { return nullptr; }
    // Where the host leaves the answer of a call; null when the root keeps none.
    virtual GASScriptValue* GetExternalCallResult() { return nullptr; }
    // A later host call of `name` runs `function` with the instance as `this`.
    virtual void RegisterExternalCallback(const GASInternedString&, const GASScriptValue&, const GASFuncRef&) {}
};

// The root's services, or null.
GASRootServices* GASGetRootServices(MovieImpl* root);
