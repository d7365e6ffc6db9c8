/*
 * Defines the device's value types: result codes and their sign test, format and flag constants,
 * state ids and values, vertex-format bits, declaration elements and the records the device fills.
 * Three X-macro lists (render, texture-stage and sampler states) expand here into enums, and
 * D3DTypes.cpp expands the same lists into name and default switches, so a new list entry gets its
 * enum member, log name and, for render and sampler states, its default at once. Each slot count
 * is one past its list's highest id and must grow with it. The helpers at the end derive pitches,
 * rows, level sizes and mip counts from a format and size.
 */
#pragma once
// The data of the render device that the client's code reads and stores: result codes,
// formats, pools, usage and lock flags, state ids and their values, vertex formats and
// declaration elements, and the records the device fills (capabilities, adapter identity,
// display modes, presentation parameters). The numbers are the ones the client was written
// against: logs print result codes, files and tables hold format codes and FVF words, and
// state values travel through effect parameters.
//
// Names drop the platform's "D3D" prefix and live in plat::d3d: RS_ZENABLE is the render
// state ZENABLE, FMT_DXT5 the format DXT5, ERR_DEVICELOST the result DEVICELOST.
#include <array>
#include <cstdint>
#include <string>

#include "platform/window/WinTypes.h"

namespace plat {
namespace d3d {

// ---- Result codes ---------------------------------------------------------------------

using Result = int32_t;
// The code fills the low bits under a fixed high half whose top bit is set, so each result made
// here is negative and Failed: MakeResult(2152) is 0x88760868.
constexpr Result MakeResult(uint32_t code) { return Result(0x88760000u | code); }

constexpr Result OK = 0;
// Positive but not OK: Succeeded accepts it, so a caller wanting plain success compares with OK.
constexpr Result S_FALSE = 1;
constexpr Result ERR_WASSTILLDRAWING = MakeResult(540);
constexpr Result ERR_OUTOFVIDEOMEMORY = MakeResult(380);
constexpr Result ERR_DRIVERINTERNALERROR = MakeResult(2087);
constexpr Result ERR_NOTFOUND = MakeResult(2150);
constexpr Result ERR_MOREDATA = MakeResult(2151);
constexpr Result ERR_DEVICELOST = MakeResult(2152);
constexpr Result ERR_DEVICENOTRESET = MakeResult(2153);
constexpr Result ERR_NOTAVAILABLE = MakeResult(2154);
constexpr Result ERR_INVALIDDEVICE = MakeResult(2155);
constexpr Result ERR_INVALIDCALL = MakeResult(2156);
constexpr Result E_FAIL = Result(0x80004005u);
constexpr Result E_OUTOFMEMORY = Result(0x8007000Eu);
constexpr Result E_NOTIMPL = Result(0x80004001u);
constexpr Result E_NOINTERFACE = Result(0x80004002u);

// The sign bit alone decides, so OK and S_FALSE pass and every ERR_ and E_ value above fails.
constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

constexpr uint32_t SDK_VERSION = 32;
constexpr uint32_t ADAPTER_DEFAULT = 0;

// ---- Formats --------------------------------------------------------------------------

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    // The first character lands in the low byte; each passes through uint8_t so a character with
    // its high bit set cannot sign-extend over the later bytes.
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Small plain ids and large packed four-character codes share this enum; FormatName,
// FormatUnitBytes and FormatPitch switch on both kinds.
enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_A8 = 28,
    FMT_X4R4G4B4 = 30,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_D32 = 71,
    FMT_D15S1 = 73,
    FMT_D24S8 = 75,
    FMT_D24X8 = 77,
    FMT_D24X4S4 = 79,
    FMT_D16 = 80,
    FMT_D24FS8 = 83,
    FMT_INDEX16 = 101,
    FMT_INDEX32 = 102,
    FMT_R16F = 111,
    FMT_A16B16G16R16F = 113,
    FMT_R32F = 114,
    // For these three, FormatUnitBytes counts bytes per 4x4 block rather than per pixel.
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
    // Packed 4:2:2 video: each pair of pixels is Y0 U Y1 V (BT.601, limited range). Only
    // off-screen plain surfaces hold it; StretchRect turns it into RGB.
    FMT_YUY2 = MakeFourCC('Y', 'U', 'Y', '2'),
};

// Vendor values that some drivers accept in a format check and in two render states to
// switch alpha to coverage on and off.
constexpr uint32_t FOURCC_ATOC = MakeFourCC('A', 'T', 'O', 'C');
constexpr uint32_t FOURCC_A2M1 = MakeFourCC('A', '2', 'M', '1');
constexpr uint32_t FOURCC_A2M0 = MakeFourCC('A', '2', 'M', '0');

enum Pool : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1, POOL_SYSTEMMEM = 2, POOL_SCRATCH = 3 };

