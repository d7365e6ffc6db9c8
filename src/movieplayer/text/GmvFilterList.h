#pragma once
// The filter lists of PlaceObject3 tags and DefineButton2 button records: up to four
// descriptors of the supported filters (drop shadow, blur, glow), and the text filter
// settings of a text field that the descriptors fold into. Bevel, gradient glow, convolution,
// colour matrix and gradient bevel filters are read past and not kept.
#include <cstdint>

#include "movieplayer/kernel/GRefCount.h"

class ByteReader;
class GmvStream;

struct GmvFilterDesc {
    enum : uint8_t {
        Type_DropShadow = 0,
        Type_Blur = 1,
        Type_Glow = 2,
        Kind_KnockOut = 0x20,
        Kind_HideObject = 0x40,
        Kind_HighQuality = 0x80,
    };
    static constexpr unsigned kMaxKept = 4;

    uint8_t Kind = 0;
    uint8_t BlurX = 0;  // 4.4 fixed point pixels
    uint8_t BlurY = 0;
    uint8_t Strength = 16;  // 4.4 fixed point
    int16_t Angle = 0;      // tenths of a degree
    int16_t Distance = 0;   // twips
    uint32_t Color = 0;     // 0xAARRGGBB

    uint8_t GetType() const { return Kind & 0x0F; }
    void Assign(const GmvFilterDesc& other) { *this = other; }
};

// Both read one filter list and return the number of descriptors stored (at most
// min(capacity, 4)); later supported filters are read and dropped. A list that runs past the
// data (or names a type this player has no size for) ends there.
unsigned Gmv_LoadFilters(GmvStream* stream, GmvFilterDesc* out, unsigned capacity);
unsigned Gmv_ReadFiltersFromBuffer(ByteReader* reader, GmvFilterDesc* out, unsigned capacity);

// The text effect settings of a text field.
class GmvTextFilter : public GRefCountImpl {
public:
    enum : uint8_t { Flag_ShadowStyle = 0x01 };

    // Shadow offsets from the shadow's angle and distance.
    void UpdateShadowOffsets();
    void Assign(const GmvTextFilter& other);
    // Folds one descriptor in: a blur sets the blur, a drop shadow or glow the shadow.
    void SetFilter(const GmvFilterDesc& desc);

    uint8_t BlurX = 0;
    uint8_t BlurY = 0;
    uint8_t BlurStrength = 16;
    uint8_t FilterFlags = GmvFilterDesc::Kind_HighQuality;
    uint8_t ShadowBlurX = 64;
    uint8_t ShadowBlurY = 64;
    uint8_t ShadowStrength = 16;
    uint8_t ShadowAlpha = 255;
    int16_t ShadowAngle = 450;
    int16_t ShadowDistance = 80;
    int16_t ShadowOffsetX = 57;
    int16_t ShadowOffsetY = 57;
    uint32_t ShadowColor = 0;
};
