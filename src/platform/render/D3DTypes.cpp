/*
 * Derives memory layout from a format and size, names ids for records and logs, and supplies state
 * defaults. The name and default switches expand the header's X-macro state lists, so they match
 * the enums; ids outside a list fall back to decimal text or 0. Pitch, row and level sizes build
 * on FormatUnitBytes and IsBlockFormat, so a format unknown there yields size 0.
 */
#include "platform/render/D3DTypes.h"

#include <algorithm>

namespace plat::d3d {

// Packed types fill four bytes and the four-component 16-bit types eight; UNUSED and anything
// unlisted give 0, marking an element with no size.
uint32_t DeclTypeSize(uint32_t type) {
    switch (type) {
        case DECLTYPE_FLOAT1: return 4;
        case DECLTYPE_FLOAT2: return 8;
        case DECLTYPE_FLOAT3: return 12;
        case DECLTYPE_FLOAT4: return 16;
        case DECLTYPE_D3DCOLOR:
        case DECLTYPE_UBYTE4:
        case DECLTYPE_SHORT2:
        case DECLTYPE_UBYTE4N:
        case DECLTYPE_SHORT2N:
        case DECLTYPE_USHORT2N:
        case DECLTYPE_UDEC3:
        case DECLTYPE_DEC3N:
        case DECLTYPE_FLOAT16_2: return 4;
        case DECLTYPE_SHORT4:
        case DECLTYPE_SHORT4N:
        case DECLTYPE_USHORT4N:
        case DECLTYPE_FLOAT16_4: return 8;
        default: return 0;
    }
}

bool IsBlockFormat(Format f) { return f == FMT_DXT1 || f == FMT_DXT3 || f == FMT_DXT5; }

bool IsDepthFormat(Format f) {
    switch (f) {
        case FMT_D32:
        case FMT_D15S1:
        case FMT_D24S8:
        case FMT_D24X8:
        case FMT_D24X4S4:
        case FMT_D16:
        case FMT_D24FS8: return true;
        default: return false;
    }
}

uint32_t FormatUnitBytes(Format f) {
    switch (f) {
        case FMT_A8:
        case FMT_L8: return 1;
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_X4R4G4B4:
        case FMT_A8L8:
        case FMT_D16:
        case FMT_D15S1:
        case FMT_R16F:
        case FMT_INDEX16:
        case FMT_YUY2: return 2;
        case FMT_R8G8B8: return 3;
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_A8B8G8R8:
        case FMT_X8B8G8R8:
        case FMT_D32:
        case FMT_D24S8:
        case FMT_D24X8:
        case FMT_D24X4S4:
        case FMT_D24FS8:
        case FMT_R32F:
        case FMT_INDEX32: return 4;
        case FMT_A16B16G16R16F: return 8;
        case FMT_DXT1: return 8;
        case FMT_DXT3:
        case FMT_DXT5: return 16;
        default: return 0;
    }
}

uint32_t FormatPitch(Format f, uint32_t width) {
    // Block formats count 4x4 blocks across: width 10 gives (10+3)/4 = 3 blocks, and the max keeps
    // width 0 at one block. Widening to 64 bits stops width + 3 from wrapping.
    uint64_t units = IsBlockFormat(f) ? std::max<uint64_t>(1, (uint64_t(width) + 3) / 4) : width;
    // Packed 4:2:2 rows hold whole pairs of pixels.
    if (f == FMT_YUY2) units = (uint64_t(width) + 1) & ~uint64_t(1);
    // An unknown format has 0 unit bytes and so pitch 0; a pitch above 0x7FFFFFFF also becomes 0
    // so it fits LockedRect's signed Pitch. Example: YUY2 width 5 rounds up to 6 pixels, 12 bytes.
    const uint64_t pitch = units * FormatUnitBytes(f);
    return pitch > 0x7FFFFFFF ? 0 : uint32_t(pitch);
}

// Block formats count rows of blocks: height 10 gives 3, and height 0 still gives 1.
uint32_t FormatRows(Format f, uint32_t height) {
    return IsBlockFormat(f) ? std::max<uint32_t>(1, uint32_t((uint64_t(height) + 3) / 4)) : height;
}

// Example: DXT5 at 256x256 is 64 blocks x 16 = 1024 bytes per row, times 64 rows = 65536; two
// 32-bit factors cannot overflow 64 bits.
uint64_t FormatLevelBytes(Format f, uint32_t width, uint32_t height) {
    return uint64_t(FormatPitch(f, width)) * FormatRows(f, height);
}

// Halves each extent, clamped at 1, until all are 1, counting the first level: 256x64 gives nine
// levels, the height staying at 1 after six halvings. An extent of 0 acts as 1.
uint32_t FullMipCount(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t n = 1;
    while (width > 1 || height > 1 || depth > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        depth = std::max(1u, depth / 2);
        ++n;
    }
    return n;
}

// Each list entry becomes a case returning its name; other ids print as decimal.
std::string RenderStateName(uint32_t state) {
    switch (state) {
#define PLAT_D3D_X(name, id, def) \
    case id: return #name;
        PLAT_D3D_RENDER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
    }
    return std::to_string(state);
}

std::string SamplerStateName(uint32_t state) {
    switch (state) {
#define PLAT_D3D_X(name, id, def) \
    case id: return #name;
        PLAT_D3D_SAMPLER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
    }
    return std::to_string(state);
}

std::string TextureStageStateName(uint32_t state) {
    switch (state) {
#define PLAT_D3D_X(name, id) \
    case id: return #name;
        PLAT_D3D_TEXTURE_STAGE_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
    }
    return std::to_string(state);
}

std::string FormatName(uint32_t format) {
    switch (format) {
        case FMT_UNKNOWN: return "UNKNOWN";
        case FMT_R8G8B8: return "R8G8B8";
        case FMT_A8R8G8B8: return "A8R8G8B8";
        case FMT_X8R8G8B8: return "X8R8G8B8";
        case FMT_R5G6B5: return "R5G6B5";
        case FMT_X1R5G5B5: return "X1R5G5B5";
        case FMT_A1R5G5B5: return "A1R5G5B5";
        case FMT_A4R4G4B4: return "A4R4G4B4";
        case FMT_A8: return "A8";
        case FMT_X4R4G4B4: return "X4R4G4B4";
        case FMT_A8B8G8R8: return "A8B8G8R8";
        case FMT_X8B8G8R8: return "X8B8G8R8";
        case FMT_L8: return "L8";
        case FMT_A8L8: return "A8L8";
        case FMT_D32: return "D32";
        case FMT_D15S1: return "D15S1";
        case FMT_D24S8: return "D24S8";
        case FMT_D24X8: return "D24X8";
        case FMT_D24X4S4: return "D24X4S4";
        case FMT_D16: return "D16";
        case FMT_D24FS8: return "D24FS8";
        case FMT_INDEX16: return "INDEX16";
        case FMT_INDEX32: return "INDEX32";
        case FMT_R16F: return "R16F";
        case FMT_A16B16G16R16F: return "A16B16G16R16F";
        case FMT_R32F: return "R32F";
        default: break;
    }
    // Four-character codes print as their characters when they are all printable.
    std::string s;
    // Takes the low byte first, the order MakeFourCC packs, so FMT_DXT5 prints "DXT5"; any byte
    // outside printable ASCII, such as the zero high bytes of an unnamed small id like 7, makes
    // the value print as decimal.
    for (int i = 0; i < 4; ++i) {
        const char c = char((format >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(format);
        s += c;
    }
    return s;
}

std::string PrimitiveTypeName(uint32_t type) {
    static const char* const kNames[] = {"", "POINTLIST", "LINELIST", "LINESTRIP",
                                         "TRIANGLELIST", "TRIANGLESTRIP", "TRIANGLEFAN"};
    // Slot 0 is never returned; only 1 to 6 index the table.
    if (type >= 1 && type <= 6) return kNames[type];
    return std::to_string(type);
}

// 256 is WORLD and 257 to 511 carry their offset: TS_WORLDMATRIX(3), 259, prints "WORLD3", and 18
// prints "TEXTURE2".
std::string TransformName(uint32_t state) {
    if (state == TS_VIEW) return "VIEW";
    if (state == TS_PROJECTION) return "PROJECTION";
    if (state >= TS_TEXTURE0 && state <= TS_TEXTURE7) return "TEXTURE" + std::to_string(state - TS_TEXTURE0);
    if (state == TS_WORLD) return "WORLD";
    if (state > TS_WORLD && state < TS_WORLD + 256) return "WORLD" + std::to_string(state - TS_WORLD);
    return std::to_string(state);
}

uint32_t DefaultRenderState(uint32_t state) {
    switch (state) {
#define PLAT_D3D_X(name, id, def) \
    case id: return def;
        PLAT_D3D_RENDER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
    }
    // The other wrap states and the extra colour-write masks.
    if (state >= 129 && state <= 135) return 0;
    if (state >= 190 && state <= 192) return 0xF;
    if (state >= 198 && state <= 205) return 0;
    return 0;
}

uint32_t DefaultTextureStageState(uint32_t stage, uint32_t state) {
    switch (state) {
        // Stage 0 modulates texture by current colour and takes texture alpha; later stages start
        // disabled. TEXCOORDINDEX defaults to the stage number, so stage 3 reads set 3.
        case TSS_COLOROP: return stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        case TSS_ALPHAOP: return stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        case TSS_COLORARG1:
        case TSS_ALPHAARG1: return TA_TEXTURE;
        case TSS_COLORARG2:
        case TSS_ALPHAARG2:
        case TSS_COLORARG0:
        case TSS_ALPHAARG0:
        case TSS_RESULTARG: return TA_CURRENT;
        case TSS_TEXCOORDINDEX: return stage;
        default: return 0;
    }
}

uint32_t DefaultSamplerState(uint32_t state) {
    switch (state) {
#define PLAT_D3D_X(name, id, def) \
    case id: return def;
        PLAT_D3D_SAMPLER_STATES(PLAT_D3D_X)
#undef PLAT_D3D_X
    }
    return 0;
}

}  // namespace plat::d3d
