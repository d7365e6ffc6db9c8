/*
 * Operations on 8-bit coverage images of glyphs, working in place with a pitch per row. They
 * include a five-tap spreading filter from lookup tables, contrast and strength scaling about a
 * pivot, knock-out against a saved mask, and two blurs. The stack blur and the recursive Gaussian
 * blur both run over every row first and then every column. A shelf packer places rectangles left
 * to right in rows.
 */
#include "movieplayer/glyph/GmvGlyphFilter.h"

#include <algorithm>
#include <cmath>

// The weights are normalized so that the centre, two sides and two outer taps sum to 1. For
// example, a = 2, b = 1, c = 0.5 give 0.4, 0.2 and 0.1, so Centre[200] = 80, Side[200] = 40 and
// Outer[200] = 20.
void GmvGlyphFilter::BuildTables(Tables* t, float a, float b, float c) {
    const float total = a + 2 * b + 2 * c;
    a /= total;
    b /= total;
    c /= total;
    for (int i = 0; i < 256; ++i) {
        t->Centre[i] = uint8_t(std::floor(float(i) * a));
        t->Side[i] = uint8_t(std::floor(float(i) * b));
        t->Outer[i] = uint8_t(std::floor(float(i) * c));
    }
}

// The spread is added into dst, which this function does not clear, and each add saturates at 255.
// Only source positions 2 to count − 3 spread, so all five writes stay inside the row.
void GmvGlyphFilter::ApplyRow(const Tables& t, const uint8_t* src, uint8_t* dst, uint32_t count) {
    if (count < 5) return;
    auto add = [](uint8_t* p, uint8_t v) { *p = uint8_t(std::min(255, *p + v)); };
    for (uint32_t n = 2; n + 2 < count; ++n) {
        const uint8_t s = src[n];
        if (!s) continue;
        add(dst + n - 2, t.Outer[s]);
        add(dst + n - 1, t.Side[s]);
        add(dst + n, t.Centre[s]);
        add(dst + n + 1, t.Side[s]);
        add(dst + n + 2, t.Outer[s]);
    }
}

// For example, factor 2 about pivot 128 turns 160 into 192. It turns 10 into 128 − 235, which
// clamps to 0.
void GmvGlyphFilter::ScaleContrast(uint8_t* image, int32_t pitch, uint32_t width, uint32_t rows, float factor,
                                   int32_t pivot) {
    if (factor == 1.0f) return;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = image + ptrdiff_t(y) * pitch;
        for (uint32_t x = 0; x < width; ++x) {
            const int32_t t = int32_t(factor * float(row[x] - pivot) + 0.5f);
            row[x] = uint8_t(std::clamp(pivot + t, 0, 255));
        }
    }
}

// Rounds sixteenths to whole pixels but keeps any nonzero blur at least 1. For example, 7 gives 1
// and 24 gives 2.
int32_t GmvGlyphFilter::BlurRadius(uint8_t sixteenths) {
    const int32_t r = int32_t(float(sixteenths) / 16.0f + 0.5f);
    return (r == 0 && sixteenths != 0) ? 1 : r;
}

// For example, r = 1 gives d = 4. Shift 10 gives a multiplier of 256, which is not above 256, so
// the loop stops at 11 with a multiplier of 512, and sum × 512 >> 11 equals sum / 4.
uint32_t GmvGlyphFilter::StackShift(int32_t r) {
    r = std::clamp(r, 0, kMaxStackRadius);
    const uint64_t d = uint64_t(r + 1) * uint64_t(r + 1);
    // The smallest shift that keeps the multiplier above 256, for the most precision a
    // 9-bit multiplier gives.
    uint32_t shift = 9;
    while (((uint64_t(1) << shift) + d - 1) / d <= 256) ++shift;
    return shift;
}

uint32_t GmvGlyphFilter::StackMultiplier(int32_t r) {
    r = std::clamp(r, 0, kMaxStackRadius);
    const uint64_t d = uint64_t(r + 1) * uint64_t(r + 1);
    return uint32_t(((uint64_t(1) << StackShift(r)) + d - 1) / d);
}

