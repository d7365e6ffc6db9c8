// Pictures shown in place of short strings of a field's text: the TextField methods
// setImageSubstitutions and updateImageSubstitution, and the table of pictures by the ids
// scripts gave them.
#include <cstring>
#include <string>

#include "movieplayer/core/GmvCharacterRef.h"
#include "movieplayer/kernel/GUtf8.h"
#include "movieplayer/core/GmvMovieRoot.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/script/GASArrayObject.h"
#include "movieplayer/script/GASBitmapData.h"
#include "movieplayer/script/GASRunEnvironment.h"
#include "movieplayer/shape/GmvShape.h"
#include "movieplayer/text/GmvTextField.h"
#include "movieplayer/text/GmvTextHtmlImageInfo.h"

namespace {

// Keys longer than this are refused; the text is cut to 19 characters before the check.
constexpr size_t kMaxSubstitutionLength = 15;
// A 20-character key is cut to 19 and still refused, while a 15-character key passes untouched.
constexpr size_t kCutLength = 19;

GmvTextField* ThisField(const GASCallContext& call) { return GmvTextField::FromObject(call.thisObject); }

// Fields without a character reference appear as an empty name in warnings.
const char* NameOf(GmvTextField* f) {
    GmvCharacterRef* ref = f->GetCharacterRef();
    return ref ? ref->name.ToCStr() : "";
}

// Null unless the value holds a BitmapData object.
GASBitmapData* BitmapOf(const GASScriptValue& v) {
    GASScriptObject* o = v.GetObjectRaw();
    return o && o->GetObjectType() == GASObjectType_BitmapData ? static_cast<GASBitmapData*>(o) : nullptr;
}

// What the line display draws for a picture: one rectangle of the bitmap's size in twips,
// filled with it. The descriptor holds the shape, since no movie definition does.
void SetImageShape(GmvTextField* field, GmvTextImageDesc* desc, GASBitmapData* bitmap) {
    desc->Image = GCountedRef<GmvResource>(bitmap->GetImage());
    MovieImpl* root = field->QueryMovieRoot();
    // The shape comes from the movie root's heap when there is a root, otherwise from the global
    // heap. If the shape cannot be made or filled, any earlier shape is cleared and only the image
    // remains set.
    GMemoryHeap* heap = root ? root->GetHeap() : GMemoryHeap::GetGlobalHeap();
    auto shape = GCountedRef<GmvPackedShapeWithStyles>::Adopt(new (heap) GmvPackedShapeWithStyles());
    const GRect<int32_t> r = bitmap->GetImageRect();
    if (shape && shape->SetBitmapRect(bitmap->GetImage(), float(r.right - r.left), float(r.bottom - r.top), true))
        desc->ImageShape = GCountedRef<GRefCountImpl>(shape.Get());
    else
        desc->ImageShape.Clear();
}

// A member that resolves to undefined counts as absent.
bool Member(GASRunEnvironment* env, GASObjectInterface* o, const char* name, GASScriptValue* out) {
    return env->GetMemberResolved(o, env->GetStrings()->Intern(name), out) && !out->IsUndefined();
}

// One element of setImageSubstitutions; false after its warning.
bool AddSubstitution(GmvTextField* field, GASRunEnvironment* env, GASObjectInterface* element, int index) {
    // The substitution table is made on first use, and the view is given it before the local
    // reference ends.
    GmvTextView* view = field->GetView();
    GmvTextImageSubstitutions* table = view->GetImageSubstitutions();
    if (!table) {
        auto made = GCountedRef<GmvTextImageSubstitutions>::Adopt(new GmvTextImageSubstitutions);
        view->SetImageSubstitutions(made.Get());
        table = made.Get();
    }
    const char* name = NameOf(field);
    GASScriptValue v;
    // An empty key would stand at every position of the text: it is refused like a missing one.
    if (!Member(env, element, "subString", &v) || v.ToString(env).IsEmpty()) {
        env->LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - subString should be specified\n",
                              name, index);
        return false;
    }
    const GASInternedString sub = v.ToString(env);
    // The key is decoded from at most 19 characters before the length check, so any string longer
    // than 15 characters is refused.
    const size_t n = std::min(GUtf8::GetLength(sub.ToCStr()), kCutLength);
    char16_t key[GmvTextImageSubstitutions::kMaxKey] = {};
    GUtf8::DecodeString(key, sub.ToCStr(), ptrdiff_t(n));
    if (n > kMaxSubstitutionLength) {
        env->LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - length of subString should not "
                              "exceed 15 characters\n",
                              name, index);
        return false;
    }
    GASBitmapData* bitmap = Member(env, element, "image", &v) ? BitmapOf(v) : nullptr;
    if (!bitmap) {
        env->LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - 'image' is not specified or not a "
                              "BitmapData\n",
                              name, index);
        return false;
    }
    const GRect<int32_t> r = bitmap->GetImageRect();
    // Bitmap pixels become twips, 20 per pixel: a 32 by 16 image is 640 by 320 twips.
    const double wImg = double(r.right - r.left) * 20.0, hImg = double(r.bottom - r.top) * 20.0;
    if (wImg == 0 || hImg == 0) {
        env->LogScriptWarning("%s.setImageSubstitutions() failed for #%d element - image has one zero dimension\n", name,
                              index);
        return false;
    }
    auto number = [&](const char* member, double fallback) {
        GASScriptValue m;
        return Member(env, element, member, &m) ? m.ToNumber(env) * 20.0 : fallback;
    };
    // Script sizes are in pixels and are converted to twips. Missing sizes fall back to the
    // image's own size. By default the baseline sits 20 twips above the image's bottom edge.
    const double w = number("width", wImg), h = number("height", hImg);
    const double baseX = number("baseLineX", 0), baseY = number("baseLineY", hImg - 20);
    auto desc = GCountedRef<GmvTextImageDesc>::Adopt(new GmvTextImageDesc);
    SetImageShape(field, desc.Get(), bitmap);
    desc->BaseLineX = int32_t(baseX);
    desc->BaseLineY = int32_t(baseY);
    desc->ScreenWidth = int32_t(w);
    desc->ScreenHeight = int32_t(h);
    GMatrix2D& m = desc->Matrix;
    // The picture is first shifted so its baseline point is at the origin. Then every column, the
    // offset included, is scaled to the requested size. For a 640-twip image shown 1280 twips
    // wide, the x terms double and an x offset of -100 becomes -200.
    m.M[0][2] -= float(baseX);
    m.M[1][2] -= float(baseY);
    for (int c = 0; c < 3; ++c) {
        m.M[0][c] *= float(w / wImg);
        m.M[1][c] *= float(h / hImg);
    }
    // The id is optional; with one, updateImageSubstitution can later find this descriptor.
    if (Member(env, element, "id", &v)) field->SetImageById(v.ToString(env).ToCStr(), desc.Get());
    table->Add(key, n, desc.Get());
    // The view reformats so the key text is replaced at the next layout.
    view->RequestReformat(true);
    field->MarkRootDirty();
    return true;
}

}  // namespace

