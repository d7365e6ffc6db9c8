/*
 * Turns glyph outlines into packed alpha pages in three steps that must run in order. AddFont or
 * AddGlyph records each glyph's padded pixel box at the nominal size, making the first record of
 * each distinct shape in a font its owner. PackRecords places only owner records and rewrites
 * their boxes into page coordinates. MakePageImages, given the page count PackRecords returned,
 * sizes one image per page and rasterizes every owner into it; sharing records are resolved
 * through Owner.
 */
#include "movieplayer/glyph/GmvGlyphPacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "movieplayer/font/GmvFont.h"
#include "movieplayer/image/GImage.h"
#include "movieplayer/kernel/GRefCount.h"
#include "movieplayer/shape/GmvFlattenedShape.h"
#include "movieplayer/shape/GmvShape.h"

namespace {
// Glyph outlines are measured in 1536 units to the em here (1024 font units of 1.5 each).
constexpr float kGlyphUnits = 1536.0f;
}  // namespace

GmvGlyphPacker::GmvGlyphPacker(const GmvGlyphPackConfig& config) : config_(config) {
    packer_.SetPageSize(config_.PageWidth, config_.PageHeight);
}

GmvGlyphPacker::~GmvGlyphPacker() = default;

bool GmvGlyphPacker::AddFont(GmvFont* font) {
    const uint32_t count = font->GetGlyphShapeCount();
    // A limit of 0 or less packs any font; with a limit of 200, a 250-glyph font adds no record at
    // all.
    if (config_.MaxGlyphsPerFont > 0 && count > uint32_t(config_.MaxGlyphsPerFont)) return false;
    for (uint32_t g = 0; g < count; ++g) {
        GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(font->GetGlyphShape(int(g), 0));
        if (shape) AddGlyph(font, int32_t(g), shape.Get(), font->GetGlyphBounds(int(g)));
    }
    return true;
}

void GmvGlyphPacker::AddGlyph(GmvFont* font, int32_t glyphIndex, const GmvShape* shape, const GRect<float>& bounds) {
    // At the default 48-pixel size, s is 0.03125, so a box from 0 to 1024 units spans 0 to 32
    // pixels, and the 3-pixel pad makes it -3 to 35.
    const float s = float(config_.NominalGlyphSize) / kGlyphUnits;
    const float pad = float(config_.PadPixels);
    GmvPackedGlyph r{font, glyphIndex, -1, -1, bounds.left * s - pad, bounds.top * s - pad,
                     bounds.right * s + pad, bounds.bottom * s + pad, 0, 0};
    if (!(r.X2 > r.X1 && r.Y2 > r.Y1)) return;
    const int32_t index = int32_t(records_.size());
    if (shape) {
        const uint64_t f = uint64_t(reinterpret_cast<uintptr_t>(font));
        // Only glyphs of the same font share. The bucket is scanned for this font with an equal
        // shape, and the first record of a shape becomes the owner that the others point to.
        const uint64_t hash = f ^ (f >> 6) ^ shape->GetHash();
        auto [first, last] = shapes_.equal_range(hash);
        for (auto it = first; it != last; ++it)
            if (it->second.Font == font && it->second.Shape->Equals(*shape)) {
                r.SharedIndex = it->second.Record;
                break;
            }
        if (r.SharedIndex < 0) shapes_.emplace(hash, ShapeEntry{font, shape, index});
    }
    records_.push_back(r);
}

int32_t GmvGlyphPacker::PackRange(uint32_t first, uint32_t end, int32_t pageBase) {
    packer_.Clear();
    for (uint32_t i = first; i < end; ++i) {
        const GmvPackedGlyph& r = records_[i];
        if (r.SharedIndex != -1) continue;
        // Packed size in whole pixels: for X1 = -3.2 and X2 = 35.4, the width is 36 - (-4) = 40.
        packer_.AddRect(int32_t(std::ceil(r.X2) - std::floor(r.X1)), int32_t(std::ceil(r.Y2) - std::floor(r.Y1)),
                        int32_t(i));
    }
    packer_.Pack();
    for (uint32_t p = 0; p < packer_.GetPackCount(); ++p) {
        const GmvRectPacker::PackRange& pack = packer_.GetPack(p);
        for (int32_t k = pack.first; k < pack.first + pack.count; ++k) {
            const GmvRectPacker::Placement& pl = packer_.GetPlacement(uint32_t(k));
            GmvPackedGlyph& r = records_[size_t(pl.id)];
            const float w = std::ceil(r.X2) - std::floor(r.X1), h = std::ceil(r.Y2) - std::floor(r.Y1);
            // Dx and Dy keep the shift from the old box to its place on the page: placed at x =
            // 100, a box with X1 = -3.2 gets Dx = 103.2.
            r.Dx = float(pl.x) - r.X1;
            r.Dy = float(pl.y) - r.Y1;
            r.X1 = float(pl.x);
            r.Y1 = float(pl.y);
            r.X2 = float(pl.x) + w;
            r.Y2 = float(pl.y) + h;
            r.Page = pageBase + int32_t(p);
        }
    }
    // Returns the first page number still free, so the next range can start there.
    return pageBase + int32_t(packer_.GetPackCount());
}

