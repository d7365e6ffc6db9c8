#pragma once
// The helper library's HLSL compile. The shader library's HLSL front end stops at its
// intermediate form and makes no code, so every source fails as one the compiler rejects:
// ERR_INVALIDCALL with the message in `errors` (one line). `defines` and `include` must be
// null. The call is told to the installed render system, so the recording system lists it.
#include <cstdint>

#include "platform/render/D3DXShader.h"

namespace plat::d3dx {

d3d::Result CompileShader(const char* source, uint32_t length, const void* defines, void* include,
                          const char* entryPoint, const char* profile, uint32_t flags, Buffer** shader,
                          Buffer** errors, void** constants);

}  // namespace plat::d3dx
