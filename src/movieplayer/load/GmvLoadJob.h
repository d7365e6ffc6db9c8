#pragma once
// A piece of loading work (a load run, an image job, a bind job) that runs on the calling
// thread or on a job manager's thread. A job is listed in its loader core from its making
// to its destruction.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class GmvLoadStateSet;

class GmvLoadJob : public GRefCountImpl {
public:
    enum JobId : uint32_t {
        Job_LoadRun = 0x20001,
        Job_Image = 0x20002,
        Job_Bind = 0x20003,
    };

    // Holds the state set and enters the job list of its loader core.
    GmvLoadJob(uint32_t jobId, GmvLoadStateSet* states);
    // Leaves the job list, then lets go of the state set.
    ~GmvLoadJob() override;

    virtual void Execute() = 0;
    // The job will not run: `cancel` asks it to cancel what waits for it.
    virtual void OnDropped(bool cancel);

    uint32_t GetJobId() const { return jobId_; }
    GmvLoadStateSet* GetLoadStates() const { return states_; }

private:
    uint32_t jobId_;
    GmvLoadStateSet* states_;
};
