#pragma once
// BitmapData as this player has it: a read-only handle on an image that a script gets with
// BitmapData.loadBitmap, from an image the movie exports or from the game through an
// "img://" or "imgps://" address. Movie clips attach the image it holds.
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/script/GASClassSupport.h"

class GmvBitmapResource;
class GmvMovieBinding;

class GASBitmapData : public GASScriptObject {
public:
    explicit GASBitmapData(GASRunEnvironment* env);
    ~GASBitmapData() override;
    int GetObjectType() const override { return GASObjectType_BitmapData; }
    // `width` and `height` answer the image's size; writes to them are ignored.
    bool GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) override;
    bool SetMember(const GASStringContext& context, const GASInternedString& name, const GASScriptValue& value,
                   uint8_t newMemberFlags) override;

    // A new bitmap (one reference) of the exported image or the image address, or null.
    static GASBitmapData* LoadBitmap(GASRunEnvironment* env, const char* id);
    // Keeps the image and the movie that exports it (either may be null) and rebuilds the
    // `rectangle` member.
    void SetImage(GASRunEnvironment* env, GmvBitmapResource* image, GmvMovieBinding* movie);
    GmvBitmapResource* GetImage() const { return image_.Get(); }
    GmvMovieBinding* GetMovie() const { return movie_.Get(); }
    // The image's pixel rectangle (all zeros without an image).
    GRect<int32_t> GetImageRect() const;

private:
    // The movie goes last: an exported image lives in its heap.
    GCountedRef<GmvMovieBinding> movie_;
    GCountedRef<GmvBitmapResource> image_;
};

GASScriptObject* GASMakeBitmapDataClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name);
