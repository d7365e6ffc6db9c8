#pragma once
// Lets a host record the values of the script timer query and play them back, so that a
// recorded session replays with the same times.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvStateRefBase.h"

class GmvTimerRecorder : public GmvStateRefBase {
public:
    enum Mode { Mode_Record, Mode_Replay };
    GmvTimerRecorder() : GmvStateRefBase(State_TimerRecorder) {}
    virtual Mode GetMode() const = 0;
    virtual void WriteValue(const char* key, const char* text) = 0;
    // False when nothing was recorded under the key.
    virtual bool ReadValue(const char* key, GString* out) = 0;
};
