/*
 * Implements shape fill and line styles together with the gradient definitions behind gradient
 * fills. A GmvGradientDef owns its stops, hashes and compares as a cache key through a shared key
 * interface, and renders itself first into a 256-entry colour ramp and then into a 256x1 strip or
 * a square radial image. GmvShapeFillStyle reads a fill from the load stream and holds references
 * to its gradient and image. It resolves a texture for the renderer, builds the matrix from shape
 * to texture coordinates, and blends two fills for morphs. GmvShapeLineStyle may own a copy of a
 * fill, and GmvRepeatImageSet is an open-addressed set of pointers.
 */
#include "movieplayer/shape/GmvShapeStyles.h"

#include <cmath>
#include <cstring>

#include "movieplayer/image/GImage.h"
#include "movieplayer/load/GmvBitmapResource.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieLoadData.h"
#include "movieplayer/load/GmvResourceHandle.h"
#include "movieplayer/render/GRenderBackend.h"
#include "movieplayer/shape/GmvGradientImages.h"
#include "movieplayer/shape/GmvShapeMesh.h"

// ---- GmvGradientDef ----

GmvGradientDef::GmvGradientDef(uint8_t type, uint16_t count, bool linearRgb)
    : linearRgb_(linearRgb ? 1 : 0), type_(type), count_(count) {
    if (count_) {
        // Stops live in the heap that holds this object. A failed allocation leaves stops_ null
        // while count_ keeps its value, and the methods below check stops_ before using it.
        stops_ = static_cast<GmvGradientStop*>(GMemoryHeap::AllocInHeapOf(this, count_ * sizeof(GmvGradientStop)));
        if (stops_) {
            for (uint16_t i = 0; i < count_; ++i) stops_[i] = GmvGradientStop();
        }
    }
}

GmvGradientDef::~GmvGradientDef() { GMemoryHeap::FreeBlock(stops_); }

bool GmvGradientDef::SetCount(uint16_t n) {
    // The new array is filled before the old one is freed. On allocation failure the old stops and
    // count stay as they were. Stops past the old count start default, and n = 0 frees the array
    // and leaves stops_ null.
    GmvGradientStop* grown = nullptr;
    if (n) {
        grown = static_cast<GmvGradientStop*>(GMemoryHeap::AllocInHeapOf(this, n * sizeof(GmvGradientStop)));
        if (!grown) return false;
        for (uint16_t i = 0; i < n; ++i) grown[i] = (i < count_ && stops_) ? stops_[i] : GmvGradientStop();
    }
    GMemoryHeap::FreeBlock(stops_);
    stops_ = grown;
    count_ = n;
    return true;
}

void GmvGradientDef::ReadRecord(GmvLoadRun* run, uint32_t tag, uint16_t index) {
    // Ratio and colour are always consumed, so the stream stays aligned even when the index is out
    // of range or the stops are missing.
    const uint8_t ratio = run->ReadU8();
    const uint32_t color = run->ReadColor(tag).ToARGB();
    if (index < count_ && stops_) stops_[index] = {ratio, color};
}

uint32_t GmvGradientDef::GetHash() const {
    uint32_t h = type_;
    // Only the type and the stops feed the hash. Equals also compares the focal point and colour
    // space, which only ever narrows a match, so equal definitions always hash equal.
    for (uint16_t i = 0; i < count_; ++i) h ^= (stops_[i].Color >> 16) ^ stops_[i].Ratio ^ stops_[i].Color;
    return h;
}

bool GmvGradientDef::Equals(const GmvGradientDef& o) const {
    if (count_ != o.count_ || type_ != o.type_ || FocalPoint != o.FocalPoint || linearRgb_ != o.linearRgb_)
        return false;
    for (uint16_t i = 0; i < count_; ++i)
        if (stops_[i].Ratio != o.stops_[i].Ratio || stops_[i].Color != o.stops_[i].Color) return false;
    return true;
}

