/*
 * Runs one image file as a one-frame movie. The constructor takes a count on the definition, the
 * binding and the file. Execute decodes and wraps the image once and hands the resource to the
 * definition's load data. It then marks the binding data bound or failed.
 */
#include "movieplayer/load/GmvImageJob.h"

#include "movieplayer/kernel/GFile.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvImageMaker.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvResourceTable.h"

GmvImageJob::GmvImageJob(GmvLoadStateSet* states, GmvMovieDefinition* definition, GmvMovieBinding* binding,
                         GFile* file, uint32_t format)
    : GmvLoadJob(Job_Image, states), definition_(definition), binding_(binding), file_(file), format_(format) {
    if (definition_) definition_->AddRef();
    if (binding_) binding_->AddRef();
    if (file_) file_->AddRef();
}

GmvImageJob::~GmvImageJob() {
    if (result_) result_->Release();
    if (file_) file_->Release();
    if (binding_) binding_->Release();
    if (definition_) definition_->Release();
}

void GmvImageJob::Execute() {
    GmvLoadStateSet* states = GetLoadStates();
    // Returns at once without states, definition or binding, and also when a result already
    // exists, so a second run does nothing.
    if (!states || !definition_ || !binding_ || result_) return;
    GmvResourceTable* table = states->GetResourceTable();
    // The decoded pixels go to the resource table's image heap, while the holder and the resource
    // go to the movie heap.
    GCountedRef<GImage> image = GCountedRef<GImage>::Adopt(
        LoadImageFile(file_, format_, GmvBitmapResource::Use_Bitmap, states->GetLog(), states->GetJpegCodec(),
                      states->GetPngState(), table ? table->GetImageHeap() : nullptr));
    if (image) {
        GmvImageMaker* maker = binding_->GetBindStates() ? binding_->GetBindStates()->GetImageMaker() : nullptr;
        GMemoryHeap* heap = definition_->GetLoadData() ? definition_->GetLoadData()->GetMovieHeap() : nullptr;
        GCountedRef<GImageTextureHolder> holder;
        if (maker)
            holder = GCountedRef<GImageTextureHolder>::Adopt(maker->Make(states->MakeImageRecord(image.Get(), heap)));
        if (holder) result_ = new (heap) GmvBitmapResource(holder.Get(), GmvBitmapResource::Use_Bitmap);
    }
    GmvBindingData* data = binding_->GetBindingData();
    GmvMovieLoadData* loadData = definition_->GetLoadData();
    const int length = file_ ? file_->GetLength() : 0;
    // A movie another binding already made of the file keeps its image; this binding has its
    // own resource.
    const bool loaded = loadData && loadData->GetLoadState() == GmvMovieLoadData::Load_Loaded;
    // InitImageMovie is called only when the load data is not already loaded, with the file length
    // clamped to 0 when negative. Any false step falls through to the failure path.
    if (result_ && loadData && (loaded || loadData->InitImageMovie(uint32_t(length > 0 ? length : 0), result_, 1))) {
        if (data) {
            data->SetBoundFrames(1);
            // Bytes bound comes from the header's file length, not from the length read above.
            data->SetBytesBound(loadData->GetHeader().FileLength);
            data->GetTable().SetComplete();
            data->SetState(GmvBindingData::Bind_Bound | GmvBindingData::Bind_FirstFrame | GmvBindingData::Bind_LastFrame);
        }
        return;
    }
    // The result is dropped so that GetResult returns null after a failure.
    if (result_) {
        result_->Release();
        result_ = nullptr;
    }
    if (loadData) loadData->SetLoadState(GmvMovieLoadData::Load_Failed);
    if (data) {
        data->GetTable().SetComplete();
        data->SetState(GmvBindingData::Bind_Failed);
    }
}
