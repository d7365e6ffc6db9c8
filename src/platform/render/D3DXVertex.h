#pragma once
// Vertex layouts from flexible-vertex-format words.
#include <cstdint>

#include "platform/render/D3DTypes.h"

namespace plat::d3dx {

// The declaration of an FVF word, in the order the fields lie in a vertex (position and
// blend weights, normal, point size, diffuse, specular, texture coordinates), ended by
// DECL_END. `out` holds MAXDECLLENGTH + 1 elements. ERR_INVALIDCALL for a word with
// unknown bits or no position.
d3d::Result DeclaratorFromFVF(uint32_t fvf, d3d::VertexElement* out);
// Bytes of one vertex of the FVF word; 0 for an invalid word.
uint32_t GetFVFVertexSize(uint32_t fvf);

}  // namespace plat::d3dx
