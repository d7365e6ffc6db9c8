#pragma once
// What one load takes from the loader's states at its start, so that states assigned while
// it runs do not disturb it: the binding states, the log, the parse options and the other
// services of a load, the loader core with its resource table, the folder of the last movie
// it loaded and the resources it keeps alive.
#include <cstdint>

#include "movieplayer/kernel/GString.h"
#include "movieplayer/kernel/GmvArrayStorage.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvUrlComposer.h"

class GFile;
class GmvImageMaker;
class GmvJobManager;
class GmvLoadJob;
class GmvLoaderCore;
class GmvLogSink;
class GmvMovieDefinition;
class GmvParseOptions;
class GmvProgressHandler;
class GmvResource;
class GmvResourceTable;
class GmvZlibState;

class GmvLoadStateSet : public GRefCountImpl {
public:
    // The binding states are a copy of `bindStates`, or taken from `store` (the core's own
    // when null); the other states from `store` (or the core).
    GmvLoadStateSet(GmvLoaderCore* core, GmvStateBag* store = nullptr, const GmvBindStateSet* bindStates = nullptr);
    // Releases the held resources last to first.
    ~GmvLoadStateSet() override;

    // A set for loading a movie's imports: the same core, services and resource table, a
    // copy of the binding states; no state 35, base directory, on-thread mark or held
    // resources. Null when it cannot be made.
    GmvLoadStateSet* CloneForImport() const;

    void ComposeUrl(GString* out, const GmvURLLocation& location) const;
    // The base directory becomes the URL up to and including its last "/" or "\"; empty
    // when it has none.
    void RememberDirectory(const GmvMovieDefinition& definition);
    void RememberUrlDirectory(const char* url);
    // Opens a path for reading through the file opener; null (and a logged reason unless
    // LoadFlag_QuietOpen is given) when it cannot be opened.
    GFile* OpenFile(const char* path, uint32_t loadFlags);
    // The image maker that makes images while a file loads: none with LoadFlag_NoImageMaker
    // or when the maker keeps CPU images.
    GmvImageMaker* ChooseImageMaker(uint32_t loadFlags) const;
    // A record for making a holder of `image` (kind 1) with this load's states: renderer
    // binding, log, JPEG and PNG states, and on-thread when the set is marked so or a job
    // manager may run the work elsewhere.
    GmvImageMakeRecord MakeImageRecord(GImage* image, GMemoryHeap* heap) const;
    GmvJpegCodecState* GetJpegCodec() const;
    GmvPNGState* GetPngState() const;
    // False without a job manager, else the manager's answer.
    bool AddJob(GmvLoadJob* job);
    // Keeps a resource alive while the set lives (one reference added).
    bool HoldResource(GmvResource* resource);

    // The error text of the last resource-library slot this load failed or found failed.
    void SetFailureText(const char* text) { failureText_ = text ? text : ""; }
    const GString& GetFailureText() const { return failureText_; }

    GmvBindStateSet* GetBindStates() const { return bindStates_.Get(); }
    GmvLogSink* GetLog() const;
    GmvParseOptions* GetParseOptions() const;
    GmvProgressHandler* GetProgressHandler() const;
    GmvJobManager* GetJobManager() const;
    GmvZlibState* GetZlibState() const;
    GmvStateRefBase* GetState(uint32_t type) const;
    GmvResourceTable* GetResourceTable() const { return table_.Get(); }
    GmvLoaderCore* GetLoaderCore() const { return core_.Get(); }
    const GString& GetBaseDirectory() const { return baseDirectory_; }
    bool IsOnThread() const { return onThread_; }
    void SetOnThread(bool onThread) { onThread_ = onThread; }

private:
    GmvLoadStateSet() = default;
    // The services besides the binding states, in the order they are taken.
    static const uint32_t kServiceTypes[11];
    enum : unsigned {
        Svc_Log,
        Svc_ParseOptions,
        Svc_Progress,
        Svc_FontCache,
        Svc_JobManager,
        Svc_Renderer,
        Svc_Jpeg,
        Svc_Zlib,
        Svc_PNG,
        Svc_State35,
        Svc_State34,
        Svc_Count
    };

    GCountedRef<GmvBindStateSet> bindStates_;
    GmvStateRef services_[Svc_Count];
    GCountedRef<GmvResourceTable> table_;
    GCountedRef<GmvLoaderCore> core_;
    GString baseDirectory_;
    GString failureText_;
    bool onThread_ = false;
    GmvArrayStorage<GmvResource*> heldResources_;
};
