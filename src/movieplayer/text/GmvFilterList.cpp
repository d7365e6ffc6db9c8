/*
 * Reads a filter list from a movie stream or a byte buffer through one template, ReadFilters,
 * which both small source adapters feed with the same bounded reads. Supported filters become
 * GmvFilterDesc values with 4.4 fixed-point blur and strength, angles in tenths of a degree and
 * distances in twips. Other known types are skipped by their size. GmvTextFilter then folds
 * descriptors into a text field's blur and shadow settings.
 */
#include "movieplayer/text/GmvFilterList.h"

#include <cmath>

#include "common/io/ByteReader.h"
#include "movieplayer/load/GmvStream.h"

namespace {

// The two sources a list is read from, with the same bounded reads.
struct StreamSource {
    GmvStream* s;
    uint8_t U8() { return s->ReadU8(); }
    uint16_t U16() { return s->ReadU16(); }
    uint32_t U32() { return s->ReadU32(); }
    int64_t Left() const {
        // Inside a tag the bytes left are the tag's; outside one they run up to the stream's data
        // limit.
        if (s->GetTagDepth() > 0) return s->GetTagBytesLeft();
        return int64_t(s->GetDataLimit()) - s->GetPosition();
    }
    void Skip(uint32_t n) { s->SetPosition(s->GetPosition() + int32_t(n)); }
    bool Ok() const { return !s->IsTruncated() && !s->HasFailed(); }
};

struct BufferSource {
    ByteReader* r;
    uint8_t U8() { return r->U8(); }
    uint16_t U16() { return r->U16(); }
    uint32_t U32() { return r->U32(); }
    int64_t Left() const { return r->Ok() ? int64_t(r->Remaining()) : 0; }
    void Skip(uint32_t n) { r->Skip(n); }
    bool Ok() const { return r->Ok(); }
};

// Integer part capped at 15 in the high nibble, the top four fraction bits below it.
uint8_t Fixed4_4(int64_t value, int fractionBits) {
    // Negative values give 0. With 16 fraction bits, 0x28000 (2.5) has a whole part of 2 and a top
    // fraction nibble of 8, giving 0x28; a whole part of 20 is held at 15.
    if (value < 0) return 0;
    int64_t whole = value >> fractionBits;
    if (whole > 15) whole = 15;
    const int64_t fraction = (value >> (fractionBits - 4)) & 0x0F;
    return uint8_t(whole << 4 | fraction);
}

uint32_t PackRgba(uint32_t rgbaBytes) {
    const uint32_t r = rgbaBytes & 0xFF, g = (rgbaBytes >> 8) & 0xFF, b = (rgbaBytes >> 16) & 0xFF,
                   a = rgbaBytes >> 24;
    // Moves the low byte to red, the next byte to green and the next to blue, and keeps the top
    // byte as alpha: 0x44332211 becomes 0x44112233.
    return a << 24 | r << 16 | g << 8 | b;
}

uint8_t KindBits(uint8_t flags) {
    uint8_t kind = 0;
    // Flag bit 0x40 sets knock-out, a clear 0x20 sets hide-object, and a low five-bit count above
    // 1 sets high quality.
    if (flags & 0x40) kind |= GmvFilterDesc::Kind_KnockOut;
    if (!(flags & 0x20)) kind |= GmvFilterDesc::Kind_HideObject;
    if ((flags & 0x1F) > 1) kind |= GmvFilterDesc::Kind_HighQuality;
    return kind;
}

// The colour and blur sizes that drop shadows and glows begin with.
template <class Source>
void ReadColorAndBlur(Source& src, GmvFilterDesc* d) {
    d->Color = PackRgba(src.U32());
    d->BlurX = Fixed4_4(int32_t(src.U32()), 16);
    d->BlurY = Fixed4_4(int32_t(src.U32()), 16);
}

// The strength and flags byte that end them.
template <class Source>
void ReadStrengthAndFlags(Source& src, GmvFilterDesc* d, uint8_t type) {
    d->Strength = Fixed4_4(src.U16(), 8);
    d->Kind = uint8_t(KindBits(src.U8()) | type);
}

template <class Source>
unsigned ReadFilters(Source src, GmvFilterDesc* out, unsigned capacity) {
    // Descriptors beyond the kept count are still read, so the bytes after them stay in step.
    const unsigned keep = capacity < GmvFilterDesc::kMaxKept ? capacity : GmvFilterDesc::kMaxKept;
    unsigned stored = 0;
    if (src.Left() < 1) return 0;
    const unsigned count = src.U8();
    for (unsigned i = 0; i < count; ++i) {
        if (src.Left() < 1) break;
        const uint8_t type = src.U8();
        GmvFilterDesc d;
        uint32_t skip = 0;
        switch (type) {
            case 0: {
                // The 23 bytes are colour 4, blur 4 and 4, angle 4, distance 4, strength 2 and
                // flags 1. A list that is too short stops here and keeps what was already stored.
                if (src.Left() < 23) return stored;
                ReadColorAndBlur(src, &d);
                const int32_t angle = int32_t(src.U32()), distance = int32_t(src.U32());
                const double radians = double(angle) / 65536.0;
                // The angle arrives as 16.16 radians: 51472 (about 0.785) becomes 450 tenths of a
                // degree, reduced modulo 3600. Likewise a distance of 262144 (4.0) becomes 80
                // twips.
                d.Angle = int16_t(std::fmod(radians * 1800.0 / 3.14159265358979323846, 3600.0));
                // A hostile distance beyond the 16-bit twips range is held at its end.
                const double twips = std::trunc(double(distance) / 65536.0 * 20.0);
                d.Distance = int16_t(twips > 32767 ? 32767 : twips < -32768 ? -32768 : twips);
                ReadStrengthAndFlags(src, &d, GmvFilterDesc::Type_DropShadow);
                break;
            }
            case 1: {
                if (src.Left() < 9) return stored;
                const int32_t bx = int32_t(src.U32()), by = int32_t(src.U32());
                const uint8_t flags = src.U8();
                d.BlurX = Fixed4_4(bx, 16);
                d.BlurY = Fixed4_4(by, 16);
                // 0x81 is Kind_HighQuality combined with Type_Blur, set when flags >> 3 is 2 or
                // more; GetType still finds blur in the low nibble.
                d.Kind = (flags >> 3) >= 2 ? uint8_t(0x81) : uint8_t(GmvFilterDesc::Type_Blur);
                break;
            }
            case 2: {
                if (src.Left() < 15) return stored;
                ReadColorAndBlur(src, &d);
                ReadStrengthAndFlags(src, &d, GmvFilterDesc::Type_Glow);
                break;
            }
            case 3:
                skip = 27;
                break;
            case 4:
            case 7: {
                if (src.Left() < 1) return stored;
                // The count byte has already been read; each of its entries adds 5 bytes to a
                // fixed 19.
                skip = 5u * src.U8() + 19;
                break;
            }
            case 5: {
                if (src.Left() < 2) return stored;
                const uint32_t x = src.U8();
                const uint32_t y = src.U8();
                // x and y are one byte each, so the size stays far inside uint32: at most 260113
                // bytes.
                skip = 4 * x * y + 13;
                break;
            }
            case 6:
                skip = 80;
                break;
            default:
                // No size is known for it: nothing after it can be found.
                return stored;
        }
        // A filter that is not kept is skipped whole, and only when the data holds all of its
        // bytes.
        if (type > 2) {
            if (src.Left() < int64_t(skip)) return stored;
            src.Skip(skip);
            continue;
        }
        // A failed or truncated read discards this descriptor and ends the list.
        if (!src.Ok()) return stored;
        if (stored < keep) out[stored++] = d;
    }
    return stored;
}

}  // namespace