namespace {

class GradientKeyInterface : public GmvKeyInterface {
public:
    void AddRef(uintptr_t data) const override { reinterpret_cast<GmvGradientDef*>(data)->AddRef(); }
    void Release(uintptr_t data) const override { reinterpret_cast<GmvGradientDef*>(data)->Release(); }
    uint32_t KindOf(uintptr_t) const override { return GmvGradientDef::kKeyType; }
    uint32_t HashOf(uintptr_t data) const override { return reinterpret_cast<GmvGradientDef*>(data)->GetHash(); }
    // The other key's data is cast to a gradient only after its interface has been checked to be
    // this one, so both sides are GmvGradientDef pointers.
    bool SameKey(uintptr_t data, const GmvIndirectRef& other) const override {
        return other.GetKeyInterface() == this &&
               reinterpret_cast<GmvGradientDef*>(data)->Equals(*reinterpret_cast<GmvGradientDef*>(other.GetKeyData()));
    }
};

const GradientKeyInterface& GradientKeys() {
    // A single shared instance is needed because SameKey identifies gradient keys by this object's
    // address.
    static const GradientKeyInterface keys;
    return keys;
}

}  // namespace

GmvIndirectRef GmvGradientDef::MakeKey() { return GmvIndirectRef(&GradientKeys(), reinterpret_cast<uintptr_t>(this)); }

void GmvGradientDef::BuildRamp(uint32_t out[256], float gamma) const {
    // With no stops the ramp is opaque black, and with one stop it is that stop's colour
    // throughout.
    if (count_ == 0 || !stops_) {
        for (int i = 0; i < 256; ++i) out[i] = 0xFF000000u;
        return;
    }
    if (count_ == 1) {
        for (int i = 0; i < 256; ++i) out[i] = stops_[0].Color;
        return;
    }
    const bool plain = gamma == 1.0f;
    int32_t expand[256];
    // expand maps an 8-bit channel to a 16-bit linear value, and compress undoes it with 1/gamma.
    // With gamma 1 the mapping is i * 257, so 255 maps to 65535.
    for (int i = 0; i < 256; ++i)
        expand[i] = plain ? i * 257 : int32_t(std::floor(std::pow(double(i) / 255.0, double(gamma)) * 65535.0 + 0.5));
    auto compress = [gamma](int32_t v) {
        return uint32_t(std::floor(std::pow(double(v) / 65535.0, 1.0 / double(gamma)) * 255.0 + 0.5));
    };
    auto channel = [](uint32_t c, int shift) { return int32_t((c >> shift) & 0xFF); };
    uint32_t i = 0;
    // Entries before the first stop's ratio repeat the first colour.
    for (; i < stops_[0].Ratio && i < 256; ++i) out[i] = stops_[0].Color;
    for (uint16_t k = 0; k + 1 < count_; ++k) {
        const uint32_t c0 = stops_[k].Color, c1 = stops_[k + 1].Color;
        // A next ratio at or below the current position gives n = 0, so the segment writes nothing
        // and the ramp never steps back.
        const uint32_t end = stops_[k + 1].Ratio > i ? stops_[k + 1].Ratio : i;
        const int32_t n = int32_t(end - i);
        // w starts at 1, so the segment's last entry is c1 exactly. For stops (0, black) and (255,
        // white), entry 0 gets channel 1 and entry 254 gets 255. Entry 255 is then filled from
        // entry 254.
        for (int32_t w = 1; w <= n && i < 256; ++w, ++i) {
            uint32_t pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int32_t a = channel(c0, shift), b = channel(c1, shift);
                uint32_t v;
                // Alpha is always blended linearly, and only colour channels go through the gamma
                // curve.
                if (plain || shift == 24) {
                    v = uint32_t(a + (b - a) * w / n);
                } else {
                    const int32_t ea = expand[a], eb = expand[b];
                    v = compress(ea + (eb - ea) * w / n);
                }
                pixel |= (v & 0xFF) << shift;
            }
            out[i] = pixel;
        }
    }
    // The tail repeats the last written entry, or the first stop's colour when nothing was
    // written, as happens when every ratio is 0.
    const uint32_t last = i ? out[i - 1] : stops_[0].Color;
    for (; i < 256; ++i) out[i] = last;
}

