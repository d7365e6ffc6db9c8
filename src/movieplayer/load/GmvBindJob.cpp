/*
 * Drives the binding of one movie. Each step takes the next frame record after the last one bound,
 * waiting on the load's condition when none is ready yet. It then binds that frame's imports, has
 * each of its resources made into the binding table, hands new bitmaps to the image packer and new
 * fonts to glyph preparation, and counts the frame. Imports load nested, through a chain of
 * bindings linked on the stack. Steps run from Execute or from a RunBinder held by a load run, and
 * both loop while a step returns Step_Continue.
 */
#include "movieplayer/load/GmvBindJob.h"

#include <cctype>
#include <cstring>

#include "movieplayer/font/GmvFontResource.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvFontResolutionCreator.h"
#include "movieplayer/load/GmvGlyphPreparation.h"
#include "movieplayer/load/GmvImagePacker.h"
#include "movieplayer/load/GmvImportChain.h"
#include "movieplayer/load/GmvImportRecord.h"
#include "movieplayer/load/GmvImportVisitor.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvProgressHandler.h"
#include "movieplayer/load/GmvResourceCreator.h"

GmvImportVisitor::~GmvImportVisitor() = default;
GmvGlyphPreparation::~GmvGlyphPreparation() = default;
GmvImagePacker::~GmvImagePacker() = default;
GmvImagePackerState::~GmvImagePackerState() = default;

// Lets a load run drive the job, one step per loaded frame.
class GmvBindJob::RunBinder : public GmvFrameBinder {
public:
    // The counted reference keeps the job alive as long as the load run holds the binder.
    explicit RunBinder(GmvBindJob* job) : job_(job) {}
    void BindStep() override { job_->BindStep(); }
    // Steps until the binding reaches a final state; each step may wait for frames that are still
    // loading.
    void FinishBinding() override {
        while (job_->BindStep() == Step_Continue) {
        }
    }
    // The load was cancelled: the binding ends cancelled at once, since no more steps come.
    void CancelBinding() override {
        if (GmvBindingData* d = job_->data_) d->SetCancelled();
        FinishBinding();
    }

private:
    GCountedRef<GmvBindJob> job_;
};

namespace {

// Compares the last bytes of the first `length` bytes without regard to case; bytes pass through
// uint8_t so tolower never gets a negative char. Example: "Movie.SWF" against ".swf" compares
// "SWF" with "swf" and is true; a text shorter than the suffix is false.
bool EndsWithNoCase(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (length < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(text[length - n + i])) != std::tolower(uint8_t(suffix[i]))) return false;
    return true;
}

}  // namespace

// Takes its own references to the binding data and the definition; the gfx flag from the file
// picks the twin lookup for imports and rules out packing.
GmvBindJob::GmvBindJob(GmvLoadStateSet* states, GmvMovieBinding* binding, GmvImportChain* chain)
    : GmvLoadJob(Job_Bind, states),
      data_(binding ? binding->GetBindingData() : nullptr),
      definition_(binding ? binding->GetDefinition() : nullptr),
      chain_(chain) {
    if (data_) {
        data_->AddRef();
        // Marks the job as running, so WaitForJobEnd blocks until the destructor clears the mark.
        data_->SetJobRunning(true);
    }
    if (definition_) {
        definition_->AddRef();
        gfx_ = (definition_->GetFileFlags() & GmvMovieDefinition::Flag_Gfx) != 0;
    }
    // A file in the player's own format had its images packed by its exporter.
    GmvBindStateSet* bind = states ? states->GetBindStates() : nullptr;
    auto* packing = bind ? static_cast<GmvImagePackerState*>(bind->GetState(GmvBindStateSet::Slot_ImagePacker)) : nullptr;
    if (packing && data_ && !gfx_) {
        GmvImageMakeRecord record = states->MakeImageRecord(nullptr, data_->GetHeap());
        packer_ = packing->MakePacker(&textureIds_, bind->GetImageMaker(), record);
        // The binding data keeps its own reference to the packer, alongside packer_.
        data_->SetImagePacker(packer_);
    }
}

// packer_ is still set here only if binding never reached FinishPacking or AbortPacking; the
// running mark is cleared before the data reference goes, which wakes WaitForJobEnd.
GmvBindJob::~GmvBindJob() {
    if (packer_) packer_->Release();
    if (data_) {
        data_->SetJobRunning(false);
        data_->Release();
    }
    if (definition_) definition_->Release();
}

