/*
 * Holds the fixed data the Direct3D 9 renderer draws with, and the lookups that index it: vertex
 * declarations, vertex- and pixel-shader assembly text, fixed-function texture-stage lists for
 * drawing without pixel shaders, and blend-state rows. Each lookup takes a number (declaration,
 * vertex shader, pixel-shader kind or blend mode) and returns its table entry. Numbers outside a
 * table give null, except blend modes, which fall back to row 0. Declarations and vertex shaders
 * come in an A and a B set chosen by the same flag. Pixel programs and fixed-function lists share
 * the kind index, so one kind selects either a program or its stage list.
 */
#include "movieplayer/render/GRendererD3DxTables.h"

namespace grender {

using namespace plat::d3d;

// Bytes per vertex. The 8 and 12 match the sizes of declarations 3 and 4 (a SHORT2 position, then
// one or two 4-byte colours). The 4 of every other format matches declaration 1's lone SHORT2
// position.
int VertexStrideOf(int format) {
    switch (format) {
        case VertexFormat_None: return 0;
        case VertexFormat_XY16iC32: return 8;
        case VertexFormat_XY16iCF32: return 12;
        default: return 4;
    }
}

namespace {

// Every element lives in stream 0 with the default method. The usage index, 0 unless given, is
// what tells declaration 4's two colour inputs apart.
constexpr VertexElement E(uint16_t offset, DeclType type, DeclUsage usage, uint8_t index = 0) {
    return {0, offset, uint8_t(type), DECLMETHOD_DEFAULT, uint8_t(usage), index};
}

const VertexElement kDecl1[] = {E(0, DECLTYPE_SHORT2, DECLUSAGE_POSITION), DECL_END};
// The A and B declarations differ only in the colour element type: UBYTE4N in A, D3DCOLOR in B.
// D3DCOLOR reads red and blue swapped relative to UBYTE4N, which is why the two vertex-shader sets
// swizzle differently.
const VertexElement kDecl2A[] = {E(0, DECLTYPE_FLOAT2, DECLUSAGE_POSITION), E(8, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD),
                                 E(16, DECLTYPE_UBYTE4N, DECLUSAGE_COLOR), DECL_END};
const VertexElement kDecl2B[] = {E(0, DECLTYPE_FLOAT2, DECLUSAGE_POSITION), E(8, DECLTYPE_FLOAT2, DECLUSAGE_TEXCOORD),
                                 E(16, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR), DECL_END};
const VertexElement kDecl3A[] = {E(0, DECLTYPE_SHORT2, DECLUSAGE_POSITION), E(4, DECLTYPE_UBYTE4N, DECLUSAGE_COLOR),
                                 DECL_END};
const VertexElement kDecl3B[] = {E(0, DECLTYPE_SHORT2, DECLUSAGE_POSITION), E(4, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR),
                                 DECL_END};
const VertexElement kDecl4A[] = {E(0, DECLTYPE_SHORT2, DECLUSAGE_POSITION), E(4, DECLTYPE_UBYTE4N, DECLUSAGE_COLOR),
                                 E(8, DECLTYPE_UBYTE4N, DECLUSAGE_COLOR, 1), DECL_END};
const VertexElement kDecl4B[] = {E(0, DECLTYPE_SHORT2, DECLUSAGE_POSITION), E(4, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR),
                                 E(8, DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1), DECL_END};

#define VS_HEAD "vs_1_1\ndcl_position v0\n"
// Position comes from dot products with constant rows c0 and c1, with z and w copied through.
// Texture coordinates come from rows c4–c5 and c6–c7, so these constant registers must hold the
// matrices before a draw.
#define VS_POS "dp4 oPos.x, v0, c0\ndp4 oPos.y, v0, c1\nmov oPos.zw, v0.zw\n"
#define VS_T0 "dp4 oT0.x, v0, c4\ndp4 oT0.y, v0, c5\n"
#define VS_T1 "dp4 oT1.x, v0, c6\ndp4 oT1.y, v0, c7\n"
// The factor colour of declaration 4 (its second colour element) must be declared as an
// input, or the second colour register never receives it and edge alpha and blend weights
// read as constant.
#define VS_DCL_FACTOR "dcl_color1 v2\n"
// Index 0 is null and VertexShaderProgram rejects it. Shader 1 derives texture coordinate 0 from
// the position alone. Shader 2 passes a stored texture coordinate and colour. Shader 3 adds a
// diffuse colour, shader 4 a second colour in oD1, and shader 5 a second generated texture
// coordinate.
const char* const kVertexShadersA[kVertexShaderCount] = {
    nullptr,
    VS_HEAD VS_POS VS_T0,
    VS_HEAD "dcl_texcoord v1\ndcl_color0 v2\n" VS_POS "mov oT0, v1\nmov oD0, v2.bgra\n",
    VS_HEAD "dcl_color0 v1\n" VS_POS VS_T0 "mov oD0, v1\n",
    VS_HEAD "dcl_color0 v1\n" VS_DCL_FACTOR VS_POS VS_T0 "mov oD0, v1\nmov oD1, v2\n",
    VS_HEAD "dcl_color0 v1\n" VS_DCL_FACTOR VS_POS VS_T0 VS_T1 "mov oD0, v1\nmov oD1, v2\n",
};
// Mirrors set A with the .bgra swizzle moved: shader 2 drops it and shaders 3 to 5 add it. This
// follows the colour types of the B declarations.
const char* const kVertexShadersB[kVertexShaderCount] = {
    nullptr,
    VS_HEAD VS_POS VS_T0,
    VS_HEAD "dcl_texcoord v1\ndcl_color0 v2\n" VS_POS "mov oT0, v1\nmov oD0, v2\n",
    VS_HEAD "dcl_color0 v1\n" VS_POS VS_T0 "mov oD0, v1.bgra\n",
    VS_HEAD "dcl_color0 v1\n" VS_DCL_FACTOR VS_POS VS_T0 "mov oD0, v1.bgra\nmov oD1, v2.bgra\n",
    VS_HEAD "dcl_color0 v1\n" VS_DCL_FACTOR VS_POS VS_T0 VS_T1 "mov oD0, v1.bgra\nmov oD1, v2.bgra\n",
};

#define PS_WHITE "def    c4, 1,1,1,1\n"
// Lerps the result toward the white of c4 by one minus its alpha. For example, r0 = (0,0,0,0.25)
// becomes rgb 0.75 with alpha 0.25·0.25 + 0.75 = 0.8125, so fully transparent pixels come out
// opaque white.
#define PS_FADE "lrp    r0, r0.a, r0, c4\n"
// Mixes t0 with v0 (or t1) weighted by the second colour v1: per channel for rgb, and by v1.b for
// alpha. The leading + co-issues the alpha lerp with the colour lerp in one instruction slot.
#define PS_BLEND_T0_V0 "lrp    r0.rgb, v1, t0, v0\n+lrp   r0.a, v1.b, t0, v0\n"
#define PS_BLEND_T0_T1 "lrp    r0.rgb, v1, t0, t1\n+lrp   r0.a, v1.b, t0, t1\n"
// Y, U and V planes to Y' and centred chroma in the first phase; after it, the BT.601
// studio-range colour terms.
#define PS_VIDEO_HEAD                                                                                             \
    "ps_1_4\ndef    c0, 1,1,1,1\ndef    c1, 0.164,0.164,0.164,0.164\ndef    c4, 1,0,1,0\n"                   \
    "def    c5, 0.062745098039215685,0.062745098039215685,0.062745098039215685,0.062745098039215685\n"         \
    "def    c6, 0.50196078431372549019,0.50196078431372549019,0.50196078431372549019,0.50196078431372549019\n" \
    "def    c7, 0.596,-0.813,0.017,-0.392\ntexld  r0, t0\ntexld  r1, t0\ntexld  r2, t0\n"                      \
    "sub    r1, r1.a, c6\nsub    r2, r2.a, c6\nsub    r0, r0.a, c5\nmad    r0, r0.r, c1, r0.r\nphase\n"
// After the phase, the chroma terms built in r4 are added to luma. The opaque variant forces alpha
// to c0's 1, while PS_VIDEO_ALPHA samples a fourth texture into r3 and keeps that texture's alpha.
// Both finish with the c2/c3 colour transform.
#define PS_VIDEO                                                                                     \
    PS_VIDEO_HEAD "add    r4, c4, c7\nadd    r4.b, c4, r4\nmad    r0.rg, r2.r, r4, r0\n"             \
                  "mad    r0.g, r1.r, r4.a, r0.g\nmad    r0.b, r1.r, r4.b, r0.b\nmov    r0.a, c0\n" \
                  "mad    r0, r0, c2, c3\n"
#define PS_VIDEO_ALPHA                                                                                   \
    PS_VIDEO_HEAD "texld  r3, t0\nadd    r4, c4, c7\nadd    r4.b, c4, r4\nmad    r3.rg, r2.r, r4, r0\n" \
                  "mad    r3.g, r1.r, r4.a, r3.g\nmad    r3.b, r1.r, r4.b, r0.b\nmad    r0, r3, c2, c3\n"
#define PS_VIDEO_FADE "lrp    r0, r0.a, r0, c0\n"

// Indexed by pixel-shader kind. Nearly every program applies the colour transform as a multiply by
// c2 plus c3, while kind 1 outputs c0 directly. Kinds 7–10 are the video programs. Kinds 3, 6, 8,
// 10 and 15–18 end with the fade toward white, and most of the ps_1_1 fade kinds saturate first so
// the lerp reads alpha within 0..1. Kinds 11, 13, 15 and 17 scale alpha by the second colour's
// alpha.
const char* const kPixelShaders[kPixelShaderKinds] = {
    nullptr,
    "ps_1_1\nmov r0, c0\n",
    "ps_1_1\ntex    t0\nmad    r0, t0, c2, c3\n",
    "ps_1_1\n" PS_WHITE "tex    t0\nmad_sat r0, t0, c2, c3\n" PS_FADE,
    "ps_1_1\ntex    t0\nmov    r0, v0\nmad    r0, r0, c2, c3\nmul    r0.a, t0.a, r0.a\n",
    "ps_1_1\ntex    t0\nmad    r0, t0, c2, c3\n",
    "ps_1_1\n" PS_WHITE "tex    t0\nmad    r0, t0, c2, c3\n" PS_FADE,
    PS_VIDEO,
    PS_VIDEO PS_VIDEO_FADE,
    PS_VIDEO_ALPHA,
    PS_VIDEO_ALPHA PS_VIDEO_FADE,
    "ps_1_1\nmad    r0, v0, c2, c3\nmul    r0.a, r0.a, v1.a\n",
    "ps_1_1\nmad    r0, v0, c2, c3\n",
    "ps_1_1\ntex    t0\n" PS_BLEND_T0_V0 "mad    r0, r0, c2, c3\nmul    r0.a, r0.a, v1.a\n",
    "ps_1_1\ntex    t0\ntex    t1\n" PS_BLEND_T0_T1 "mad    r0, r0, c2, c3\n",
    "ps_1_1\n" PS_WHITE "mad    r0, v0, c2, c3\nmul_sat r0.a, r0.a, v1.a\n" PS_FADE,
    "ps_1_1\n" PS_WHITE "mad_sat r0, v0, c2, c3\n" PS_FADE,
    "ps_1_1\n" PS_WHITE "tex    t0\n" PS_BLEND_T0_V0 "mad    r0, r0, c2, c3\nmul_sat r0.a, r0.a, v1.a\n" PS_FADE,
    "ps_1_1\n" PS_WHITE "tex    t0\ntex    t1\n" PS_BLEND_T0_T1 "mad_sat r0, r0, c2, c3\n" PS_FADE,
};

constexpr StageState S(int stage, TextureStageStateType state, uint32_t value) { return {stage, state, value}; }
// The -1 stage marks the end of every stage list.
constexpr StageState kEnd = {-1, TextureStageStateType(0), 0};

// Takes colour and alpha straight from the texture factor, the fixed-function counterpart of the
// c0 solid colour.
#define FF_SOLID                                                                                  \
    S(0, TSS_COLOROP, TOP_SELECTARG2), S(0, TSS_COLORARG2, TA_TFACTOR), S(0, TSS_ALPHAOP, TOP_SELECTARG2), \
        S(0, TSS_ALPHAARG2, TA_TFACTOR)
#define FF_MODULATE(arg)                                                                          \
    S(0, TSS_COLOROP, TOP_MODULATE), S(0, TSS_COLORARG2, arg), S(0, TSS_COLORARG1, TA_TEXTURE),   \
        S(0, TSS_ALPHAOP, TOP_MODULATE), S(0, TSS_ALPHAARG2, arg), S(0, TSS_ALPHAARG1, TA_TEXTURE)
// Fades colour and alpha toward opaque white as the alpha stage 0 made falls (TEMP is zero,
// its complement one), as the pixel programs do with r0.a. Fading by the diffuse alpha
// instead would read a colour that vertex shader 1 (texture fills) never writes and leave
// out the texture's alpha for quads, and an alpha kept as it was would premultiply the
// white of transparent parts back to black: either way transparent parts would darken
// what lies under a multiply.
#define FF_FADE_STAGE1                                                                            \
    S(1, TSS_COLOROP, TOP_BLENDCURRENTALPHA), S(1, TSS_COLORARG1, TA_CURRENT),                    \
        S(1, TSS_COLORARG2, TA_TEMP | TA_COMPLEMENT), S(1, TSS_ALPHAOP, TOP_BLENDCURRENTALPHA),   \
        S(1, TSS_ALPHAARG1, TA_CURRENT), S(1, TSS_ALPHAARG2, TA_TEMP | TA_COMPLEMENT)
#define FF_VERTEX_COLOR                                                                           \
    S(0, TSS_COLOROP, TOP_MODULATE), S(0, TSS_COLORARG1, TA_TFACTOR), S(0, TSS_COLORARG2, TA_DIFFUSE), \
        S(0, TSS_ALPHAOP, TOP_MODULATE), S(0, TSS_ALPHAARG1, TA_TFACTOR), S(0, TSS_ALPHAARG2, TA_DIFFUSE)

const StageState kSolid[] = {FF_SOLID, kEnd};
const StageState kTexture[] = {FF_MODULATE(TA_TFACTOR), kEnd};
// The add-pass list for texture kinds 2 and 5: colour comes from the factor and alpha from the
// texture alone.
const StageState kTextureAdd[] = {S(0, TSS_COLOROP, TOP_SELECTARG2), S(0, TSS_COLORARG2, TA_TFACTOR),
                                  S(0, TSS_ALPHAOP, TOP_SELECTARG1), S(0, TSS_ALPHAARG1, TA_TEXTURE), kEnd};
const StageState kTextureFade[] = {FF_MODULATE(TA_TFACTOR), FF_FADE_STAGE1, kEnd};
// Colour comes from the diffuse alone, so the texture contributes only coverage through alpha.
const StageState kGlyph[] = {S(0, TSS_COLOROP, TOP_SELECTARG2), S(0, TSS_COLORARG2, TA_DIFFUSE),
                             S(0, TSS_COLORARG1, TA_TEXTURE),   S(0, TSS_ALPHAOP, TOP_MODULATE),
                             S(0, TSS_ALPHAARG2, TA_DIFFUSE),   S(0, TSS_ALPHAARG1, TA_TEXTURE),
                             kEnd};
const StageState kQuad[] = {FF_MODULATE(TA_DIFFUSE), kEnd};
const StageState kQuadFade[] = {FF_MODULATE(TA_DIFFUSE), FF_FADE_STAGE1, kEnd};
// Stage 1 multiplies alpha by the specular (second) colour, the counterpart of the multiply by
// v1.a in pixel kind 11.
const StageState kEdge[] = {FF_VERTEX_COLOR,
                            S(1, TSS_COLOROP, TOP_SELECTARG1),
                            S(1, TSS_COLORARG1, TA_CURRENT),
                            S(1, TSS_ALPHAOP, TOP_MODULATE),
                            S(1, TSS_ALPHAARG1, TA_CURRENT),
                            S(1, TSS_ALPHAARG2, TA_SPECULAR),
                            kEnd};
const StageState kEdgeAdd[] = {S(0, TSS_COLOROP, TOP_SELECTARG2), S(0, TSS_COLORARG2, TA_TFACTOR),
                               S(0, TSS_ALPHAOP, TOP_MODULATE),   S(0, TSS_ALPHAARG1, TA_DIFFUSE),
                               S(0, TSS_ALPHAARG2, TA_SPECULAR),  kEnd};
const StageState kVertexColor[] = {FF_VERTEX_COLOR, kEnd};
const StageState kVertexColorAdd[] = {S(0, TSS_COLOROP, TOP_SELECTARG1), S(0, TSS_COLORARG1, TA_TFACTOR),
                                      S(0, TSS_ALPHAOP, TOP_SELECTARG1), S(0, TSS_ALPHAARG1, TA_DIFFUSE), kEnd};
// Multiplies colour by its own alpha and keeps alpha unchanged.
const StageState kPremultiply[] = {S(0, TSS_COLOROP, TOP_MODULATE), S(0, TSS_COLORARG1, TA_CURRENT),
                                   S(0, TSS_COLORARG2, TA_CURRENT | TA_ALPHAREPLICATE),
                                   S(0, TSS_ALPHAOP, TOP_SELECTARG1), S(0, TSS_ALPHAARG1, TA_CURRENT), kEnd};

// The fixed-function list for each pixel kind. Video kinds 7–10 fall back to a solid fill. Blend
// kinds 13 and 14 use the plain texture list, and 17 and 18 the texture fade list, so one texture
// is drawn without the vertex weights.
const StageState* const kFirstLists[kPixelShaderKinds] = {
    nullptr,  kSolid, kTexture, kTextureFade, kGlyph,       kQuad,         kQuadFade,   kSolid,      kSolid, kSolid,
    kSolid,   kEdge,  kVertexColor, kTexture, kTexture, kEdge, kVertexColor, kTextureFade, kTextureFade,
};

// One row per blend mode in the order of the trailing comments. Each row gives the colour blend op
// with its source and destination factors. The last two fields, zero throughout this table, are
// the separate alpha factors.
const BlendRow kBlendA[15] = {
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // none
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // normal
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // layer
    {BLENDOP_ADD, BLEND_DESTCOLOR, BLEND_ZERO, 0, 0},        // multiply
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // screen
    {BLENDOP_MAX, BLEND_SRCALPHA, BLEND_ONE, 0, 0},          // lighten
    {BLENDOP_MIN, BLEND_SRCALPHA, BLEND_ONE, 0, 0},          // darken
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // difference
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_ONE, 0, 0},          // add
    {BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE, 0, 0},  // subtract
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // invert
    {BLENDOP_ADD, BLEND_ZERO, BLEND_ONE, 0, 0},              // alpha
    {BLENDOP_ADD, BLEND_ZERO, BLEND_ONE, 0, 0},              // erase
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // overlay
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, 0, 0},  // hard light
};
// Same modes with separate alpha factors. For normal, alpha becomes srcA·1 + dstA·(1 − srcA), so
// two 0.5 layers give 0.75. Alpha and erase zero the colour and add alpha, where table A leaves
// both unchanged.
const BlendRow kBlendB[15] = {
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_DESTCOLOR, BLEND_ZERO, BLEND_DESTCOLOR, BLEND_ZERO},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_MAX, BLEND_SRCALPHA, BLEND_ONE, BLEND_SRCALPHA, BLEND_ONE},
    {BLENDOP_MIN, BLEND_SRCALPHA, BLEND_ONE, BLEND_SRCALPHA, BLEND_ONE},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_ONE, BLEND_ZERO, BLEND_ONE},
    {BLENDOP_REVSUBTRACT, BLEND_SRCALPHA, BLEND_ONE, BLEND_ZERO, BLEND_ONE},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_ZERO, BLEND_ZERO, BLEND_ONE, BLEND_ONE},
    {BLENDOP_ADD, BLEND_ZERO, BLEND_ZERO, BLEND_ONE, BLEND_ONE},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
    {BLENDOP_ADD, BLEND_SRCALPHA, BLEND_INVSRCALPHA, BLEND_ONE, BLEND_INVSRCALPHA},
};

}  // namespace