uint32_t GmvGradientDef::GetRadialSize(const Params* params) const {
    static const uint32_t kSizes[18] = {16, 16, 32, 32, 64, 64, 64, 128, 128, 128, 128, 128, 128, 256, 256, 256, 256, 256};
    // Non-adaptive parameters give the fixed size, or 64 when that is zero. Fewer than two stops,
    // or colours that never change, also give 64.
    if (params && !params->Adaptive) return params->FixedRadialSize ? params->FixedRadialSize : 64;
    if (count_ < 2 || !stops_) return 64;
    float slope = 0;
    // slope is the largest change of any single channel per ratio step over all segments with a
    // positive ratio gap.
    for (uint16_t k = 0; k + 1 < count_; ++k) {
        const int32_t delta = int32_t(stops_[k + 1].Ratio) - int32_t(stops_[k].Ratio);
        if (delta <= 0) continue;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t d = int32_t((stops_[k + 1].Color >> shift) & 0xFF) - int32_t((stops_[k].Color >> shift) & 0xFF);
            const float s = float(d < 0 ? -d : d) / float(delta);
            if (s > slope) slope = s;
        }
    }
    if (slope == 0) return 64;
    if (linearRgb_) slope *= 1.5f;
    // A focal point near the rim needs more detail. For example, a focal point of 0.9 divides the
    // slope by 0.11, roughly multiplying it by 9.
    if (type_ == Type_Focal && std::fabs(FocalPoint) > 0.5f) slope /= (1.01f - std::fabs(FocalPoint));
    if (slope < 0) slope = 0;
    // For example, black to white over 0..255 has slope 1, giving sqrt(5.9) = 2.4, index 2 and
    // size 32. A jump of 255 within one ratio step gives index 35, clamped to 17, and size 256.
    uint32_t index = uint32_t(std::sqrt((slope + 0.18f) * 5.0f));
    if (index > 17) index = 17;
    return kSizes[index];
}

void GmvFocalGradient::Prepare(float radius, float focalX, float focalY) {
    R = radius;
    Fx = focalX;
    Fy = focalY;
    // Factor = R / (R² - |F|²) scales Ratio so that it is 0 at the focus and R on the rim.
    R2 = R * R;
    float den = R2 - (Fx * Fx + Fy * Fy);
    if (den == 0) {
        // The focal point on the rim: pull it in by one so the solver stays finite.
        if (Fx != 0) Fx += Fx > 0 ? -1.0f : 1.0f;
        if (Fy != 0) Fy += Fy > 0 ? -1.0f : 1.0f;
        den = R2 - (Fx * Fx + Fy * Fy);
    }
    Factor = R / den;
}

float GmvFocalGradient::Ratio(float x, float y) const {
    // With the focus at the centre this reduces to the distance. For example, R = 10 and point
    // (6,8) give sqrt(100 * 100) * 10 / 100 = 10, which is on the rim.
    const float dx = x - Fx, dy = y - Fy;
    const float k = Fy * dx - Fx * dy;
    // fabs keeps the square root defined when the discriminant rounds slightly below zero.
    return (dx * Fx + dy * Fy + std::sqrt(std::fabs((dx * dx + dy * dy) * R2 - k * k))) * Factor;
}

bool GmvGradientDef::FillImagePixels(uint32_t* pixels, uint32_t* width, uint32_t* height, const Params* params) const {
    // pixels must hold 256 entries for a linear gradient and n * n entries for radial and focal
    // ones.
    uint32_t ramp[256];
    BuildRamp(ramp, GetGamma());
    // Memory order R, G, B, A: the ramp's red and blue bytes change places.
    for (uint32_t& c : ramp) c = (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
    if (type_ == Type_Linear) {
        std::memcpy(pixels, ramp, sizeof ramp);
        *width = 256;
        *height = 1;
        return true;
    }
    // Any other type, such as a bitmap fill, produces no image.
    if (type_ != Type_Radial && type_ != Type_Focal) return false;
    const uint32_t n = GetRadialSize(params);
    // For example, n = 64 gives centre 32 and radius 31.
    const float c = float(n / 2);
    const float r = c - 1;
    GmvFocalGradient focal{};
    if (type_ == Type_Focal) focal.Prepare(r, r * FocalPoint, 0);
    // Positions round to the nearest entry. Values that are negative, past 255 or not finite take
    // entry 255, the outer colour.
    auto index = [](float v) -> uint32_t {
        const float f = std::floor(v + 0.5f);
        return (f > 255 || f < 0 || !std::isfinite(f)) ? 255u : uint32_t(f);
    };
    for (uint32_t y = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t& px = pixels[y * n + x];
            // The one-pixel border always holds the outer colour, so clamped sampling beyond the
            // disc keeps showing it.
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1) {
                px = ramp[255];
                continue;
            }
            if (type_ == Type_Radial) {
                const float dx = float(x) - c + 0.5f, dy = float(y) - c + 0.5f;
                // Distance r maps to 256, which is clamped to 255. For example, pixel (32,32) with
                // n = 64 has distance 0.707, which scales to 5.8 and uses entry 6.
                px = ramp[index(std::sqrt(dx * dx + dy * dy) * 256.0f / r)];
            } else {
                // The focal ratio is r on the rim, so the same factor puts the rim at 256.
                px = ramp[index(focal.Ratio(float(x) - c, float(y) - c) * 256.0f / r)];
            }
        }
    }
    *width = *height = n;
    return true;
}