GmvFrameBinder* GmvBindJob::MakeFrameBinder() { return new RunBinder(this); }

void GmvBindJob::Execute() {
    while (BindStep() == Step_Continue) {
    }
}

// Cancel only flags the binding, and a running or later step notices it. A drop without cancel
// ends the binding here: the table is completed and the state's low bits become Bind_Cancelled,
// which SetState announces to waiters.
void GmvBindJob::OnDropped(bool cancel) {
    if (!data_) return;
    if (cancel) {
        data_->SetCancelled();
        return;
    }
    data_->GetTable().SetComplete();
    data_->SetState((data_->GetState() & ~uint32_t(GmvBindingData::Bind_StateMask)) | GmvBindingData::Bind_Cancelled);
}

void GmvBindJob::FinishPacking() {
    // packer_ is cleared before Finish, so a second call, AbortPacking or the destructor finds
    // nothing left to end.
    if (GmvImagePacker* packer = packer_) {
        packer_ = nullptr;
        packer->Finish();
        packer->Release();
    }
}

void GmvBindJob::AbortPacking() {
    if (GmvImagePacker* packer = packer_) {
        packer_ = nullptr;
        packer->Abort();
        packer->Release();
    }
}

// Ends a binding that was cancelled or whose frames ran out: Step_Cancelled if cancelled, else
// Step_Failed, written into the state's low bits after the table is completed.
uint32_t GmvBindJob::EndBinding() {
    GmvBindingData& b = *data_;
    FinishPacking();
    b.GetTable().SetComplete();
    const uint32_t result = b.IsCancelled() ? Step_Cancelled : Step_Failed;
    // A load that failed has said why; one that ended with fewer frames than its header
    // declares would otherwise fail its binding without a word.
    GmvMovieLoadData& d = *definition_->GetLoadData();
    if (result == Step_Failed && d.GetLoadState() == GmvMovieLoadData::Load_Loaded)
        if (GmvLogSink* log = GetLoadStates() ? GetLoadStates()->GetLog() : nullptr)
            log->LogError("Error: GmvLoader - '%s' declares %d frames and holds %d\n", d.GetUrl().ToCStr(),
                          d.GetHeader().FrameCount, b.GetBoundFrames());
    b.SetState((b.GetState() & ~uint32_t(GmvBindingData::Bind_StateMask)) | result);
    return result;
}

