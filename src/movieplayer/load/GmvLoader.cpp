/*
 * Sets up a loader: it makes a resource library and a loader core over the library's table, then
 * seeds the core's state bag with the given file opener, zlib state and JPEG codec, fresh parse
 * options and a shape mesh cache. State access and loading are forwarded to the core. When the
 * core could not be made, they do nothing, answer false or return an empty result.
 */
#include "movieplayer/load/GmvLoader.h"

#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvParseOptions.h"
#include "movieplayer/load/GmvResourceLibrary.h"
#include "movieplayer/load/GmvTagTable.h"
#include "movieplayer/load/GmvZlibState.h"
#include "movieplayer/shape/GmvShapeMeshCache.h"

GmvLoader::GmvLoader(GmvFileOpener* opener, GmvZlibState* zlib, GmvStateRefBase* jpegCodec) {
    // The same thread-safe choice is passed to the library, the core and the mesh cache.
    const bool threadSafe = (defaultFlags_ & LoadFlag_ThreadSafe) != 0;
    auto* library = new GmvResourceLibrary(threadSafe);
    library_ = GCountedRef<GRefCountImpl>::Adopt(library);
    // Returning here leaves core_ null, which every later call checks.
    if (!library || !library->GetTable()) return;
    core_ = GCountedRef<GmvLoaderCore>::Adopt(new GmvLoaderCore(library->GetTable(), threadSafe));
    if (!core_) return;
    if (opener) core_->AssignState(State_FileOpener, opener);
    if (GmvParseOptions* options = new GmvParseOptions(0)) {
        core_->AssignState(State_ParseOptions, options);
        // The reference from new is dropped once the core holds the state.
        options->Release();
    }
    if (zlib) core_->AssignState(State_Zlib, zlib);
    if (GmvShapeCacheState* meshes = new GmvShapeCacheState(threadSafe)) {
        core_->AssignState(State_MeshCache, meshes);
        meshes->Release();
    }
    if (jpegCodec) core_->AssignState(State_JpegCodec, jpegCodec);
}

GmvLoader::~GmvLoader() {
    // The core is cleared before the library because it was built over the library's table.
    core_.Clear();
    library_.Clear();
}

GmvResourceLibrary* GmvLoader::GetResourceLibrary() const { return static_cast<GmvResourceLibrary*>(library_.Get()); }

GmvStateBag* GmvLoader::GetStore() const { return core_.Get(); }

void GmvLoader::AssignState(uint32_t type, GmvStateRefBase* state) {
    if (GmvStateBag* store = GetStore()) store->AssignState(type, state);
}

GmvStateRef GmvLoader::FetchState(uint32_t type) {
    GmvStateBag* store = GetStore();
    return store ? store->FetchState(type) : GmvStateRef();
}

void GmvLoader::FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) {
    if (GmvStateBag* store = GetStore()) store->FetchStates(states, types, count);
}

bool GmvLoader::HasTagLoader(uint32_t tagType) const { return core_ && GetTagLoader(tagType, nullptr); }

GCountedRef<GmvMovieBinding> GmvLoader::LoadMovie(const char* url, uint32_t flags, GMemoryHeap* heap,
                                                  GString* failureText) {
    // The failure text is cleared even when the call returns early for an empty URL or a missing
    // core.
    if (failureText) *failureText = GString();
    if (!url || !*url || !core_) return {};
    // The default flags are ORed in, so a caller cannot turn one of them off for a single load.
    return core_->LoadMovie(url, flags | defaultFlags_, heap, failureText);
}

bool GmvLoader::ReadMovieInfo(const char* url, GmvMovieSummary* info, bool countTags, uint32_t flags) {
    if (!url || !*url || !info || !core_) return false;
    return core_->ReadMovieInfo(url, info, countTags, flags | defaultFlags_);
}
