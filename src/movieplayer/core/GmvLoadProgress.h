#pragma once
// How far the movie of a clip has loaded, shared by the clips that play it: one record per
// movie binding and kind, kept by the movie root, which brings the counts up to date while
// the movie loads. A clip whose binding differs from its parent's is "foreign": its record
// counts bytes only (its frames are its definition's).
#include <cstdint>
#include <vector>

#include "movieplayer/kernel/GRefCount.h"

class GmvMovieBinding;

class GmvLoadProgress : public GRefCountImpl {
public:
    GmvLoadProgress(GmvMovieBinding* binding, bool foreign);
    ~GmvLoadProgress() override;
    GmvLoadProgress(const GmvLoadProgress&) = delete;
    GmvLoadProgress& operator=(const GmvLoadProgress&) = delete;

    GmvMovieBinding* GetBinding() const { return binding_; }
    bool IsForeign() const { return foreign_; }
    uint32_t GetFramesLoaded() const { return framesLoaded_; }
    uint32_t GetBytesLoaded() const { return bytesLoaded_; }
    // Reads the counts from the binding again.
    void Refresh();

private:
    GmvMovieBinding* binding_;  // counted
    const bool foreign_;
    uint32_t framesLoaded_ = 0;
    uint32_t bytesLoaded_ = 0;
};

// The movie root's records. Each clip holds a reference to its record; the list holds one
// too and lets a record go once no clip uses it.
class GmvLoadProgressList {
public:
    GmvLoadProgressList() = default;
    ~GmvLoadProgressList();
    GmvLoadProgressList(const GmvLoadProgressList&) = delete;
    GmvLoadProgressList& operator=(const GmvLoadProgressList&) = delete;

    // The record of (binding, foreign) with a reference for the caller, made (and appended)
    // on first use; null without a binding.
    GmvLoadProgress* Join(GmvMovieBinding* binding, bool foreign);
    // Brings every record in use up to date and drops those no clip uses.
    void Refresh();
    size_t GetCount() const { return records_.size(); }

private:
    std::vector<GmvLoadProgress*> records_;
};
