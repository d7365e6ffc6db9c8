/*
 * Turns gradient definitions into image resources. Gmv_CreateGradientImage looks the gradient's
 * key up in the load states' resource table: it either takes what is there, or makes the image
 * through the bind states' image maker and settles the table's pending slot with the result.
 * Gmv_MakeGradientImageNow uses neither table nor maker and wraps the CPU image in a holder. At
 * load time Gmv_AttachGradientImage gives a fill a handle numbered by the movie's gradient
 * sequence, with the creator singleton registered to make the image when the movie is bound.
 */
#include "movieplayer/shape/GmvGradientImages.h"

#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvResourceTable.h"

namespace {

constexpr char kFailure[] = "Failed to create gradient";

// Keeps a gradient alive while the movie's data lives, for the binding that makes its image.
class GradientHold : public GRefCountNTSImpl {
public:
    explicit GradientHold(GmvGradientDef* g) : gradient_(g) { gradient_->AddRef(); }
    ~GradientHold() override { gradient_->Release(); }

private:
    GmvGradientDef* gradient_;
};

GmvResource* MakeImage(GmvGradientDef* gradient, GmvLoadStateSet* states, const GmvGradientDef::Params* params,
                       GMemoryHeap* heap, const GmvIndirectRef& key) {
    GmvBindStateSet* bind = states ? states->GetBindStates() : nullptr;
    GmvImageMaker* maker = bind ? bind->GetImageMaker() : nullptr;
    // Without load states, bind states or an image maker nothing is made, and the caller logs the
    // failure.
    if (!maker) return nullptr;
    GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(gradient->CreateImage(params, heap));
    if (!image) return nullptr;
    GmvImageMakeRecord record = states->MakeImageRecord(image.Get(), heap);
    record.Use = GmvBitmapResource::Use_Gradient;
    GCountedRef<GImageTextureHolder> holder = GCountedRef<GImageTextureHolder>::Adopt(maker->Make(record));
    if (!holder) return nullptr;
    GMemoryHeap* where = heap ? heap : GMemoryHeap::GetGlobalHeap();
    // The resource carries the table key, which is empty when there is no table, so such an image
    // is not shared.
    return new (where) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Gradient, key);
}

}  // namespace

GmvResource* Gmv_CreateGradientImage(GmvGradientDef* gradient, GmvLoadStateSet* states,
                                     const GmvGradientDef::Params* params, GMemoryHeap* heap) {
    if (!gradient) return nullptr;
    const GmvIndirectRef key = gradient->MakeKey();
    GmvResourceTable* table = states ? states->GetResourceTable() : nullptr;
    GmvResourceTicket ticket;
    // Without a table the ticket keeps Ticket_None and this call makes an image of its own.
    if (table) table->BindKey(&ticket, key);
    GmvResource* made = nullptr;
    if (ticket.GetState() == GmvResourceTicket::Ticket_NewSlot || ticket.GetState() == GmvResourceTicket::Ticket_None) {
        // This caller makes the image; others asking for an equal gradient meanwhile wait for it.
        made = MakeImage(gradient, states, params, heap, table ? key : GmvIndirectRef());
        if (GmvPendingResource* slot = ticket.GetPending()) {
            if (made) {
                slot->Resolve(made);
            } else {
                slot->Fail(kFailure);
            }
        }
    } else {
        // Another caller already holds the slot for an equal gradient; its resource is taken as
        // found.
        made = ticket.GetResource();
    }
    if (!made) {
        if (GmvLogSink* log = states ? states->GetLog() : nullptr) log->LogError("Error: %s\n", kFailure);
    }
    return made;
}

GmvResource* Gmv_MakeGradientImageNow(const GmvGradientDef* gradient, GMemoryHeap* heap) {
    GMemoryHeap* where = heap ? heap : GMemoryHeap::GetGlobalHeap();
    if (!gradient || !where) return nullptr;
    GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(gradient->CreateImage(nullptr, where));
    if (!image) return nullptr;
    GCountedRef<GImageTextureHolder> holder =
        GCountedRef<GImageTextureHolder>::Adopt(new (where) GImageHolder(image.Get(), false));
    if (!holder) return nullptr;
    return new (where) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Gradient);
}

const GmvGradientImageCreator& GmvGradientImageCreator::Instance() {
    // A function-local static, built on first use, so every binding names one and the same
    // creator.
    static const GmvGradientImageCreator creator;
    return creator;
}

bool GmvGradientImageCreator::MakeResource(void* data, GCountedRef<GmvResource>* out, const GmvBindContext& context,
                                           GMemoryHeap* heap) const {
    if (!data || !out) return false;
    // No parameters are passed at bind time.
    GmvResource* made = Gmv_CreateGradientImage(static_cast<GmvGradientDef*>(data), context.States, nullptr, heap);
    if (!made) return false;
    *out = GCountedRef<GmvResource>::Adopt(made);
    return true;
}

void Gmv_AttachGradientImage(GmvLoadRun* run, GmvShapeFillStyle* fill) {
    GmvGradientDef* gradient = fill->GetGradient();
    GmvMovieLoadData* data = run ? run->GetLoadData() : nullptr;
    if (!gradient || !data) return;
    // Taken before either branch, so each gradient fill with load data uses up one number; the
    // mask keeps the id inside its base's range, as 0x70000 | 0xFFFF is 0x7FFFF.
    const uint32_t sequence = data->TakeGradientSequence() & 0xFFFF;
    GmvResourceHandle handle;
    if (data->GetHeader().Exporter.Flags & 0x02) {
        if (!data->GetResourceHandle(&handle, kGmvExternalGradientIdBase | sequence)) return;
    } else {
        // Kept by the movie data so the gradient outlives the load run until binding makes its
        // image.
        auto* hold = new (data->GetMovieHeap()) GradientHold(gradient);
        if (!hold || !data->KeepObject(hold)) return;
        handle = run->AddResourceToBind(kGmvGradientImageIdBase | sequence, &GmvGradientImageCreator::Instance(), gradient);
    }
    // A bind index is stored plus one with no resource yet; a resource found now is held directly.
    if (handle.IsIndex()) {
        fill->Image.Kind = handle.GetBindIndex() + 1;
        fill->Image.Resource = nullptr;
    } else {
        fill->HoldImage(handle.GetResource());
    }
}
