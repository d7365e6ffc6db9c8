/*
 * Implements the binding. The constructor makes a heap or takes the one given, then places the
 * binding data and a state store in it. The movie queries forward to the definition's load data
 * and answer zero, empty or null when the definition or its load data is missing. Lookups turn
 * load-data handles into resources through ResolveHandle, which reads the binding data's table for
 * index handles. The export search and the resource walk reach into imported bindings by
 * recursion, and the font lookup reports through GmvFontSearch.
 */
#include "movieplayer/load/GmvMovieBinding.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "movieplayer/core/GmvCharDefinition.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/kernel/GMemoryHeap.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvBindingKey.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvMemoryParams.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvMovieDefinition.h"

GmvResourceVisitor::~GmvResourceVisitor() = default;

GmvMovieBinding::GmvMovieBinding(GmvMovieDefinition* definition, GmvBindStateSet* bindStates, GmvLoaderCore* core,
                                 uint32_t loadFlags, GmvStateBag* delegate, GMemoryHeap* heap, bool alreadyBound,
                                 uint32_t arenaIndex)
    : definition_(definition), bindStates_(bindStates), core_(core) {
    // The key is made before anything can fail, so KeyOf answers even when the constructor returns
    // early below.
    MakeBindingKey(&key_, definition, bindStates);
    bool ownHeap = false;
    if (!heap) {
        GMemoryHeap::HeapDesc desc;
        desc.OptionBits = (loadFlags & LoadFlag_ThreadSafe) ? 0x1000 : 0;
        desc.BlockAlign = 16;
        desc.GrowStep = 4096;
        desc.ReserveSize = 4096;
        desc.LargeBlockSize = GMemoryHeap::kNoLargeBlocks;
        desc.SoftLimit = 0;
        desc.HeapTag = 2;
        desc.ArenaIndex = arenaIndex;
        // Only the file-name part of the URL goes into the heap name; with no definition the name
        // is built around an empty string.
        const GString name =
            GString::Concat3("MovieDef  \"", FindFileNameStart(definition ? definition->GetFileUrl() : ""), "\"");
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        heap = global ? global->CreateChildHeap(name.ToCStr(), desc) : nullptr;
        ownHeap = true;
        // A failed heap leaves heap_, data_ and store_ null, so IsValid reports false.
        if (!heap) return;
    }
    heap_ = heap;
    auto* data = new (heap) GmvBindingData(heap, definition, this, loadFlags);
    if (ownHeap) {
        // The heap goes with the binding data.
        if (data)
            heap->ReleaseWhenFreed(data);
        else
            heap->Release();
    }
    // heap_ is cleared here too, so GetHeap of an invalid binding gives null even when a heap was
    // passed in.
    if (!data) {
        heap_ = nullptr;
        return;
    }
    data_ = GCountedRef<GmvBindingData>::Adopt(data);
    // Bind progress starts where the load has got to: with 12 frames loaded, 12 frames count as
    // bound, and the header's whole file length counts as bytes bound.
    if (alreadyBound && definition && definition->GetLoadData()) {
        data->SetBoundFrames(definition->GetLoadedFrameCount());
        data->SetBytesBound(definition->GetLoadData()->GetHeader().FileLength);
    }
    // The store is made only once the data exists, and IsValid needs both.
    store_ = GCountedRef<GmvStateStore>::Adopt(new GmvStateStore(delegate));
}

GmvMovieBinding::~GmvMovieBinding() {
    if (data_) data_->Detach();
}

uint32_t GmvMovieBinding::GetVersion() const { return definition_ ? definition_->GetVersion() : 0; }
uint32_t GmvMovieBinding::GetLoadingFrame() const { return data_ ? data_->GetBoundFrames() : 0; }

// FrameRect is in twentieths of a pixel: a width of 11010 units gives 550.5, rounded up to 551.
float GmvMovieBinding::GetWidth() const {
    if (!definition_ || !definition_->GetLoadData()) return 0;
    const GRect<float>& r = definition_->GetLoadData()->GetHeader().FrameRect;
    return std::ceil((r.right - r.left) / 20.0f);
}

float GmvMovieBinding::GetHeight() const {
    if (!definition_ || !definition_->GetLoadData()) return 0;
    const GRect<float>& r = definition_->GetLoadData()->GetHeader().FrameRect;
    return std::ceil((r.bottom - r.top) / 20.0f);
}

uint32_t GmvMovieBinding::GetFrameCount() const { return definition_ ? definition_->GetFrameCount() : 0; }