// Declaration 1 is shared by both sets. Zero, negative values and values above 4 give null.
const VertexElement* DeclarationElements(int declaration, bool setA) {
    switch (declaration) {
        case 1: return kDecl1;
        case 2: return setA ? kDecl2A : kDecl2B;
        case 3: return setA ? kDecl3A : kDecl3B;
        case 4: return setA ? kDecl4A : kDecl4B;
        default: return nullptr;
    }
}

// Bounds are checked before indexing, so index 0 and out-of-range shaders both give null.
const char* VertexShaderProgram(int shader, bool setA) {
    if (shader < 1 || shader >= kVertexShaderCount) return nullptr;
    return setA ? kVertexShadersA[shader] : kVertexShadersB[shader];
}

const char* PixelShaderProgram(int kind) {
    return kind >= 1 && kind < kPixelShaderKinds ? kPixelShaders[kind] : nullptr;
}

const StageState* FixedFunctionList(int kind) {
    return kind >= 1 && kind < kPixelShaderKinds ? kFirstLists[kind] : nullptr;
}

// Only kinds 2, 5, 11 and 12 have an add-pass list. Every other kind gives null.
const StageState* FixedFunctionAddPassList(int kind) {
    switch (kind) {
        case 2:
        case 5: return kTextureAdd;
        case 11: return kEdgeAdd;
        case 12: return kVertexColorAdd;
        default: return nullptr;
    }
}

const StageState* PremultiplyStage() { return kPremultiply; }

// Out-of-range modes are clamped to row 0, so -1 or 15 both return the row for none.
const BlendRow& BlendTableRow(int mode, bool tableB) {
    if (mode < 0 || mode >= 15) mode = 0;
    return tableB ? kBlendB[mode] : kBlendA[mode];
}

}  // namespace grender