// The stack holds 2r + 1 pixels, weighted as a triangle in sum. sumOut and sumIn are the trailing
// and leading halves, and out-of-range reads repeat the last pixel.
void GmvGlyphFilter::StackBlurLine(uint8_t* line, int32_t step, uint32_t len, int32_t r,
                                   std::vector<uint8_t>* stackBuf) {
    const uint32_t div = uint32_t(2 * r + 1);
    stackBuf->resize(div);
    uint8_t* stack = stackBuf->data();
    const uint64_t mul = StackMultiplier(r);
    const uint32_t shr = StackShift(r);
    auto at = [&](uint32_t i) -> uint8_t& { return line[ptrdiff_t(std::min(i, len - 1)) * step]; };
    uint64_t sum = 0, sumIn = 0, sumOut = 0;
    // The left half is seeded with the first pixel repeated r + 1 times, as if the line extended
    // to the left.
    for (int32_t i = 0; i <= r; ++i) {
        const uint8_t v = at(0);
        stack[i] = v;
        sum += uint64_t(v) * uint64_t(i + 1);
        sumOut += v;
    }
    for (int32_t i = 1; i <= r; ++i) {
        const uint8_t v = at(uint32_t(i));
        stack[uint32_t(i + r)] = v;
        sum += uint64_t(v) * uint64_t(r + 1 - i);
        sumIn += v;
    }
    uint32_t sp = uint32_t(r);
    uint32_t xp = std::min(uint32_t(r), len - 1);
    for (uint32_t x = 0; x < len; ++x) {
        // Reads run r pixels ahead of writes, so the line is blurred in place.
        line[ptrdiff_t(x) * step] = uint8_t(std::min<uint64_t>(255, (sum * mul) >> shr));
        sum -= sumOut;
        // start is the oldest slot. It is replaced by the next incoming pixel, whose index stops
        // at the last pixel.
        uint32_t start = sp + div - uint32_t(r);
        if (start >= div) start -= div;
        sumOut -= stack[start];
        if (xp < len - 1) ++xp;
        const uint8_t v = at(xp);
        stack[start] = v;
        sumIn += v;
        sum += sumIn;
        if (++sp >= div) sp = 0;
        const uint8_t s = stack[sp];
        sumOut += s;
        sumIn -= s;
    }
}

// Radii are clamped to kMaxStackRadius. A zero radius skips that direction, and one stack buffer
// serves every line.
void GmvGlyphFilter::StackBlur(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, int32_t rx,
                               int32_t ry) {
    if (!width || !height) return;
    rx = std::clamp(rx, 0, kMaxStackRadius);
    ry = std::clamp(ry, 0, kMaxStackRadius);
    std::vector<uint8_t> stack;
    if (rx > 0)
        for (uint32_t y = 0; y < height; ++y) StackBlurLine(image + ptrdiff_t(y) * pitch, 1, width, rx, &stack);
    if (ry > 0)
        for (uint32_t x = 0; x < width; ++x) StackBlurLine(image + x, pitch, height, ry, &stack);
}

