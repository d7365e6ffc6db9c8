/*
 * Makes the image resources a binding asks for, through three creators each reached by its static
 * Instance. The deferred creator turns a decoded image into a bitmap resource through the bind
 * states' image maker. The external creator composes the file's URL, shares the result through the
 * resource table under a GmvImageFileKey, and resolves or fails the table's pending slot. The
 * sub-image creator wraps a region of an existing bitmap resource, given directly or found by id
 * through the binding. Each writes *out only when it succeeds and returns false otherwise.
 */
#include "movieplayer/load/GmvImageCreators.h"

#include "movieplayer/load/GmvBindingData.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvExporterRecord.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvImageFileKey.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvResourceTable.h"

// The region holds one count on Source whenever Source is set.
GmvImageRegion::~GmvImageRegion() {
    if (Source) Source->Release();
}

namespace {

GMemoryHeap* HeapOr(GMemoryHeap* heap) { return heap ? heap : GMemoryHeap::GetGlobalHeap(); }

// The image maker lives in the bind states; this is null when the context has no states, no bind
// states or no maker, and the creators that need a maker then fail.
GmvImageMaker* BindingMaker(const GmvBindContext& context) {
    GmvBindStateSet* bind = context.States ? context.States->GetBindStates() : nullptr;
    return bind ? bind->GetImageMaker() : nullptr;
}

}  // namespace

const GmvDeferredImageCreator& GmvDeferredImageCreator::Instance() {
    static const GmvDeferredImageCreator creator;
    return creator;
}

bool GmvDeferredImageCreator::MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                                           GMemoryHeap* heap) const {
    auto* image = static_cast<GImage*>(data);
    GmvImageMaker* maker = BindingMaker(context);
    if (!image || !maker || !out) return false;
    // The maker's result is adopted because Make returns a reference for the caller; the image
    // goes to it inside a record built by the load states.
    GCountedRef<GImageTextureHolder> holder =
        GCountedRef<GImageTextureHolder>::Adopt(maker->Make(context.States->MakeImageRecord(image, heap)));
    if (!holder) return false;
    auto* resource = new (HeapOr(heap)) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Bitmap);
    if (!resource) return false;
    *out = GCountedRef<GmvResource>::Adopt(resource);
    return true;
}

const GmvExternalImageCreator& GmvExternalImageCreator::Instance() {
    static const GmvExternalImageCreator creator;
    return creator;
}

bool GmvExternalImageCreator::MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                                           GMemoryHeap* heap) const {
    const auto* named = static_cast<const GmvImageFileInfo*>(data);
    GmvLoadStateSet* states = context.States;
    if (!named || !states || !out) return false;
    GmvBindStateSet* bind = states->GetBindStates();
    GmvFileOpener* opener = bind ? bind->GetFileOpener() : nullptr;
    GmvImageMaker* maker = bind ? bind->GetImageMaker() : nullptr;

    // Works on a copy so the caller's info is left unchanged; the copy carries no export name, and
    // its FileName is replaced below by the composed URL.
    GCountedRef<GmvImageFileInfo> file = GCountedRef<GmvImageFileInfo>::Adopt(new GmvImageFileInfo(*named));
    if (!file) return false;
    // A tag that gives no format takes the bitmap format of its exporter record, but only when
    // that record is present.
    if (file->Format == FileFormat_Unknown && file->Exporter && file->Exporter->IsPresent())
        file->Format = file->Exporter->BitmapFormat;
    GString url;
    states->ComposeUrl(&url, GmvURLLocation{GmvURLLocation::Kind_ImageFile, named->FileName, states->GetBaseDirectory()});
    file->FileName = url;

    GString failure = GString::Concat3("Failed to load image '", url.ToCStr(), "'");
    GCountedRef<GmvResource> made;
    GmvIndirectRef key;
    GmvResourceTable* table = states->GetResourceTable();
    GmvResourceTicket ticket;
    // The opener and the image maker are the key's two states, and the copy supplies format, use
    // and size, so the image is shared only when all of these match.
    if (table && GmvImageFileKey::Create(&key, GmvURLLocation{GmvURLLocation::Kind_ImageFile, url, GString()}, opener,
                                         maker, heap, file.Get()))
        table->BindKey(&ticket, key);
    // A new slot means this call is the one that makes the image and must settle the slot; with
    // Ticket_None the image is made for this call alone.
    if (ticket.GetState() == GmvResourceTicket::Ticket_NewSlot || ticket.GetState() == GmvResourceTicket::Ticket_None) {
        GCountedRef<GImageTextureHolder> holder;
        if (maker) {
            GmvImageMakeRecord record = states->MakeImageRecord(nullptr, heap);
            record.RecordKind = GmvImageMakeRecord::Kind_File;
            record.File = file.Get();
            record.Use = file->ImageUse;
            holder = GCountedRef<GImageTextureHolder>::Adopt(maker->Make(record));
        }
        if (holder)
            made = GCountedRef<GmvResource>::Adopt(new (HeapOr(heap)) GmvBitmapResource(holder.Get(), file->ImageUse, key));
        // Settling the slot records in the table either the resource or the failure text for this
        // key.
        if (GmvPendingResource* slot = ticket.GetPending()) {
            if (made)
                slot->Resolve(made.Get());
            else
                slot->Fail(failure.ToCStr());
        }
    } else {
        // The table already had an entry for the key, so its resource is taken. When it has none,
        // the pending slot's error text becomes the logged message, or an empty text when the slot
        // has none.
        made = GCountedRef<GmvResource>::Adopt(ticket.GetResource());
        if (!made) {
            GmvPendingResource* slot = ticket.GetPending();
            failure = GString(slot && slot->GetErrorText() ? slot->GetErrorText() : "");
        }
    }
    if (!made) {
        if (GmvLogSink* log = states->GetLog()) log->LogError("Error: %s\n", failure.ToCStr());
        return false;
    }
    *out = made;
    return true;
}

const GmvSubImageCreator& GmvSubImageCreator::Instance() {
    static const GmvSubImageCreator creator;
    return creator;
}

bool GmvSubImageCreator::MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                                      GMemoryHeap* heap) const {
    const auto* region = static_cast<const GmvImageRegion*>(data);
    if (!region || !out) return false;
    // A directly given source wins; only without one is ImageId looked up through the definition's
    // load data and resolved by the binding.
    GCountedRef<GmvResource> source(region->Source);
    if (!source && context.Binding) {
        GmvMovieDefinition* definition = context.Binding->GetDefinition();
        GCountedRef<GmvMovieBinding> binding = context.Binding->GetBinding();
        GmvResourceHandle handle;
        if (binding && definition && definition->GetLoadData() &&
            definition->GetLoadData()->GetResourceHandle(&handle, region->ImageId))
            source = binding->ResolveHandle(handle);
    }
    if (!source || !GmvBitmapResource::IsImageType(source->GetResourceTypeCode())) return false;
    auto* image = static_cast<GmvBitmapResource*>(source.Get());
    // Regions address the image's texture in its pixels, so the texture must not be padded
    // to powers of two where the renderer can avoid it: usage 0 (the texture is made again).
    if (GImageTextureHolder* holder = image->GetHolder())
        if (holder->GetKind() == GImageTextureHolder::Kind_Image) holder->SetTextureUsage(0);
    auto* resource = new (HeapOr(heap)) GmvSubImageResource(image, region->Region);
    if (!resource) return false;
    *out = GCountedRef<GmvResource>::Adopt(resource);
    return true;
}
