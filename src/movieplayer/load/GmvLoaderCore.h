#pragma once
// The part of the loader that loads and jobs hold on to: the loader's state store (it is a
// state bag itself and forwards to the store), the resource library's table, and the list
// of the load jobs alive. When the core goes, a job manager (state 23) is asked to abandon
// the jobs still listed.
#include "movieplayer/load/GmvResourceTable.h"
#include "movieplayer/load/GmvStateStore.h"
#include "platform/sync/Sync.h"

class GmvLoadJob;

class GmvLoaderCore : public GmvStateBag {
public:
    // Installs the states every loader starts with: the debugger-output log (state 4).
    GmvLoaderCore(GmvResourceTable* table, bool threadSafe);
    ~GmvLoaderCore() override;

    void AssignState(uint32_t type, GmvStateRefBase* state) override;
    GmvStateRef FetchState(uint32_t type) override;
    void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) override;

    GmvStateStore* GetStore() const { return store_.Get(); }
    GmvResourceTable* GetResourceTable() const { return table_.Get(); }
    bool IsThreadSafe() const { return threadSafe_; }

    // The job list: every load job enters it when made and leaves it when destroyed.
    void RegisterJob(GmvLoadJob* job);
    void UnregisterJob(GmvLoadJob* job);
    size_t GetJobCount();
    // Hands every listed job to the job manager's abandon operation and empties the list;
    // nothing without a job manager.
    void AbandonJobs();

private:
    struct JobNode {
        GmvLoadJob* job;
        JobNode* next;
        JobNode* prev;
    };

    GCountedRef<GmvStateStore> store_;
    GCountedRef<GmvResourceTable> table_;
    JobNode jobs_;  // the list's head: a circular list of nodes
    plat::CriticalSection jobLock_{0};
    bool threadSafe_;
};