// A linear search by exact string; a null id matches an entry stored under the empty string.
GmvTextImageDesc* GmvTextField::FindImageById(const char* id) const {
    for (const auto& [name, image] : imageIds_)
        if (std::strcmp(name.ToCStr(), id ? id : "") == 0) return image.Get();
    return nullptr;
}

// An existing id gets the new descriptor; otherwise a new entry is appended, so ids stay unique.
void GmvTextField::SetImageById(const char* id, GmvTextImageDesc* image) {
    for (auto& [name, held] : imageIds_)
        if (std::strcmp(name.ToCStr(), id ? id : "") == 0) {
            held = GCountedRef<GmvTextImageDesc>(image);
            return;
        }
    imageIds_.emplace_back(GString(id ? id : ""), GCountedRef<GmvTextImageDesc>(image));
}

// Removing the first match is enough, since SetImageById keeps ids unique.
void GmvTextField::RemoveImageById(const char* id) {
    for (auto it = imageIds_.begin(); it != imageIds_.end(); ++it)
        if (std::strcmp(it->first.ToCStr(), id ? id : "") == 0) {
            imageIds_.erase(it);
            return;
        }
}

void GASTextFieldSetImageSubstitutions(const GASCallContext& call) {
    // The result is set to false here, and no path below changes it.
    call.result->SetBool(false);
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    GASRunEnvironment* env = call.env;
    const GASScriptValue& arg = call.Arg(0);
    // Passing null removes every substitution and every id, then requests a reformat.
    if (arg.IsNull()) {
        f->ClearImageIds();
        f->GetView()->SetImageSubstitutions(nullptr);
        f->GetView()->RequestReformat(true);
        return;
    }
    GASScriptObject* object = arg.GetObjectRaw();
    if (!object) {
        env->LogScriptWarning("%s.setImageSubstitutions() failed: parameter should be either 'null', object or array\n",
                              NameOf(f));
        return;
    }
    // A single object that is not an array is taken as element 0.
    if (object->GetObjectType() != GASObjectType_Array) {
        AddSubstitution(f, env, object, 0);
        return;
    }
    // The array is held: a getter of an element may change it.
    const GASScriptValue held = arg;
    auto* array = static_cast<GASArrayObject*>(object);
    // The length is read on each pass, so elements added or removed by getters are respected.
    // Elements that are not objects are skipped without a warning.
    for (uint32_t i = 0; i < array->GetLength(); ++i) {
        GASScriptValue element;
        array->GetElement(i, &element);
        if (GASScriptObject* e = element.GetObjectRaw()) AddSubstitution(f, env, e, int(i));
    }
}

