/*
 * Turns an image record into a texture holder. The image comes from the record itself or is
 * decoded from the file it names. The maker's flag, the renderer binding's flags and the calling
 * thread then choose between three holders: one of the image, one that makes its texture later, or
 * one of a texture made now.
 */
#include "movieplayer/load/GmvImageMaker.h"

#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvRendererBinding.h"

GmvImageMaker::~GmvImageMaker() = default;

GImageTextureHolder* GmvImageMaker::Make(const GmvImageMakeRecord& record) {
    GMemoryHeap* heap = record.Heap ? record.Heap : GMemoryHeap::GetGlobalHeap();
    GCountedRef<GImage> image;
    uint32_t width = 0, height = 0;
    switch (record.RecordKind) {
        case GmvImageMakeRecord::Kind_Image:
            // Counted, not adopted: the record's image stays the caller's reference.
            image = GCountedRef<GImage>(record.Image);
            break;
        case GmvImageMakeRecord::Kind_File: {
            const GmvImageFileInfo* info = record.File;
            if (!info || !record.Opener) return nullptr;
            GCountedRef<GFile> file = GCountedRef<GFile>::Adopt(
                record.Opener->OpenFile(info->FileName.ToCStr(), OpenFlag_Read | OpenFlag_Buffered, 0666));
            if (!file) return nullptr;
            image = GCountedRef<GImage>::Adopt(
                LoadImageFile(file.Get(), info->Format, record.Use, record.Log, record.Jpeg, record.Png, record.Heap));
            if (!image) return nullptr;
            // Only file records carry a target size; for image records it stays 0 and the image's
            // own size is used.
            width = info->TargetWidth;
            height = info->TargetHeight;
            break;
        }
        default:
            return new (heap) GImageHolder(nullptr, false);
    }
    if (keepCpuImages_) return new (heap) GImageHolder(image.Get(), width, height, false);
    auto* binding = static_cast<GmvRendererBinding*>(record.RendererBinding);
    GRenderBackend* renderer = binding ? binding->GetRenderer() : nullptr;
    if (!renderer) return nullptr;
    const uint32_t flags = binding->GetRenderFlags();
    if (flags & GmvRendererBinding::Render_KeepImages) return new (heap) GImageHolder(image.Get(), width, height, false);
    // A loader thread may not make textures: the render thread makes it on first use, and
    // the image then goes.
    if (record.OnThread && !(flags & GmvRendererBinding::Render_ThreadedTextures))
        return new (heap) GImageHolder(image.Get(), width, height, true);
    GCountedRef<GRenderTexture> texture = GCountedRef<GRenderTexture>::Adopt(renderer->NewTexture());
    if (!texture || !texture->InitTexture(image.Get(), 1)) return nullptr;
    // A target size of 0 falls back to the image's size: a 0 × 0 target for a 64 × 32 image gives
    // a 64 × 32 holder.
    return new (heap) GImageHolder(texture.Get(), width ? width : image ? image->Width : 0,
                                   height ? height : image ? image->Height : 0);
}
