/*
 * Builds the fixed set of states one load works with. The constructor copies or creates the
 * binding states and fetches the eleven services named in kServiceTypes from a state bag into
 * services_, where each accessor reads its slot by Svc_ index and casts it. File opening, URL
 * composition and image-maker choice go through the binding states and fall back to a logged
 * error, the default composer or no maker when those states lack the piece. Resources added with
 * HoldResource keep one reference each until the destructor releases them.
 */
#include "movieplayer/load/GmvLoadStateSet.h"

#include "movieplayer/image/GmvJpegCodec.h"
#include "movieplayer/image/GmvPNGState.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvJobManager.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvResourceArray.h"
#include "movieplayer/load/GmvProgressHandler.h"
#include "movieplayer/load/GmvZlibState.h"

// The order must match the Svc_ enum, since services_[i] is filled from entry i and read back by
// Svc_ index; reordering one without the other makes the accessors return the wrong service.
const uint32_t GmvLoadStateSet::kServiceTypes[11] = {
    State_Log, State_ParseOptions, State_ProgressHandler, State_FontCache, State_JobManager, State_RendererBinding,
    State_JpegCodec, State_Zlib, State_PNG, State_MovieRoot35, State_MovieRoot34,
};

GmvLoadStateSet::GmvLoadStateSet(GmvLoaderCore* core, GmvStateBag* store, const GmvBindStateSet* bindStates)
    : core_(core) {
    // The resource table is taken only from a core; with neither core nor store the bag is null
    // and no services are fetched.
    if (core) table_ = GCountedRef<GmvResourceTable>(core->GetResourceTable());
    GmvStateBag* bag = store ? store : core;
    // A given binding set is copied rather than shared, so later changes to the caller's set do
    // not reach this load.
    if (bindStates)
        bindStates_ = GCountedRef<GmvBindStateSet>::Adopt(new GmvBindStateSet(*bindStates));
    else
        bindStates_ = GCountedRef<GmvBindStateSet>::Adopt(new GmvBindStateSet(bag));
    if (bag) bag->FetchStates(services_, kServiceTypes, Svc_Count);
}

GmvLoadStateSet::~GmvLoadStateSet() {
    // Balances the AddRef made in HoldResource for each resource that was pushed.
    GmvResourceArray::ReleaseAll(heldResources_.GetData(), heldResources_.GetSize());
}

GmvLoadStateSet* GmvLoadStateSet::CloneForImport() const {
    auto* copy = new GmvLoadStateSet;
    if (!copy) return nullptr;
    copy->core_ = core_;
    copy->table_ = table_;
    if (bindStates_) copy->bindStates_ = GCountedRef<GmvBindStateSet>::Adopt(new GmvBindStateSet(*bindStates_));
    // Every slot but Svc_State35 is assigned; the base directory, failure text, on-thread mark and
    // held resources keep their defaults.
    for (unsigned i = 0; i < Svc_Count; ++i)
        if (i != Svc_State35) copy->services_[i] = services_[i];
    return copy;
}

GmvLogSink* GmvLoadStateSet::GetLog() const { return static_cast<GmvLogSink*>(services_[Svc_Log].Get()); }
GmvParseOptions* GmvLoadStateSet::GetParseOptions() const {
    return static_cast<GmvParseOptions*>(services_[Svc_ParseOptions].Get());
}
GmvProgressHandler* GmvLoadStateSet::GetProgressHandler() const {
    return static_cast<GmvProgressHandler*>(services_[Svc_Progress].Get());
}
GmvJobManager* GmvLoadStateSet::GetJobManager() const {
    return static_cast<GmvJobManager*>(services_[Svc_JobManager].Get());
}
GmvZlibState* GmvLoadStateSet::GetZlibState() const {
    return static_cast<GmvZlibState*>(services_[Svc_Zlib].Get());
}

// Services are searched before binding states, so a type listed in both resolves to the service;
// null when neither lists it.
GmvStateRefBase* GmvLoadStateSet::GetState(uint32_t type) const {
    for (unsigned i = 0; i < Svc_Count; ++i)
        if (kServiceTypes[i] == type) return services_[i].Get();
    if (bindStates_)
        for (unsigned i = 0; i < GmvBindStateSet::kCount; ++i)
            if (GmvBindStateSet::kTypes[i] == type) return bindStates_->GetState(i);
    return nullptr;
}