enum DevType : uint32_t { DEVTYPE_HAL = 1, DEVTYPE_REF = 2, DEVTYPE_SW = 3, DEVTYPE_NULLREF = 4 };

enum ResourceType : uint32_t {
    RTYPE_SURFACE = 1,
    RTYPE_VOLUME = 2,
    RTYPE_TEXTURE = 3,
    RTYPE_VOLUMETEXTURE = 4,
    RTYPE_CUBETEXTURE = 5,
    RTYPE_VERTEXBUFFER = 6,
    RTYPE_INDEXBUFFER = 7,
};

// Usage, lock and clear words are bit sets, combined with OR and tested with AND.
constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_SOFTWAREPROCESSING = 0x10;
constexpr uint32_t USAGE_DONOTCLIP = 0x20;
constexpr uint32_t USAGE_POINTS = 0x40;
constexpr uint32_t USAGE_DYNAMIC = 0x200;
constexpr uint32_t USAGE_AUTOGENMIPMAP = 0x400;
constexpr uint32_t USAGE_QUERY_FILTER = 0x20000;
constexpr uint32_t USAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;

constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_NOSYSLOCK = 0x800;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t LOCK_DONOTWAIT = 0x4000;
constexpr uint32_t LOCK_NO_DIRTY_UPDATE = 0x8000;

constexpr uint32_t CLEAR_TARGET = 0x1;
constexpr uint32_t CLEAR_ZBUFFER = 0x2;
constexpr uint32_t CLEAR_STENCIL = 0x4;

constexpr uint32_t CREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t CREATE_MULTITHREADED = 0x4;
constexpr uint32_t CREATE_PUREDEVICE = 0x10;
constexpr uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x80;

// The 32-bit base lets any count from 2 to 16 be stored, though only two values are named.
enum MultiSampleType : uint32_t { MULTISAMPLE_NONE = 0, MULTISAMPLE_NONMASKABLE = 1 };
// Types 2 to 16 are that many samples.

enum SwapEffect : uint32_t { SWAPEFFECT_DISCARD = 1, SWAPEFFECT_FLIP = 2, SWAPEFFECT_COPY = 3 };
constexpr uint32_t PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t PRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0x0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 0x1;
// Only the top bit, so it cannot clash with the small interval counts.
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

enum BackBufferType : uint32_t { BACKBUFFER_TYPE_MONO = 0 };
enum ScanlineOrdering : uint32_t { SCANLINEORDERING_PROGRESSIVE = 1 };

enum QueryType : uint32_t { QUERYTYPE_EVENT = 8, QUERYTYPE_OCCLUSION = 9 };
// Begin and end are separate bits of the issue flags.
constexpr uint32_t ISSUE_END = 0x1;
constexpr uint32_t ISSUE_BEGIN = 0x2;
constexpr uint32_t GETDATA_FLUSH = 0x1;

enum StateBlockType : uint32_t { SBT_ALL = 1, SBT_PIXELSTATE = 2, SBT_VERTEXSTATE = 3 };

constexpr uint32_t SGR_NO_CALIBRATION = 0x0;
constexpr uint32_t SGR_CALIBRATE = 0x1;

// ---- State values ---------------------------------------------------------------------

