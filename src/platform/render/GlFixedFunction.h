#pragma once
// The fixed-function pipeline as generated programs. The device's states that matter to a
// stage (vertex layout, transforms in use, lights, material sources, texture stages, fog,
// alpha test, point sprites) make a key; each key gives one vertex or fragment program in
// the program seam's dialect (ProgramSource), which the backend caches by the key. The
// values that do not change the program (matrices, light colours, the fog range, the alpha
// reference) are uniforms, computed here from the device's state.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Device.h"

namespace plat::d3d {

// One element of the vertex layout a draw reads.
struct VertexInput {
    uint16_t stream;
    uint16_t offset;
    uint8_t type;   // DeclType
    uint8_t usage;  // DeclUsage
    uint8_t index;
};

// The layout of the declaration or FVF word in use; false when neither is set or the FVF
// word is invalid.
bool DrawLayout(const DeviceState& state, std::vector<VertexInput>* out);

// What a fragment stage samples from its texture.
enum class SamplerKind : uint8_t { kNone, k2D, kCube, kShadow };

struct FixedVertexKey {
    bool pretransformed = false;
    bool normal = false, color0 = false, color1 = false, psize = false;
    uint8_t texSets = 0;
    std::array<uint8_t, 8> texSize{};  // floats per coordinate set
    bool lighting = false;
    std::array<uint8_t, 8> lights{};   // LightType of the enabled lights, 0 past the last
    bool normalize = false, localViewer = false, specular = false, colorVertex = false;
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0;
    uint8_t stages = 0;                      // texture stages in use
    std::array<uint8_t, 8> texIndex{};       // coordinate set of each stage
    std::array<uint16_t, 8> texTransform{};  // TEXTURETRANSFORMFLAGS of each stage
    bool pointScale = false;
    std::string Id() const;
};

struct FixedFragmentKey {
    struct Stage {
        uint8_t colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2, resultArg;
        SamplerKind sampler;
        uint16_t texTransform;
    };
    uint8_t stages = 0;
    std::array<Stage, 8> stage{};
    bool specular = false;
    uint8_t fogMode = 0;  // FOG_NONE, FOG_LINEAR, FOG_EXP, FOG_EXP2; 4: the vertex's specular alpha
    uint8_t alphaFunc = 0;  // 0 when the alpha test is off
    bool pointSprite = false;
    std::string Id() const;
};

FixedVertexKey MakeFixedVertexKey(const DeviceState& state, const std::vector<VertexInput>& layout);
// `samplers` says what is bound to each stage's sampler.
FixedFragmentKey MakeFixedFragmentKey(const DeviceState& state, const std::array<SamplerKind, 8>& samplers,
                                      bool vertexHasSpecular);

ProgramSource FixedVertexProgram(const FixedVertexKey& key);
ProgramSource FixedFragmentProgram(const FixedFragmentKey& key);

// The uniform values of the fixed-function programs, as they are uploaded (matrices in
// Direct3D's row-major order).
struct FixedFunctionValues {
    float worldView[16], projection[16], world[16], normalMatrix[16];
    float texMatrix[8][16];
    float lightDiffuse[8][4], lightSpecular[8][4], lightAmbient[8][4];
    float lightPosition[8][4], lightDirection[8][4];  // view space
    float lightAttenuation[8][4];                     // a0, a1, a2, range
    float lightSpot[8][4];                            // cos(theta/2), cos(phi/2), falloff
    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4], matPower;
    float globalAmbient[4];
    float viewport[4];       // x, y, width, height of the viewport
    float point[4];          // size, minimum, maximum, viewport height
    float pointScale[4];     // A, B, C
    float textureFactor[4];
    float fogColor[4];
    float fog[4];            // start, end, density
    float alphaRef;
};
void ComputeFixedFunctionValues(const DeviceState& state, const FixedVertexKey& key, FixedFunctionValues* out);

// D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha.
void UnpackColor(uint32_t argb, float out[4]);

}  // namespace plat::d3d