GImage* GmvGradientDef::CreateImage(const Params* params, GMemoryHeap* heap) const {
    const uint32_t side = type_ == Type_Linear ? 256 : GetRadialSize(params);
    GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
    // The scratch pixels come from the global heap, and the image itself is made in the caller's
    // heap. Failing either allocation, or an unsupported type, returns null.
    auto* pixels = global ? static_cast<uint32_t*>(global->Alloc(size_t(side) * side * sizeof(uint32_t))) : nullptr;
    if (!pixels) return nullptr;
    uint32_t width = 0, height = 0;
    GImage* image = nullptr;
    if (FillImagePixels(pixels, &width, &height, params)) {
        image = GImage_CreateImage(GImageBase::Format_Rgba32, width, height, heap);
        if (image && image->pData) {
            // Rows are copied one at a time because the image's Pitch may be wider than width * 4.
            for (uint32_t y = 0; y < height; ++y)
                std::memcpy(image->pData + size_t(y) * image->Pitch, pixels + size_t(y) * width, size_t(width) * 4);
        } else if (image) {
            // An image without pixel data is released instead of being returned.
            image->Release();
            image = nullptr;
        }
    }
    GMemoryHeap::FreeBlock(pixels);
    return image;
}

// ---- GmvShapeFillStyle ----

void GmvShapeFillStyle::HoldImage(GmvResource* image) {
    // The new resource is referenced before the old one is released, so passing the one already
    // held keeps it alive. Kind 0 marks a held pointer, while a nonzero Kind is a binding index
    // plus one and holds no reference.
    if (image) image->AddRef();
    if (Image.Kind == 0 && Image.Resource) Image.Resource->Release();
    Image.Kind = 0;
    Image.Resource = image;
}

void GmvShapeFillStyle::Assign(const GmvShapeFillStyle& o) {
    if (this == &o) return;
    GmvGradientDef* g = o.GetGradient();
    // The source's references are taken before Destroy drops this fill's own, so a gradient or
    // image that both fills share is not released to zero in between.
    if (g) g->AddRef();
    if (o.Image.Kind == 0 && o.Image.Resource) o.Image.Resource->AddRef();
    Destroy();
    Type = o.Type;
    Flags = o.Flags;
    Color = o.Color;
    gradient_ = g;
    Image = o.Image;
    Matrix = o.Matrix;
}

void GmvShapeFillStyle::Destroy() {
    // gradient_ is released only while the type is a gradient type, and the image only when it is
    // a held pointer.
    if (IsGradient() && gradient_) gradient_->Release();
    gradient_ = nullptr;
    if (Image.Kind == 0 && Image.Resource) Image.Resource->Release();
    Image = GmvImageHandle();
}

void GmvShapeFillStyle::SetType(uint8_t type) {
    // The gradient reference is dropped while the old type still says gradient, before the type
    // changes.
    if (IsGradient() && gradient_) {
        gradient_->Release();
        gradient_ = nullptr;
    }
    Type = type;
}

void GmvShapeFillStyle::SetBitmap(uint8_t type, GmvResource* image, const GMatrix2D& m) {
    SetType(type);
    // Flags are replaced rather than merged. All matrix entries, not just the translation, are
    // scaled by 20.
    Flags = Flag_Transparent;
    Matrix = m;
    for (auto& row : Matrix.M)
        for (float& v : row) v *= 20.0f;
    HoldImage(image);
}

void GmvShapeFillStyle::SetGradient(uint8_t type, GmvGradientDef* gradient, const GMatrix2D& m) {
    // If this gradient is already held, it is kept as is. Releasing and re-adding it could free it
    // when this fill holds the last reference.
    if (!(IsGradient() && gradient_ == gradient)) {
        SetType(type);
        if (gradient) gradient->AddRef();
        gradient_ = gradient;
    }
    Type = type;
    Matrix = m;
    // Only the translation is scaled by 20 here.
    Matrix.M[0][2] *= 20.0f;
    Matrix.M[1][2] *= 20.0f;
}

