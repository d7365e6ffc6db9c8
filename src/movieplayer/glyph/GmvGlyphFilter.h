#pragma once
// Filters a rasterized glyph goes through before it is uploaded: the five-tap horizontal
// smoothing of the tripled-width mode, contrast scaling, stack and Gaussian blur, strength
// and knock-out. All work on 8-bit coverage addressed by a base pointer and a row pitch;
// the caller keeps every rectangle inside its image.
#include <cstdint>
#include <vector>

class GmvGlyphFilter {
public:
    struct Tables {
        uint8_t Centre[256];
        uint8_t Side[256];
        uint8_t Outer[256];
    };

    static constexpr float kCentreWeight = 0.5f;
    static constexpr float kSideWeight = 0.22222222f;
    static constexpr float kOuterWeight = 0.05263158f;
    static constexpr int kMaxStackRadius = 254;
    static constexpr float kMinGaussianRadius = 0.62f;

    // The weights are normalised so that the five taps outer, side, centre, side, outer sum
    // to one.
    static void BuildTables(Tables* t, float a = kCentreWeight, float b = kSideWeight, float c = kOuterWeight);
    // Spreads each source byte from the third to the third-last over five destination bytes;
    // the destination row must have been cleared.
    static void ApplyRow(const Tables& t, const uint8_t* src, uint8_t* dst, uint32_t count);
    static void ScaleContrast(uint8_t* image, int32_t pitch, uint32_t width, uint32_t rows, float factor,
                              int32_t pivot);

    // Whole-pixel radius of a blur amount in sixteenths of a pixel; a non-zero amount never
    // rounds to no blur at all.
    static int32_t BlurRadius(uint8_t sixteenths);
    static void StackBlur(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, int32_t rx, int32_t ry);
    static void GaussianBlur(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, float rx, float ry);
    // Every pixel p becomes base + s * (p - base), clamped; base is where the blur's floor lies.
    static void ApplyStrength(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, float strength,
                              int32_t base);
    // Keeps only what lies outside the saved unblurred glyph.
    static void ApplyKnockOut(uint8_t* image, int32_t pitch, const uint8_t* saved, int32_t savedPitch,
                              uint32_t width, uint32_t height);

    // The stack blur divides its running sum by (r + 1)^2 through a multiply and a shift.
    static uint32_t StackMultiplier(int32_t r);
    static uint32_t StackShift(int32_t r);

private:
    static void StackBlurLine(uint8_t* line, int32_t step, uint32_t len, int32_t r, std::vector<uint8_t>* stack);
    static void GaussianLine(uint8_t* line, int32_t step, uint32_t len, float r, std::vector<float>* in,
                             std::vector<float>* out);
};

// Places glyph boxes in rows across the update image, opening a new row below when the
// current one is full.
class GmvGlyphShelfPacker {
public:
    void Reset(uint32_t width, uint32_t height) {
        Width = width;
        Height = height;
        X = Y = RowHeight = 0;
    }
    bool Place(uint32_t w, uint32_t h, uint32_t* x, uint32_t* y);

    uint32_t Width = 0, Height = 0;
    uint32_t X = 0, Y = 0, RowHeight = 0;
};
