#pragma once
// The input-method controller as the movie root drives it (state 27): it is told which
// movie has the keyboard, handles input-method messages, finishes a composition on a mouse
// press and may send the focus elsewhere. The input-method code supplies the controller;
// without one a movie answers input-method messages as unused.
#include <cstdint>

#include "movieplayer/text/GmvIMEManager.h"

class GmvScriptCharacter;
class MovieImpl;
struct GmvInputEvent;

class GmvImeController : public GmvIMEManager {
public:
    // The code bit of HandleInputEvent that says the message was used.
    static constexpr uint32_t kUsed = 0x2;
    // Whether the composition the controller runs goes into `field`; a field leaving the
    // display list asks, and has the composition finished while it still can take it.
    virtual bool IsActiveForField(const GmvScriptCharacter* field) { return IsIMEActiveFor(field); }
    virtual void FinishFieldComposition() { FinalizeComposition(); }

    ~GmvImeController() override;

    // By default these are the manager's own operations.
    virtual bool IsBoundTo(const MovieImpl* movie) const;
    // The movie got (or lost) the keyboard.
    virtual void OnMovieFocus(MovieImpl* movie, bool gained);
    virtual void Unbind();
    // A movie that let the controller go while it restarted has its new level 0 in place and
    // binds it again; by default as if the movie got the keyboard.
    virtual void Rebind(MovieImpl* movie);
    virtual uint32_t HandleInputEvent(MovieImpl* movie, const GmvInputEvent& event);
    // A mouse press on `pressed` (none over empty stage) finishes the composition.
    virtual void OnMousePress(MovieImpl* movie, GmvScriptCharacter* pressed);
    // The character that is to get the focus instead of `next` (usually `next` itself).
    virtual GmvScriptCharacter* RedirectFocus(MovieImpl* movie, GmvScriptCharacter* old, GmvScriptCharacter* next,
                                              GmvScriptCharacter* target);
};
