#pragma once
// The high-dynamic-range chain's fixed data and arithmetic: the star and glare libraries
// (six star shapes, twelve glare kinds, built once and freed at exit), the sizes of the
// chain's targets for a back buffer, and the sample patterns of its passes (down-scales,
// the 5 by 5 Gaussian, the bloom and the star passes).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/render/D3DXMath.h"

struct QelStarLine {
    int32_t passes = 0;
    float sampleLength = 0.0f;
    float attenuation = 0.0f;
    // Radians.
    float inclination = 0.0f;
};
static_assert(sizeof(QelStarLine) == 16);

struct QelStarDef {
    std::array<char16_t, 256> name{};
    int32_t lineCount = 0;
    // Owned; a copy duplicates the lines.
    std::vector<QelStarLine> lines;
    float inclination = 0.0f;
    uint8_t rotation = 0;
};

struct QelGlareDef {
    std::array<char16_t, 256> name{};
    float glareLuminance = 0.0f;
    float bloomLuminance = 0.0f;
    float ghostLuminance = 0.0f;
    float ghostDistortion = 0.0f;
    float starLuminance = 0.0f;
    float starInclination = 0.0f;
    float chromaticAberration = 0.0f;
    float afterImageSensitivity = 0.0f;
    float afterImageRatio = 0.0f;
    float afterImageLuminance = 0.0f;
    QelStarDef star;
};

// The targets of the chain for a back buffer of W by H: the crop (W and H rounded down to
// multiples of 8) and the fractions of it the passes work at.
struct QelHDRSizes {
    uint32_t cropWidth, cropHeight;
    uint32_t scaledWidth, scaledHeight;        // crop / 4: scene scaled, the stars
    uint32_t brightWidth, brightHeight;        // crop / 4 + 2: bright pass, star source
    uint32_t bloomSourceWidth, bloomSourceHeight;  // crop / 8 + 2: bloom source, blooms 1 and 2
    uint32_t bloomWidth, bloomHeight;          // crop / 8: bloom 0
};

class QelHDR {
public:
    using Vector2 = plat::d3dx::Vector2;
    using Vector4 = plat::d3dx::Vector4;

    static constexpr int32_t kStarKinds = 6;
    static constexpr int32_t kGlareKinds = 12;
    static constexpr int32_t kMaxSamples = 16;
    static constexpr int32_t kStarSamples = 8;
    // A star sample this far out (in texture units) or farther contributes nothing.
    static constexpr float kStarSampleLimit = 0.9f;
    static constexpr float kBloomDeviationWeight = 0.13298075f;

    // 0, or 0x8007000E when memory runs out. The glare library copies its stars from the
    // star library, which it builds first when needed.
    static int32_t BuildStarLibrary();
    static int32_t BuildGlareLibrary();
    static void FreeLibraries();
    // Null for an index outside the library (or before it is built).
    static const QelStarDef* GetStarDef(int32_t index);
    static const QelGlareDef* GetGlareDef(int32_t index);
    // The chromatic aberration colours of the star passes, in sample order, and white.
    static const std::array<Vector4, kStarSamples>& GetChromaticColours();
    static const Vector4& GetStarWhite();

    static QelHDRSizes Sizes(uint32_t backBufferWidth, uint32_t backBufferHeight);

    // 16 offsets of a 4 by 4 box, 4 of a 2 by 2 box.
    static void GetSampleOffsetsDownScale4x4(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples]);
    static void GetSampleOffsetsDownScale2x2(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples]);
    // 13 taps within a diamond of radius 2, the weights normalised to a sum of 1.
    static void GetSampleOffsetsGaussBlur5x5(uint32_t width, uint32_t height, Vector2 offsets[kMaxSamples],
                                             Vector4 weights[kMaxSamples]);
    // 15 taps along one axis: the centre, then 1 to 7 and -1 to -7 texels.
    static void GetSampleOffsetsBloom(uint32_t size, float offsets[kMaxSamples], Vector4 weights[kMaxSamples]);
    // The eight offsets and weights of star pass `pass` of line `line` of the glare kind
    // over a star source of sw by sh; false for a line or pass the kind does not have.
    static bool GetStarPassSamples(int32_t glare, uint32_t sw, uint32_t sh, int32_t line, int32_t pass,
                                   Vector2 offsets[kStarSamples], Vector4 weights[kStarSamples]);
};