void GmvShapeFillStyle::Read(GmvLoadRun* run, uint32_t tag) {
    GmvStream* s = run->GetStream();
    Flags = 0;
    Type = s->ReadU8();
    s->LogParse("  FillStyle read type = 0x%X\n", unsigned(Type));
    if (Type == Type_Solid) {
        Color = run->ReadColor(tag).ToARGB();
        // A solid colour is marked transparent whenever its alpha is below 0xFF.
        if ((Color >> 24) != 0xFF) Flags |= Flag_Transparent;
        return;
    }
    if (Type & 0x10) {
        s->ReadMatrix(&Matrix);
        // The low four bits give 0 to 15 stops, and bit 4 selects linear-RGB interpolation.
        const uint8_t info = s->ReadU8();
        const uint16_t count = info & 0x0F;
        if (info & 0x10) Flags |= Flag_LinearRgb;
        GMemoryHeap* global = GMemoryHeap::GetGlobalHeap();
        auto* g = new (global) GmvGradientDef(Type, count, (info & 0x10) != 0);
        if (g && !g->IsValid()) {
            g->Release();
            g = nullptr;
        }
        // Stop records are read even without a gradient object, so the stream position still moves
        // past them.
        for (uint16_t i = 0; i < count; ++i) {
            if (g) {
                g->ReadRecord(run, tag, i);
                if ((g->Stop(i).Color >> 24) != 0xFF) Flags |= Flag_Transparent;
            } else {
                s->ReadU8();
                run->ReadColor(tag);
            }
        }
        s->LogParse("  gradients: numGradients = %d\n", int(count));
        if (Type == Type_Focal) {
            // The focal point is a signed 8.8 value, for example 128 reads as 0.5.
            const float focal = float(s->ReadS16()) / 256.0f;
            if (g) g->FocalPoint = focal;
        }
        if (!g) {
            // The gradient data could not be made: the fill falls back to solid.
            Type = Type_Solid;
            return;
        }
        gradient_ = g;
        Gmv_AttachGradientImage(run, this);
        return;
    }
    if (Type & 0x40) {
        const uint16_t id = s->ReadU16();
        s->LogParse("  BitmapChar = %d\n", int(id));
        GmvMovieLoadData* data = run->GetLoadData();
        GmvResourceHandle handle;
        if (data && data->GetResourceHandle(&handle, id)) {
            // A bound index is stored as index plus one so that Kind 0 keeps meaning a held
            // pointer. An id without a handle leaves Image as it was.
            if (handle.IsIndex()) {
                Image.Kind = handle.GetBindIndex() + 1;
                Image.Resource = nullptr;
            } else {
                HoldImage(handle.GetResource());
            }
        }
        s->ReadMatrix(&Matrix);
        Flags |= Flag_Transparent;
        return;
    }
    // An unknown fill type has no body this player knows: it stays a solid fill.
    Type = Type_Solid;
}

void GmvShapeFillStyle::GetGradientTextureMatrix(GMatrix2D* out, const GMatrix2D* m, float scale) const {
    // The caller's matrix, when given, is combined with the fill's own. The result is inverted to
    // map shape coordinates back into gradient space.
    GMatrix2D mf = m ? *m : Matrix;
    if (m) mf.Prepend(Matrix);
    GMatrix2D inv;
    inv.SetInverse(mf);
    const float tx = Type == Type_Linear ? 0.0f : 0.5f;
    // Maps gradient space -16384..16384 onto 0..1 in x, and in y for radial types. A linear ramp
    // is a single row, so y gets no offset there.
    GMatrix2D g(1.0f / 32768.0f, 0, 0.5f, 0, 1.0f / 32768.0f, tx);
    GMatrix2D s(scale, 0, 0, 0, scale, 0);
    *out = g;
    out->Prepend(inv);
    out->Prepend(s);
}

void GmvShapeFillStyle::GetBitmapTextureMatrix(GMatrix2D* out, const GMatrix2D* m, float scale, float originX,
                                               float originY, float textureWidth, float textureHeight) const {
    GMatrix2D mf = m ? *m : Matrix;
    if (m) mf.Prepend(Matrix);
    GMatrix2D inv;
    inv.SetInverse(mf);
    *out = GMatrix2D(1.0f / textureWidth, 0, 0, 0, 1.0f / textureHeight, 0);
    // The origin shifts into the image's sub-rectangle of the texture, and dividing by the texture
    // size gives normalised coordinates.
    out->Prepend(GMatrix2D(1, 0, originX, 0, 1, originY));
    out->Prepend(inv);
    out->Prepend(GMatrix2D(scale, 0, 0, 0, scale, 0));
}

