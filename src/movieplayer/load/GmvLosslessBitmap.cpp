/*
 * Converts lossless bitmap data into RGB or RGBA rows and repairs premultiplied alpha. A layout
 * gives the source sizes: rows padded to four bytes, plus a colour table first for colour-mapped
 * data. The expander writes one output row per source row at the caller's pitch. The repair pass
 * undoes premultiplication and fills nearly transparent pixels from their neighbours.
 */
#include "movieplayer/load/GmvLosslessBitmap.h"

#include <cstring>

#include "movieplayer/kernel/GMemoryHeap.h"

size_t GmvLosslessLayout::SourceRowBytes() const {
    switch (Format) {
    // Rows are rounded up to a multiple of four bytes. Example: width 5 gives 8 bytes for one-byte
    // indexes and (10 + 3) & ~3 = 12 for two-byte pixels.
    case Format_ColorMapped: return (size_t(Width) + 3) & ~size_t(3);
    case Format_Rgb15: return (2 * size_t(Width) + 3) & ~size_t(3);
    case Format_Rgb32: return 4 * size_t(Width);
    default: return 0;
    }
}

size_t GmvLosslessLayout::SourceBytes() const {
    // The colour table has 4 bytes per entry with alpha and 3 without, and comes before the index
    // rows.
    const size_t table = Format == Format_ColorMapped ? size_t(TableEntries) * (Alpha ? 4 : 3) : 0;
    return table + SourceRowBytes() * Height;
}

void Gmv_ExpandLosslessPixels(const GmvLosslessLayout& layout, const uint8_t* source, uint8_t* rows, size_t pitch) {
    const size_t channels = layout.Alpha ? 4 : 3;
    const size_t rowBytes = layout.SourceRowBytes();
    switch (layout.Format) {
    case GmvLosslessLayout::Format_ColorMapped: {
        const uint8_t* table = source;
        // The index rows start right after the colour table, whose entry size matches the output's
        // channel count.
        const uint8_t* indexes = source + size_t(layout.TableEntries) * channels;
        for (uint32_t y = 0; y < layout.Height; ++y) {
            const uint8_t* in = indexes + y * rowBytes;
            uint8_t* out = rows + y * pitch;
            for (uint32_t x = 0; x < layout.Width; ++x, out += channels) {
                const uint32_t index = in[x];
                // An index past the table's end produces an all-zero pixel.
                if (index < layout.TableEntries)
                    std::memcpy(out, table + index * channels, channels);
                else
                    std::memset(out, 0, channels);
            }
        }
        break;
    }
    case GmvLosslessLayout::Format_Rgb15:
        for (uint32_t y = 0; y < layout.Height; ++y) {
            const uint8_t* in = source + y * rowBytes;
            uint8_t* out = rows + y * pitch;
            for (uint32_t x = 0; x < layout.Width; ++x, in += 2, out += channels) {
                // Each pixel is two bytes, low byte first, with red in bits 10–14, green in bits
                // 5–9 and blue in bits 0–4. Example: 0x7C00 shifted right by 7 and masked with
                // 0xF8 gives red 248.
                const uint32_t v = uint32_t(in[0]) | uint32_t(in[1]) << 8;
                out[0] = uint8_t((v >> 7) & 0xF8);
                out[1] = uint8_t((v >> 2) & 0xF8);
                out[2] = uint8_t((v << 3) & 0xF8);
                if (layout.Alpha) out[3] = 255;
            }
        }
        break;
    case GmvLosslessLayout::Format_Rgb32:
        for (uint32_t y = 0; y < layout.Height; ++y) {
            const uint8_t* in = source + y * rowBytes;
            uint8_t* out = rows + y * pitch;
            for (uint32_t x = 0; x < layout.Width; ++x, in += 4, out += channels) {
                // In place the reads stay ahead of the writes: each pixel is read whole first.
                const uint8_t a = in[0], r = in[1], g = in[2], b = in[3];
                out[0] = r;
                out[1] = g;
                out[2] = b;
                if (layout.Alpha) out[3] = a;
            }
        }
        break;
    default:
        break;
    }
}

bool Gmv_RepairPremultipliedAlpha(uint8_t* rows, size_t pitch, uint32_t width, uint32_t height) {
    // An empty image needs no work and counts as success; false comes only from a failed
    // allocation.
    if (width == 0 || height == 0) return true;
    // The copy has a one-pixel zero border on every side, so the 3×3 neighbourhood of an edge
    // pixel reads zeros instead of going out of bounds.
    const size_t copyPitch = (size_t(width) + 2) * 4;
    const size_t copyBytes = copyPitch * (size_t(height) + 2);
    auto* copy = static_cast<uint8_t*>(GMemoryHeap::GetGlobalHeap()->Alloc(copyBytes));
    if (!copy) return false;
    std::memset(copy, 0, copyBytes);
    // Neighbours are read from this unchanged copy, so pixels already repaired in this pass do not
    // affect later ones.
    for (uint32_t y = 0; y < height; ++y) std::memcpy(copy + (y + 1) * copyPitch + 4, rows + y * pitch, size_t(width) * 4);

    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = rows + y * pitch;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            const uint32_t a = p[3];
            // With alpha of at least 16, each colour is clamped to alpha and scaled by 65280 /
            // alpha, about 255 / alpha. Example: alpha 128 and colour 64 give t = 510, and 64 ×
            // 510 >> 8 = 127.
            if (a >= 16) {
                const uint32_t t = 65280 / a;
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(((p[c] < a ? p[c] : a) * t) >> 8);
                continue;
            }
            uint32_t sum[4] = {0, 0, 0, 0};
            for (uint32_t dy = 0; dy < 3; ++dy) {
                // Copy row y + dy and column x start the 3×3 block centred on this pixel, because
                // of the border offset.
                const uint8_t* q = copy + (y + dy) * copyPitch + size_t(x) * 4;
                for (uint32_t dx = 0; dx < 3; ++dx, q += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += q[c];
            }
            // With no alpha in the neighbourhood there is nothing to average from, so the pixel is
            // left as it is. Alpha itself is never changed.
            if (sum[3] == 0) continue;
            for (int c = 0; c < 3; ++c) {
                // Colour is the alpha-weighted neighbourhood average, capped at 255. Example: a
                // colour sum of 150 and an alpha sum of 300 give 150 × 256 / 300 = 128.
                const uint32_t v = sum[c] * 256 / sum[3];
                p[c] = uint8_t(v > 255 ? 255 : v);
            }
        }
    }
    GMemoryHeap::FreeBlock(copy);
    return true;
}
