#pragma once
// A binding made while its file still loads: the load run hands it each frame as soon as
// the frame is in (a bind step), and tells it when the load is cancelled.
#include "movieplayer/kernel/GRefCount.h"

class GmvFrameBinder : public GRefCountImpl {
public:
    ~GmvFrameBinder() override;
    virtual void BindStep() = 0;
    // The load has ended (loaded, failed or stopped early): binds what is left and ends.
    virtual void FinishBinding() = 0;
    virtual void CancelBinding() = 0;
};