bool GmvShapeFillStyle::MakeTextureFill(GmvTextureFill* out, GRenderTexture* texture, float textureWidth,
                                        float textureHeight, float originX, float originY, const GMatrix2D* m,
                                        float scale) const {
    if (IsSolid() || !texture) return false;
    out->pTexture = texture;
    if (IsGradient()) {
        GetGradientTextureMatrix(&out->TextureMatrix, m, scale);
    } else {
        // Written as !(x > 0) so that NaN sizes are rejected along with zero and negative ones.
        if (!(textureWidth > 0) || !(textureHeight > 0)) return false;
        GetBitmapTextureMatrix(&out->TextureMatrix, m, scale, originX, originY, textureWidth, textureHeight);
    }
    out->WrapMode = IsClamped() ? GmvTextureFill::Wrap_Clamp : GmvTextureFill::Wrap_Repeat;
    out->SampleMode = IsSmoothed() ? GmvTextureFill::Sample_Linear : GmvTextureFill::Sample_Point;
    return true;
}

void GmvShapeFillStyle::Apply(GRenderBackend* renderer, const GmvTextureFill* texture) const {
    // A non-solid fill without a texture sets nothing, so the renderer keeps whatever fill it had.
    if (IsSolid()) {
        renderer->SetFillColor(Color);
    } else if (texture && texture->pTexture) {
        renderer->SetFillTexture(texture);
    }
}

GmvResource* GmvShapeFillStyle::GetImage(const GmvShapeRenderContext* context) const {
    if (IsSolid()) return nullptr;
    if (Image.Kind == 0) return Image.Resource;
    GmvMovieBinding* binding = context ? context->Binding : nullptr;
    // The binding's table holds the entry for as long as the binding lives.
    return binding ? binding->ResolveHandle(GmvResourceHandle::FromIndex(Image.Kind - 1)).Get() : nullptr;
}

bool GmvShapeFillStyle::GetFillImage(GmvFillImage* out, const GmvShapeRenderContext* context) const {
    *out = GmvFillImage();
    if (IsSolid() || !context || !context->Renderer) return false;
    GmvResource* resource = GetImage(context);
    // A gradient fill without an image gets one made on first use.
    if (!resource && IsGradient() && Image.Kind == 0 && gradient_) {
        // The fill is its gradient image's only keeper: made once, kept with the fill.
        GmvResource* made = Gmv_MakeGradientImageNow(gradient_, GMemoryHeap::GetGlobalHeap());
        if (!made) {
            if (context->Log) context->Log->LogError("Error: Failed to create gradient\n");
            return false;
        }
        const_cast<GmvShapeFillStyle*>(this)->HoldImage(made);
        // HoldImage took its own reference, so dropping the creation reference leaves the fill as
        // the image's only holder.
        made->Release();
        resource = made;
    }
    // A resource that is not a bitmap yields no texture, and the call returns false.
    auto* bitmap = dynamic_cast<GmvBitmapResource*>(resource);
    GImageTextureHolder* holder = bitmap ? bitmap->GetHolder() : nullptr;
    GRenderTexture* texture = holder ? holder->GetTexture(context->Renderer) : nullptr;
    if (!texture) return false;
    out->Texture = texture;
    const auto* sub = dynamic_cast<const GmvSubImageResource*>(bitmap);
    // A sub-image uses its own region within the texture, and any other bitmap uses the holder's
    // rectangle.
    out->Rect = sub ? sub->GetRegion() : holder->GetRect();
    out->TextureWidth = float(holder->GetWidth());
    out->TextureHeight = float(holder->GetHeight());
    return true;
}

bool GmvShapeFillStyle::GetTexture(GmvTextureFill* out, const GmvShapeRenderContext* context, float scale,
                                   const GMatrix2D* m) const {
    GmvFillImage image;
    return GetFillImage(&image, context) &&
           MakeTextureFill(out, image.Texture, image.TextureWidth, image.TextureHeight, float(image.Rect.left),
                           float(image.Rect.top), m, scale);
}

void GmvShapeFillStyle::Apply(const GmvShapeRenderContext* context, float scale, const GMatrix2D* m) const {
    GRenderBackend* renderer = context ? context->Renderer : nullptr;
    if (!renderer) return;
    GmvTextureFill texture;
    if (IsSolid()) {
        renderer->SetFillColor(Color);
    } else if (GetTexture(&texture, context, scale, m)) {
        renderer->SetFillTexture(&texture);
    } else {
        // No image to draw with: the fill's colour (a bitmap's is none, so white).
        renderer->SetFillColor(Color ? Color : 0xFFFFFFFFu);
    }
}

