#pragma once
// Objects other parts hand to a movie root to be stepped with its ticks (players of
// continuous media): stepped on every tick and frame step, asked when they next need a
// step, told before every frame is drawn and when the movie's time is paused. A player
// that reports itself inactive leaves the root's set.
#include "movieplayer/kernel/GRefCount.h"

class GRenderBackend;

class GmvAdvanceable : public GRefCountImpl {
public:
    ~GmvAdvanceable() override;
    virtual void Step() = 0;
    virtual bool IsActive() const = 0;
    virtual float GetSecondsToNextStep() const = 0;
    virtual void PreDraw(GRenderBackend* renderer) = 0;
    virtual void OnPause(bool paused) = 0;
};

// The media player the sound support (state 34) may run: it only tells when it next needs
// the movie's attention.
class GmvMediaPlayer {
public:
    virtual ~GmvMediaPlayer();
    virtual float GetSecondsToNextStep() const = 0;
};
