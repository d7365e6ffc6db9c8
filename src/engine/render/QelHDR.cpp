/*
 * Holds the HDR post-processing tables and sample math. The star and glare definitions are built
 * once from constant rows into process-wide libraries. The file also derives render-target sizes
 * from a back-buffer size, and computes the texel offsets and weights for the down-scale, blur,
 * bloom and star passes. Building the glare library builds the star library first, and each glare
 * copies its star definition. FreeLibraries drops both, and the lookups return null until they are
 * built again. The sample functions fill caller-owned arrays and keep no state.
 */
#include "engine/render/QelHDR.h"

#include <cmath>
#include <new>

namespace {

constexpr int32_t kOutOfMemory = int32_t(0x8007000Eu);
constexpr double kPi = 3.14159265358979323846;

// One star kind: its line count, the passes per line, the sample length, the attenuation for even
// and odd lines, a base inclination and the rotation flag.
struct StarRow {
    const char16_t* name;
    int32_t lines;
    int32_t passes;
    float sampleLength;
    float attenuation;
    float oddAttenuation;
    float inclination;
    bool rotation;
};

// A row's position is its star index; a glare's starType picks a row by that index.
constexpr StarRow kStars[QelHDR::kStarKinds] = {
    {u"Disable", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, false},
    {u"Cross", 4, 3, 1.0f, 0.85f, 0.85f, 0.0f, true},
    {u"CrossFilter", 4, 3, 1.0f, 0.95f, 0.95f, 0.0f, true},
    {u"snowCross", 6, 3, 1.0f, 0.96f, 0.96f, 0.3490659f, true},
    {u"Vertical", 2, 3, 1.0f, 0.96f, 0.96f, 0.0f, false},
    {u"SunnyCross", 8, 3, 1.0f, 0.95f, 0.88f, 0.0f, false},
};

// Glare fields in the order BuildGlareLibrary copies them. First come the glare and bloom
// luminance, then the ghost luminance and distortion, then the star luminance. Next are the star
// kind's index into kStars, the star inclination and the chromatic aberration. Last are the
// after-image sensitivity, ratio and luminance.
struct GlareRow {
    const char16_t* name;
    float glare, bloom, ghost, ghostDistortion, star;
    int32_t starType;
    float starInclination, aberration, sensitivity, ratio, luminance;
};

// Each row's starType must lie in 0..kStarKinds-1, because it is used directly as an index into
// the star library.
constexpr GlareRow kGlares[QelHDR::kGlareKinds] = {
    {u"Disable", 0, 0, 0, 0.01f, 0, 0, 0, 0.5f, 0, 0, 0},
    {u"Camera", 1.5f, 1.2f, 1, 0, 1, 1, 0, 0.5f, 0.25f, 0.9f, 1},
    {u"Natural Bloom", 1.5f, 1.2f, 0, 0, 0, 0, 0, 0, 0.4f, 0.85f, 0.5f},
    {u"Cheap Lens Camera", 1.25f, 2, 1.5f, 0.05f, 2, 1, 0, 0.5f, 0.18f, 0.95f, 1},
    {u"Cross Screen Filter", 1, 2, 1.7f, 0, 1.5f, 2, 0.436332f, 0.5f, 0.2f, 0.93f, 1},
    {u"Spectral Cross Filter", 1, 2, 1.7f, 0, 1.8f, 2, 1.22173f, 1.5f, 0.2f, 0.93f, 1},
    {u"Snow Cross Filter", 1, 2, 1.7f, 0, 1.5f, 3, 0.174533f, 0.5f, 0.2f, 0.93f, 1},
    {u"Spectral Snow Cross", 1, 2, 1.7f, 0, 1.8f, 3, 0.698132f, 1.5f, 0.2f, 0.93f, 1},
    {u"Sunny Cross Filter", 1, 2, 1.7f, 0, 1.5f, 5, 0, 0.5f, 0.2f, 0.93f, 1},
    {u"Spectral Sunny Cross", 1, 2, 1.7f, 0, 1.8f, 5, 0.785398f, 1.5f, 0.2f, 0.93f, 1},
    {u"Cine Camera Vertical Slits", 1, 2, 1.5f, 0, 1, 4, 1.5708f, 0.5f, 0.2f, 0.93f, 1},
    {u"Cine Camera Horizontal Slits", 1, 2, 1.5f, 0, 1, 4, 0, 0.5f, 0.2f, 0.93f, 1},
};

// Function-local statics created on first call; each holds null until its Build call succeeds and
// after FreeLibraries.
std::unique_ptr<std::array<QelStarDef, QelHDR::kStarKinds>>& StarLibrary() {
    static std::unique_ptr<std::array<QelStarDef, QelHDR::kStarKinds>> library;
    return library;
}

std::unique_ptr<std::array<QelGlareDef, QelHDR::kGlareKinds>>& GlareLibrary() {
    static std::unique_ptr<std::array<QelGlareDef, QelHDR::kGlareKinds>> library;
    return library;
}

template <size_t N>
void CopyName(std::array<char16_t, N>& out, const char16_t* name) {
    // Copies at most N-1 characters and always terminates; N = 4 and "Cross" give "Cro".
    size_t i = 0;
    for (; name[i] && i + 1 < N; ++i) out[i] = name[i];
    out[i] = 0;
}

QelHDR::Vector4 Lerp(const QelHDR::Vector4& a, const QelHDR::Vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

}  // namespace

int32_t QelHDR::BuildStarLibrary() {
    // An existing library is kept and 0 returned, so repeated calls do not rebuild.
    if (StarLibrary()) return 0;
    // The nothrow allocation turns a failed allocation into kOutOfMemory instead of an exception.
    // The library is published only after every row is filled.
    auto library = std::unique_ptr<std::array<QelStarDef, kStarKinds>>(new (std::nothrow)
                                                                          std::array<QelStarDef, kStarKinds>);
    if (!library) return kOutOfMemory;
    for (int32_t k = 0; k < kStarKinds; ++k) {
        const StarRow& row = kStars[k];
        QelStarDef& star = (*library)[size_t(k)];
        CopyName(star.name, row.name);
        star.lineCount = row.lines;
        star.inclination = row.inclination;
        star.rotation = row.rotation ? 1 : 0;
        star.lines.resize(size_t(row.lines));
        for (int32_t i = 0; i < row.lines; ++i) {
            QelStarLine& line = star.lines[size_t(i)];
            line.passes = row.passes;
            line.sampleLength = row.sampleLength;
            // Even lines take attenuation and odd lines oddAttenuation, so SunnyCross alternates
            // 0.95 and 0.88.
            line.attenuation = (i % 2) ? row.oddAttenuation : row.attenuation;
            // Lines are spread evenly round the circle: 4 lines get 0, π/2, π and 3π/2. A kind
            // with no lines never reaches this division.
            line.inclination = float(double(i) * (2.0 * kPi / row.lines));
        }
    }
    StarLibrary() = std::move(library);
    return 0;
}

int32_t QelHDR::BuildGlareLibrary() {
    if (GlareLibrary()) return 0;
    // A star-library failure is passed on, since every glare needs a star to copy.
    if (const int32_t r = BuildStarLibrary()) return r;
    auto library = std::unique_ptr<std::array<QelGlareDef, kGlareKinds>>(new (std::nothrow)
                                                                           std::array<QelGlareDef, kGlareKinds>);
    if (!library) return kOutOfMemory;
    for (int32_t k = 0; k < kGlareKinds; ++k) {
        const GlareRow& row = kGlares[k];
        QelGlareDef& glare = (*library)[size_t(k)];
        CopyName(glare.name, row.name);
        glare.glareLuminance = row.glare;
        glare.bloomLuminance = row.bloom;
        glare.ghostLuminance = row.ghost;
        glare.ghostDistortion = row.ghostDistortion;
        glare.starLuminance = row.star;
        glare.starInclination = row.starInclination;
        glare.chromaticAberration = row.aberration;
        glare.afterImageSensitivity = row.sensitivity;
        glare.afterImageRatio = row.ratio;
        glare.afterImageLuminance = row.luminance;
        // Copies the whole star definition, including its line vector, into the glare.
        glare.star = (*StarLibrary())[size_t(row.starType)];
    }
    GlareLibrary() = std::move(library);
    return 0;
}

void QelHDR::FreeLibraries() {
    GlareLibrary().reset();
    StarLibrary().reset();
}

const QelStarDef* QelHDR::GetStarDef(int32_t index) {
    // Null before the build, after FreeLibraries, or for an index outside 0..kStarKinds-1.
    if (!StarLibrary() || index < 0 || index >= kStarKinds) return nullptr;
    return &(*StarLibrary())[size_t(index)];
}

const QelGlareDef* QelHDR::GetGlareDef(int32_t index) {
    if (!GlareLibrary() || index < 0 || index >= kGlareKinds) return nullptr;
    return &(*GlareLibrary())[size_t(index)];
}

const std::array<QelHDR::Vector4, QelHDR::kStarSamples>& QelHDR::GetChromaticColours() {
    static const std::array<Vector4, kStarSamples> colours = {{
        {0.5f, 0.5f, 0.5f, 0.0f},
        {0.8f, 0.3f, 0.3f, 0.0f},
        {1.0f, 0.2f, 0.2f, 0.0f},
        {0.5f, 0.2f, 0.6f, 0.0f},
        {0.2f, 0.2f, 1.0f, 0.0f},
        {0.2f, 0.3f, 0.7f, 0.0f},
        {0.2f, 0.6f, 0.2f, 0.0f},
        {0.3f, 0.5f, 0.3f, 0.0f},
    }};
    return colours;
}

const QelHDR::Vector4& QelHDR::GetStarWhite() {
    static const Vector4 white{0.63f, 0.63f, 0.63f, 0.0f};
    return white;
}

// Crops each side down to a multiple of 8 so the quarter and eighth sizes divide exactly. 1366×768
// gives a crop of 1360×768, scaled 340×192, bright 342×194, bloom 170×96 and bloom source 172×98.
QelHDRSizes QelHDR::Sizes(uint32_t w, uint32_t h) {
    QelHDRSizes s{};
    s.cropWidth = w - w % 8;
    s.cropHeight = h - h % 8;
    s.scaledWidth = s.cropWidth / 4;
    s.scaledHeight = s.cropHeight / 4;
    s.brightWidth = s.scaledWidth + 2;
    s.brightHeight = s.scaledHeight + 2;
    s.bloomWidth = s.cropWidth / 8;
    s.bloomHeight = s.cropHeight / 8;
    s.bloomSourceWidth = s.bloomWidth + 2;
    s.bloomSourceHeight = s.bloomHeight + 2;
    return s;
}

// Fills the first 16 entries, row by row, with a 4×4 grid centred on the texel: x and y each run
// -1.5, -0.5, 0.5 and 1.5 texel sizes.
void QelHDR::GetSampleOffsetsDownScale4x4(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples]) {
    const float tu = 1.0f / float(width), tv = 1.0f / float(height);
    int i = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) offsets[i++] = {(float(x) - 1.5f) * tu, (float(y) - 1.5f) * tv};
}

