/*
 * Ties each job to its state set: construction references the set and registers with its loader
 * core, and destruction undoes both in reverse.
 */
#include "movieplayer/load/GmvLoadJob.h"

#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"

GmvLoadJob::GmvLoadJob(uint32_t jobId, GmvLoadStateSet* states) : jobId_(jobId), states_(states) {
    if (!states_) return;
    states_->AddRef();
    if (GmvLoaderCore* core = states_->GetLoaderCore()) core->RegisterJob(this);
}

GmvLoadJob::~GmvLoadJob() {
    if (!states_) return;
    if (GmvLoaderCore* core = states_->GetLoaderCore()) core->UnregisterJob(this);
    states_->Release();
}

// By default a dropped job has nothing to cancel.
void GmvLoadJob::OnDropped(bool) {}
