#pragma once
// The render device's capability record, filled by its hardware report: the flag word of
// the features found, the shader profiles with their usable constant counts, the number of
// texture stages and the stencil bits.
#include <cstdint>
#include <vector>

#include "common/string/MoString.h"

struct QelHardwareCaps {
    static constexpr uint32_t kAutoMipmapping = 0x2;
    static constexpr uint32_t kHardwareBlending = 0x4;
    static constexpr uint32_t kAnisotropy = 0x8;
    static constexpr uint32_t kDotProduct3 = 0x10;
    static constexpr uint32_t kCubeMapping = 0x20;
    static constexpr uint32_t kHardwareStencil = 0x40;
    static constexpr uint32_t kVertexBufferObject = 0x80;
    static constexpr uint32_t kAlways800 = 0x800;
    static constexpr uint32_t kDxtCompression = 0x1000;
    static constexpr uint32_t kScissorTest = 0x4000;
    static constexpr uint32_t kTwoSidedStencil = 0x8000;
    static constexpr uint32_t kStencilWrap = 0x10000;
    static constexpr uint32_t kOcclusion = 0x20000;
    static constexpr uint32_t kUserClipPlanes = 0x40000;
    static constexpr uint32_t kVertexUbyte4 = 0x80000;
    static constexpr uint32_t kFullScreenGamma = 0x200000;

    uint32_t flags = 0;
    uint32_t vertexShaderVersion = 0;
    std::vector<MoString> profiles;  // "VS_1_1" ... "PS_3_X", in the order found
    uint32_t vertexFloatConstants = 0, vertexBoolConstants = 0, vertexIntConstants = 0;
    uint32_t pixelFloatConstants = 0, pixelBoolConstants = 0, pixelIntConstants = 0;
    uint32_t textureStages = 0;
    uint32_t stencilBits = 0;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
};