// Fills the first 4 entries with a 2×2 grid at ±0.5 texel in each axis.
void QelHDR::GetSampleOffsetsDownScale2x2(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples]) {
    const float tu = 1.0f / float(width), tv = 1.0f / float(height);
    int i = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) offsets[i++] = {(float(x) - 0.5f) * tu, (float(y) - 0.5f) * tv};
}

void QelHDR::GetSampleOffsetsGaussBlur5x5(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples],
                                         Vector4 weights[kMaxSamples]) {
    const float tu = 1.0f / float(width), tv = 1.0f / float(height);
    const float norm = 1.0f / std::sqrt(2.0f * float(kPi));
    float total = 0.0f;
    int n = 0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            // Points outside the diamond |x|+|y| ≤ 2 are skipped, so 13 of the 25 grid points are
            // used. Entries from 13 on are left untouched.
            if (std::abs(x) + std::abs(y) > 2) continue;
            offsets[n] = {float(x) * tu, float(y) * tv};
            const float w = norm * std::exp(-float(x * x + y * y) / 2.0f);
            weights[n] = {w, w, w, w};
            total += w;
            ++n;
        }
    // Divides by the sum so the 13 weights add up to 1 in every channel.
    for (int i = 0; i < n; ++i) {
        weights[i].x /= total;
        weights[i].y /= total;
        weights[i].z /= total;
        weights[i].w /= total;
    }
}