void GmvLoadStateSet::ComposeUrl(GString* out, const GmvURLLocation& location) const {
    // With no binding states, or binding states without a composer, the default composition is
    // used.
    if (GmvUrlComposer* composer = bindStates_ ? bindStates_->GetUrlComposer() : nullptr)
        composer->ComposeUrl(out, location);
    else
        Gmv_ComposeUrlDefault(out, location);
}

// The cut falls just after the last separator: "media/movies/intro.swf" gives "media/movies/",
// "C:\a/b.swf" gives "C:\a/", and "intro.swf" or a null URL clears the directory.
void GmvLoadStateSet::RememberUrlDirectory(const char* url) {
    const char* cut = nullptr;
    for (const char* p = url; p && *p; ++p)
        if (*p == '/' || *p == '\\') cut = p + 1;
    if (cut)
        baseDirectory_ = GString(url, size_t(cut - url));
    else
        baseDirectory_.Clear();
}

void GmvLoadStateSet::RememberDirectory(const GmvMovieDefinition& definition) {
    RememberUrlDirectory(definition.GetFileUrl());
}

GFile* GmvLoadStateSet::OpenFile(const char* path, uint32_t loadFlags) {
    // A quiet open suppresses both the missing-opener message here and the opener's own logging,
    // which gets a null log.
    const bool quiet = (loadFlags & LoadFlag_QuietOpen) != 0;
    GmvFileOpener* opener = bindStates_ ? bindStates_->GetFileOpener() : nullptr;
    if (!opener) {
        if (!quiet)
            if (GmvLogSink* log = GetLog())
                log->LogError("Error: GmvLoader failed to open '%s', GmvFileOpener not installed\n", path ? path : "");
        return nullptr;
    }
    return opener->OpenFileLogged(path, quiet ? nullptr : GetLog(), OpenFlag_Read | OpenFlag_Buffered, 0666);
}

GmvImageMaker* GmvLoadStateSet::ChooseImageMaker(uint32_t loadFlags) const {
    if (loadFlags & LoadFlag_NoImageMaker) return nullptr;
    GmvImageMaker* maker = bindStates_ ? bindStates_->GetImageMaker() : nullptr;
    // A maker that keeps CPU images is treated as no maker, so the image is recorded for each
    // binding to make instead.
    return maker && !maker->KeepsCpuImages() ? maker : nullptr;
}

GmvJpegCodecState* GmvLoadStateSet::GetJpegCodec() const {
    return static_cast<GmvJpegCodecState*>(services_[Svc_Jpeg].Get());
}

GmvPNGState* GmvLoadStateSet::GetPngState() const { return static_cast<GmvPNGState*>(services_[Svc_PNG].Get()); }

GmvImageMakeRecord GmvLoadStateSet::MakeImageRecord(GImage* image, GMemoryHeap* heap) const {
    GmvImageMakeRecord r;
    r.RecordKind = GmvImageMakeRecord::Kind_Image;
    r.Image = image;
    r.Opener = bindStates_ ? bindStates_->GetFileOpener() : nullptr;
    r.RendererBinding = services_[Svc_Renderer].Get();
    r.Log = GetLog();
    r.Jpeg = GetJpegCodec();
    r.Png = GetPngState();
    r.Heap = heap;
    // The record is marked on-thread whenever a job manager exists, even when the set itself is
    // not marked.
    r.OnThread = onThread_ || GetJobManager() != nullptr;
    return r;
}

bool GmvLoadStateSet::AddJob(GmvLoadJob* job) {
    GmvJobManager* manager = GetJobManager();
    return manager && manager->AddJob(job);
}

bool GmvLoadStateSet::HoldResource(GmvResource* resource) {
    // The reference is added only after the push succeeds, so a failed push leaves the resource's
    // count untouched and the destructor never releases it.
    if (!resource || !heldResources_.PushBack(resource)) return false;
    resource->AddRef();
    return true;
}
