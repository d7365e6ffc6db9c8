#pragma once
// The host's handler of a movie's FSCommands (state 8): a script's getURL to
// "FSCommand:<command>" reaches it as (movie, command, arguments).
#include "movieplayer/load/GmvStateRefBase.h"

class MovieImpl;

class GmvCommandHandler : public GmvStateRefBase {
public:
    GmvCommandHandler() : GmvStateRefBase(State_FSCommandHandler) {}
    virtual void Callback(MovieImpl* movie, const char* command, const char* arguments) = 0;
};