uint32_t GmvBindJob::BindStep() {
    if (!data_ || !definition_ || !definition_->GetLoadData()) return Step_Cancelled;
    GmvBindingData& b = *data_;
    const uint32_t low = b.GetState() & GmvBindingData::Bind_StateMask;
    // A state past binding is final and is returned unchanged, so calls after the end do nothing;
    // the first step moves not started to binding.
    if (low != GmvBindingData::Bind_Binding) {
        if (low != GmvBindingData::Bind_NotStarted) return low;
        b.SetState(b.GetState() | GmvBindingData::Bind_Binding);
    }
    GmvMovieLoadData& d = *definition_->GetLoadData();
    // The frame after the last one bound (the first at the start), read with acquire ordering
    // since the loader thread may be linking it now.
    GmvFrameBindRecord* frame = lastBound_ ? lastBound_->Next.load(std::memory_order_acquire)
                                           : d.GetFirstFrameBindRecord();
    if (!frame) {
        // No frame yet: wait under the load mutex, checking again after each wake, until a frame
        // appears, loading stops or the binding is cancelled; Detach breaks this wait through
        // WakeWaiters.
        GMutex::Locker hold(&d.GetLoadMutex());
        for (;;) {
            frame = lastBound_ ? lastBound_->Next.load(std::memory_order_acquire) : d.GetFirstFrameBindRecord();
            if (frame || d.GetLoadState() != GmvMovieLoadData::Load_Loading || b.IsCancelled()) break;
            d.GetLoadCondition().Wait(&d.GetLoadMutex());
        }
        if (d.GetLoadState() == GmvMovieLoadData::Load_Cancelled) b.SetCancelled();
    }
    // With no frame here, loading stopped with nothing more to bind.
    if (!frame || b.IsCancelled()) return EndBinding();

    lastBound_ = frame;
    GmvLoadStateSet* states = GetLoadStates();
    // The frame's imports bind before its resources unless the load flags turn imports off; one
    // import that cannot load fails the whole binding.
    if (!(b.GetLoadFlags() & LoadFlag_NoImports)) {
        GmvImportRecord* record = frame->FirstImport;
        for (uint32_t i = 0; i < frame->ImportCount && record; ++i, record = record->Next) {
            if (!BindImport(record)) {
                AbortPacking();
                b.GetTable().SetComplete();
                b.SetState((b.GetState() & ~uint32_t(GmvBindingData::Bind_StateMask)) | Step_Failed);
                return Step_Failed;
            }
        }
    }

    GmvResourceToBind* r = frame->FirstResource;
    for (uint32_t i = 0; i < frame->ResourceCount && r; ++i, r = r->Next) {
        GCountedRef<GmvResource> made;
        // A record without a creator counts as a failed creation.
        const bool ok = r->Creator && r->Creator->MakeResource(r->Data, &made, GmvBindContext{states, &b}, b.GetHeap());
        // A failure while cancelled ends the binding; any other failure leaves null in the
        // resource's table slot and binding goes on.
        if (!ok && b.IsCancelled()) {
            AbortPacking();
            b.GetTable().SetComplete();
            b.SetState((b.GetState() & ~uint32_t(GmvBindingData::Bind_StateMask)) | Step_Cancelled);
            return Step_Cancelled;
        }
        // Only created bitmaps of the packable type reach the packer, and only if their index was
        // not given to ExcludeFromPacking (a linear search).
        if (ok && packer_ && made && made->GetResourceTypeCode() == 0x100 + GmvBitmapResource::Use_Bitmap) {
            bool excluded = false;
            for (size_t k = 0; k < excludedFromPacking_.GetSize() && !excluded; ++k)
                excluded = excludedFromPacking_[k] == r->BindIndex;
            if (!excluded) packer_->AddImageResource(made.Get(), r->BindIndex);
        }
        b.GetTable().SetAt(r->BindIndex, ok ? made.Get() : nullptr);
    }
    // Fonts are prepared after the whole frame is in the table, since PrepareFonts reads them back
    // from it.
    PrepareFonts(frame);

    MarkFrameBound(frame);
    if (GmvProgressHandler* progress = states ? states->GetProgressHandler() : nullptr)
        progress->ProgressUpdate(d.GetUrl().ToCStr(), b.GetBytesBound(), d.GetHeader().FileLength, b.GetBoundFrames(),
                                 d.GetHeader().FrameCount);
    // Execute and RunBinder keep stepping only while this equals Step_Continue.
    return b.GetState() & GmvBindingData::Bind_StateMask;
}

// Collects the frame's fonts from their table slots and prepares them in one call, with the
// texture id counter shared with the packer.
void GmvBindJob::PrepareFonts(const GmvFrameBindRecord* frame) {
    GmvLoadStateSet* states = GetLoadStates();
    GmvBindStateSet* bind = states ? states->GetBindStates() : nullptr;
    auto* preparation =
        bind ? static_cast<GmvGlyphPreparation*>(bind->GetState(GmvBindStateSet::Slot_GlyphPreparation)) : nullptr;
    if (!preparation || frame->FontCount == 0) return;
    GmvBindingData& b = *data_;
    // The binding table keeps the resources alive: only this job writes it.
    GmvArrayStorage<GmvFontResource*> fonts(b.GetHeap());
    GmvFontRecord* record = frame->FirstFont;
    for (uint32_t i = 0; i < frame->FontCount && record; ++i, record = record->Next.load(std::memory_order_acquire)) {
        GmvResourceEntry entry;
        b.GetTable().GetAt(&entry, record->BindIndex);
        const uint32_t type = entry.Resource ? entry.Resource->GetResourceTypeCode() : 0;
        // Only types in the range the GmvFontResource cast assumes are taken; a failed PushBack
        // stops collecting, and the fonts gathered so far are still prepared.
        if (type >= 0x200 && type <= 0x2FF && !fonts.PushBack(static_cast<GmvFontResource*>(entry.Resource.Get())))
            break;
    }
    if (fonts.IsEmpty()) return;
    preparation->PrepareGlyphTextures(fonts.GetData(), uint32_t(fonts.GetSize()), states->GetState(State_RendererBinding),
                                      states->GetLog(), b.GetHeap(), &textureIds_);
}

