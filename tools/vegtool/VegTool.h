#pragma once
// vegtool: writes generated tree files, dumps what the library loads from a tree file, and
// runs scene scripts through the forest and grass culling. Everything prints on standard
// output, so tests can run the same code in-process.
#include <cstdint>
#include <string>
#include <vector>

#include "vegetation/render/DX9.h"

namespace Dendra {
class CForest;
class SForestCullResults;
}  // namespace Dendra

namespace vegtool {

// After a cull, what the render interface does with billboard slots: each new cell without a
// slot takes the last free one, and each released cell gives its slot back.
void HandOutBillboardSlots(Dendra::CForest& forest, const Dendra::SForestCullResults& results);

enum { EXIT_OK = 0, EXIT_FAILED = 2, EXIT_BAD_ARGUMENTS = 3 };

int RunSrtMake(const std::vector<std::string>& args);
int RunSrtDump(const std::vector<std::string>& args);
int RunScene(const std::vector<std::string>& args);
// The project's vegetation shaders, ENTRY_v2.fso and ENTRY_v3.fso, into a folder.
int RunShaderMake(const std::vector<std::string>& args);
// The demo trees with their textures and the grass texture, into a folder.
int RunDemoTrees(const std::vector<std::string>& args);
// One precompiled shader as the render interface reads it: its version, token count, the
// constants of its table and the sampler registers.
int RunShaderDump(const std::vector<std::string>& args);
// A tree's render-interface graphics on the recording device: buffers with their checksums,
// draw tables, materials, textures and the billboard system.
int RunRiDump(const std::vector<std::string>& args);
// The helper library's texture creation and solid fill, as the engine's texture functions
// do them; the tool and the tests install them in the render interface.
plat::d3d::Result CreateTextureDirect(plat::d3d::Device* device, const void* data, uint32_t size, uint32_t width,
                                      uint32_t height, uint32_t mipLevels, plat::d3d::Format format,
                                      plat::d3d::Pool pool, uint32_t filter, uint32_t mipFilter, uint32_t colorKey,
                                      plat::d3dx::ImageInfo* info, plat::d3d::BaseTexture** out);
plat::d3d::Result FillTextureColorDirect(plat::d3d::Texture* texture, uint32_t argb);
// The program: the first argument names the subcommand.
int ToolMain(const std::vector<std::string>& args);

}  // namespace vegtool
