#pragma once
// The fixed data of the Direct3D 9 renderer: vertex formats and their declarations, the
// vertex-shader and pixel-shader programs, the fixed-function stage lists that stand for the
// pixel shaders on devices without them, and the blend tables by blend mode. Two sets of
// declarations and vertex shaders exist: set A reads colours as UBYTE4N, set B as D3DCOLOR
// (devices without UBYTE4N); their swizzles make both deliver the same RGBA.
#include <cstdint>

#include "platform/render/D3DTypes.h"

namespace grender {

// Vertex formats the movie player hands over.
enum VertexFormat : int {
    VertexFormat_None = 0,
    VertexFormat_XY16i = 1,
    VertexFormat_XY32f = 2,
    VertexFormat_XY16iC32 = 3,
    VertexFormat_XY16iCF32 = 4,
};
// Bytes of one vertex of a format: 0 for none, 8 and 12 for the coloured ones, 4 otherwise.
int VertexStrideOf(int format);
// The formats reported as supported (one bit per format number).
constexpr uint32_t kSupportedVertexFormats = 0x1B;
// Bytes of one quad vertex of DrawTexturedQuads: x, y, u, v and a 32-bit ARGB colour.
constexpr int kQuadVertexStride = 20;

constexpr int kDeclarationCount = 5;   // index 0 unused
constexpr int kVertexShaderCount = 6;  // index 0 unused
constexpr int kPixelShaderKinds = 19;  // kinds 0 to 18
constexpr int kPremultipliedOffset = 19;
constexpr int kPixelShaderSlots = 38;

// Elements of declaration 1 to 4, ending with the end marker.
const plat::d3d::VertexElement* DeclarationElements(int declaration, bool setA);
// The program text of vertex shader 1 to 5.
const char* VertexShaderProgram(int shader, bool setA);
// The program text of pixel-shader kind 1 to 18 (null for a kind without one).
const char* PixelShaderProgram(int kind);
// Whether a kind draws video planes (and needs pixel shader 1.4).
inline bool IsVideoKind(int kind) { return kind >= 7 && kind <= 10; }
// What a premultiplied twin appends to its kind's program.
constexpr const char* kPremultiplySuffix = "mul  r0.rgb, r0, r0.a\n";

// One texture-stage state of a fixed-function list; a stage of -1 ends the list.
struct StageState {
    int stage;
    plat::d3d::TextureStageStateType state;
    uint32_t value;
};
// The first list of a kind (null for kind 0 or an unknown kind) and its add-pass list
// (null for the kinds that have none).
const StageState* FixedFunctionList(int kind);
const StageState* FixedFunctionAddPassList(int kind);
// The stage that premultiplies colour by alpha in alpha-composite mode; its stage numbers
// are 0 and count from the stage it goes to.
const StageState* PremultiplyStage();

// Blend states of one mode.
struct BlendRow {
    uint32_t op, source, destination, alphaSource, alphaDestination;
};
enum BlendMode : int {
    Blend_None = 0,
    Blend_Normal = 1,
    Blend_Layer = 2,
    Blend_Multiply = 3,
    Blend_Screen = 4,
    Blend_Lighten = 5,
    Blend_Darken = 6,
    Blend_Difference = 7,
    Blend_Add = 8,
    Blend_Subtract = 9,
    Blend_Invert = 10,
    Blend_Alpha = 11,
    Blend_Erase = 12,
    Blend_Overlay = 13,
    Blend_HardLight = 14,
};
constexpr uint32_t kSupportedBlendModes = 0x36B;
// Table A (normal) or B (alpha-composite mode) for a mode; 15 or more counts as 0. Table A
// rows carry no alpha terms.
const BlendRow& BlendTableRow(int mode, bool tableB);

}  // namespace grender