void GmvShapeFillStyle::Lerp(const GmvShapeFillStyle& a, const GmvShapeFillStyle& b, float t) {
    // Morphs interpolate at every display: an unchanged gradient keeps the image made for it.
    GmvGradientDef* previous = GetGradient();
    // The extra reference keeps the old gradient alive through SetType, so it can still be
    // compared and reused below.
    if (previous) previous->AddRef();
    bool keepImage = false;
    SetType(a.Type);
    Flags = a.Flags;
    if (a.IsSolid()) {
        Color = GColor::Blend(GColor::FromARGB(a.Color), GColor::FromARGB(b.Color), t).ToARGB();
    } else if (a.IsGradient()) {
        const GmvGradientDef* ga = a.GetGradient();
        const GmvGradientDef* gb = b.GetGradient();
        if (ga) {
            auto* g = new (GMemoryHeap::GetGlobalHeap()) GmvGradientDef(ga->GetType(), ga->GetCount(), ga->IsLinearRgb());
            if (g && g->IsValid()) {
                // Only stops that both fills have are blended. A's extra stops are copied
                // unchanged, and b's extra stops are ignored.
                const uint16_t common = gb ? (gb->GetCount() < ga->GetCount() ? gb->GetCount() : ga->GetCount()) : 0;
                for (uint16_t i = 0; i < ga->GetCount(); ++i) {
                    const GmvGradientStop& sa = ga->Stop(i);
                    if (i < common) {
                        const GmvGradientStop& sb = gb->Stop(i);
                        // The ratio is rounded, for example 10 and 21 at t = 0.5 give 16.
                        g->Stop(i).Ratio = uint8_t(int(float(sa.Ratio) + (float(sb.Ratio) - float(sa.Ratio)) * t + 0.5f));
                        g->Stop(i).Color = GColor::Blend(GColor::FromARGB(sa.Color), GColor::FromARGB(sb.Color), t).ToARGB();
                    } else {
                        g->Stop(i) = sa;
                    }
                }
                const float fb = gb ? gb->FocalPoint : ga->FocalPoint;
                g->FocalPoint = ga->FocalPoint + (fb - ga->FocalPoint) * t;
                // An identical result reuses the old gradient, with the extra reference taken
                // above becoming gradient_'s. The image made for it is kept as well.
                if (previous && previous->Equals(*g)) {
                    g->Release();
                    g = previous;
                    previous = nullptr;
                    keepImage = true;
                }
                gradient_ = g;
            } else if (g) {
                // If stop storage could not be allocated, the fill falls back to solid.
                g->Release();
                Type = Type_Solid;
            } else {
                Type = Type_Solid;
            }
        }
        // A new gradient needs a new image, so the old one is dropped and GetFillImage will make a
        // fresh one.
        if (!keepImage) HoldImage(nullptr);
    } else if (a.IsBitmap()) {
        // A held image is referenced again, while a binding index is copied as is after any held
        // pointer is released.
        if (a.Image.Kind == 0) {
            HoldImage(a.Image.Resource);
        } else {
            HoldImage(nullptr);
            Image = a.Image;
        }
    }
    Matrix.SetLerp(a.Matrix, b.Matrix, t);
    // Releases the extra reference unless it was handed to gradient_.
    if (previous) previous->Release();
}

// ---- GmvShapeLineStyle ----

GmvShapeLineStyle::~GmvShapeLineStyle() { delete fill_; }

void GmvShapeLineStyle::Apply(GRenderBackend* renderer) const { renderer->SetLineColor(Color); }

void GmvShapeLineStyle::Assign(const GmvShapeLineStyle& o) {
    // The fill is deep-copied, so each line style owns its own fill.
    if (this == &o) return;
    Width = o.Width;
    Color = o.Color;
    Flags = o.Flags;
    MiterFactor = o.MiterFactor;
    delete fill_;
    fill_ = nullptr;
    if (o.fill_) SetFill(*o.fill_);
}

void GmvShapeLineStyle::SetFill(const GmvShapeFillStyle& fill) {
    // On allocation failure the current fill is kept.
    auto* copy = new (std::nothrow) GmvShapeFillStyle(fill);
    if (!copy) return;
    delete fill_;
    fill_ = copy;
}

GmvShapeFillStyle* GmvShapeLineStyle::GetOrCreateFill() {
    if (!fill_) fill_ = new (std::nothrow) GmvShapeFillStyle();
    return fill_;
}

