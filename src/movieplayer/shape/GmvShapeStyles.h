#pragma once
// The paint of shapes: fill styles (solid, linear, radial and focal gradients, four kinds of
// bitmap) and line styles (width, colour, the LINESTYLE2 caps, joins and miter limit, and
// a fill of their own), their readers for the DefineShape tags, and the gradient data that
// fills share and that keys the one image made for all equal gradients.
#include <cstdint>

#include "movieplayer/kernel/GColor.h"
#include "movieplayer/kernel/GMatrix2D.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/kernel/GmvResource.h"

class GImage;
class GRenderBackend;
class GRenderTexture;
class GmvLoadRun;
struct GmvShapeRenderContext;
struct GmvTextureFill;

struct GmvGradientStop {
    uint8_t Ratio = 0;
    uint32_t Color = 0;  // 0xAARRGGBB
};

class GmvGradientDef : public GRefCountImpl {
public:
    enum : uint8_t { Type_Linear = 0x10, Type_Radial = 0x12, Type_Focal = 0x13 };
    static constexpr uint32_t kKeyType = 3;
    static constexpr float kLinearRgbGamma = 2.17f;

    GmvGradientDef(uint8_t type, uint16_t count, bool linearRgb);
    ~GmvGradientDef() override;

    // Reallocates to n records, keeping the first ones; false (count unchanged) on failure.
    bool SetCount(uint16_t n);
    // False when the records could not be allocated at construction.
    bool IsValid() const { return count_ == 0 || stops_ != nullptr; }
    void ReadRecord(GmvLoadRun* run, uint32_t tag, uint16_t index);

    uint8_t GetType() const { return type_; }
    uint16_t GetCount() const { return count_; }
    bool IsLinearRgb() const { return linearRgb_ != 0; }
    GmvGradientStop& Stop(uint16_t i) { return stops_[i]; }
    const GmvGradientStop& Stop(uint16_t i) const { return stops_[i]; }
    float FocalPoint = 0.0f;

    uint32_t GetHash() const;
    bool Equals(const GmvGradientDef& other) const;
    uint32_t GetKeyType() const { return kKeyType; }
    // The resource-library key that shares one image among equal gradients.
    GmvIndirectRef MakeKey();

    // 256 colours 0xAARRGGBB with the given gamma (2.17 for linear RGB, else 1).
    void BuildRamp(uint32_t out[256], float gamma) const;
    float GetGamma() const { return linearRgb_ ? kLinearRgbGamma : 1.0f; }

    // Fixed radial size when the adaptive flag is off (0 = 64).
    struct Params {
        bool Adaptive = true;
        uint32_t FixedRadialSize = 0;
    };
    // The side of a radial or focal image.
    uint32_t GetRadialSize(const Params* params) const;
    // Pixels of the gradient image in memory order R, G, B, A: width x height words, or
    // false for a type that has no image. `pixels` must hold 256 words for a linear
    // gradient and GetRadialSize squared for the others.
    bool FillImagePixels(uint32_t* pixels, uint32_t* width, uint32_t* height, const Params* params) const;
    // The gradient image as a new 32-bit CPU image in `heap`, or null (no image for the type,
    // or no memory).
    GImage* CreateImage(const Params* params, GMemoryHeap* heap) const;

private:
    uint8_t linearRgb_;
    uint8_t type_;
    uint16_t count_;
    GmvGradientStop* stops_ = nullptr;
};

// The focal-gradient solver: where along the ramp a pixel of a focal gradient falls.
struct GmvFocalGradient {
    float R, Fx, Fy, R2, Factor;
    void Prepare(float radius, float focalX, float focalY);
    float Ratio(float x, float y) const;
};

// What a gradient or bitmap fill draws with on one renderer: the texture, the image's place
// inside it (texels) and the texture's size.
struct GmvFillImage {
    GRenderTexture* Texture = nullptr;  // not counted: its holder keeps it
    GRect<int32_t> Rect{};
    float TextureWidth = 0;
    float TextureHeight = 0;
};

// A held image resource, or the index of a binding entry.
struct GmvImageHandle {
    uint32_t Kind = 0;  // 0: Resource is held; otherwise a binding index
    GmvResource* Resource = nullptr;
};

class GmvShapeFillStyle {
public:
    enum : uint8_t {
        Type_Solid = 0x00,
        Type_Linear = 0x10,
        Type_Radial = 0x12,
        Type_Focal = 0x13,
        Type_RepeatBitmap = 0x40,
        Type_ClippedBitmap = 0x41,
        Type_RepeatBitmapHard = 0x42,
        Type_ClippedBitmapHard = 0x43,
    };
    enum : uint8_t { Flag_LinearRgb = 0x01, Flag_Transparent = 0x02 };

    GmvShapeFillStyle() = default;
    GmvShapeFillStyle(const GmvShapeFillStyle& other) { Assign(other); }
    GmvShapeFillStyle& operator=(const GmvShapeFillStyle& other) {
        Assign(other);
        return *this;
    }
    ~GmvShapeFillStyle() { Destroy(); }

    void Assign(const GmvShapeFillStyle& other);
    void Destroy();
    void SetType(uint8_t type);
    void SetBitmap(uint8_t type, GmvResource* image, const GMatrix2D& m);
    void SetGradient(uint8_t type, GmvGradientDef* gradient, const GMatrix2D& m);
    void Read(GmvLoadRun* run, uint32_t tag);
    // This fill := a blended with b at t (morph shapes). Gradients are blended over the
    // records both have; the rest keep the start fill's records.
    void Lerp(const GmvShapeFillStyle& a, const GmvShapeFillStyle& b, float t);

