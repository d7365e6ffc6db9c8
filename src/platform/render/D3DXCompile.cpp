#include "platform/render/D3DXCompile.h"

#include <string>

#include "platform/render/Backend.h"

namespace plat::d3dx {

d3d::Result CompileShader(const char* source, uint32_t length, const void* defines, void* include,
                          const char* entryPoint, const char* profile, uint32_t flags, Buffer** shader,
                          Buffer** errors, void** constants) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (constants) *constants = nullptr;
    if (!source || !shader || !entryPoint || !profile || defines || include) return d3d::ERR_INVALIDCALL;
    if (auto system = d3d::CurrentRenderSystem())
        system->RecordHelperCall("D3DXCompileShader(" + std::string(entryPoint) + ", " + profile + ", " +
                                 std::to_string(flags) + ", " + std::to_string(length) + " bytes)");
    // Calling the library's front end would only print its intermediate form on the standard
    // output and hand back no code.
    const std::string message = "line 0: HLSL is not compiled: the shader library makes no code from it\n";
    if (errors) *errors = Buffer::Create(message.c_str(), message.size() + 1);
    return d3d::ERR_INVALIDCALL;
}

}  // namespace plat::d3dx
