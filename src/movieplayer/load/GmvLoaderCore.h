#pragma once
// The part of the loader that loads and jobs hold on to: the loader's state store (it is a
// state bag itself and forwards to the store), the resource library's table, and the list
// of the load jobs alive. When the core goes, a job manager (state 23) is asked to abandon
// the jobs still listed.
#include "movieplayer/kernel/GString.h"
#include "movieplayer/load/GmvResourceTable.h"
#include "movieplayer/load/GmvStateStore.h"
#include "platform/sync/Sync.h"

class GFile;
class GmvTagTable;
class GmvBindJob;
class GmvLoadJob;
class GmvLoadStateSet;
class GmvMovieBinding;
class GmvMovieDefinition;
struct GmvImportChain;
struct GmvMovieSummary;
struct GmvURLLocation;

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
    // The tag loaders of the runs this core starts from now on (the default table when
    // null); the table must outlive them. Tools and tests give other tags' loaders this way.
    void SetTagTable(const GmvTagTable* table) { tagTable_ = table; }

    // The job list: every load job enters it when made and leaves it when destroyed.
    void RegisterJob(GmvLoadJob* job);
    void UnregisterJob(GmvLoadJob* job);
    size_t GetJobCount();
    // Hands every listed job to the job manager's abandon operation and empties the list;
    // nothing without a job manager.
    void AbandonJobs();

    // ---- Loading (the loader's operations and the steps the import binder shares) ----
    // The binding of the movie at `url`, loaded and bound as the flags ask; null, with the
    // reason logged or kept in the resource library's slot, when it cannot be.
    // `failureText`, when given, receives the failed slot's error text (empty when the load
    // failed without one, or did not fail).
    GCountedRef<GmvMovieBinding> LoadMovie(const char* url, uint32_t flags, GMemoryHeap* heap,
                                           GString* failureText = nullptr);
    // The movie's header without loading it (from the loaded definition when there is one).
    bool ReadMovieInfo(const char* url, GmvMovieSummary* info, bool countTags, uint32_t flags);
    // The load sequence, with the chain of the importers whose bind steps load this movie.
    GCountedRef<GmvMovieBinding> LoadMovieData(GmvLoadStateSet* states, const GmvURLLocation& location,
                                               uint32_t flags, GmvImportChain* chain, GMemoryHeap* heap);
    // Opens the file and detects its format: kind 1 for a movie, 2 for an image file; null
    // with the failure text in `error`.
    GFile* OpenMovieFile(GmvLoadStateSet* states, const char* url, uint32_t flags, uint32_t* kind,
                         uint32_t* format, GString* error);
    // The binding of a definition under the load's binding states, shared through the
    // resource library; with `job`, a new binding also gets its bind job there.
    GCountedRef<GmvMovieBinding> BindMovieData(GmvLoadStateSet* states, GmvMovieDefinition* definition,
                                               uint32_t flags, GCountedRef<GmvBindJob>* job, GmvImportChain* chain,
                                               GMemoryHeap* heap, bool* newlyBound);
    GCountedRef<GmvMovieBinding> BindLoadedData(GmvLoadStateSet* states, GmvMovieDefinition* definition,
                                                uint32_t flags, GMemoryHeap* heap);
    // Runs the job when nobody else will, refuses import cycles, and waits as the flags ask.
    GCountedRef<GmvMovieBinding> FinishMovieLoad(GCountedRef<GmvMovieBinding> binding, GmvLoadJob* job,
                                                 GmvLoadStateSet* states, uint32_t flags, GmvImportChain* chain);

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
    const GmvTagTable* tagTable_ = nullptr;
};