unsigned Gmv_LoadFilters(GmvStream* stream, GmvFilterDesc* out, unsigned capacity) {
    return ReadFilters(StreamSource{stream}, out, capacity);
}

unsigned Gmv_ReadFiltersFromBuffer(ByteReader* reader, GmvFilterDesc* out, unsigned capacity) {
    return ReadFilters(BufferSource{reader}, out, capacity);
}

void GmvTextFilter::UpdateShadowOffsets() {
    // Converts tenths of a degree to radians, and the offsets are truncated toward zero: an angle
    // of 900 with a distance of 80 gives (0, 80).
    const float a = float(ShadowAngle) * 3.1415927f / 1800.0f;
    ShadowOffsetX = int16_t(std::cos(a) * float(ShadowDistance));
    ShadowOffsetY = int16_t(std::sin(a) * float(ShadowDistance));
}

// Copies every setting but leaves the reference count of the base untouched.
void GmvTextFilter::Assign(const GmvTextFilter& o) {
    BlurX = o.BlurX;
    BlurY = o.BlurY;
    BlurStrength = o.BlurStrength;
    FilterFlags = o.FilterFlags;
    ShadowBlurX = o.ShadowBlurX;
    ShadowBlurY = o.ShadowBlurY;
    ShadowStrength = o.ShadowStrength;
    ShadowAlpha = o.ShadowAlpha;
    ShadowAngle = o.ShadowAngle;
    ShadowDistance = o.ShadowDistance;
    ShadowOffsetX = o.ShadowOffsetX;
    ShadowOffsetY = o.ShadowOffsetY;
    ShadowColor = o.ShadowColor;
}

void GmvTextFilter::SetFilter(const GmvFilterDesc& d) {
    switch (d.GetType()) {
        case GmvFilterDesc::Type_Blur:
            BlurX = d.BlurX;
            BlurY = d.BlurY;
            BlurStrength = d.Strength;
            break;
        case GmvFilterDesc::Type_DropShadow:
        case GmvFilterDesc::Type_Glow:
            // Only the high nibble of Kind is kept, which holds the knock-out, hide-object and
            // high-quality bits; the alpha comes from the colour's top byte.
            FilterFlags = d.Kind & 0xF0;
            ShadowBlurX = d.BlurX;
            ShadowBlurY = d.BlurY;
            ShadowStrength = d.Strength;
            ShadowAlpha = uint8_t(d.Color >> 24);
            ShadowAngle = d.Angle;
            ShadowDistance = d.Distance;
            // The offsets depend on the new angle and distance, so UpdateShadowOffsets must run
            // after both are set.
            ShadowOffsetX = ShadowOffsetY = 0;
            ShadowColor = d.Color;
            UpdateShadowOffsets();
            break;
        default:
            break;
    }
}
