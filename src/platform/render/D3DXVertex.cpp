/*
 * Turns a flexible-vertex-format word into declaration elements laid back to back in stream 0, and
 * takes the vertex size from that same list. Build alone decodes the word, so DeclaratorFromFVF
 * and GetFVFVertexSize agree on the layout and reject the same words.
 */
#include "platform/render/D3DXVertex.h"

#include <vector>

namespace plat::d3dx {

using namespace plat::d3d;

namespace {

// The high half holds two format bits per texture coordinate set, so any value there is accepted.
constexpr uint32_t kKnownBits = FVF_POSITION_MASK | FVF_NORMAL | FVF_PSIZE | FVF_DIFFUSE | FVF_SPECULAR |
                                FVF_TEXCOUNT_MASK | FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR | 0xFFFF0000u;

bool Build(uint32_t fvf, std::vector<VertexElement>* out) {
    if (fvf & ~kKnownBits) return false;
    const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return false;
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
        out->push_back(VertexElement{0, offset, type, DECLMETHOD_DEFAULT, usage, index});
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    const uint32_t position = fvf & FVF_POSITION_MASK;
    switch (position) {
        case 0: return false;
        case FVF_XYZ: add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0); break;
        case FVF_XYZRHW: add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 0); break;
        case FVF_XYZW: add(DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0); break;
        case FVF_XYZB1:
        case FVF_XYZB2:
        case FVF_XYZB3:
        case FVF_XYZB4:
        case FVF_XYZB5: {
            add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0);
            // The blend positions follow XYZRHW two apart, so XYZB3 gives (XYZB3 - XYZRHW) / 2 = 3
            // betas; with a packed last beta that becomes one FLOAT2 weight element and one index
            // element.
            const uint32_t betas = (position - FVF_XYZRHW) / 2;
            // A last beta given as bytes holds the blend indices.
            const bool packed = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
            const uint32_t weights = packed ? betas - 1 : betas;
            if (weights > 0) add(uint8_t(DECLTYPE_FLOAT1 + weights - 1), DECLUSAGE_BLENDWEIGHT, 0);
            if (packed)
                add((fvf & FVF_LASTBETA_UBYTE4) ? DECLTYPE_UBYTE4 : DECLTYPE_D3DCOLOR, DECLUSAGE_BLENDINDICES, 0);
            break;
        }
        default: return false;
    }
    if (fvf & FVF_NORMAL) add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0);
    if (fvf & FVF_PSIZE) add(DECLTYPE_FLOAT1, DECLUSAGE_PSIZE, 0);
    if (fvf & FVF_DIFFUSE) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0);
    if (fvf & FVF_SPECULAR) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1);
    for (uint32_t i = 0; i < texCount; ++i) {
        static const uint8_t kTypes[4] = {DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1};
        // Two bits at 16 + 2i pick the size of set i: 0 gives FLOAT2, 1 FLOAT3, 2 FLOAT4, 3
        // FLOAT1.
        add(kTypes[(fvf >> (16 + i * 2)) & 3], DECLUSAGE_TEXCOORD, uint8_t(i));
    }
    return true;
}

}  // namespace

Result DeclaratorFromFVF(uint32_t fvf, VertexElement* out) {
    if (!out) return ERR_INVALIDCALL;
    std::vector<VertexElement> elements;
    if (!Build(fvf, &elements)) return ERR_INVALIDCALL;
    // `out` must have room for every element plus DECL_END; its length is not checked here.
    for (size_t i = 0; i < elements.size(); ++i) out[i] = elements[i];
    out[elements.size()] = DECL_END;
    return OK;
}

uint32_t GetFVFVertexSize(uint32_t fvf) {
    std::vector<VertexElement> elements;
    if (!Build(fvf, &elements)) return 0;
    // Offsets only grow, so the end of the last element is the vertex size; a successful Build
    // always holds at least the position element.
    const VertexElement& last = elements.back();
    return last.Offset + DeclTypeSize(last.Type);
}

}  // namespace plat::d3dx