// updateImageSubstitution(id, image): null or undefined removes the picture, and a BitmapData
// swaps it in place. Any other value, or an unknown id, does nothing.
void GASTextFieldUpdateImageSubstitution(const GASCallContext& call) {
    call.result->SetBool(false);
    GmvTextField* f = ThisField(call);
    if (!f || call.argCount < 1) return;
    const GASInternedString id = call.Arg(0).ToString(call.env);
    GmvTextImageDesc* image = f->FindImageById(id.ToCStr());
    if (!image || call.argCount < 2) return;
    const GASScriptValue& v = call.Arg(1);
    if (v.IsNull() || v.IsUndefined()) {
        // The descriptor is held while the table and the id list drop their references, since
        // image points at what RemoveImageById erases.
        GCountedRef<GmvTextImageDesc> keep(image);
        if (GmvTextImageSubstitutions* table = f->GetView()->GetImageSubstitutions())
            for (size_t before = table->GetCount() + 1; table->GetCount() < before;) {
                before = table->GetCount();
                table->Remove(image);
            }
        f->GetView()->RequestReformat(true);
        f->RemoveImageById(id.ToCStr());
        f->MarkRootDirty();
        return;
    }
    if (GASBitmapData* bitmap = BitmapOf(v)) {
        // The same descriptor gets the new image and shape, so every key using it changes. Only
        // the display is marked dirty; no reformat is requested and the sizes stay.
        SetImageShape(f, image, bitmap);
        f->MarkRootDirty();
    }
}

// Loads the pictures named by HTML img tags into the descriptors the parser left in the list; each
// failure is logged and skips only that tag.
void GmvTextField::ProcessImageTags(GmvTextHtmlImageList* images) {
    if (!images || images->GetSize() == 0) return;
    // The root is marked dirty whenever there are tags, even if no environment or binding lets
    // them load.
    MarkRootDirty();
    GASRunEnvironment* env = QueryEnvironment();
    GmvMovieBinding* movie = GetBinding();
    if (!env || !movie) return;
    const GmvStateRef logState = movie->FetchState(State_Log);
    auto* log = static_cast<GmvLogSink*>(logState.Get());
    for (size_t i = 0; i < images->GetSize(); ++i) {
        GmvTextHtmlImageInfo& info = (*images)[i];
        if (!info.ImageDesc) continue;
        const char* src = info.Source.ToCStr();
        const GString lower = info.Source.ToLower();
        const bool url = (src[0] == 'i' || src[0] == 'I') &&
                         (std::strncmp(lower.ToCStr(), "img://", 6) == 0 || std::strncmp(lower.ToCStr(), "imgps://", 8) == 0);
        // Any other source must name an exported resource of an image type; an export of another
        // type is skipped without a message.
        if (!url) {
            GmvResolvedResource found;
            if (!movie->GetExportedResource(&found, src) || !found.Resource) {
                if (log) log->LogError("ProcessImageTags: can't find a resource for export name '%s'\n", src);
                continue;
            }
            if (!GmvBitmapResource::IsImageType(found.Resource->GetResourceTypeCode())) continue;
        }
        // The loaded bitmap is kept alive by this value for the rest of the pass; the reference
        // from LoadBitmap is released once the value holds it.
        const GASScriptValue bitmapHolder = [&] {
            GASScriptValue v;
            if (GASBitmapData* b = GASBitmapData::LoadBitmap(env, src)) {
                v.SetObject(b);
                b->Release();
            }
            return v;
        }();
        GASBitmapData* bitmap = BitmapOf(bitmapHolder);
        if (!bitmap || !bitmap->GetImage()) {
            if (log) log->LogError("ProcessImageTags: can't load the image '%s'\n", src);
            continue;
        }
        GmvTextImageDesc* desc = info.ImageDesc.Get();
        SetImageShape(this, desc, bitmap);
        const GRect<int32_t> r = bitmap->GetImageRect();
        const double wImg = double(r.right - r.left) * 20.0, hImg = double(r.bottom - r.top) * 20.0;
        // A nonzero width or height from the tag is used as it is; zero falls back to the image's
        // size in twips.
        const double w = uint32_t(info.Width) ? double(uint32_t(info.Width)) : wImg;
        const double h = uint32_t(info.Height) ? double(uint32_t(info.Height)) : hImg;
        desc->ScreenWidth = int32_t(w);
        desc->ScreenHeight = int32_t(h);
        // The picture's bottom rests 20 twips below the baseline, raised by vspace.
        desc->Matrix.M[1][2] -= float(hImg - 20 + info.VSpace);
        for (int c = 0; c < 3; ++c) {
            // A zero image dimension leaves that axis unscaled instead of dividing by zero.
            desc->Matrix.M[0][c] *= float(wImg != 0 ? w / wImg : 1.0);
            desc->Matrix.M[1][c] *= float(hImg != 0 ? h / hImg : 1.0);
        }
        // A reformat is requested once for each loaded picture.
        view_->RequestReformat(true);
    }
}