float GmvMovieBinding::GetFrameRate() const {
    return definition_ && definition_->GetLoadData() ? definition_->GetLoadData()->GetHeader().FrameRate : 0;
}

// Unlike GetWidth and GetHeight, the edges are divided but not rounded, e.g. a left edge of 10
// gives 0.5.
GRect<float> GmvMovieBinding::GetFrameRect() const {
    if (!definition_ || !definition_->GetLoadData()) return {};
    const GRect<float>& r = definition_->GetLoadData()->GetHeader().FrameRect;
    return {r.left / 20.0f, r.top / 20.0f, r.right / 20.0f, r.bottom / 20.0f};
}

uint32_t GmvMovieBinding::GetFileFlags() const { return definition_ ? definition_->GetFileFlags() : 0; }
const char* GmvMovieBinding::GetSourceUrl() const { return definition_ ? definition_->GetFileUrl() : ""; }

// Only the load is asked to cancel; the bind job is simply waited for, once the load job has
// ended.
void GmvMovieBinding::WaitForLoadFinish(bool cancel) {
    if (GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr) {
        if (cancel) d->RequestCancel();
        d->WaitForLoadJobEnd();
    }
    if (data_) data_->WaitForJobEnd();
}

void GmvMovieBinding::WaitForLoadingFrame(uint32_t frame) {
    if (GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr) d->WaitForLoadingFrame(frame);
}

uint16_t GmvMovieBinding::GetFileAttributes() const {
    return definition_ && definition_->GetLoadData() ? definition_->GetLoadData()->GetFileAttributes() : 0;
}

// With 40 bytes of metadata and size 16, the first 16 bytes are copied and 16 is answered; a null
// buffer answers 40 and copies nothing.
uint32_t GmvMovieBinding::GetMetadata(uint8_t* buffer, uint32_t size) const {
    if (!definition_ || !definition_->GetLoadData()) return 0;
    size_t length = 0;
    const uint8_t* bytes = definition_->GetLoadData()->GetMetadata(&length);
    if (!buffer) return uint32_t(length);
    const size_t n = length < size ? length : size;
    if (n) std::memcpy(buffer, bytes, n);
    return uint32_t(n);
}

GMemoryHeap* GmvMovieBinding::GetDataHeap() const { return definition_ ? definition_->GetHeap() : nullptr; }

const GmvExporterRecord* GmvMovieBinding::GetExporterRecord() const {
    if (!definition_ || !definition_->GetLoadData()) return nullptr;
    const GmvExporterRecord& e = definition_->GetLoadData()->GetHeader().Exporter;
    // A zero BitmapFormat is taken to mean that the header carries no exporter record.
    return e.BitmapFormat != 0 ? &e : nullptr;
}

GmvBindStateSet* GmvMovieBinding::GetBindStates() const { return static_cast<GmvBindStateSet*>(bindStates_.Get()); }
GmvLoaderCore* GmvMovieBinding::GetLoaderCore() const { return static_cast<GmvLoaderCore*>(core_.Get()); }

// Without a store, as in an invalid binding, the assignment is dropped.
void GmvMovieBinding::AssignState(uint32_t type, GmvStateRefBase* state) {
    if (store_) store_->AssignState(type, state);
}

MovieImpl* GmvMovieBinding::CreateInstance(const GmvMemoryParams& params, bool prepareFirstFrame) {
    return GmvMovieRoot::CreateInstance(this, params, prepareFirstFrame);
}

GmvStateRef GmvMovieBinding::FetchState(uint32_t type) { return store_ ? store_->FetchState(type) : GmvStateRef(); }

void GmvMovieBinding::FetchStates(GmvStateRef* states, const uint32_t* types, unsigned count) {
    if (store_) store_->FetchStates(states, types, count);
}

// ---- Lookups ----------------------------------------------------------------------------

GCountedRef<GmvResource> GmvMovieBinding::ResolveHandle(const GmvResourceHandle& handle) {
    // Non-index handles carry their resource and need no binding data; index handles need this
    // binding's table, so an invalid binding resolves them to null.
    if (!handle.IsIndex()) return GCountedRef<GmvResource>(handle.GetResource());
    if (!data_) return {};
    GmvResourceEntry entry;
    data_->GetTable().GetAtFast(&entry, handle.GetBindIndex());
    return entry.Resource;
}

