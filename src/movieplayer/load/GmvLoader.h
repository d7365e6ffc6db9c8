#pragma once
// What the application loads interface movies through: it holds the loader core (the
// loader's states, the resource library's table and the jobs alive) and the resource
// library in which loaded movies are shared. A file loaded once, or being loaded by another
// thread, is not read a second time.
#include <cstdint>

#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieSummary.h"

class GFile;
class GmvFileOpener;
class GmvResourceLibrary;
class GmvZlibState;
class GmvStateRefBase;

class GmvLoader {
public:
    // Any of the three may be null. The opener becomes state 10, the zlib state 30, the
    // JPEG codec state 29; parse options with flags 0 become state 13.
    GmvLoader(GmvFileOpener* opener, GmvZlibState* zlib, GmvStateRefBase* jpegCodec);
    virtual ~GmvLoader();
    GmvLoader(const GmvLoader&) = delete;
    GmvLoader& operator=(const GmvLoader&) = delete;

    virtual GmvStateBag* GetStore() const;
    virtual void AssignState(uint32_t type, GmvStateRefBase* state);
    virtual GmvStateRef FetchState(uint32_t type);
    virtual void FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count);
    // True when the tag table has a loader for the type.
    virtual bool HasTagLoader(uint32_t tagType) const;

    // The movie's binding (a reference for the caller), or null: at once for an empty URL,
    // otherwise with the reason logged (state 4) unless the flags keep an open failure quiet.
    // `failureText`, when given, receives the error text of the failed resource-library slot.
    GCountedRef<GmvMovieBinding> LoadMovie(const char* url, uint32_t flags, GMemoryHeap* heap = nullptr,
                                           GString* failureText = nullptr);
    // The header's facts in pixels; false (the info zeroed) when the file cannot be read.
    bool ReadMovieInfo(const char* url, GmvMovieSummary* info, bool countTags = false, uint32_t flags = 0);

    GmvLoaderCore* GetLoaderCore() const { return core_.Get(); }
    GmvResourceLibrary* GetResourceLibrary() const;
    uint32_t GetDefaultFlags() const { return defaultFlags_; }

private:
    GCountedRef<GmvLoaderCore> core_;
    GCountedRef<GRefCountImpl> library_;
    uint32_t defaultFlags_ = 0;
};
