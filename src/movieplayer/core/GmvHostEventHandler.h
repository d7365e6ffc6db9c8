#pragma once
// The host's handler of a movie's cursor requests (state 7): show, hide and the cursor type
// of a mouse, sent when the character under it changes or a script asks.
#include "movieplayer/load/GmvStateRefBase.h"
#include "movieplayer/script/GASRootServices.h"

class MovieImpl;

class GmvHostEventHandler : public GmvStateRefBase {
public:
    GmvHostEventHandler() : GmvStateRefBase(State_MovieRoot7) {}
    virtual void HandleEvent(MovieImpl* movie, const GmvCursorEvent& event) = 0;
};
