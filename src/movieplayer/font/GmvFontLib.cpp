/*
 * Keeps the font movie definitions of the library, each with a reference of its own, and answers
 * font searches from them. A search waits for each movie's load job, then walks that movie's font
 * records in order. The first match is bound through BindFontMovie, and the font resource is
 * resolved from the bound movie by the record's bind index.
 */
#include "movieplayer/font/GmvFontLib.h"

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/font/GmvFontStates.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieLoadData.h"

GmvFontLib::~GmvFontLib() {
    // Each definition got exactly one reference in AddFontsFrom; they are released from the last
    // added to the first.
    for (size_t i = movies_.GetSize(); i-- > 0;) movies_[i]->Release();
}

void GmvFontLib::AddFontsFrom(GmvMovieBinding* movie, bool pin) {
    GmvMovieDefinition* definition = movie ? movie->GetDefinition() : nullptr;
    // The reference is taken only after the push succeeds, so a failed push leaves nothing to
    // release later. Pinning also needs the movie to have a library.
    if (!definition || !movies_.PushBack(definition)) return;
    definition->AddRef();
    if (pin && movie->GetLibrary()) movie->GetLibrary()->PinResource(movie);
}

GCountedRef<GmvMovieBinding> GmvFontLib::BindFontMovie(GmvMovieDefinition* definition, GmvMovieBinding* requester,
                                                       GmvFontStates* states, GmvResourceTable* resourceLib) const {
    // With a requester, binding goes through its loader core with its load flags plus
    // LoadFlag_WaitAll, so the movie is fully bound when the call returns. A requester without a
    // core gives an empty result.
    if (requester) {
        GmvLoaderCore* core = requester->GetLoaderCore();
        if (!core) return {};
        const uint32_t flags = requester->GetBindingData() ? requester->GetBindingData()->GetLoadFlags() : 0;
        auto set = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(core, states));
        if (!set) return {};
        return core->BindLoadedData(set.Get(), definition, flags | LoadFlag_WaitAll, nullptr);
    }
    // Without a requester, a fresh loader over the resource library is made. It gets only the
    // JPEG, zlib and file opener states that `states` actually holds; any missing one is skipped.
    if (!resourceLib) return {};
    auto core = GCountedRef<GmvLoaderCore>::Adopt(new GmvLoaderCore(resourceLib, true));
    if (!core) return {};
    if (states) {
        for (uint32_t type : {uint32_t(State_JpegCodec), uint32_t(State_Zlib), uint32_t(State_FileOpener)}) {
            GmvStateRef state = states->FetchState(type);
            if (state) core->AssignState(type, state.Get());
        }
    }
    auto set = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(core.Get()));
    if (!set) return {};
    return core->BindLoadedData(set.Get(), definition, LoadFlag_WaitAll, nullptr);
}

void GmvFontLib::AddFontNamesTo(std::set<std::string>* names) {
    if (!names) return;
    for (size_t i = 0; i < movies_.GetSize(); ++i) {
        GmvMovieLoadData* data = movies_[i]->GetLoadData();
        if (!data) continue;
        // Waiting first means every font the movie declares is in the list before it is read.
        data->WaitForLoadJobEnd();
        for (GmvFontRecord* r = data->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire))
            if (r->Font && r->Font->GetName()) names->insert(r->Font->GetName());
    }
}

bool GmvFontLib::FindFont(FontResult* out, const char* name, uint32_t flags, GmvMovieBinding* requester,
                          GmvFontStates* states, GmvResourceTable* resourceLib) {
    // The resource lives in its binding's heap: it goes first.
    out->Resource.Clear();
    out->Movie.Clear();
    if (!name) return false;
    // The request keeps only the style bits. Example: flags 0x12 (device, bold) give the mask
    // 0x13, so a regular font or one without the device bit fails. Flags 0x2 give the mask 0x3, so
    // a device bold font still fits.
    flags &= 0x313u;
    const uint32_t mask = 0x3u | (flags & 0x10u) | ((flags & 0x300u) ? 0x300u : 0u);
    GmvMovieDefinition* definition = nullptr;
    const GmvFontRecord* found = nullptr;
    // The scan stops at the first hit, so a movie added earlier wins over a later one with the
    // same name and style.
    for (size_t i = 0; i < movies_.GetSize() && !found; ++i) {
        GmvMovieLoadData* data = movies_[i]->GetLoadData();
        if (!data) continue;
        // Its fonts are all known once the movie has loaded.
        data->WaitForLoadJobEnd();
        for (GmvFontRecord* r = data->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire)) {
            const GmvFont* font = r->Font;
            if (!font || (font->GetFontFlags() & mask) != flags || GString::CompareNoCase(font->GetName(), name) != 0)
                continue;
            definition = movies_[i];
            found = r;
            break;
        }
    }
    if (!found) return false;
    // When binding fails the result stays cleared and the search answers false.
    GCountedRef<GmvMovieBinding> bound = BindFontMovie(definition, requester, states, resourceLib);
    if (!bound) return false;
    GCountedRef<GmvResource> resource = bound->ResolveHandle(GmvResourceHandle::FromIndex(found->BindIndex));
    // The bind index must resolve to a font resource; any other resource type counts as not found.
    if (!resource || resource->GetResourceTypeCode() != GmvFontResource::kTypeCode) return false;
    // Both members are set only here, so every false return leaves them empty.
    out->Movie = bound;
    out->Resource = GCountedRef<GmvFontResource>(static_cast<GmvFontResource*>(resource.Get()));
    return true;
}