enum PrimitiveType : uint32_t {
    // PrimitiveTypeName names exactly these six ids; any other prints as a number.
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// Texture transforms occupy 16 to 23, so TS_TEXTURE0 + 2 is 18; world matrices start at 256.
enum TransformStateType : uint32_t {
    TS_VIEW = 2,
    TS_PROJECTION = 3,
    TS_TEXTURE0 = 16,
    TS_TEXTURE7 = 23,
    TS_WORLD = 256,
};
// TS_WORLDMATRIX(0) equals TS_WORLD; TransformName names 256 up to 511.
constexpr uint32_t TS_WORLDMATRIX(uint32_t n) { return 256 + n; }

constexpr uint32_t ZB_FALSE = 0, ZB_TRUE = 1;
constexpr uint32_t FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3;
constexpr uint32_t SHADE_FLAT = 1, SHADE_GOURAUD = 2;
constexpr uint32_t CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3;
// The render-state defaults use these values: ZFUNC defaults to 4, CMP_LESSEQUAL; CULLMODE to 3,
// CULL_CCW; SRCBLEND to 2, BLEND_ONE; DESTBLEND to 1, BLEND_ZERO.
constexpr uint32_t CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5,
                   CMP_NOTEQUAL = 6, CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8;
constexpr uint32_t BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4,
                   BLEND_SRCALPHA = 5, BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7,
                   BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9, BLEND_INVDESTCOLOR = 10,
                   BLEND_SRCALPHASAT = 11, BLEND_BLENDFACTOR = 14, BLEND_INVBLENDFACTOR = 15;
constexpr uint32_t BLENDOP_ADD = 1, BLENDOP_SUBTRACT = 2, BLENDOP_REVSUBTRACT = 3, BLENDOP_MIN = 4,
                   BLENDOP_MAX = 5;
constexpr uint32_t STENCILOP_KEEP = 1, STENCILOP_ZERO = 2, STENCILOP_REPLACE = 3,
                   STENCILOP_INCRSAT = 4, STENCILOP_DECRSAT = 5, STENCILOP_INVERT = 6,
                   STENCILOP_INCR = 7, STENCILOP_DECR = 8;
// A third ZENABLE value beside ZB_FALSE and ZB_TRUE.
constexpr uint32_t ZB_USEW = 2;
// These fill ids 12 and 13, between BLEND_SRCALPHASAT and BLEND_BLENDFACTOR.
constexpr uint32_t BLEND_BOTHSRCALPHA = 12, BLEND_BOTHINVSRCALPHA = 13;
constexpr uint32_t FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3;
constexpr uint32_t MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2;

// Render states: name, id, documented default. Float states hold the bits of the float.
#define PLAT_D3D_RENDER_STATES(X)                                                        \
    X(ZENABLE, 7, 1)                                                                     \
    X(FILLMODE, 8, 3)                                                                    \
    X(SHADEMODE, 9, 2)                                                                   \
    X(ZWRITEENABLE, 14, 1)                                                               \
    X(ALPHATESTENABLE, 15, 0)                                                            \
    X(LASTPIXEL, 16, 1)                                                                  \
    X(SRCBLEND, 19, 2)                                                                   \
    X(DESTBLEND, 20, 1)                                                                  \
    X(CULLMODE, 22, 3)                                                                   \
    X(ZFUNC, 23, 4)                                                                      \
    X(ALPHAREF, 24, 0)                                                                   \
    X(ALPHAFUNC, 25, 8)                                                                  \
    X(DITHERENABLE, 26, 0)                                                               \
    X(ALPHABLENDENABLE, 27, 0)                                                           \
    X(FOGENABLE, 28, 0)                                                                  \
    X(SPECULARENABLE, 29, 0)                                                             \
    X(FOGCOLOR, 34, 0)                                                                   \
    X(FOGTABLEMODE, 35, 0)                                                               \
    X(FOGSTART, 36, 0x00000000u)                                                         \
    X(FOGEND, 37, 0x3F800000u)                                                           \
    X(FOGDENSITY, 38, 0x3F800000u)                                                       \
    X(RANGEFOGENABLE, 48, 0)                                                             \
    X(STENCILENABLE, 52, 0)                                                              \
    X(STENCILFAIL, 53, 1)                                                                \
    X(STENCILZFAIL, 54, 1)                                                               \
    X(STENCILPASS, 55, 1)                                                                \
    X(STENCILFUNC, 56, 8)                                                                \
    X(STENCILREF, 57, 0)                                                                 \
    X(STENCILMASK, 58, 0xFFFFFFFFu)                                                      \
    X(STENCILWRITEMASK, 59, 0xFFFFFFFFu)                                                 \
    X(TEXTUREFACTOR, 60, 0xFFFFFFFFu)                                                    \
    X(WRAP0, 128, 0)                                                                     \
    X(CLIPPING, 136, 1)                                                                  \
    X(LIGHTING, 137, 1)                                                                  \
    X(AMBIENT, 139, 0)                                                                   \
    X(FOGVERTEXMODE, 140, 0)                                                             \
    X(COLORVERTEX, 141, 1)                                                               \
    X(LOCALVIEWER, 142, 1)                                                               \
    X(NORMALIZENORMALS, 143, 0)                                                          \
    X(DIFFUSEMATERIALSOURCE, 145, 1)                                                     \
    X(SPECULARMATERIALSOURCE, 146, 2)                                                    \
    X(AMBIENTMATERIALSOURCE, 147, 0)                                                     \
    X(EMISSIVEMATERIALSOURCE, 148, 0)                                                    \
    X(VERTEXBLEND, 151, 0)                                                               \
    X(CLIPPLANEENABLE, 152, 0)                                                           \
    X(POINTSIZE, 154, 0x3F800000u)                                                       \
    X(POINTSIZE_MIN, 155, 0x3F800000u)                                                   \
    X(POINTSPRITEENABLE, 156, 0)                                                         \
    X(POINTSCALEENABLE, 157, 0)                                                          \
    X(POINTSCALE_A, 158, 0x3F800000u)                                                    \
    X(POINTSCALE_B, 159, 0)                                                              \
    X(POINTSCALE_C, 160, 0)                                                              \
    X(MULTISAMPLEANTIALIAS, 161, 1)                                                      \
    X(MULTISAMPLEMASK, 162, 0xFFFFFFFFu)                                                 \
    X(POINTSIZE_MAX, 166, 0x42800000u)                                                   \
    X(INDEXEDVERTEXBLENDENABLE, 167, 0)                                                  \
    X(COLORWRITEENABLE, 168, 0xF)                                                        \
    X(BLENDOP, 171, 1)                                                                   \
    X(SCISSORTESTENABLE, 174, 0)                                                         \
    X(SLOPESCALEDEPTHBIAS, 175, 0)                                                       \
    X(ADAPTIVETESS_X, 180, 0)                                                            \
    X(ADAPTIVETESS_Y, 181, 0)                                                            \
    X(ADAPTIVETESS_Z, 182, 0x3F800000u)                                                  \
    X(ADAPTIVETESS_W, 183, 0)                                                            \
    X(TWOSIDEDSTENCILMODE, 185, 0)                                                       \
    X(CCW_STENCILFAIL, 186, 1)                                                           \
    X(CCW_STENCILZFAIL, 187, 1)                                                          \
    X(CCW_STENCILPASS, 188, 1)                                                           \
    X(CCW_STENCILFUNC, 189, 8)                                                           \
    X(BLENDFACTOR, 193, 0xFFFFFFFFu)                                                     \
    X(SRGBWRITEENABLE, 194, 0)                                                           \
    X(DEPTHBIAS, 195, 0)                                                                 \
    X(SEPARATEALPHABLENDENABLE, 206, 0)                                                  \
    X(SRCBLENDALPHA, 207, 2)                                                             \
    X(DESTBLENDALPHA, 208, 1)                                                            \
    X(BLENDOPALPHA, 209, 1)

// Each entry becomes RS_name = id, so RS_ZENABLE is 7; ids are sparse. Float states keep bit
// patterns in the default column: FOGEND's 0x3F800000 is 1.0f.
enum RenderStateType : uint32_t {
#define PLAT_D3D_X(name, id, def) RS_##name = id,
    PLAT_D3D_RENDER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
};
// One past BLENDOPALPHA (209), the highest id, so an array of this length indexed by id holds
// every listed state; an id above 209 needs this raised.
constexpr uint32_t kRenderStateSlots = 210;

// Texture-stage states: name, id (defaults depend on the stage; see DefaultTextureStageState).
#define PLAT_D3D_TEXTURE_STAGE_STATES(X) \
    X(COLOROP, 1)                        \
    X(COLORARG1, 2)                      \
    X(COLORARG2, 3)                      \
    X(ALPHAOP, 4)                        \
    X(ALPHAARG1, 5)                      \
    X(ALPHAARG2, 6)                      \
    X(TEXCOORDINDEX, 11)                 \
    X(TEXTURETRANSFORMFLAGS, 24)         \
    X(COLORARG0, 26)                     \
    X(ALPHAARG0, 27)                     \
    X(RESULTARG, 28)                     \
    X(CONSTANT, 32)

// Generated the same way: TSS_COLOROP is 1, TSS_CONSTANT 32.
enum TextureStageStateType : uint32_t {
#define PLAT_D3D_X(name, id) TSS_##name = id,
    PLAT_D3D_TEXTURE_STAGE_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
};
// One past TSS_CONSTANT (32), for arrays indexed by stage-state id.
constexpr uint32_t kTextureStageStateSlots = 33;
constexpr uint32_t kMaxTextureStages = 8;

// Ids 17 to 23 have no name here.
constexpr uint32_t TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4,
                   TOP_MODULATE2X = 5, TOP_MODULATE4X = 6, TOP_ADD = 7, TOP_ADDSIGNED = 8,
                   TOP_ADDSIGNED2X = 9, TOP_SUBTRACT = 10, TOP_ADDSMOOTH = 11,
                   TOP_BLENDDIFFUSEALPHA = 12, TOP_BLENDTEXTUREALPHA = 13, TOP_BLENDFACTORALPHA = 14,
                   TOP_BLENDTEXTUREALPHAPM = 15, TOP_BLENDCURRENTALPHA = 16, TOP_DOTPRODUCT3 = 24;
// Low values pick an argument source and the two high bits are modifiers ORed on: TA_TEXTURE |
// TA_COMPLEMENT is 0x12, TA_CURRENT | TA_ALPHAREPLICATE 0x21.
constexpr uint32_t TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3,
                   TA_SPECULAR = 4, TA_TEMP = 5, TA_CONSTANT = 6, TA_COMPLEMENT = 0x10,
                   TA_ALPHAREPLICATE = 0x20;
// A coordinate count of 0 to 4 plus TTFF_PROJECTED as its own bit, so three projected coordinates
// is 0x103.
constexpr uint32_t TTFF_DISABLE = 0, TTFF_COUNT1 = 1, TTFF_COUNT2 = 2, TTFF_COUNT3 = 3, TTFF_COUNT4 = 4,
                   TTFF_PROJECTED = 256;

// Sampler states: name, id, default.
#define PLAT_D3D_SAMPLER_STATES(X) \
    X(ADDRESSU, 1, 1)              \
    X(ADDRESSV, 2, 1)              \
    X(ADDRESSW, 3, 1)              \
    X(BORDERCOLOR, 4, 0)           \
    X(MAGFILTER, 5, 1)             \
    X(MINFILTER, 6, 1)             \
    X(MIPFILTER, 7, 0)             \
    X(MIPMAPLODBIAS, 8, 0)         \
    X(MAXMIPLEVEL, 9, 0)           \
    X(MAXANISOTROPY, 10, 1)        \
    X(SRGBTEXTURE, 11, 0)          \
    X(ELEMENTINDEX, 12, 0)         \
    X(DMAPOFFSET, 13, 0)

// SAMP_ADDRESSU is 1 and SAMP_DMAPOFFSET 13.
enum SamplerStateType : uint32_t {
#define PLAT_D3D_X(name, id, def) SAMP_##name = id,
    PLAT_D3D_SAMPLER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
};
// One past SAMP_DMAPOFFSET (13), for arrays indexed by sampler-state id.
constexpr uint32_t kSamplerStateSlots = 14;
// Pixel samplers 0..15, then the displacement-map sampler and four vertex samplers.
constexpr uint32_t kPixelSamplers = 16;
// These ids start at 256 instead of following the pixel samplers, so such an id is not itself an
// index below kSamplerSlots.
constexpr uint32_t DMAPSAMPLER = 256;
constexpr uint32_t VERTEXTEXTURESAMPLER0 = 257;
// 16 pixel samplers, one displacement-map sampler and four vertex samplers make 21.
constexpr uint32_t kSamplerSlots = kPixelSamplers + 5;

constexpr uint32_t TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2, TEXF_ANISOTROPIC = 3;
// The sampler defaults use these: ADDRESSU 1 is TADDRESS_WRAP, MINFILTER 1 is TEXF_POINT,
// MIPFILTER 0 is TEXF_NONE.
constexpr uint32_t TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3,
                   TADDRESS_BORDER = 4, TADDRESS_MIRRORONCE = 5;

// ---- Vertex formats and declarations ------------------------------------------------

constexpr uint32_t FVF_XYZ = 0x002;
// Position is one field (bits 1 to 3 plus bit 14), not separate flags: mask with FVF_POSITION_MASK
// and compare, because FVF_XYZW (0x4002) shares low bits with FVF_XYZ and FVF_XYZB1 (0x006)
// contains FVF_XYZRHW's bit.
constexpr uint32_t FVF_XYZRHW = 0x004;
constexpr uint32_t FVF_XYZB1 = 0x006;
constexpr uint32_t FVF_XYZB2 = 0x008;
constexpr uint32_t FVF_XYZB3 = 0x00A;
constexpr uint32_t FVF_XYZB4 = 0x00C;
constexpr uint32_t FVF_XYZB5 = 0x00E;
constexpr uint32_t FVF_XYZW = 0x4002;
constexpr uint32_t FVF_POSITION_MASK = 0x400E;
constexpr uint32_t FVF_NORMAL = 0x010;
constexpr uint32_t FVF_PSIZE = 0x020;
constexpr uint32_t FVF_DIFFUSE = 0x040;
constexpr uint32_t FVF_SPECULAR = 0x080;
// A 4-bit field: (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT turns FVF_TEX2, 0x200, into 2.
constexpr uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr uint32_t FVF_TEXCOUNT_SHIFT = 8;
constexpr uint32_t FVF_TEX0 = 0x000;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t FVF_TEX2 = 0x200;
constexpr uint32_t FVF_TEX3 = 0x300;
constexpr uint32_t FVF_TEX4 = 0x400;
constexpr uint32_t FVF_TEX5 = 0x500;
constexpr uint32_t FVF_TEX6 = 0x600;
constexpr uint32_t FVF_TEX7 = 0x700;
constexpr uint32_t FVF_TEX8 = 0x800;
constexpr uint32_t FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr uint32_t FVF_LASTBETA_D3DCOLOR = 0x8000;
// Coordinate size of texture set i (two bits from bit 16): 2 floats is the zero value.
constexpr uint32_t FVF_TEXCOORDSIZE1(uint32_t i) { return 3u << (i * 2 + 16); }
// Size 2 is 0, so sets without size bits hold two floats; set 1 with three floats is 1 << 18,
// 0x40000, and with one float 3 << 18, 0xC0000.
constexpr uint32_t FVF_TEXCOORDSIZE2(uint32_t i) { return 0u; }
constexpr uint32_t FVF_TEXCOORDSIZE3(uint32_t i) { return 1u << (i * 2 + 16); }
constexpr uint32_t FVF_TEXCOORDSIZE4(uint32_t i) { return 2u << (i * 2 + 16); }

// DeclTypeSize maps these: FLOAT3 is 12 bytes, D3DCOLOR 4, UNUSED 0.
enum DeclType : uint8_t {
    DECLTYPE_FLOAT1 = 0,
    DECLTYPE_FLOAT2 = 1,
    DECLTYPE_FLOAT3 = 2,
    DECLTYPE_FLOAT4 = 3,
    DECLTYPE_D3DCOLOR = 4,
    DECLTYPE_UBYTE4 = 5,
    DECLTYPE_SHORT2 = 6,
    DECLTYPE_SHORT4 = 7,
    DECLTYPE_UBYTE4N = 8,
    DECLTYPE_SHORT2N = 9,
    DECLTYPE_SHORT4N = 10,
    DECLTYPE_USHORT2N = 11,
    DECLTYPE_USHORT4N = 12,
    DECLTYPE_UDEC3 = 13,
    DECLTYPE_DEC3N = 14,
    DECLTYPE_FLOAT16_2 = 15,
    DECLTYPE_FLOAT16_4 = 16,
    DECLTYPE_UNUSED = 17,
};
enum DeclMethod : uint8_t { DECLMETHOD_DEFAULT = 0 };
enum DeclUsage : uint8_t {
    DECLUSAGE_POSITION = 0,
    DECLUSAGE_BLENDWEIGHT = 1,
    DECLUSAGE_BLENDINDICES = 2,
    DECLUSAGE_NORMAL = 3,
    DECLUSAGE_PSIZE = 4,
    DECLUSAGE_TEXCOORD = 5,
    DECLUSAGE_TANGENT = 6,
    DECLUSAGE_BINORMAL = 7,
    DECLUSAGE_POSITIONT = 9,
    DECLUSAGE_COLOR = 10,
    DECLUSAGE_FOG = 11,
};

// Eight bytes of plain fields; the defaulted == compares all six, so an element equals DECL_END
// only if stream, offset, type, method, usage and index all match.
struct VertexElement {
    uint16_t Stream;
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
    bool operator==(const VertexElement&) const = default;
};
// Stream 0xFF lies beyond kMaxStreams (16) and the type is UNUSED, so no real element matches it.
constexpr VertexElement DECL_END = {0xFF, 0, DECLTYPE_UNUSED, 0, 0, 0};
constexpr uint32_t MAXDECLLENGTH = 64;  // elements, the end marker not counted
constexpr uint32_t kMaxStreams = 16;

// Bytes of one element of a declaration type; 0 for UNUSED and unknown types.
uint32_t DeclTypeSize(uint32_t type);

// ---- Records --------------------------------------------------------------------------

struct Rect {
    int32_t left, top, right, bottom;
};

struct Box {
    uint32_t Left, Top, Right, Bottom, Front, Back;
};

struct LockedRect {
    // Signed 32-bit, which is why FormatPitch turns a pitch above 0x7FFFFFFF into 0.
    int32_t Pitch;
    void* pBits;
};

struct LockedBox {
    int32_t RowPitch;
    int32_t SlicePitch;
    void* pBits;
};

struct SurfaceDesc {
    d3d::Format Format;
    ResourceType Type;
    uint32_t Usage;
    d3d::Pool Pool;
    d3d::MultiSampleType MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct VolumeDesc {
    d3d::Format Format;
    ResourceType Type;
    uint32_t Usage;
    d3d::Pool Pool;
    uint32_t Width, Height, Depth;
};

struct VertexBufferDesc {
    d3d::Format Format;
    ResourceType Type;
    uint32_t Usage;
    d3d::Pool Pool;
    uint32_t Size;
    uint32_t FVF;
};

struct IndexBufferDesc {
    d3d::Format Format;
    ResourceType Type;
    uint32_t Usage;
    d3d::Pool Pool;
    uint32_t Size;
};

struct Viewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

struct ColorValue {
    float r, g, b, a;
};

struct Vector3Value {
    float x, y, z;
};

struct Material {
    ColorValue Diffuse, Ambient, Specular, Emissive;
    float Power;
};

enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };
struct Light {
    LightType Type;
    ColorValue Diffuse, Specular, Ambient;
    Vector3Value Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};

// Row-major 4x4 matrix, row vectors (a point is transformed as v * M).
struct MatrixValue {
    // The named fields and m share storage: _ij is m[i-1][j-1], so _43 is m[3][2], the z
    // translation of a row-vector matrix.
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct GammaRamp {
    // 256 16-bit entries per channel, 1536 bytes in all.
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct RasterStatus {
    bool InVBlank;
    uint32_t ScanLine;
};

struct DisplayMode {
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    d3d::Format Format;
    // The defaulted == compares size, refresh rate and format, so modes differing only in rate are
    // unequal.
    bool operator==(const DisplayMode&) const = default;
};

// The extended mode record of the newer device flavour; kept for the size field the
// client fills in (24 bytes on the original platform).
struct DisplayModeEx {
    uint32_t Size;
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    d3d::Format Format;
    ScanlineOrdering ScanLineOrdering;
};

// CreateBackend and DeviceBackend::Reset receive these.
struct PresentParameters {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    Format BackBufferFormat;
    uint32_t BackBufferCount;
    d3d::MultiSampleType MultiSampleType;
    uint32_t MultiSampleQuality;
    d3d::SwapEffect SwapEffect;
    HWND hDeviceWindow;
    bool Windowed;
    bool EnableAutoDepthStencil;
    Format AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    // Holds a PRESENT_INTERVAL_ value: DEFAULT, ONE or IMMEDIATE.
    uint32_t PresentationInterval;
};

struct AdapterIdentifier {
    std::string Driver;
    std::string Description;
    std::string DeviceName;
    // Example: 6, 14, 10 and 1 pack as 0x0006000E000A0001, 16 bits each.
    int64_t DriverVersion;  // product, version, sub-version, build: one word each, high first
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    uint32_t WHQLLevel;
};

// Capability bits the client tests.
constexpr uint32_t CAPS2_FULLSCREENGAMMA = 0x00020000;
constexpr uint32_t CAPS2_CANCALIBRATEGAMMA = 0x00100000;
constexpr uint32_t CAPS2_CANMANAGERESOURCE = 0x10000000;
constexpr uint32_t CAPS2_DYNAMICTEXTURES = 0x20000000;
constexpr uint32_t CAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr uint32_t CAPS2_CANSHARERESOURCE = 0x80000000u;
constexpr uint32_t DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES = 0x00000010;
constexpr uint32_t PTEXTURECAPS_POW2 = 0x00000002;
constexpr uint32_t PTEXTURECAPS_ALPHA = 0x00000004;
constexpr uint32_t PTEXTURECAPS_NONPOW2CONDITIONAL = 0x00000100;
constexpr uint32_t PTEXTURECAPS_CUBEMAP = 0x00000800;
constexpr uint32_t PTEXTURECAPS_MIPMAP = 0x00004000;
constexpr uint32_t PRASTERCAPS_SCISSORTEST = 0x01000000;
// Stencil cap bits follow the STENCILOP_ ids, op n at bit n-1: STENCILOP_INCR (7) is 0x40;
// TWOSIDED is an extra bit.
constexpr uint32_t STENCILCAPS_KEEP = 0x01, STENCILCAPS_ZERO = 0x02, STENCILCAPS_REPLACE = 0x04,
                   STENCILCAPS_INCRSAT = 0x08, STENCILCAPS_DECRSAT = 0x10,
                   STENCILCAPS_INVERT = 0x20, STENCILCAPS_INCR = 0x40, STENCILCAPS_DECR = 0x80,
                   STENCILCAPS_TWOSIDED = 0x100;
constexpr uint32_t TEXOPCAPS_DOTPRODUCT3 = 0x00800000;
constexpr uint32_t DTCAPS_UBYTE4 = 0x1;
constexpr uint32_t DTCAPS_UBYTE4N = 0x2;
constexpr uint32_t PMISCCAPS_SEPARATEALPHABLEND = 0x00020000;

// The high half marks the shader kind, major in bits 8 to 15, minor in the low byte: VS_VERSION(3,
// 0) is 0xFFFE0300, PS_VERSION(2, 0) 0xFFFF0200; SHADER_VERSION_MAJOR returns the major whatever
// the kind.
constexpr uint32_t VS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
constexpr uint32_t PS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }
constexpr uint32_t SHADER_VERSION_MAJOR(uint32_t v) { return (v >> 8) & 0xFF; }
constexpr uint32_t SHADER_VERSION_MINOR(uint32_t v) { return v & 0xFF; }

struct Caps {
    DevType DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps2;
    uint32_t DevCaps2;
    uint32_t PrimitiveMiscCaps;
    uint32_t RasterCaps;
    uint32_t TextureCaps;
    uint32_t StencilCaps;
    uint32_t TextureOpCaps;
    uint32_t DeclTypes;
    uint32_t MaxTextureWidth;
    uint32_t MaxTextureHeight;
    uint32_t MaxAnisotropy;
    uint32_t MaxTextureBlendStages;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxActiveLights;
    uint32_t MaxUserClipPlanes;
    uint32_t MaxStreams;
    uint32_t MaxPrimitiveCount;
    uint32_t MaxVertexIndex;
    float MaxPointSize;
    // Holds a VS_VERSION word, as PixelShaderVersion holds a PS_VERSION one.
    uint32_t VertexShaderVersion;
    uint32_t MaxVertexShaderConst;
    uint32_t PixelShaderVersion;
    uint32_t NumSimultaneousRTs;
    // The largest value a pixel shader 1.x register holds (0 when 1.x programs do not run).
    float PixelShader1xMaxValue;
};

// ---- Formats: layout facts ---------------------------------------------------------

// True for the 4x4-block compressed formats.
bool IsBlockFormat(Format f);
// True for the seven depth formats, stencil ones (D15S1, D24S8, D24X4S4, D24FS8) included.
bool IsDepthFormat(Format f);
// Bytes per pixel (per 4x4 block for the block formats); 0 for a format the device does
// not know.
uint32_t FormatUnitBytes(Format f);
// Bytes of one row (of blocks) of a level of `width` pixels, and rows (of blocks).
uint32_t FormatPitch(Format f, uint32_t width);
// Gives at least one block row for a block format, even at height 0; other formats return the
// height unchanged.
uint32_t FormatRows(Format f, uint32_t height);
// Bytes of a whole level, 0 for an unknown format or a size that overflows.
uint64_t FormatLevelBytes(Format f, uint32_t width, uint32_t height);
// The number of levels of a full chain down to 1x1 (and depth 1).
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth = 1);

// Names for records and logs ("ZENABLE", "DXT5"); a number for values without a name.
std::string RenderStateName(uint32_t state);
std::string SamplerStateName(uint32_t state);
std::string TextureStageStateName(uint32_t state);
std::string FormatName(uint32_t format);
std::string PrimitiveTypeName(uint32_t type);
std::string TransformName(uint32_t state);

// Ids outside the render-state list give 0 except 190 to 192, which give 0xF.
uint32_t DefaultRenderState(uint32_t state);
// Only COLOROP, ALPHAOP and TEXCOORDINDEX depend on the stage.
uint32_t DefaultTextureStageState(uint32_t stage, uint32_t state);
uint32_t DefaultSamplerState(uint32_t state);

}  // namespace d3d
}  // namespace plat
