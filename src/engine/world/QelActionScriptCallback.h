#pragma once
// The interface through which an interface movie delivers its commands: the movie, the
// command text and the argument text (both narrow; arguments are separated by "@"). The
// game object, the lobby and the zone implement it, and so do the intro's steps.
class QelFlashMovie;

class QelActionScriptCallback {
public:
    virtual ~QelActionScriptCallback() = default;
    virtual bool OnActionScriptCallback(QelFlashMovie* movie, const char* command, const char* arguments) = 0;
};