// Fills 15 taps along one axis. Entry 0 is the centre, entries 1..7 lie at +i texels and entries
// 8..14 at -i texels. Each tap is weighted 2·kBloomDeviationWeight·exp(-i²/18), so i = 3 carries
// about 0.61 of the centre's weight. The alpha weight stays 1.
void QelHDR::GetSampleOffsetsBloom(uint32_t size, float offsets[kMaxSamples], Vector4 weights[kMaxSamples]) {
    const float tu = 1.0f / float(size);
    const float centre = 2.0f * kBloomDeviationWeight;
    offsets[0] = 0.0f;
    weights[0] = {centre, centre, centre, 1.0f};
    for (int i = 1; i < 8; ++i) {
        const float w = 2.0f * kBloomDeviationWeight * std::exp(-float(i * i) / 18.0f);
        offsets[i] = float(i) * tu;
        weights[i] = {w, w, w, 1.0f};
        offsets[i + 7] = -offsets[i];
        weights[i + 7] = weights[i];
    }
}

bool QelHDR::GetStarPassSamples(int32_t glare, uint32_t sw, uint32_t sh, int32_t line, int32_t pass,
                                Vector2 offsets[kStarSamples], Vector4 weights[kStarSamples]) {
    // Builds the libraries on demand, so the first call may allocate. A build failure or an
    // out-of-range glare, line or pass returns false with the arrays unfilled.
    if (BuildGlareLibrary() != 0) return false;
    const QelGlareDef* def = GetGlareDef(glare);
    if (!def || line < 0 || line >= def->star.lineCount) return false;
    const QelStarLine& starLine = def->star.lines[size_t(line)];
    if (pass < 0 || pass >= starLine.passes) return false;
    StarPassSamples(*def, sw, sh, line, pass, offsets, weights);
    return true;
}