void GmvBindJob::MarkFrameBound(const GmvFrameBindRecord* frame) {
    GmvBindingData& b = *data_;
    GmvMovieLoadData& d = *definition_->GetLoadData();
    b.SetBytesBound(frame->Bytes);
    const uint32_t bound = b.AddBoundFrame();
    // The first frame bound sets Bind_FirstFrame, which WaitForState callers can wait for.
    if (bound == 1) b.SetState(b.GetState() | GmvBindingData::Bind_FirstFrame);
    // On the last declared frame the bytes bound jump to the file length, and packing ends and the
    // table completes before the state changes, so waiters woken by SetState see a complete table.
    // Example: with 10 declared frames, the 10th call does this.
    if (bound == d.GetHeader().FrameCount) {
        b.SetBytesBound(d.GetHeader().FileLength);
        FinishPacking();
        b.GetTable().SetComplete();
        b.SetState((b.GetState() & ~0xDu) | 0x202u);
    }
}

bool GmvBindJob::BindImport(GmvImportRecord* record) {
    GmvBindingData& b = *data_;
    GmvLoadStateSet* states = GetLoadStates();
    const char* url = record->Url.ToCStr();
    const size_t length = record->Url.GetSize();
    // A font-library import is served by name only when the font library state is present or the
    // first symbol is the IME candidate font; otherwise it loads like any import. A detached
    // binding skips it without failing.
    if (EndsWithNoCase(url, length, "gfxfontlib.swf")) {
        // The font library supplies these fonts by name; no file is loaded for them.
        GCountedRef<GmvMovieBinding> self = b.GetBinding();
        if (!self) return true;
        const bool imeFont =
            record->Symbols.GetSize() != 0 && std::strcmp(record->Symbols[0].Name.ToCStr(), "$IMECandidateListFont") == 0;
        if (self->FetchState(State_FontLib) || imeFont) {
            BindFromFontLibrary(record, self.Get());
            return true;
        }
    }
    GmvLoaderCore* core = states ? states->GetLoaderCore() : nullptr;
    GCountedRef<GmvMovieBinding> self = b.GetBinding();
    if (!core || !self) return false;

    // The import loads with its own copy of the load states, released when this call returns.
    GCountedRef<GmvLoadStateSet> importStates = GCountedRef<GmvLoadStateSet>::Adopt(states->CloneForImport());
    if (!importStates) return false;
    // The chain grows by this binding while the import loads. Each import loads inside the
    // binding of the movie that imports it: a chain of distinct names for one file (paths
    // that differ and reach the same entry) would otherwise nest without end.
    GmvImportChain node{self.Get(), nullptr};
    GmvImportChain* tail = chain_;
    // depth counts the chain's nodes: a null chain gives 0, and a chain of 32 nodes gives 32,
    // which is refused.
    uint32_t depth = tail ? 1 : 0;
    for (; tail && tail->Next; tail = tail->Next) ++depth;
    if (depth >= kMaxImportNesting) {
        if (GmvLogSink* log = states->GetLog())
            log->LogError("Error: GmvLoader - imports nest more than %u deep; '%s' is not loaded\n",
                          unsigned(kMaxImportNesting), url);
        return false;
    }
    // The stack node joins the chain's tail only while the loads run and is unlinked right after
    // them, so no return may come in between. With no chain, the node alone is the head.
    if (tail)
        tail->Next = &node;
    GmvImportChain* head = tail ? chain_ : &node;

    const uint32_t flags = b.GetLoadFlags() | LoadFlag_WaitAll;
    GCountedRef<GmvMovieBinding> imported;
    // With the gfx flag, "dir/a.swf" is tried first as "dir/a.gfx"; a length over 4 keeps a name
    // before the suffix, and the original URL is the fallback.
    if (gfx_ && length > 4 && EndsWithNoCase(url, length, ".swf")) {
        // A movie in the player's own format tries the converted twin of the file first.
        GString twin = GString::Concat3(GString(url, length - 4).ToCStr(), ".gfx", "");
        GmvURLLocation loc{GmvURLLocation::Kind_Import, twin, states->GetBaseDirectory()};
        imported = core->LoadMovieData(importStates.Get(), loc, flags, head, nullptr);
    }
    if (!imported) {
        GmvURLLocation loc{GmvURLLocation::Kind_Import, record->Url, states->GetBaseDirectory()};
        imported = core->LoadMovieData(importStates.Get(), loc, flags, head, nullptr);
    }
    if (tail) tail->Next = nullptr;
    if (!imported) return false;

    // A movie that imports itself returns a binding over this same data; its symbols still bind,
    // but it is not recorded as an import and its fonts are not taken.
    const bool selfImport = imported->GetBindingData() == &b;
    if (selfImport)
        if (GmvLogSink* log = states->GetLog()) log->LogWarning("Warning: Self recursive import detected in '%s'\n", url);
    BindImportedSymbols(record, imported.Get(), selfImport);
    if (GmvBindStateSet* bind = states->GetBindStates())
        if (auto* visitor = static_cast<GmvImportVisitor*>(bind->GetState(GmvBindStateSet::Slot_ImportVisitor)))
            visitor->Visit(self.Get(), imported.Get(), url);
    return true;
}

