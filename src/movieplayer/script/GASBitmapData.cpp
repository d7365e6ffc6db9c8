#include "movieplayer/script/GASBitmapData.h"

#include <cctype>
#include <cstring>
#include <string>

#include "movieplayer/core/GmvScriptCharacter.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvImageLoading.h"
#include "movieplayer/load/GmvMovieBinding.h"

namespace {

constexpr const char* kWidth = "width";
constexpr const char* kHeight = "height";

GASScriptObject* MakeBitmapData(GASRunEnvironment* env) { return new (GASHeapOf(env)) GASBitmapData(env); }

// Application images come by address; the scheme's letter case does not matter.
bool IsImageAddress(const char* id) {
    // The first-character test rejects most ids before any lowercase copy is built.
    if (id[0] != 'i' && id[0] != 'I') return false;
    std::string lower;
    for (const char* p = id; *p && lower.size() < 8; ++p) lower += char(std::tolower(static_cast<unsigned char>(*p)));
    return lower.rfind("img://", 0) == 0 || lower.rfind("imgps://", 0) == 0;
}

// The constructor gives a bitmap without an image, whose `width` and `height` read the reserved
// members.
void BitmapDataConstructor(const GASCallContext& call) { GASSetResultObject(call, MakeBitmapData(call.env)); }

void BitmapDataLoadBitmap(const GASCallContext& call) {
    // The result starts as null, which is what a call without an argument leaves.
    call.result->SetNull();
    if (call.argCount < 1) return;
    GASSetResultObject(call, GASBitmapData::LoadBitmap(call.env, call.Arg(0).ToString(call.env).ToCStr()));
}

const GASNativeMethod kBitmapDataStatics[] = {{"loadBitmap", &BitmapDataLoadBitmap}, {nullptr, nullptr}};
// The prototype's loadBitmap only keeps the name; the working one is the class's.
const GASNativeMethod kBitmapDataMethods[] = {{"loadBitmap", &GASNativeNothing}, {nullptr, nullptr}};

}  // namespace

GASBitmapData::GASBitmapData(GASRunEnvironment* env) : GASScriptObject(env->GetContext(), nullptr) {
    const GASStringContext context = env->GetContext();
    // Both names are reserved as read-only Unset members; GetMember falls back to them while there
    // is no image.
    GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern(kWidth), GASScriptValue::MakeUnset(),
                                  GASMember_ReadOnly);
    GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern(kHeight), GASScriptValue::MakeUnset(),
                                  GASMember_ReadOnly);
}

GASBitmapData::~GASBitmapData() = default;

GRect<int32_t> GASBitmapData::GetImageRect() const {
    GmvBitmapResource* image = image_.Get();
    if (!image) return {};
    // A sub-image reports its region's size at origin 0,0: a region from 10,20 to 50,80 gives
    // 0,0,40,60.
    if (const auto* sub = dynamic_cast<const GmvSubImageResource*>(image)) {
        const GRect<int32_t>& region = sub->GetRegion();
        return {0, 0, region.right - region.left, region.bottom - region.top};
    }
    // Otherwise the holder's rectangle, or all zeros without a holder.
    return image->GetHolder() ? image->GetHolder()->GetRect() : GRect<int32_t>();
}

bool GASBitmapData::GetMember(const GASStringContext& context, const GASInternedString& name, GASScriptValue* out) {
    const char* text = name.ToCStr();
    const bool width = std::strcmp(text, kWidth) == 0;
    // Only with an image do `width` and `height` come from the rectangle; otherwise the base
    // lookup answers.
    if (image_ && (width || std::strcmp(text, kHeight) == 0)) {
        const GRect<int32_t> r = GetImageRect();
        out->SetNumber(width ? r.right - r.left : r.bottom - r.top);
        return true;
    }
    return GASScriptObject::GetMember(context, name, out);
}

bool GASBitmapData::SetMember(const GASStringContext& context, const GASInternedString& name,
                              const GASScriptValue& value, uint8_t newMemberFlags) {
    const char* text = name.ToCStr();
    // Writes to `width` or `height` report success and change nothing, with or without an image.
    if (std::strcmp(text, kWidth) == 0 || std::strcmp(text, kHeight) == 0) return true;
    return GASScriptObject::SetMember(context, name, value, newMemberFlags);
}