void QelHDR::StarPassSamples(const QelGlareDef& def, uint32_t sw, uint32_t sh, int32_t line, int32_t pass,
                             Vector2 offsets[kStarSamples], Vector4 weights[kStarSamples]) {
    const QelStarLine& starLine = def.star.lines[size_t(line)];
    // The colour of each pass's samples: towards white as the passes near the end, and by
    // the glare's chromatic aberration away from white.
    const Vector4& white = GetStarWhite();
    // The line's angle is the glare's inclination plus the star's plus the line's own. sin feeds u
    // and cos feeds v, so an angle of 0 steps straight along v.
    const float radOffset = def.starInclination + def.star.inclination;
    const float rad = radOffset + starLine.inclination;
    float stepU = std::sin(rad) / float(sw) * starLine.sampleLength;
    float stepV = std::cos(rad) / float(sh) * starLine.sampleLength;
    float scale = (std::atan(float(kPi) / 8.0f) + 0.1f) * 280.0f / float(sw + sh) * 1.2f;
    // Each pass multiplies the step and the attenuation exponent's scale by 8, so pass 2 samples
    // 64 times farther apart than pass 0.
    for (int32_t p = 0; p < pass; ++p) {
        stepU *= 8.0f;
        stepV *= 8.0f;
        scale *= 8.0f;
    }
    // With 3 passes, passes 0, 1 and 2 give 1, 2/3 and 1/3, the share of white in aberr.
    const float ratio = float(starLine.passes - pass) / 3.0f;
    for (int i = 0; i < kStarSamples; ++i) {
        const Vector4 aberr = Lerp(GetChromaticColours()[size_t(i)], white, ratio);
        const Vector4 colour = Lerp(white, aberr, def.chromaticAberration);
        // Sample 0 always has lum 1, and later samples fall off as attenuation^(scale·i). The
        // (pass+1)/2 factor gives passes 0, 1 and 2 the multipliers 0.5, 1 and 1.5.
        const float lum = std::pow(starLine.attenuation, scale * float(i));
        const float k = lum * float(pass + 1) * 0.5f;
        weights[i] = {colour.x * k, colour.y * k, colour.z * k, colour.w * k};
        offsets[i] = {stepU * float(i), stepV * float(i)};
        // A sample whose offset reaches kStarSampleLimit on either axis gets a zero offset and a
        // zero weight, so it adds nothing.
        if (std::fabs(offsets[i].x) >= kStarSampleLimit || std::fabs(offsets[i].y) >= kStarSampleLimit) {
            offsets[i] = {0.0f, 0.0f};
            weights[i] = {0.0f, 0.0f, 0.0f, 0.0f};
        }
    }
}