bool GmvMovieBinding::GetCharacterDef(uint32_t id, GmvResolvedResource* out) {
    *out = GmvResolvedResource();
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    GmvResourceHandle handle;
    // An id with no handle in the load data fails with `out` left empty.
    if (!d || !d->GetResourceHandle(&handle, id)) return false;
    GCountedRef<GmvResource> r = ResolveHandle(handle);
    // Character definitions have type codes whose 16-bit value is negative.
    if (!r || int16_t(uint16_t(r->GetResourceTypeCode())) >= 0) return false;
    out->Resource = r;
    out->Binding = GCountedRef<GmvMovieBinding>(this);
    return true;
}

GCountedRef<GmvResource> GmvMovieBinding::GetResource(const char* exportName) {
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    GmvResourceHandle handle;
    // Only this movie's own export table is searched, and a null name finds nothing.
    if (!d || !exportName || !d->GetExportedResource(GString(exportName), &handle)) return {};
    return ResolveHandle(handle);
}

bool GmvMovieBinding::GetExportedResource(GmvResolvedResource* out, const char* exportName) {
    *out = GmvResolvedResource();
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    if (!d || !exportName) return false;
    GmvResourceHandle handle;
    // An own export that resolves to null ends the search with false, without trying the imports.
    if (d->GetExportedResource(GString(exportName), &handle)) {
        out->Resource = ResolveHandle(handle);
        if (!out->Resource) return false;
        out->Binding = GCountedRef<GmvMovieBinding>(this);
        return true;
    }
    if (!data_) return false;
    // The imports are searched on a copy of the list, in order, each one recursing into its own
    // imports before the next, so the first match depth first wins and `out` names that import's
    // binding.
    GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
    data_->CopyImportedBindings(&imports);
    for (size_t i = 0; i < imports.GetSize(); ++i)
        if (imports[i] && imports[i]->GetExportedResource(out, exportName)) return true;
    return false;
}

bool GmvMovieBinding::GetExportName(const GmvResourceHandle& handle, GString* out) const {
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    return d && d->GetExportName(handle, out);
}

namespace {

// The visit kind of a resource type code, 0 for kinds never visited.
uint32_t VisitKindOf(uint32_t type) {
    // The ranges are tested in this order; e.g. 0x8310 gives edit texts, while 0x300, a binding's
    // own type code, gives 0.
    if (type >= 0x200 && type <= 0x2FF) return GmvMovieBinding::Visit_Fonts;
    if (type == 0x101) return GmvMovieBinding::Visit_Bitmaps;
    if (type == 0x102) return GmvMovieBinding::Visit_Gradients;
    if (type >= 0x8300 && type <= 0x83FF) return GmvMovieBinding::Visit_EditTexts;
    if (type >= 0x400 && type <= 0x4FF) return GmvMovieBinding::Visit_Sounds;
    if (type >= 0x8400 && type <= 0x84FF) return GmvMovieBinding::Visit_Sprites;
    return 0;
}

}  // namespace

void GmvMovieBinding::VisitResources(GmvResourceVisitor* visitor, uint32_t kindFlags) {
    if (!visitor) return;
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    // 0x803F is all the visit flags together. With only Visit_Imports set this loop still runs,
    // but VisitKindOf never yields that bit, so no own resource is visited.
    if (d && (kindFlags & 0x803F)) {
        GmvArrayStorage<GmvMovieLoadData::IdHandle> resources;
        d->CopyResources(&resources);
        for (size_t i = 0; i < resources.GetSize(); ++i) {
            GCountedRef<GmvResource> r = ResolveHandle(resources[i].Handle);
            if (!r) continue;
            const uint32_t type = r->GetResourceTypeCode();
            // Types below 0x100 or above 0x84FF, and types of a kind not asked for, are passed
            // over.
            if (type < 0x100 || type > 0x84FF || !(VisitKindOf(type) & kindFlags)) continue;
            GString name;
            // A resource with no export name reaches the visitor with a null name.
            const bool named = d->GetExportName(resources[i].Handle, &name);
            visitor->Visit(this, r.Get(), resources[i].Id, named ? name.ToCStr() : nullptr);
        }
    }
    // Each import gets the same flags, so the walk also goes on into imports of imports.
    if ((kindFlags & Visit_Imports) && data_) {
        GmvArrayStorage<GCountedRef<GmvMovieBinding>> imports;
        data_->CopyImportedBindings(&imports);
        for (size_t i = 0; i < imports.GetSize(); ++i)
            if (imports[i]) imports[i]->VisitResources(visitor, kindFlags);
    }
}

namespace {

// Compares byte by byte, ignoring case, and is true only when both strings end together, so a
// prefix never matches.
bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(uint8_t(*a)) != std::tolower(uint8_t(*b))) return false;
    return *a == *b;
}

