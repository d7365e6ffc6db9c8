#pragma once
// State 23: runs load jobs on threads of its own. Without one, every job runs on the thread
// that asks for the load.
#include "movieplayer/load/GmvStateRefBase.h"

class GmvLoadJob;

class GmvJobManager : public GmvStateRefBase {
public:
    GmvJobManager() : GmvStateRefBase(State_JobManager) {}
    ~GmvJobManager() override;
    // True when the manager takes the job (and a reference to it); false leaves the job to
    // the caller.
    virtual bool AddJob(GmvLoadJob* job) = 0;
    // The loader core is going: the job will not be wanted.
    virtual void AbandonJob(GmvLoadJob* job) = 0;
};
