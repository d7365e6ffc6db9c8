#include "movieplayer/load/GmvImageMaker.h"

#include "movieplayer/load/GImageTextureHolder.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvImageFileInfo.h"
#include "movieplayer/load/GmvImageLoading.h"

GmvImageMaker::~GmvImageMaker() = default;

GImageTextureHolder* GmvImageMaker::Make(const GmvImageMakeRecord& record) {
    GMemoryHeap* heap = record.Heap ? record.Heap : GMemoryHeap::GetGlobalHeap();
    GCountedRef<GImage> image;
    uint32_t width = 0, height = 0;
    switch (record.RecordKind) {
        case GmvImageMakeRecord::Kind_Image:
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
            width = info->TargetWidth;
            height = info->TargetHeight;
            break;
        }
        default:
            return new (heap) GImageHolder(nullptr, false);
    }
    if (keepCpuImages_) return new (heap) GImageHolder(image.Get(), width, height, false);
    // Textures are made through the renderer the game binds (state 1); without one nothing
    // can be shown.
    return nullptr;
}