// Compares the tail of the URL, ignoring case; a URL shorter than the name is never a match.
bool EndsWithFontLibrary(const GString& url) {
    static const char kName[] = "gfxfontlib.swf";
    const size_t n = sizeof kName - 1;
    return url.GetSize() >= n && SameNoCase(url.ToCStr() + url.GetSize() - n, kName);
}

}  // namespace

GCountedRef<GmvResource> GmvMovieBinding::GetFontResource(const char* name, uint32_t styleFlags, GmvFontSearch* search) {
    // The report is reset first, so a miss leaves Font_NotFound, no URLs and an empty FoundUrl.
    if (search) {
        search->Status = GmvFontSearch::Font_NotFound;
        search->SearchedUrls.Clear();
        search->FoundUrl = GString();
    }
    GmvMovieLoadData* d = definition_ ? definition_->GetLoadData() : nullptr;
    if (!d || !name) return {};
    // Bits 0x3 are always compared. Bit 0x10 is compared only when asked, and then the font must
    // have it. Bits 0x300 are compared as a pair when either is asked. Example: styleFlags 0x1
    // gives mask 0x3 and wanted 0x1, so the font's low two bits must be exactly 01, whatever its
    // 0x10 and 0x300 bits; styleFlags 0 needs both low bits clear.
    const uint32_t mask = ((styleFlags & 0x300) ? 0x300u : 0u) | (styleFlags & 0x10) | 0x3;
    const uint32_t wanted = styleFlags & 0x313;
    // fits takes only font type codes (0x200 to 0x2FF) whose font passes the style test; it checks
    // no name.
    auto fits = [&](GmvResource* r) -> GmvFont* {
        const uint32_t type = r ? r->GetResourceTypeCode() : 0;
        if (type < 0x200 || type > 0x2FF) return nullptr;
        GmvFont* font = static_cast<GmvFontResource*>(r)->GetFont();
        return font && (font->GetFontFlags() & mask) == wanted ? font : nullptr;
    };

    // The movie's own fonts, in file order.
    for (GmvFontRecord* r = d->GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire)) {
        // An own record is matched on the font's flags and name as held in the record, and only
        // then resolved through the binding table; a record that does not resolve is skipped.
        const GmvFont* own = r->Font;
        if (!own || (own->GetFontFlags() & mask) != wanted || !SameNoCase(own->GetName(), name)) continue;
        GCountedRef<GmvResource> resolved = ResolveHandle(GmvResourceHandle::FromIndex(r->BindIndex));
        if (!resolved) continue;
        if (search) {
            // A placeholder font takes precedence over a missing style, and a missing style is
            // reported only when styleFlags asks bits 0x3 and the font has no glyphs.
            if (own->GetFontFlags() & GmvFont::Font_Placeholder)
                search->Status = GmvFontSearch::Font_OwnPlaceholder;
            else if ((styleFlags & 0x3) && !own->HasGlyphs())
                search->Status = GmvFontSearch::Font_OwnStyleMissing;
            else
                search->Status = GmvFontSearch::Font_Own;
        }
        return resolved;
    }
    // The fonts the movie imports, in import order.
    for (GmvImportRecord* record = d->GetFirstImport(); record; record = record->Next) {
        // Each import's URL is recorded before its symbols are searched, so on a match FoundUrl is
        // the last entry of SearchedUrls.
        if (search) search->SearchedUrls.PushBack(record->Url);
        for (size_t i = 0; i < record->Symbols.GetSize(); ++i) {
            const GmvImportSymbol& symbol = record->Symbols[i];
            GmvResourceHandle handle;
            if (!d->GetResourceHandle(&handle, symbol.Id)) continue;
            GCountedRef<GmvResource> r = ResolveHandle(handle);
            GmvFont* font = fits(r.Get());
            // An imported symbol matches either by the name it is imported under or by the font's
            // own name.
            if (!font || !(SameNoCase(symbol.Name.ToCStr(), name) || SameNoCase(font->GetName(), name))) continue;
            if (search) {
                search->Status = EndsWithFontLibrary(record->Url) ? GmvFontSearch::Font_FromFontLibraryImport
                                                                  : GmvFontSearch::Font_FromImport;
                search->FoundUrl = record->Url;
            }
            return r;
        }
    }
    // A font the movie exports under the name.
    GCountedRef<GmvResource> exported = GetResource(name);
    // The export must still pass fits, so an export that is not a font, or whose style does not
    // fit, gives null.
    if (fits(exported.Get())) {
        if (search) search->Status = GmvFontSearch::Font_Exported;
        return exported;
    }
    return {};
}