void GASBitmapData::SetImage(GASRunEnvironment* env, GmvBitmapResource* image, GmvMovieBinding* movie) {
    // The new movie is held before the old image goes, and the old movie after it.
    GCountedRef<GmvMovieBinding> oldMovie = movie_;
    movie_ = GCountedRef<GmvMovieBinding>(movie);
    image_ = GCountedRef<GmvBitmapResource>(image);
    GASScriptObject* rect = GASNewClassObject(env, "flash.geom", "Rectangle");
    // Without a Rectangle object, the new image stays and the old `rectangle` member is left as it
    // was.
    if (!rect) return;
    const GRect<int32_t> r = GetImageRect();
    const GASStringContext context = env->GetContext();
    rect->SetMemberCStr(context, "x", GASScriptValue(int32_t(0)));
    rect->SetMemberCStr(context, "y", GASScriptValue(int32_t(0)));
    // `x` and `y` are stored as integers, `width` and `height` as doubles.
    rect->SetMemberCStr(context, kWidth, GASScriptValue(double(r.right - r.left)));
    rect->SetMemberCStr(context, kHeight, GASScriptValue(double(r.bottom - r.top)));
    // Each call replaces `rectangle`; the Release that follows gives up the reference the creation
    // returned.
    GASScriptObject::SetMemberRaw(context, env->GetStrings()->Intern("rectangle"), GASScriptValue(rect),
                                  GASMember_ReadOnly);
    rect->Release();
}

GASBitmapData* GASBitmapData::LoadBitmap(GASRunEnvironment* env, const char* id) {
    GmvScriptCharacter* target = env->GetTarget();
    GmvMovieBinding* movie = target ? target->QueryBindingMovie() : nullptr;
    // Both a target character with a bound movie and an id are needed; otherwise null without a
    // log entry.
    if (!movie || !id) return nullptr;
    GCountedRef<GmvBitmapResource> image;
    GmvMovieBinding* owner = nullptr;
    GmvResolvedResource found;
    if (IsImageAddress(id)) {
        const GmvStateRef loader = movie->FetchState(State_ImageLoader);
        // The loader's image is adopted, its returned reference taken over; a failure is logged
        // and answers null.
        image = GCountedRef<GmvBitmapResource>::Adopt(
            ImageLoader_LoadUserImage(id, static_cast<GmvImageLoader*>(loader.Get()), env->GetLog(), nullptr));
        if (!image) {
            if (GmvLogSink* log = env->GetLog())
                log->LogError("GASBitmapData::LoadBitmap: LoadMovieImageCallback failed to load image \"%s\"\n", id);
            return nullptr;
        }
    } else {
        // Any other id is an export name, which must resolve to a resource of an image type.
        if (!movie->GetExportedResource(&found, id) || !found.Resource ||
            !GmvBitmapResource::IsImageType(found.Resource->GetResourceTypeCode()))
            return nullptr;
        image = GCountedRef<GmvBitmapResource>(static_cast<GmvBitmapResource*>(found.Resource.Get()));
        // Only an exported image records its movie; a loader image keeps none.
        owner = found.Binding.Get();
    }
    GASScriptObject* made = GASNewClassObject(env, "flash.display", "BitmapData");
    if (!made) return nullptr;
    // An object of another type from the BitmapData class is released and null is returned.
    if (made->GetObjectType() != GASObjectType_BitmapData) {
        made->Release();
        return nullptr;
    }
    GASBitmapData* bitmap = static_cast<GASBitmapData*>(made);
    bitmap->SetImage(env, image.Get(), owner);
    return bitmap;
}

GASScriptObject* GASMakeBitmapDataClass(GASGlobalScope* scope, GASScriptObject* container,
                                        const GASInternedString& name) {
    GASNativeFunction* ctor = GASBeginClass(scope, &BitmapDataConstructor, &MakeBitmapData, kBitmapDataStatics,
                                            GASMember_DontEnum | GASMember_DontDelete | GASMember_ReadOnly);
    // The prototype's methods are set DontEnum.
    return GASEndClass(scope, container, name, GASClass_BitmapData, ctor, GASNewPrototype(scope), kBitmapDataMethods,
                       GASMember_DontEnum);
}
