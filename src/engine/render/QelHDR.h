#pragma once
// The high-dynamic-range chain: the frame is drawn into a floating-point scene texture
// (QelWorld::BeginHDRScene), then the object's render operation measures the scene's
// average luminance, adapts to it over time, extracts the bright parts, builds a bloom and a
// star-shaped glare from them and composes everything, tone mapped, into the back buffer,
// with the predefined HDR effect (shader 22). Its fixed data: the star and glare libraries
// (six star shapes, twelve glare kinds, built once and freed at exit), the sizes of the
// chain's targets for a back buffer, and the sample patterns of its passes. The targets are
// the shader manager's (QelHDRTargets), made and released with its device objects.
//
// Main (render) thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/QelShaderEffect.h"
#include "platform/render/D3DXMath.h"
#include "platform/render/Device.h"

class QelTerrainSceneMgr;
namespace plat::d3dx {
class Effect;
}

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

// The chain's targets, kept by the shader manager whether or not the HDR object exists.
struct QelHDRTargets {
    static constexpr int32_t kToneMaps = 4;
    static constexpr int32_t kBlooms = 3;
    static constexpr int32_t kStars = 12;
    static constexpr int32_t kTextures = 26;

    plat::d3d::Texture* scene = nullptr;
    // Only with HDR multisampling: the scene is drawn here and copied into `scene`.
    plat::d3d::Surface* multiSampleScene = nullptr;
    plat::d3d::Surface* multiSampleDepth = nullptr;
    plat::d3d::Texture* sceneScaled = nullptr;
    plat::d3d::Texture* brightPass = nullptr;
    plat::d3d::Texture* starSource = nullptr;
    plat::d3d::Texture* bloomSource = nullptr;
    // The current and the last adapted luminance; swapped every frame.
    plat::d3d::Texture* adaptedCurrent = nullptr;
    plat::d3d::Texture* adaptedLast = nullptr;
    // 1, 4, 16 and 64 texels a side.
    plat::d3d::Texture* toneMap[kToneMaps] = {};
    // Bloom 0 is an eighth of the crop; 1 and 2 have a black border of one texel.
    plat::d3d::Texture* bloom[kBlooms] = {};
    plat::d3d::Texture* star[kStars] = {};
    bool ready = false;
};

class QelHDR : public QelShaderEffect {
public:
    using Vector2 = plat::d3dx::Vector2;
    using Vector4 = plat::d3dx::Vector4;

    static constexpr int32_t kShader = 22;
    // Every pass step answers this when an object it needs is missing.
    static constexpr int32_t kMissing = 1;
    static constexpr int32_t kStartGlare = 4;
    static constexpr plat::d3d::Result kInvalidArg = plat::d3d::Result(0x80070057u);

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
    // The samples of one star pass of a definition (see GetStarPassSamples).
    static void StarPassSamples(const QelGlareDef& def, uint32_t sw, uint32_t sh, int32_t line, int32_t pass,
                                Vector2 offsets[kStarSamples], Vector4 weights[kStarSamples]);

    // ---- The targets ----
    // Makes the chain's targets for the default window's back buffer, in their order (the
    // crop size goes to the render device); false at the first that fails, the ones made
    // staying. A multisampled scene target or depth that cannot be made switches HDR
    // multisampling off and does not stop the rest.
    static bool RestoreTextures(QelHDRTargets& targets);
    static void ReleaseTextures(QelHDRTargets& targets);
    // Level 0 filled with black; the result of taking the level.
    static plat::d3d::Result ClearRenderTexture(plat::d3d::Texture* texture);

    // ---- The effect object ----
    QelHDR();
    bool RestoreDeviceObjects() override { return true; }
    void ReleaseDeviceObjects() override {}
    int32_t SetQualityLevel(int32_t) override { return 1; }
    // The render operation: the whole chain, once per frame after the scene.
    void Apply(uintptr_t pass) override;

    plat::d3d::Result SceneToSceneScaled();
    plat::d3d::Result MeasureLuminance();
    plat::d3d::Result CalculateAdaptation();
    plat::d3d::Result SceneScaledToBrightPass();
    plat::d3d::Result BrightPassToStarSource();
    plat::d3d::Result StarSourceToBloomSource();
    plat::d3d::Result RenderBloom();
    plat::d3d::Result RenderStar();

    // A pre-transformed quad over render target 0 with the given texture coordinates;
    // depth testing off for the draw.
    static plat::d3d::Result DrawFullScreenQuad(float leftU, float topV, float rightU, float bottomV);
    // The rectangle x, y, w, h of the screen with coordinates 0 to 1.
    static plat::d3d::Result DrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
    static plat::d3d::Rect GetTextureRect(plat::d3d::Texture* texture);
    // The coordinates that map `sourceRect` of `source` onto `destRect` of `dest` (none:
    // the whole texture): left, top, right, bottom.
    static plat::d3d::Result GetTextureCoords(plat::d3d::Texture* source, const plat::d3d::Rect* sourceRect,
                                              plat::d3d::Texture* dest, const plat::d3d::Rect* destRect,
                                              float coords[4]);

    const QelGlareDef& GetGlare() const { return m_GlareDef; }
    int32_t GetGlareIndex() const { return m_nGlareIndex; }
    bool IsToneMapping() const { return m_bToneMap != 0; }
    void SetToneMapping(bool on) { m_bToneMap = on ? 1 : 0; }
    // The global switch of the developer's view of the intermediate targets.
    static bool IsDebugView();
    static void SetDebugView(bool on);

private:
    // The tuning keys of the zone's developer mode, and their screen line.
    void TuneWithKeys(QelTerrainSceneMgr* terrain);
    void DrawDebugView(plat::d3dx::Effect* fx);

    uint8_t m_bReady = 1;
    QelGlareDef m_GlareDef;
    uint8_t m_bToneMap = 1;
    uint8_t m_bMeasured = 0;
    int32_t m_nGlareIndex = -1;
};