    bool IsGradient() const { return (Type & 0x10) != 0; }
    bool IsBitmap() const { return (Type & 0x40) != 0; }
    bool IsSolid() const { return Type == Type_Solid; }
    GmvGradientDef* GetGradient() const { return IsGradient() ? gradient_ : nullptr; }
    void HoldImage(GmvResource* image);

    // The texture matrix that maps shape coordinates (after `m`, or the fill's own matrix
    // alone when null) to texture coordinates of the gradient or bitmap, scaled by `scale`.
    // The bitmap form needs the image's rectangle inside its texture.
    void GetGradientTextureMatrix(GMatrix2D* out, const GMatrix2D* m, float scale) const;
    void GetBitmapTextureMatrix(GMatrix2D* out, const GMatrix2D* m, float scale, float originX, float originY,
                                float textureWidth, float textureHeight) const;
    // The renderer's texture fill for this gradient or bitmap over `texture` (whose size
    // and the image's origin inside it the image holder knows); false for a solid fill or
    // no texture.
    bool MakeTextureFill(GmvTextureFill* out, GRenderTexture* texture, float textureWidth, float textureHeight,
                         float originX, float originY, const GMatrix2D* m, float scale) const;
    // A solid fill sets the renderer's fill colour; another fill its texture fill when one
    // is given, and nothing otherwise (a fill without an image is not drawn textured).
    void Apply(GRenderBackend* renderer, const GmvTextureFill* texture) const;
    // The image resource of a gradient or bitmap fill, a binding entry resolved through the
    // context's binding; null when there is none.
    GmvResource* GetImage(const GmvShapeRenderContext* context) const;
    // The texture of the fill's image for the context's renderer. A gradient without an image
    // (morphed, or drawn by a script) gets one made now and keeps it.
    bool GetFillImage(GmvFillImage* out, const GmvShapeRenderContext* context) const;
    // The renderer's texture fill over the shape coordinates after `m` (the fill's own
    // matrix alone when null), scaled by `scale`; false for a solid fill or no texture.
    bool GetTexture(GmvTextureFill* out, const GmvShapeRenderContext* context, float scale, const GMatrix2D* m) const;
    // The fill on the context's renderer: its colour, its texture, or, for a fill whose image
    // is missing, its colour so that the area is not drawn with a stale fill.
    void Apply(const GmvShapeRenderContext* context, float scale, const GMatrix2D* m) const;
    bool IsClamped() const { return Type == Type_ClippedBitmap || Type == Type_ClippedBitmapHard || IsGradient(); }
    bool IsSmoothed() const { return Type != Type_RepeatBitmapHard && Type != Type_ClippedBitmapHard; }

    uint8_t Type = Type_Solid;
    uint8_t Flags = Flag_Transparent;
    uint32_t Color = 0;  // 0xAARRGGBB
    GmvImageHandle Image;
    GMatrix2D Matrix;

private:
    GmvGradientDef* gradient_ = nullptr;
};

class GmvShapeLineStyle {
public:
    enum : uint16_t {
        Flag_PixelHinting = 0x0001,
        Flag_NoVScale = 0x0002,
        Flag_NoHScale = 0x0004,
        Flag_HasFill = 0x0008,
        Flag_NoClose = 0x0400,
    };
    enum : uint8_t { Join_Round = 0, Join_Bevel = 1, Join_Miter = 2 };
    enum : uint8_t { Cap_Round = 0, Cap_None = 1, Cap_Square = 2 };

    GmvShapeLineStyle() = default;
    GmvShapeLineStyle(const GmvShapeLineStyle& other) { Assign(other); }
    GmvShapeLineStyle& operator=(const GmvShapeLineStyle& other) {
        Assign(other);
        return *this;
    }
    virtual ~GmvShapeLineStyle();

    void Assign(const GmvShapeLineStyle& other);
    void SetFill(const GmvShapeFillStyle& fill);
    GmvShapeFillStyle* GetFill() const { return fill_; }
    GmvShapeFillStyle* GetOrCreateFill();
    void Read(GmvLoadRun* run, uint32_t tag);
    // Sets the renderer's line colour.
    virtual void Apply(GRenderBackend* renderer) const;

    uint8_t GetJoin() const { return uint8_t((Flags >> 4) & 3); }
    uint8_t GetStartCap() const { return uint8_t((Flags >> 6) & 3); }
    uint8_t GetEndCap() const { return uint8_t((Flags >> 8) & 3); }

    uint16_t Width = 0;
    uint32_t Color = 0;
    uint16_t Flags = 0;
    float MiterFactor = 1.0f;

private:
    GmvShapeFillStyle* fill_ = nullptr;
};

// The images that repeating bitmap fills use (the renderer wraps them).
class GmvRepeatImageSet {
public:
    GmvRepeatImageSet() = default;
    GmvRepeatImageSet(const GmvRepeatImageSet&) = delete;
    GmvRepeatImageSet& operator=(const GmvRepeatImageSet&) = delete;
    ~GmvRepeatImageSet() { Resize(0); }

    static uint32_t Hash(const void* p);
    // False when the table could not grow.
    bool Add(const void* p);
    bool Contains(const void* p) const;
    uint32_t GetCount() const { return count_; }
    uint32_t GetCapacity() const { return mask_ ? mask_ + 1 : 0; }

private:
    struct Entry {
        int32_t Next;  // -1 end of chain, -2 free
        uint32_t Natural;
        const void* Value;
    };
    bool Resize(uint32_t n);
    void Insert(const void* p);

    Entry* entries_ = nullptr;
    uint32_t count_ = 0;
    uint32_t mask_ = 0;
};