void GmvBindJob::BindImportedSymbols(GmvImportRecord* record, GmvMovieBinding* imported, bool selfImport) {
    GmvBindingData& b = *data_;
    GmvLoadStateSet* states = GetLoadStates();
    bool used = false;
    // Each symbol is looked up by name among the imported movie's exports and bound under its id;
    // a missing one is logged and the rest still bind.
    for (size_t i = 0; i < record->Symbols.GetSize(); ++i) {
        const GmvImportSymbol& symbol = record->Symbols[i];
        GmvResolvedResource found;
        if (imported->GetExportedResource(&found, symbol.Name.ToCStr())) {
            if (b.BindImportedResource(symbol.Id, found.Resource.Get())) used = true;
        } else if (GmvLogSink* log = states ? states->GetLog() : nullptr) {
            log->LogError("Import error: GmvResource '%s' is not exported from movie '%s'\n", symbol.Name.ToCStr(),
                          record->Url.ToCStr());
        }
    }
    if (selfImport) return;
    // The imported binding is kept only if at least one symbol was bound through it.
    if (used) b.AddImportedBinding(imported);
    // A glyph movie supplies glyphs for the importer's fonts; it stays loaded with the load.
    const bool glyphMovie = std::strstr(record->Url.ToLower().ToCStr(), "_glyphs") != nullptr;
    if (glyphMovie && states) states->HoldResource(imported);
    TakeImportedFonts(imported, glyphMovie);
}

void GmvBindJob::TakeImportedFonts(GmvMovieBinding* imported, bool glyphMovie) {
    GmvMovieLoadData& d = *definition_->GetLoadData();
    // Walks every font of this movie, not only the current frame's, and replaces its table entry
    // when FindSuppliedFont finds a match in the imported movie.
    for (GmvFontRecord* r = d.GetFirstFont(); r; r = r->Next.load(std::memory_order_acquire)) {
        if (!r->Font || (!glyphMovie && r->Font->HasGlyphs())) continue;
        if (GCountedRef<GmvResource> supplied = GmvFontResolutionCreator::FindSuppliedFont(imported, *r->Font))
            data_->GetTable().SetAt(r->BindIndex, supplied.Get());
    }
}

void GmvBindJob::BindFromFontLibrary(GmvImportRecord* record, GmvMovieBinding* self) {
    GmvBindingData& b = *data_;
    for (size_t i = 0; i < record->Symbols.GetSize(); ++i) {
        const GmvImportSymbol& symbol = record->Symbols[i];
        // A placeholder that cannot be made, or a resource that cannot be allocated, skips only
        // that symbol.
        GCountedRef<GmvFontData> font =
            GCountedRef<GmvFontData>::Adopt(GmvFontData::MakePlaceholder(symbol.Name.ToCStr(), b.GetHeap()));
        if (!font) continue;
        font->AddFontFlags(GmvFont::Font_Placeholder);
        GmvFontResource* resource = new (b.GetHeap()) GmvFontResource(font.Get(), self);
        if (!resource) continue;
        b.BindImportedResource(symbol.Id, resource);
        // The job's creation reference goes once the resource is bound.
        resource->Release();
    }
    // The import keeps its place among the imported bindings.
    b.AddImportedBinding(nullptr);
}
