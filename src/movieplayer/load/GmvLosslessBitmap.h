#pragma once
// The pixels of the lossless bitmap tags (DefineBitsLossless 20: RGB, DefineBitsLossless2
// 36: RGBA) once their zlib data is inflated, and the repair of premultiplied colours that
// RGBA images of movies get. Both work on the rows of an image: `pitch` bytes apart, three
// or four bytes a pixel in red, green, blue (, alpha) order.
#include <cstddef>
#include <cstdint>

struct GmvLosslessLayout {
    enum Format : uint8_t { Format_ColorMapped = 3, Format_Rgb15 = 4, Format_Rgb32 = 5 };

    uint8_t Format = 0;
    bool Alpha = false;            // tag 36
    uint32_t Width = 0, Height = 0;
    uint32_t TableEntries = 0;     // colour-mapped: ColorTableSize + 1

    bool IsKnownFormat() const { return Format >= Format_ColorMapped && Format <= Format_Rgb32; }
    // Bytes of one row of the inflated data, and of all of it (colour table included).
    size_t SourceRowBytes() const;
    size_t SourceBytes() const;
};

// Fills the image rows from the inflated data (`source` holds SourceBytes()). Colour-mapped
// pixels whose index lies beyond the table take the value 0. RGBA pixels of the 32-bit
// format come as A, R, G, B and are stored as R, G, B, A; `source` may then be the image's
// own data (rows of Width × 4 bytes), which is reordered in place.
void Gmv_ExpandLosslessPixels(const GmvLosslessLayout& layout, const uint8_t* source, uint8_t* rows, size_t pitch);

// RGBA rows whose colours are premultiplied by alpha: the alpha is divided out, and pixels
// of alpha below 16 take the alpha-weighted colour of their 3 × 3 neighbourhood (nothing
// when it is all transparent), so that filtering does not darken edges. Alpha stays. False
// (nothing changed) when the working copy cannot be had.
bool Gmv_RepairPremultipliedAlpha(uint8_t* rows, size_t pitch, uint32_t width, uint32_t height);