// A third-order recursive filter with sigma r/2 is run forward and then backward. The line is
// padded by ceil(r) on each side with its edge pixels so the filter settles before reaching real
// pixels. For example, r = 3 pads 3 on each side.
void GmvGlyphFilter::GaussianLine(uint8_t* line, int32_t step, uint32_t len, float r, std::vector<float>* inBuf,
                                  std::vector<float>* outBuf) {
    r = std::max(r, kMinGaussianRadius);
    const double sigma = double(r) / 2.0;
    const double q = sigma < 2.5 ? 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma) : 0.98711 * sigma - 0.9633;
    const double q2 = q * q, q3 = q2 * q;
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    const double b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    const double b2 = -(1.4281 * q2 + 1.26661 * q3);
    const double b3 = 0.422205 * q3;
    const double B = 1.0 - (b1 + b2 + b3) / b0;
    const uint32_t ext = uint32_t(std::ceil(r));
    const uint32_t n = len + 2 * ext;
    if (n < 3) return;
    inBuf->resize(n);
    outBuf->resize(n);
    float* w = inBuf->data();
    float* o = outBuf->data();
    auto src = [&](uint32_t i) {
        const int64_t k = std::clamp<int64_t>(int64_t(i) - ext, 0, int64_t(len) - 1);
        return float(line[ptrdiff_t(k) * step]);
    };
    // The forward pass starts with its first three outputs set to the first padded value.
    w[0] = w[1] = w[2] = src(0);
    for (uint32_t i = 3; i < n; ++i)
        w[i] = float(B * src(i) + (b1 * w[i - 1] + b2 * w[i - 2] + b3 * w[i - 3]) / b0);
    // The backward pass starts from the forward pass's last value.
    o[n - 1] = o[n - 2] = o[n - 3] = w[n - 1];
    for (uint32_t i = n - 3; i-- > 0;) o[i] = float(B * w[i] + (b1 * o[i + 1] + b2 * o[i + 2] + b3 * o[i + 3]) / b0);
    for (uint32_t i = 0; i < len; ++i) {
        const float v = o[i + ext];
        // Only the unpadded middle is written back, rounded and clamped to 0..255.
        line[ptrdiff_t(i) * step] = uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
}

void GmvGlyphFilter::GaussianBlur(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, float rx,
                                  float ry) {
    if (!width || !height) return;
    // Guards radii from broken filter data; beyond a few hundred pixels the result is flat.
    auto sane = [](float v) { return (v == v) ? std::clamp(v, 0.0f, 1024.0f) : 0.0f; };
    rx = sane(rx);
    ry = sane(ry);
    std::vector<float> in, out;
    // Both directions always run, since GaussianLine raises any radius to kMinGaussianRadius.
    for (uint32_t y = 0; y < height; ++y) GaussianLine(image + ptrdiff_t(y) * pitch, 1, width, rx, &in, &out);
    for (uint32_t x = 0; x < width; ++x) GaussianLine(image + x, pitch, height, ry, &in, &out);
}

void GmvGlyphFilter::ApplyStrength(uint8_t* image, int32_t pitch, uint32_t width, uint32_t height, float strength,
                                   int32_t base) {
    // The same scaling as the contrast, about the blur's floor instead of mid-grey.
    ScaleContrast(image, pitch, width, height, strength, base);
}

void GmvGlyphFilter::ApplyKnockOut(uint8_t* image, int32_t pitch, const uint8_t* saved, int32_t savedPitch,
                                   uint32_t width, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = image + ptrdiff_t(y) * pitch;
        const uint8_t* k = saved + ptrdiff_t(y) * savedPitch;
        // Each pixel is scaled by 255 minus the saved mask. A mask of 255 gives 0, and a mask of 0
        // keeps 200 as 200.
        for (uint32_t x = 0; x < width; ++x) row[x] = uint8_t((uint32_t(row[x]) * (255u - k[x]) + 255u) >> 8);
    }
}

// When the rectangle does not fit at the cursor, a new row starts below the tallest rectangle of
// the current row. Placement fails if the rectangle is wider than the page or no height is left.
// The sums use 64 bits so large sizes cannot wrap. For example, Width 256, X 200 and w 64 starts a
// new row.
bool GmvGlyphShelfPacker::Place(uint32_t w, uint32_t h, uint32_t* x, uint32_t* y) {
    if (uint64_t(X) + w > Width || uint64_t(Y) + h > Height) {
        const uint64_t nextY = uint64_t(Y) + RowHeight;
        if (w > Width || nextY + h > Height) return false;
        Y = uint32_t(nextY);
        X = 0;
        RowHeight = h;
    } else if (h > RowHeight) {
        RowHeight = h;
    }
    *x = X;
    *y = Y;
    X += w;
    return true;
}
