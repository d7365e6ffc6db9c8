#pragma once
// An image as a resource of a movie: its holder and what it is used as. The type code is
// 0x100 OR the use (1 bitmaps, 2 gradient images, 3 font textures). Images shared through
// the resource library carry the key they are held under.
#include <cstdint>

#include "movieplayer/kernel/GmvResource.h"
#include "movieplayer/load/GImageTextureHolder.h"

class GmvBitmapResource : public GmvResource {
public:
    enum Use : uint32_t { Use_Bitmap = 1, Use_Gradient = 2, Use_FontTexture = 3 };

    // Takes a reference to the holder.
    GmvBitmapResource(GImageTextureHolder* holder, uint32_t use = Use_Bitmap, const GmvIndirectRef& key = {});
    ~GmvBitmapResource() override;

    GmvIndirectRef KeyOf() const override { return key_; }
    uint32_t GetResourceTypeCode() const override { return 0x100 | use_; }
    GImageTextureHolder* GetHolder() const { return holder_; }
    uint32_t GetUse() const { return use_; }

    // A resource of type code 0x100 to 0x1FF.
    static bool IsImageType(uint32_t typeCode) { return typeCode >= 0x100 && typeCode <= 0x1FF; }

private:
    GImageTextureHolder* holder_;
    GmvIndirectRef key_;
    uint32_t use_;
};

// A region of another image resource (the image-region tag of the player's format).
class GmvSubImageResource : public GmvBitmapResource {
public:
    // Takes a reference to the source; the region is in the source's pixels.
    GmvSubImageResource(GmvBitmapResource* source, const GRect<int32_t>& region);
    ~GmvSubImageResource() override;

    GmvBitmapResource* GetSource() const { return source_; }
    const GRect<int32_t>& GetRegion() const { return region_; }

private:
    GmvBitmapResource* source_;
    GRect<int32_t> region_;
};
