/*
 * Each image resource holds a reference to its texture holder, and a sub-image also holds one to
 * its source resource; the destructors release them.
 */
#include "movieplayer/load/GmvBitmapResource.h"

GmvBitmapResource::GmvBitmapResource(GImageTextureHolder* holder, uint32_t use, const GmvIndirectRef& key)
    : holder_(holder), key_(key), use_(use) {
    if (holder_) holder_->AddRef();
}

GmvBitmapResource::~GmvBitmapResource() {
    if (holder_) holder_->Release();
}

// A sub-image shares its source's holder and use; with a null source it becomes a plain bitmap
// with no holder.
GmvSubImageResource::GmvSubImageResource(GmvBitmapResource* source, const GRect<int32_t>& region)
    : GmvBitmapResource(source ? source->GetHolder() : nullptr, source ? source->GetUse() : Use_Bitmap),
      source_(source),
      region_(region) {
    if (source_) source_->AddRef();
}

GmvSubImageResource::~GmvSubImageResource() {
    if (source_) source_->Release();
}