void GmvShapeLineStyle::Read(GmvLoadRun* run, uint32_t tag) {
    GmvStream* s = run->GetStream();
    Width = s->ReadU16();
    // Tag 83 adds a flags word, and for miter joins an 8.8 miter factor, for example 512 reads as
    // 2.0.
    if (tag == 83) {
        Flags = s->ReadU16();
        if (GetJoin() == Join_Miter) MiterFactor = float(s->ReadU16()) / 256.0f;
    }
    // Without a fill, the flags left from earlier decide this branch, and only a colour follows.
    if (!(Flags & Flag_HasFill)) {
        Color = run->ReadColor(tag).ToARGB();
        return;
    }
    GmvShapeFillStyle fill;
    fill.Read(run, tag);
    // Color takes the solid colour or the first stop, so Apply(renderer) still has a colour for a
    // filled line.
    if (fill.IsSolid()) {
        Color = fill.Color;
    } else if (fill.GetGradient() && fill.GetGradient()->GetCount() > 0) {
        Color = fill.GetGradient()->Stop(0).Color;
    }
    SetFill(fill);
}

// ---- GmvRepeatImageSet ----

uint32_t GmvRepeatImageSet::Hash(const void* p) {
    // The pointer's low four bytes, from the last to the first.
    const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(p));
    uint32_t h = 5381;
    // Callers mask this with mask_ to pick the natural slot.
    for (int i = 3; i >= 0; --i) h = h * 65599 + ((v >> (8 * i)) & 0xFF);
    return h;
}

bool GmvRepeatImageSet::Contains(const void* p) const {
    if (!entries_) return false;
    const uint32_t natural = Hash(p) & mask_;
    const Entry* e = &entries_[natural];
    // Next -2 marks an empty slot. A mismatched Natural means another chain's entry is stored
    // here, and every chain's head sits at its own natural slot, so no chain for p exists.
    if (e->Next == -2 || e->Natural != natural) return false;
    for (;;) {
        if (e->Value == p) return true;
        if (e->Next < 0) return false;
        e = &entries_[e->Next];
    }
}

bool GmvRepeatImageSet::Resize(uint32_t n) {
    if (n == 0) {
        GMemoryHeap::FreeBlock(entries_);
        entries_ = nullptr;
        count_ = mask_ = 0;
        return true;
    }
    // The size is the smallest power of two that is at least n and at least 8, for example n = 20
    // gives 32.
    uint32_t size = 8;
    while (size < n) size <<= 1;
    GMemoryHeap* heap = GMemoryHeap::GetGlobalHeap();
    auto* table = heap ? static_cast<Entry*>(heap->Alloc(size * sizeof(Entry))) : nullptr;
    // If allocation fails, the old table and count stay in use.
    if (!table) return false;
    for (uint32_t i = 0; i < size; ++i) table[i] = {-2, 0, nullptr};
    Entry* old = entries_;
    const uint32_t oldSize = old ? mask_ + 1 : 0;
    entries_ = table;
    mask_ = size - 1;
    count_ = 0;
    for (uint32_t i = 0; i < oldSize; ++i)
        if (old[i].Next != -2) Insert(old[i].Value);
    GMemoryHeap::FreeBlock(old);
    return true;
}

bool GmvRepeatImageSet::Add(const void* p) {
    if (Contains(p)) return true;
    if (!entries_) {
        if (!Resize(8)) return false;
    } else if (count_ * 5 > (mask_ + 1) * 4) {
        if (!Resize((mask_ + 1) * 2)) return false;
    }
    Insert(p);
    return true;
}

void GmvRepeatImageSet::Insert(const void* p) {
    const uint32_t natural = Hash(p) & mask_;
    ++count_;
    Entry* slot = &entries_[natural];
    if (slot->Next == -2) {
        *slot = {-1, natural, p};
        return;
    }
    // Linear probing finds a free slot, and the load limit leaves at least one.
    uint32_t free = natural;
    do {
        free = (free + 1) & mask_;
    } while (entries_[free].Next != -2);
    if (slot->Natural == natural) {
        // Same chain: the old head moves out and the new value heads the chain.
        entries_[free] = *slot;
        *slot = {int32_t(free), natural, p};
        return;
    }
    // Another chain's entry sits here: it moves and its predecessor follows it.
    uint32_t prev = slot->Natural;
    while (entries_[prev].Next != int32_t(natural)) prev = uint32_t(entries_[prev].Next);
    entries_[free] = *slot;
    entries_[prev].Next = int32_t(free);
    *slot = {-1, natural, p};
}