int32_t GmvGlyphPacker::PackRecords() {
    // With separate pages, each run of consecutive records from one font is packed on its own,
    // starting on a fresh page, because PackRange clears the packer.
    if (!config_.SeparateFontPages) return PackRange(0, uint32_t(records_.size()), 0);
    int32_t page = 0;
    for (uint32_t start = 0; start < records_.size();) {
        uint32_t end = start + 1;
        while (end < records_.size() && records_[end].Font == records_[start].Font) ++end;
        page = PackRange(start, end, page);
        start = end;
    }
    return page;
}

int32_t GmvGlyphPacker::TextureSide(int32_t need, int32_t pageSide) {
    // For a 1024 page, a need of 600 gives 1024, 300 gives 512, and 0 gives 1.
    if (pageSide / 2 < need) return pageSide;
    int32_t side = 1;
    while (side < need) side <<= 1;
    return side;
}

std::vector<GImage*> GmvGlyphPacker::MakePageImages(int32_t pageCount) {
    std::vector<GImage*> pages;
    for (int32_t p = 0; p < pageCount; ++p) {
        int32_t needW = 0, needH = 0;
        for (const GmvPackedGlyph& r : records_)
            if (r.SharedIndex < 0 && r.Page == p) {
                // Extents are measured from the page origin, so the image reaches every owner's
                // right and bottom edge.
                needW = std::max(needW, int32_t(std::ceil(r.X2)));
                needH = std::max(needH, int32_t(std::ceil(r.Y2)));
            }
        GImage* image = GImage_CreateImage(GImageBase::Format_Alpha8, uint32_t(TextureSide(needW, config_.PageWidth)),
                                           uint32_t(TextureSide(needH, config_.PageHeight)), nullptr);
        if (image)
            for (const GmvPackedGlyph& r : records_)
                if (r.SharedIndex < 0 && r.Page == p) RasterizeGlyph(image, r);
        // A failed creation is still pushed as null, which keeps index p equal to page p.
        pages.push_back(image);
    }
    return pages;
}

void GmvGlyphPacker::RasterizeGlyph(GImage* image, const GmvPackedGlyph& r) {
    GCountedRef<GmvShape> shape = GCountedRef<GmvShape>::Adopt(r.Font->GetGlyphShape(r.GlyphIndex, 0));
    if (!shape || !image || !image->pData) return;
    GmvFlattenedShape outline;
    // Half a pixel of flattening tolerance in glyph units: 1536 / 48 x 0.5 = 16 at the default
    // size.
    outline.SetTolerance(kGlyphUnits / float(config_.NominalGlyphSize) * 0.5f);
    shape->Flatten(&outline, outline.Tolerance);
    const float unit = shape->GetScale();
    rasterizer_.ResetBounds();
    rasterizer_.AddShapeScaled(outline, unit * float(config_.NominalGlyphSize) / kGlyphUnits, -1);
    if (!rasterizer_.SortCells()) return;
    // Coverage is laid down starting one pad inside the packed box.
    const int64_t left = int64_t(std::floor(r.X1)) + config_.PadPixels;
    const int64_t top = int64_t(std::floor(r.Y1)) + config_.PadPixels;
    const uint32_t cells = uint32_t(rasterizer_.GetMaxX() - rasterizer_.GetMinX() + 1);
    std::vector<uint8_t> row(cells);
    for (uint32_t n = 0; n < rasterizer_.GetRowCount(); ++n) {
        const int64_t y = top + n;
        if (y < 0 || y >= int64_t(image->Height)) continue;
        std::fill(row.begin(), row.end(), 0);
        rasterizer_.SweepScanline(n, row.data(), 1);
        // Clips the scanline to the image: with left = -2 and 10 cells on a 1024-wide page, bytes
        // 2 to 9 go into columns 0 to 7.
        const int64_t start = std::max<int64_t>(left, 0), end = std::min<int64_t>(left + cells, image->Width);
        if (end > start)
            std::memcpy(image->pData + size_t(y) * image->Pitch + size_t(start), row.data() + (start - left),
                        size_t(end - start));
    }
}
